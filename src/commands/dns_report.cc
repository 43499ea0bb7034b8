// DNS report: the range line, then the report.
#include "commands/dns_report.h"

#include <cstdio>

#include "commands/range_line.h"
#include "commands/views.h"
#include "dates/dates.h"
#include "report/dns_report.h"
#include "util/output_sink.h"
#include "util/text.h"

Status RunDnsReport(const DnsReportOptions& options) {
  const char* start = options.startDate.c_str();
  const char* end = options.endDate.c_str();
  if (IsDocumentForm(options.form)) return WriteDnsReportMachine(options);
  if (options.printRangeLine) PrintRangeLine(start, end);
  ClientNames names(options.names);
  OutputSink sink(stdout, stderr);
  return mainSelectDnsStatsByCriteria(options.database.c_str(), options.range, options.form,
                                      &options.hostInfo, &names, options.runStart,
                                      OrNull(options.sort), OrNull(options.filter), &sink);
}
