// DNS report (console or HTML) and the DNS purge.
#ifndef VETREL_DNS_DNS_REPORT_H_
#define VETREL_DNS_DNS_REPORT_H_

#include <ctime>

#include "dates/dates.h"
#include "report/host_name.h"
#include "util/status.h"

struct sqlite3;

struct DnsReportContext {
  bool console;
  const HostInfoFlags* hostInfo;
  ClientNames* names;  // the host column's names; may be null when hostInfo shows none
  int rowCount;
};

// Prints the lookups of startText..endText as console lines (form
// REPORT_CONSOLE) or as one HTML line (any other form). sortClause and
// filterClause are SQL fragments or null. Fails when the database cannot be
// opened, or when the query fails: then "SQL error: %s\n" stands where the
// rows stop and the report's frame is closed. Each client's name is looked
// up once (names keeps them for the run), however many rows it has.
Status mainSelectDnsStatsByCriteria(const char* databasePath, const char* startText,
                                    const char* endText, ReportForm form,
                                    const HostInfoFlags* hostInfo, ClientNames* names,
                                    time_t runStart, const char* sortClause,
                                    const char* filterClause);

int callbackSELECTDNS(void* context, int columnCount, char** values, char** names);

// Deletes the dnsusage rows whose datestamp lies in first..last, then runs
// the shrink check and maybe the shrink. Returns the rows deleted; *status
// tells when the database cannot be opened, the delete fails or the shrink
// fails.
int deleteDnsStatsFromSqlite(const char* databasePath, DateValue first, DateValue last,
                             Status* status);

// The same on a connection the caller keeps open.
int DeleteDnsStatsOnConnection(sqlite3* db, const char* databasePath, DateValue first,
                               DateValue last, Status* status);

#endif  // VETREL_DNS_DNS_REPORT_H_
