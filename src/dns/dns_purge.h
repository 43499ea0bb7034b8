// The DNS purge: the dnsusage rows of a day range deleted, then the shrink
// check and maybe the shrink of the file.
#ifndef VETREL_DNS_DNS_PURGE_H_
#define VETREL_DNS_DNS_PURGE_H_

#include "dates/dates.h"
#include "util/status.h"

class Connection;
class OutputSink;

// Deletes the dnsusage rows whose datestamp lies in first..last on the
// run's connection (opened here when it is not open yet), then runs the
// shrink check and maybe the shrink; the lines of db/shrink.h go to sink.
// Returns the rows deleted; *status tells when the database cannot be
// opened, the delete fails or the shrink fails.
int deleteDnsStatsFromSqlite(Connection* connection, const char* databasePath, DateValue first,
                             DateValue last, Status* status, OutputSink* sink);

#endif  // VETREL_DNS_DNS_PURGE_H_
