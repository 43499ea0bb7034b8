// DNS report (console or HTML) of the dnsusage rows of a date range.
#ifndef VETREL_REPORT_DNS_REPORT_H_
#define VETREL_REPORT_DNS_REPORT_H_

#include <ctime>

#include "dates/civil.h"
#include "report/host_name.h"
#include "util/status.h"

class OutputSink;

struct DnsReportContext {
  bool console;
  const HostInfoFlags* hostInfo;
  ClientNames* names;  // the host column's names; may be null when hostInfo shows none
  int rowCount;
  OutputSink* sink;  // where the rows go
};

// Prints the lookups of range to sink's output as console lines
// (form OutputForm::kConsole) or as one HTML line (any other form). sortClause and
// filterClause are SQL fragments or null. Fails when the database cannot be
// opened, or when the query fails: then "SQL error: %s\n" stands where the
// rows stop and the report's frame is closed. Each client's name is looked
// up once (names keeps them for the run), however many rows it has.
Status mainSelectDnsStatsByCriteria(const char* databasePath, const DayRange& range,
                                    OutputForm form, const HostInfoFlags* hostInfo,
                                    ClientNames* names, time_t runStart, const char* sortClause,
                                    const char* filterClause, OutputSink* sink);

int callbackSELECTDNS(void* context, int columnCount, char** values, char** names);

#endif  // VETREL_REPORT_DNS_REPORT_H_
