// The bandwidthusage table and its one writer: a host usage table becomes one
// row per host and day, stamped with a capture time or with midnight of the
// row's day, in bytes.
#ifndef VETREL_DB_TRAFFIC_TABLE_H_
#define VETREL_DB_TRAFFIC_TABLE_H_

#include "traffic/host_table.h"
#include "util/status.h"

class OutputSink;
struct sqlite3;

extern const char* const kBandwidthTable;  // "bandwidthusage"

// Writes the current table on an open connection and returns the number of
// rows inserted or updated. timestamp (YYYY-MM-DD HH:MM:SS) or null.
// The amounts are in the table's unit; rows without a time stamp are
// stored in bytes. Each host, statement and SQL error is printed to sink.
int insertStatsIntoSqlite(const char* timestamp, sqlite3* db, const UsageTable& current,
                          const HostUsage* baseline, bool importDailyOnly, OutputSink* sink);

// Opens the database, writes the table without a time stamp, closes it,
// prints "*NOTE: Total rows inserted = %d\n" (to sink, as the writer's lines)
// and returns the count. When the database cannot be opened, *status says
// so and nothing is printed; when the import fails it is rolled back whole,
// 0 is returned and *status says why.
int importLogfileDataIntoSqlite(const char* databasePath, const UsageTable& current,
                                const HostUsage* baseline, Status* status, OutputSink* sink);

// The statements as they run, with parameters in the order of the texts
// that are printed: plain insert and conditional insert ?1 row time, ?2 host,
// ?3 in, ?4 out; update ?1 in, ?2 out, ?3 host, ?4 row time.
extern const char* const kTrafficInsertSql;
extern const char* const kTrafficConditionalInsertSql;
extern const char* const kTrafficUpdateSql;

// How writing a table went.
struct TrafficWriteResult {
  int changes;           // rows inserted or updated
  int failures;          // statements that failed or were refused
  bool transactionLost;  // SQLite ended the caller's transaction; writing stopped
};

// insertStatsIntoSqlite inside the caller's own write transaction (the
// caller commits or rolls back).
TrafficWriteResult WriteStatsInTransaction(const char* timestamp, sqlite3* db,
                                           const UsageTable& current, const HostUsage* baseline,
                                           bool importDailyOnly, OutputSink* sink);

#endif  // VETREL_DB_TRAFFIC_TABLE_H_
