// The DNS purge: the day-range delete of db/shrink.h on the dnsusage table
// and its datestamp column.
#include "dns/dns_purge.h"

#include "db/shrink.h"
#include "dns/dns_import.h"

int deleteDnsStatsFromSqlite(const char* databasePath, DateValue first, DateValue last,
                             Status* status) {
  return DeleteDayRange(databasePath, DNS_TABLE, "datestamp", first, last, status);
}

int DeleteDnsStatsOnConnection(sqlite3* db, const char* databasePath, DateValue first,
                               DateValue last, Status* status) {
  return DeleteDayRangeOnConnection(db, databasePath, DNS_TABLE, "datestamp", first, last,
                                    status);
}
