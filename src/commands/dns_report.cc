// DNS report: the range texts resolved, the range line, then the report.
#include "commands/dns_report.h"

#include <cstdio>

#include "commands/range.h"
#include "commands/views.h"
#include "dates/dates.h"
#include "dns/dns_report.h"
#include "util/text.h"

namespace {
const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}
}  // namespace

Status RunDnsReport(const DnsReportOptions& options) {
  RangeTexts range;
  Status status = ResolveRange(options.startDate, options.endDate, &range);
  if (!status.ok) return status;
  const char* start = range.start;
  const char* end = range.end;
  if (options.machine) return WriteDnsReportMachine(options, start, end);
  if (options.printRangeLine) std::printf("Using filter date-range [%s] - [%s]\n", start, end);
  ClientNames names(options.names);
  return mainSelectDnsStatsByCriteria(options.database.c_str(), start, end, options.form,
                                      &options.hostInfo, &names, options.runStart,
                                      OrNull(options.sort), OrNull(options.filter));
}
