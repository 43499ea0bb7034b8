// The views of the database: traffic per client and day or billing month,
// the quota check for cron, top sites per client.
#ifndef VETREL_COMMANDS_VIEWS_H_
#define VETREL_COMMANDS_VIEWS_H_

#include "commands/options.h"
#include "util/status.h"

Status RunPeriodView(const PeriodViewCommandOptions& options);

// Ends with 0 (all under), kExitQuotaNear or kExitQuotaOver.
Status RunQuotaCheck(const QuotaCommandOptions& options);

Status RunTopSites(const TopSitesCommandOptions& options);

// The metrics of every client since the database's first row, in the text
// exposition format.
Status RunMetrics(const ViewQueryOptions& view);

#endif  // VETREL_COMMANDS_VIEWS_H_
