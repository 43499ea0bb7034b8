// The bandwidthusage table and its one writer: a host usage table becomes one
// row per host and day, stamped with a capture time or with midnight of the
// row's day, in bytes.
#ifndef VETREL_DB_TRAFFIC_TABLE_H_
#define VETREL_DB_TRAFFIC_TABLE_H_

#include "traffic/host_table.h"

struct sqlite3;

extern const char* const BANDWIDTH_TABLE;  // "bandwidthusage"

// Writes the current table on an open connection and returns the number of
// rows inserted or updated. timestamp (YYYY-MM-DD HH:MM:SS) or null.
int insertStatsIntoSqlite(const char* timestamp, sqlite3* db, const HostUsage* current,
                          const HostUsage* baseline, int importDailyOnly);

// Opens the database, writes the table without a time stamp, closes it,
// prints "*NOTE: Total rows inserted = %d\n" and returns the count. Ends the
// process with status 1 when the database cannot be opened.
int importLogfileDataIntoSqlite(const char* databasePath, const HostUsage* current,
                                const HostUsage* baseline);

#endif  // VETREL_DB_TRAFFIC_TABLE_H_
