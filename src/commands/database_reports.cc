// Database reports: the per-host totals of a date range read from the
// traffic table, then the report; a failed query ends the run without one.
// The run opens the database once: the totals and a page's day tags are
// read on the same report connection.
#include "commands/database_reports.h"

#include <cstdio>
#include <memory>

#include "commands/range_line.h"
#include "commands/usage_report.h"
#include "commands/views.h"
#include "dates/dates.h"
#include "db/range_query.h"
#include "db/sqlite_util.h"
#include "util/output_sink.h"
#include "util/text.h"

Status RunDatabaseReport(const DatabaseReportOptions& options) {
  const char* start = options.startDate.c_str();
  const char* end = options.endDate.c_str();
  if (IsDocumentForm(options.report.form)) return WriteDatabaseReportMachine(options);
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
  if (report.form == OutputForm::kTemplate && FileHasDayTags(report.templateFile.c_str())) {
    DailyTraffic days = SelectPageDays(connection.get(), options, *current);
    connection.Close();
    return PrintUsageReport(report, *current, baseline->hosts, start, end, &days);
  }
  connection.Close();
  return PrintUsageReport(report, *current, baseline->hosts, start, end);
}
