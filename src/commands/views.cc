// The views of the database and the machine-readable forms of the database
// and DNS reports: each runs one query over its range on a report
// connection, and writes its form to standard output. A query that fails
// ends the run with status 1 (the reason on standard output for the console
// form, on standard error for the others, whose standard output must stay a
// clean document).
#include "commands/views.h"

#include <sqlite3.h>

#include <cstdio>

#include "dates/civil.h"
#include "dates/dates.h"
#include "db/sqlite_util.h"
#include "db/range_query.h"
#include "db/usage_views.h"
#include "dns/dns_views.h"
#include "util/text.h"

namespace {

Status Failed(OutputForm form, const std::string& message) {
  return Status::Failure(kExitFailure, message, FailureStream(form));
}

Status QueryFailed(OutputForm format, const std::string& error) {
  return Failed(format, "SQL error: " + error + "\n");
}

Status Written(bool ok) {
  if (ok) return Status::Ok();
  return Status::Failure(kExitFailure, "vetrel: the report could not be written\n",
                         Stream::kStderr);
}

// Opens the database for a report; the failure keeps the message of every
// report but goes to standard error for the forms other than the console.
Connection OpenForView(const std::string& path, OutputForm form, Status* status) {
  return OpenDatabaseForReportOrFail(path.c_str(), status, FailureStream(form));
}

// The traffic per client and day of a view's range.
Status SelectDays(const ViewQueryOptions& view, std::vector<UsageRow>* days) {
  Status status;
  Connection connection = OpenForView(view.database, view.form, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  std::string error;
  bool ok = SelectHostDays(db, MakeQueryRange(view.range), OrNull(view.filter), days, &error);
  connection.Close();
  return ok ? Status::Ok() : QueryFailed(view.form, error);
}

}  // namespace

Status RunPeriodView(const PeriodViewCommandOptions& options) {
  const ViewQueryOptions& view = options.view;
  std::vector<UsageRow> rows;
  Status status = SelectDays(view, &rows);
  if (!status.ok()) return status;
  UsageViewOptions shown = {options.period, 0, view.form, options.amounts, &view.hostInfo,
                            view.runStart};
  if (options.period == UsagePeriod::kBillingMonth) {
    shown.billingDay = options.billingDay;
    rows = GroupByBillingMonth(rows, shown.billingDay);
  }
  ClientNames names(view.names);
  ReportHeader header = {view.startDate.c_str(), view.endDate.c_str(), CurrentTime()};
  return Written(WriteUsageView(rows, header, shown, &names, stdout));
}

Status RunQuotaCheck(const QuotaCommandOptions& options) {
  const ViewQueryOptions& view = options.view;
  std::vector<UsageRow> days;
  Status status = SelectDays(view, &days);
  if (!status.ok()) return status;
  QuotaLimits limits = {options.lineLimit, options.clientLimit, options.nearPercent};
  std::vector<QuotaCheck> checks = CheckQuotas(TotalsPerHost(days), limits);
  ClientNames names(view.names);
  ReportHeader header = {view.startDate.c_str(), view.endDate.c_str(), CurrentTime()};
  QuotaReportOptions shown = {view.form, options.amounts, &view.hostInfo, options.nearPercent};
  if (!WriteQuotaReport(checks, header, shown, &names, stdout)) return Written(false);
  return Status::Done(QuotaExitStatus(checks));
}

Status RunTopSites(const TopSitesCommandOptions& options) {
  const ViewQueryOptions& view = options.view;
  Status status;
  Connection connection = OpenForView(view.database, view.form, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  QueryRange query = MakeQueryRange(view.range);
  std::vector<TopSite> sites;
  std::string error;
  bool ok = SelectTopSites(db, BuildTopSitesStatement(query, OrNull(view.filter)), query,
                           options.perClient, &sites, &error);
  connection.Close();
  if (!ok) return QueryFailed(view.form, error);
  ClientNames names(view.names);
  ReportHeader header = {view.startDate.c_str(), view.endDate.c_str(), CurrentTime()};
  TopSitesOptions shown = {options.perClient, view.form, &view.hostInfo, view.runStart};
  return Written(WriteTopSites(sites, header, shown, &names, stdout));
}

Status WriteDatabaseReportMachine(const DatabaseReportOptions& options) {
  OutputForm format = options.report.form;
  Status status;
  Connection connection = OpenForView(options.database, format, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  std::vector<UsageRow> clients;
  std::string error;
  bool ok = SelectHostTotals(db, options.range, OrNull(options.sort), OrNull(options.filter),
                             &clients, &error) &&
            AddIpv6Shares(db, MakeQueryRange(options.range), OrNull(options.filter),
                          FilterJoin::kPlainAnd, &clients, &error);
  connection.Close();
  if (!ok) return QueryFailed(format, error);
  ClientNames names(options.report.names);
  ReportHeader header = {options.startDate, options.endDate, CurrentTime()};
  return Written(WriteTotalsReport(clients, header, format, &names, stdout));
}

DailyTraffic SelectPageDays(sqlite3* db, const DatabaseReportOptions& options,
                            const UsageTable& current) {
  const DayRange& range = options.range;
  std::vector<UsageRow> rows;
  std::string error;
  SelectHostDays(db, MakeQueryRange(range), OrNull(options.filter), &rows, &error);
  return DailyTrafficFromRows(rows, range.first.day, range.last.day,
                              ClientsOfTable(current.hosts));
}

Status WriteDnsReportMachine(const DnsReportOptions& options) {
  OutputForm format = options.form;
  Status status;
  Connection connection = OpenForView(options.database, format, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  QueryRange query = MakeQueryRange(options.range);
  std::vector<DnsLookupRow> rows;
  std::string error;
  bool ok = SelectDnsLookups(
      db, BuildDnsLookupsStatement(query, OrNull(options.sort), OrNull(options.filter)), query,
      &rows, &error);
  connection.Close();
  if (!ok) return QueryFailed(format, error);
  ClientNames names(options.names);
  ReportHeader header = {options.startDate, options.endDate, CurrentTime()};
  return Written(WriteDnsReport(rows, header, format, &names, stdout));
}
