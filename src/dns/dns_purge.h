// The DNS purge: the dnsusage rows of a day range deleted, then the shrink
// check and maybe the shrink of the file.
#ifndef VETREL_DNS_DNS_PURGE_H_
#define VETREL_DNS_DNS_PURGE_H_

#include "dates/dates.h"
#include "util/status.h"

struct sqlite3;

// Deletes the dnsusage rows whose datestamp lies in first..last, then runs
// the shrink check and maybe the shrink. Returns the rows deleted; *status
// tells when the database cannot be opened, the delete fails or the shrink
// fails.
int deleteDnsStatsFromSqlite(const char* databasePath, DateValue first, DateValue last,
                             Status* status);

// The same on a connection the caller keeps open.
int DeleteDnsStatsOnConnection(sqlite3* db, const char* databasePath, DateValue first,
                               DateValue last, Status* status);

#endif  // VETREL_DNS_DNS_PURGE_H_
