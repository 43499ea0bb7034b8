// The quota check for cron: the traffic of a range (as a rule the billing
// month so far) against a limit for the whole line and/or a limit for each
// client. A check is over when the traffic passes its limit, near when it
// reaches the near threshold (a percentage of the limit) without passing it,
// else under. The run ends with a status of its own when a limit is passed
// or near, so that `vetrel ... || mail ...` sends the report.
#ifndef VETREL_REPORT_QUOTA_H_
#define VETREL_REPORT_QUOTA_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/usage_views.h"
#include "report/machine_report.h"
#include "report/report.h"
#include "util/byte_units.h"
#include "util/exit_codes.h"

constexpr int kDefaultQuotaNearPercent = 90;

struct QuotaLimits {
  int64_t line;        // bytes, all clients together; 0 for no limit
  int64_t perClient;   // bytes, each client; 0 for no limit
  int nearPercent;     // 1..100
};

enum class QuotaState { kUnder, kNear, kOver };

struct QuotaCheck {
  bool wholeLine;
  std::string host;  // empty for the whole line
  int64_t used;      // bytes, download and upload
  int64_t limit;
  QuotaState state;
};

// The state of used bytes against a limit (limit above 0).
QuotaState QuotaStateOf(int64_t used, int64_t limit, int nearPercent);

// The checks of the clients' totals: the whole line first (when it has a
// limit), then each client (when clients have one), in the clients' order.
std::vector<QuotaCheck> CheckQuotas(const std::vector<UsageRow>& clients,
                                    const QuotaLimits& limits);

// kExitSuccess, kExitQuotaNear or kExitQuotaOver for the worst of the checks.
int QuotaExitStatus(const std::vector<QuotaCheck>& checks);

struct QuotaReportOptions {
  OutputForm format;
  AmountStyle amounts;            // console and HTML
  const HostInfoFlags* hostInfo;  // console and HTML host column; may be null
  int nearPercent;
};

// Console and HTML list the checks that are over or near and end with a
// count of each state; JSON and CSV list every check. Returns false when the
// stream reported a write error.
bool WriteQuotaReport(const std::vector<QuotaCheck>& checks, const ReportHeader& header,
                      const QuotaReportOptions& options, ClientNames* names, std::FILE* out);

#endif  // VETREL_REPORT_QUOTA_H_
