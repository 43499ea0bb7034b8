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

// The statements as they run, with parameters in the order of the texts
// that are printed: plain insert and conditional insert ?1 row time, ?2 host,
// ?3 in, ?4 out; update ?1 in, ?2 out, ?3 host, ?4 row time.
extern const char* const TRAFFIC_INSERT_SQL;
extern const char* const TRAFFIC_CONDITIONAL_INSERT_SQL;
extern const char* const TRAFFIC_UPDATE_SQL;

// How writing a table went.
struct TrafficWriteResult {
  int changes;           // rows inserted or updated
  int failures;          // statements that failed or were refused
  bool transactionLost;  // SQLite ended the caller's transaction; writing stopped
};

// insertStatsIntoSqlite inside the caller's own write transaction (the
// caller commits or rolls back).
TrafficWriteResult WriteStatsInTransaction(const char* timestamp, sqlite3* db,
                                           const HostUsage* current, const HostUsage* baseline,
                                           int importDailyOnly);

#endif  // VETREL_DB_TRAFFIC_TABLE_H_
