// The DNS purge: the day-range delete of db/shrink.h on the dnsusage table
// and its datestamp column.
#include "dns/dns_purge.h"

#include "db/shrink.h"
#include "dns/dns_import.h"

int deleteDnsStatsFromSqlite(Connection* connection, const char* databasePath, DateValue first,
                             DateValue last, Status* status, OutputSink* sink) {
  return DeleteDayRange(connection, databasePath, DNS_TABLE, "datestamp", first, last, status,
                        sink);
}
