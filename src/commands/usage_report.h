// The report that ends the listing and database reports: the JSON or CSV
// form when one is asked for, the template report when a template is named,
// else the built-in console or HTML report.
#ifndef VETREL_COMMANDS_USAGE_REPORT_H_
#define VETREL_COMMANDS_USAGE_REPORT_H_

#include "commands/options.h"
#include "report/daily_page.h"
#include "report/template.h"
#include "traffic/host_table.h"
#include "util/status.h"

// Before any work: when the options ask for a template page, it must open
// and read; otherwise the run stops with a message naming it (a web page
// that would come out blank says why instead).
Status CheckReportTemplate(const ReportOptions& options);

// fromText/toText are the resolved range texts of the run; the title (and
// the range of the JSON and CSV forms) shows them only when the options ask
// for the asked range, else the range of the loaded data. days, when given,
// is what the template's day tags show (else the table's own days);
// topSites, when given, what its <#HOST_TOP_SITES> tags show. Fails
// when a machine-readable form cannot be written or the template cannot be
// opened or read.
Status PrintUsageReport(const ReportOptions& options, const UsageTable& current,
                        const HostUsage* baseline, const char* fromText, const char* toText,
                        const DailyTraffic* days = nullptr,
                        const ClientTopSites* topSites = nullptr);

#endif  // VETREL_COMMANDS_USAGE_REPORT_H_
