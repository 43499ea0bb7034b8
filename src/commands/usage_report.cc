// The report tail of the listing and database reports.
#include "commands/usage_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/machine_report.h"
#include "report/report.h"
#include "report/template.h"

namespace {

Status TemplateFailure(const std::string& path, const char* what, int error) {
  return Status::Failure(
      kExitFailure, "vetrel: template [" + path + "] " + what + ": " + std::strerror(error) + "\n",
      Stream::kStderr);
}

}  // namespace

Status CheckReportTemplate(const ReportOptions& options) {
  if (options.form != OutputForm::kTemplate) return Status::Ok();
  FILE* file = std::fopen(options.templateFile.c_str(), "r");
  if (file == nullptr) return TemplateFailure(options.templateFile, "cannot be opened", errno);
  // A folder opens but does not read.
  errno = 0;
  int first = std::fgetc(file);
  int error = errno;
  bool unreadable = first == EOF && std::ferror(file);
  std::fclose(file);
  if (unreadable) return TemplateFailure(options.templateFile, "cannot be read", error);
  return Status::Ok();
}

Status PrintUsageReport(const ReportOptions& options, const UsageTable& current,
                        const HostUsage* baseline, const char* fromText, const char* toText,
                        const DailyTraffic* days, const ClientTopSites* topSites) {
  const char* from = options.showAskedRange ? fromText : nullptr;
  const char* to = options.showAskedRange ? toText : nullptr;
  if (IsDocumentForm(options.form)) {
    ReportHeader header = {from != nullptr ? from : std::to_string(current.range.firstDay),
                           to != nullptr ? to : std::to_string(current.range.lastDay),
                           CurrentTime()};
    double bytesPerUnit = current.range.unit == 'B' ? 1.0 : 1048576.0;
    ClientNames names(options.names);
    if (!WriteTotalsReport(UsageRowsOfTable(current.hosts, baseline, bytesPerUnit), header,
                           options.form, &names, stdout)) {
      return Status::Failure(kExitFailure, "vetrel: the report could not be written\n",
                             Stream::kStderr);
    }
  } else if (options.form == OutputForm::kTemplate) {
    ClientNames names(options.names);
    errno = 0;
    if (!DisplayResultsUsingTemplateFile(options.templateFile.c_str(), current, baseline,
                                         options.runStart, from, to, &options.hostInfo, &names,
                                         days, options.amounts, topSites)) {
      return TemplateFailure(options.templateFile, "could not be read", errno != 0 ? errno : EIO);
    }
  } else {
    ClientNames names(options.names);
    DisplayResults(options.form, current, baseline, options.runStart, from, to,
                   &options.hostInfo, &names, options.amounts);
  }
  return Status::Ok();
}
