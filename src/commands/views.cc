// The views of the database: each runs one query over its range on a report
// connection, and writes its form to standard output. A query that fails
// ends the run with status 1 (the reason on standard output for the console
// form, on standard error for the others, whose standard output must stay a
// clean document).
#include "commands/views.h"

#include <sqlite3.h>

#include <cstdio>

#include "dates/dates.h"
#include "db/line_usage.h"
#include "db/sqlite_util.h"
#include "db/kept_sums.h"
#include "db/range_query.h"
#include "db/usage_views.h"
#include "dns/dns_views.h"
#include "report/machine_forms.h"
#include "report/metrics_report.h"
#include "util/text.h"

namespace {

// The traffic per client and day of a view's range, and the line over it.
Status SelectDays(const ViewQueryOptions& view, std::vector<UsageRow>* days, LineTotals* line) {
  Status status;
  Connection connection = OpenReportDatabase(view.database, view.form, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  std::string error;
  const QueryRange range = MakeQueryRange(view.range);
  bool ok = SelectHostDays(db, range, OrNull(view.filter), days, &error) &&
            SelectLineTotals(db, range, line, &error);
  connection.Close();
  return ok ? Status::Ok() : ReportQueryFailed(view.form, error);
}

}  // namespace

Status RunPeriodView(const PeriodViewCommandOptions& options) {
  const ViewQueryOptions& view = options.view;
  std::vector<UsageRow> rows;
  LineTotals line;
  Status status = SelectDays(view, &rows, &line);
  if (!status.ok()) return status;
  UsageViewOptions shown = {options.period, 0, view.form, options.amounts, &view.hostInfo,
                            view.runStart};
  if (options.period == UsagePeriod::kBillingMonth) {
    shown.billingDay = options.billingDay;
    rows = GroupByBillingMonth(rows, shown.billingDay);
  }
  ClientNames names(view.names);
  ReportHeader header = {view.startDate.c_str(), view.endDate.c_str(), CurrentTime(), &line};
  return ReportWritten(WriteUsageView(rows, header, shown, &names, stdout));
}

Status RunQuotaCheck(const QuotaCommandOptions& options) {
  const ViewQueryOptions& view = options.view;
  std::vector<UsageRow> days;
  LineTotals line;
  Status status = SelectDays(view, &days, &line);
  if (!status.ok()) return status;
  QuotaLimits limits = {options.lineLimit, options.clientLimit, options.nearPercent};
  std::vector<QuotaCheck> checks = CheckQuotas(TotalsPerHost(days), limits);
  ClientNames names(view.names);
  ReportHeader header = {view.startDate.c_str(), view.endDate.c_str(), CurrentTime(), &line};
  QuotaReportOptions shown = {view.form, options.amounts, &view.hostInfo, options.nearPercent};
  if (!WriteQuotaReport(checks, header, shown, &names, stdout)) return ReportWritten(false);
  return Status::Done(QuotaExitStatus(checks));
}

Status RunTopSites(const TopSitesCommandOptions& options) {
  const ViewQueryOptions& view = options.view;
  Status status;
  Connection connection = OpenReportDatabase(view.database, view.form, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  QueryRange query = MakeQueryRange(view.range);
  std::vector<TopSite> sites;
  std::string error;
  bool ok = SelectTopSites(
      db, BuildTopSitesStatement(query, OrNull(view.filter), DnsTableHasCounts(db)), query,
      options.perClient, &sites, &error);
  connection.Close();
  if (!ok) return ReportQueryFailed(view.form, error);
  ClientNames names(view.names);
  ReportHeader header = {view.startDate.c_str(), view.endDate.c_str(), CurrentTime()};
  TopSitesOptions shown = {options.perClient, view.form, &view.hostInfo, view.runStart};
  return ReportWritten(WriteTopSites(sites, header, shown, &names, stdout));
}

Status RunMetrics(const ViewQueryOptions& view) {
  Status status;
  Connection connection = OpenReportDatabase(view.database, view.form, &status);
  if (!connection.is_open()) return status;
  std::vector<ClientTotals> clients;
  time_t lastCapture = 0;
  std::string error;
  std::vector<LineCounter> lines;
  bool ok = SelectClientTotals(connection.get(), &clients, &lastCapture, &error) &&
            SelectLineCounters(connection.get(), &lines, &error);
  connection.Close();
  if (!ok) return ReportQueryFailed(view.form, error);
  ClientNames names(view.names);
  return ReportWritten(WriteMetrics(clients, lines, lastCapture, &names, stdout));
}
