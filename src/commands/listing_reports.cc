// Listing reports: the listings of the range (or of one file, dated now)
// read into the current and baseline tables, then reported.
#include "commands/listing_reports.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "commands/range_line.h"
#include "commands/usage_report.h"
#include "dates/dates.h"
#include "db/traffic_table.h"
#include "traffic/saved_files.h"
#include "util/diag.h"
#include "util/output_sink.h"
#include "util/text.h"

Status RunTestListing(const TestListingOptions& options) {
  // The range is always today: resolved, not checked, so that a clock the
  // calendar cannot read still meets the diagnostic below.
  char start[kTextBufferSize] = {0};
  char end[kTextBufferSize] = {0};
  CopyText(start, DATE_KEYWORD_TODAY);
  CopyText(end, DATE_KEYWORD_TODAY);
  ProcessSpecialDateParameter(start, 0);
  ProcessSpecialDateParameter(end, 0);
  Status status = CheckReportTemplate(options.report);
  if (!status.ok()) return status;
  if (options.printRangeLine) PrintRangeLine(start, end);

  char stamp[kTimeBufferSize] = {0};
  time_t now = CurrentTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    ReportDiagnostic(
        "#1 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "main", static_cast<long>(now));
    // Without a time stamp the rows cannot be dated: nothing is read.
    return Status::Failure(kExitFailure, "", Stream::kStdout);
  }
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  std::unique_ptr<UsageTable> current = NewUsageTable();
  std::unique_ptr<UsageTable> baseline = NewUsageTable();
  const char* file = options.listingFile.c_str();
  ProcessLogFile("", stamp, current->hosts, &current->range, 0, 0, file);
  ProcessLogFile("", stamp, current->hosts, &current->range, 1, 0, file);
  return PrintUsageReport(options.report, *current, baseline->hosts, start, end);
}

Status RunSavedListingReport(const SavedListingOptions& options) {
  const char* start = options.startDate.c_str();
  const char* end = options.endDate.c_str();
  // The template is checked before an import writes anything.
  Status status = CheckReportTemplate(options.report);
  if (!status.ok()) return status;
  if (options.printRangeLine) PrintRangeLine(start, end);

  std::unique_ptr<UsageTable> current = NewUsageTable();
  std::unique_ptr<UsageTable> baseline = NewUsageTable();
  const char* directory = options.logDirectory.c_str();
  ProcessTrafficByDirectionFlow(directory, options.incomingPrefix.c_str(), 0, start, end,
                                current.get(), baseline->hosts);
  ProcessTrafficByDirectionFlow(directory, options.outgoingPrefix.c_str(), 1, start, end,
                                current.get(), baseline->hosts);
  // A bare positional command line must never write into a database by
  // accident: only a name given with its option imports.
  if (options.importDatabase && !options.importDatabase->empty()) {
    OutputSink sink(stdout, stderr);
    importLogfileDataIntoSqlite(options.importDatabase->c_str(), *current, baseline->hosts,
                                &status, &sink);
    if (!status.ok()) return status;
  }
  return PrintUsageReport(options.report, *current, baseline->hosts, start, end);
}
