// DNS report (commands 9 and 10) and the DNS purge.
#ifndef VETREL_DNS_DNS_REPORT_H_
#define VETREL_DNS_DNS_REPORT_H_

#include <ctime>

#include "dates/dates.h"
#include "report/report.h"

struct DnsReportContext {
  int commandType;
  const HostInfoFlags* hostInfo;
  int rowCount;
};

// sortClause and filterClause are SQL fragments or null.
void mainSelectDnsStatsByCriteria(const char* databasePath, const char* startText,
                                  const char* endText, int commandType,
                                  const HostInfoFlags* hostInfo, time_t runStart,
                                  const char* sortClause, const char* filterClause);

int callbackSELECTDNS(void* context, int columnCount, char** values, char** names);

// Deletes the dnsusage rows whose datestamp lies in first..last, then runs
// the shrink check and maybe the shrink. Returns the rows deleted.
int deleteDnsStatsFromSqlite(const char* databasePath, DateValue first, DateValue last);

#endif  // VETREL_DNS_DNS_REPORT_H_
