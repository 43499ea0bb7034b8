// The per-day and per-billing-month views of the traffic: one row per client
// and day (or billing month), in any of the four forms. The console and HTML
// forms follow the traffic report's layout and host display rule; the JSON
// and CSV forms carry exact bytes.
#ifndef VETREL_REPORT_USAGE_VIEW_REPORT_H_
#define VETREL_REPORT_USAGE_VIEW_REPORT_H_

#include <cstdio>
#include <ctime>
#include <vector>

#include "db/usage_views.h"
#include "report/machine_report.h"
#include "report/report.h"
#include "util/byte_units.h"

enum class UsagePeriod { kDay, kBillingMonth };

struct UsageViewOptions {
  UsagePeriod period;
  int billingDay;  // for kBillingMonth: 1..31
  OutputForm format;
  AmountStyle amounts;             // console and HTML
  const HostInfoFlags* hostInfo;   // console and HTML host column; may be null
  time_t runStart;                 // console: the elapsed time
};

// Prints the rows (as SelectUsageRows or GroupByBillingMonth give them) and
// their totals. Returns false when the stream reported a write error.
bool WriteUsageView(const std::vector<UsageRow>& rows, const ReportHeader& header,
                    const UsageViewOptions& options, ClientNames* names, std::FILE* out);

#endif  // VETREL_REPORT_USAGE_VIEW_REPORT_H_
