// Database reports: the per-host totals of a date range read from the
// traffic table, then the report; a failed query ends the run without one.
// The run opens the database once: the totals and a page's day tags are
// read on the same report connection.
#include "commands/database_reports.h"

#include <cstdio>
#include <memory>

#include "commands/range_line.h"
#include "commands/usage_report.h"
#include "dates/dates.h"
#include "db/range_query.h"
#include "db/sqlite_util.h"
#include "db/statement.h"
#include "db/usage_views.h"
#include "dns/dns_views.h"
#include "report/daily_page.h"
#include "report/machine_forms.h"
#include "util/output_sink.h"
#include "util/text.h"

namespace {

// The traffic per day of the report's range and filter for the day tags of
// its page, read on the report's connection db, the clients numbered as the
// table lists them. A query that fails gives no days (the page's report has
// shown the reason).
DailyTraffic SelectPageDays(sqlite3* db, const DatabaseReportOptions& options,
                            const UsageTable& current) {
  const DayRange& range = options.range;
  std::vector<UsageRow> rows;
  std::string error;
  SelectHostDays(db, MakeQueryRange(range), OrNull(options.filter), &rows, &error);
  return DailyTrafficFromRows(rows, range.first.day, range.last.day,
                              ClientsOfTable(current.hosts));
}

// Sites a page's <#HOST_TOP_SITES> shows per client.
constexpr int kPageTopSites = 3;

// Each client's top sites of the report's range for a page that shows them,
// read on the report's connection db. A database without DNS lookups shows
// none; a query that fails says why on standard error and shows none (the
// traffic is the page's subject: it is still printed).
ClientTopSites SelectPageTopSites(sqlite3* db, const DatabaseReportOptions& options,
                                  OutputSink* sink) {
  ClientTopSites sites;
  if (!DnsTableExists(db)) return sites;
  const QueryRange range = MakeQueryRange(options.range);
  std::string error;
  if (!SelectTopSites(db, BuildTopSitesStatement(range, nullptr, DnsTableHasCounts(db)), range,
                      kPageTopSites, &sites, &error)) {
    sink->Error("Top sites of the page: SQL error: %s\n", error.c_str());
    sites.clear();
  }
  return sites;
}

// The JSON or CSV form in place of the report.
Status WriteMachineForm(const DatabaseReportOptions& options) {
  MachineFormQuery query = {options.database.c_str(), &options.range,
                            options.startDate.c_str(), options.endDate.c_str(),
                            OrNull(options.sort),      OrNull(options.filter),
                            options.report.form,       &options.report.names};
  return WriteTotalsForm(query);
}

}  // namespace

Status RunDatabaseReport(const DatabaseReportOptions& options) {
  const char* start = options.startDate.c_str();
  const char* end = options.endDate.c_str();
  if (IsDocumentForm(options.report.form)) return WriteMachineForm(options);
  Status status = CheckReportTemplate(options.report);
  if (!status.ok()) return status;
  if (options.printRangeLine) PrintRangeLine(start, end);

  Connection connection = OpenDatabaseForReportOrFail(options.database.c_str(), &status);
  if (!connection.is_open()) return status;
  OutputSink sink(stdout, stderr);
  std::unique_ptr<UsageTable> current = NewUsageTable();
  std::unique_ptr<UsageTable> baseline = NewUsageTable();
  // A query that failed prints its error in place of the report: a report
  // of the rows read so far would look like (too) little usage.
  status = mainSelectStatsByCriteria(connection.get(), options.range, current.get(),
                                     options.echoStatement, OrNull(options.sort),
                                     OrNull(options.filter), &sink);
  if (!status.ok()) return status;
  // The table holds each client's totals only: a page with day tags gets
  // the days from a query of their own.
  const ReportOptions& report = options.report;
  const bool page = report.form == OutputForm::kTemplate;
  ClientTopSites topSites;
  if (page && FileHasTopSitesTag(report.templateFile.c_str())) {
    topSites = SelectPageTopSites(connection.get(), options, &sink);
  }
  if (page && FileHasDayTags(report.templateFile.c_str())) {
    DailyTraffic days = SelectPageDays(connection.get(), options, *current);
    connection.Close();
    return PrintUsageReport(report, *current, baseline->hosts, start, end, &days, &topSites);
  }
  connection.Close();
  return PrintUsageReport(report, *current, baseline->hosts, start, end, nullptr,
                          page ? &topSites : nullptr);
}
