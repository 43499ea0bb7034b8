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
#include <cstdint>
#include <vector>

#include "traffic/counter_delta.h"

struct sqlite3;

// The statements that make the tables, exactly as schema.sql has them.
extern const char* const COUNTER_SNAPSHOT_TABLE_SQL;
extern const char* const COUNTER_EPOCH_TABLE_SQL;

// The family of the IPv4 accounting chain (iptables).
constexpr int COUNTER_FAMILY_IPV4 = 4;
// The family of the IPv6 accounting chain (ip6tables).
constexpr int COUNTER_FAMILY_IPV6 = 6;
// The WAN interface's byte counters (/proc/net/dev): rule "wan IF rx" to
// the LAN (direction 0), "wan IF tx" from it.
constexpr int COUNTER_FAMILY_WAN = 0;

// Inside the caller's write transaction: makes both tables when either is
// missing (a database made before they existed); *created tells whether it
// did. False with SQLite's message.
bool EnsureCounterSnapshotTables(sqlite3* db, bool* created, char* message, size_t size);

// A snapshot as stored: its reading, and the row that holds each rule.
struct StoredSnapshot {
  bool present = false;  // false: no capture stored one yet
  CounterReading reading;
  std::vector<int64_t> rows;  // per rule of reading: its rowid
};

// The snapshot of family, rules in the order of their rows. False with
// SQLite's message.
bool ReadCounterSnapshot(sqlite3* db, int family, StoredSnapshot* snapshot, char* message,
                         size_t size);

// Replaces the snapshot of family (before, as read in this transaction) by
// the reading now, taken at the capture time taken (YYYY-MM-DD HH:MM:SS).
// matched gives, per rule of now, the index of the same rule in before's
// rules or -1 (CounterChange::matched): such a rule's row is rewritten in
// place when its counters moved, other rules get rows of their own, and the
// rows of rules gone are deleted. False with SQLite's message; the caller
// then rolls back.
bool WriteCounterSnapshot(sqlite3* db, int family, const StoredSnapshot& before,
                          const CounterReading& now, const std::vector<long>& matched,
                          const char* taken, char* message, size_t size);

#endif  // VETREL_DB_COUNTER_SNAPSHOT_H_
