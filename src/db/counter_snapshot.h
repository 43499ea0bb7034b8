// The counter snapshot: the reading of the accounting chain that the latest
// capture stored, kept in the database beside the rows it stored from it, so
// that the next capture stores only what the counters moved since. Reading
// it and replacing it happen inside the capture's own write transaction, with
// its traffic rows: a capture that is killed, fails or is refused advances
// neither, and the next one stores the same traffic once.
//
// Two tables, both in schema.sql: counter_snapshot (one row per rule:
// family, direction, client, rule, occurrence, packets, bytes) and
// counter_epoch (per family: the capture time, the kernel's boot id and the
// marker rule's counters). Counters are 64-bit unsigned integers stored in
// SQLite's signed 64-bit INTEGER bit for bit: exact, but a counter above
// 2^63 - 1 reads negative in other tools.
#ifndef VETREL_DB_COUNTER_SNAPSHOT_H_
#define VETREL_DB_COUNTER_SNAPSHOT_H_

#include <cstddef>

#include "traffic/counter_delta.h"

struct sqlite3;

// The statements that make the tables, exactly as schema.sql has them.
extern const char* const COUNTER_SNAPSHOT_TABLE_SQL;
extern const char* const COUNTER_EPOCH_TABLE_SQL;

// The family of the IPv4 accounting chain (iptables).
constexpr int COUNTER_FAMILY_IPV4 = 4;
// The family of the IPv6 accounting chain (ip6tables).
constexpr int COUNTER_FAMILY_IPV6 = 6;

// Inside the caller's write transaction: makes both tables when either is
// missing (a database made before they existed); *created tells whether it
// did. False with SQLite's message.
bool EnsureCounterSnapshotTables(sqlite3* db, bool* created, char* message, size_t size);

// The snapshot of family, rules in the order they were stored; *present is
// false when no capture stored one yet. False with SQLite's message.
bool ReadCounterSnapshot(sqlite3* db, int family, bool* present, CounterReading* snapshot,
                         char* message, size_t size);

// Replaces the snapshot of family with reading, taken at the capture time
// taken (YYYY-MM-DD HH:MM:SS). False with SQLite's message; the caller then
// rolls back.
bool WriteCounterSnapshot(sqlite3* db, int family, const CounterReading& reading,
                          const char* taken, char* message, size_t size);

#endif  // VETREL_DB_COUNTER_SNAPSHOT_H_
