// Traffic report of a host usage table, as console text or as a one-line
// HTML fragment, and the separator line of the console reports.
#ifndef VETREL_REPORT_REPORT_H_
#define VETREL_REPORT_REPORT_H_

#include <cstddef>
#include <ctime>

#include "report/host_name.h"
#include "traffic/host_table.h"
#include "util/byte_units.h"

// Width of the '=' line that frames the console reports.
constexpr int kSeparatorWidth = 101;

// Prints the line of kSeparatorWidth '=' characters and a line end.
void PrintSeparatorLine();

// Prints the report of current in form (OutputForm::kNone prints nothing). The
// title shows fromText..toText when both are given, else the range of the
// table's data; flags may be null, and so may names when the flags show no
// names. Amounts are "%.2f MB" of the table's figures, or readable units of
// their bytes.
void DisplayResults(OutputForm form, const UsageTable& current, const HostUsage* baseline,
                    time_t runStart, const char* fromText, const char* toText,
                    const HostInfoFlags* flags, ClientNames* names,
                    AmountStyle amounts = AmountStyle::kMegabytes);

#endif  // VETREL_REPORT_REPORT_H_
