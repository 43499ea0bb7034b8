// The front end of the views and of the machine-readable forms: the readers
// of their options (each value checked once, here) and the command table's
// runners of the views.
#ifndef VETREL_CLI_VIEW_OPTIONS_H_
#define VETREL_CLI_VIEW_OPTIONS_H_

#include <ctime>
#include <optional>
#include <string>

#include "cli/argument_reader.h"
#include "report/host_name.h"
#include "report/machine_report.h"
#include "util/byte_units.h"
#include "util/status.h"

struct CommandRow;

// The form of a command whose own form is fixed (the listing, database and
// DNS reports): json or csv when "flags=format=" names one, else own. Any
// other value is refused.
OutputForm ReadReportForm(ArgumentReader* args, OutputForm own);

// True when "flags=format=" names json or csv: the run then prints nothing
// but the document (no banner, no lead line). Reads nothing.
bool MachineFormatNamed(const ArgumentReader& args);

// The start and end dates, at their fallback positions, resolved, and read
// into *range when given; a start after the end is refused.
void ReadRange(ArgumentReader* args, int startPosition, int endPosition, std::string* start,
               std::string* end, DayRange* range = nullptr);

// An SQL fragment option: handed on only when named with a value.
std::optional<std::string> ReadClause(ArgumentReader* args, OptionId option);

// The three host display switches.
HostInfoFlags ReadHostInfoFlags(ArgumentReader* args);

// Where names come from: "flags=namesources=" (a comma-separated choice of
// static, leases and dns; all three when not named, none when named empty)
// and "flags=leasefile=" (the DHCP server's lease file; empty: none). An
// unknown source is refused.
NameSources ReadNameSources(ArgumentReader* args);

// "flags=readableunits".
AmountStyle ReadAmountStyle(ArgumentReader* args);

// The runners of the views: per day, per billing month, the quota check and
// top sites.
Status RunDailyViewRow(ArgumentReader* args, const CommandRow& row, time_t runStart);
Status RunBillingMonthViewRow(ArgumentReader* args, const CommandRow& row, time_t runStart);
Status RunQuotaRow(ArgumentReader* args, const CommandRow& row, time_t runStart);
Status RunTopSitesRow(ArgumentReader* args, const CommandRow& row, time_t runStart);

#endif  // VETREL_CLI_VIEW_OPTIONS_H_
