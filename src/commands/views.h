// The views of the database: traffic per client and day or billing month,
// the quota check for cron, top sites per client; and the machine-readable
// forms of the database and DNS reports.
#ifndef VETREL_COMMANDS_VIEWS_H_
#define VETREL_COMMANDS_VIEWS_H_

#include "commands/options.h"
#include "report/daily_page.h"
#include "traffic/host_table.h"
#include "util/status.h"

struct sqlite3;

Status RunPeriodView(const PeriodViewCommandOptions& options);

// Ends with 0 (all under), kExitQuotaNear or kExitQuotaOver.
Status RunQuotaCheck(const QuotaCommandOptions& options);

Status RunTopSites(const TopSitesCommandOptions& options);

// The JSON or CSV form of a database report over the resolved range.
Status WriteDatabaseReportMachine(const DatabaseReportOptions& options);

// The traffic per day of a database report's range and filter for the day
// tags of its page, read on the report's connection db, the clients
// numbered as the table lists them. A query that fails gives no days (the
// page's report has shown the reason).
DailyTraffic SelectPageDays(sqlite3* db, const DatabaseReportOptions& options,
                            const UsageTable& current);

// The JSON or CSV form of a DNS report over the resolved range.
Status WriteDnsReportMachine(const DnsReportOptions& options);

#endif  // VETREL_COMMANDS_VIEWS_H_
