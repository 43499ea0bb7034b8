// The counter snapshot tables, read and replaced with prepared statements on
// the capture's connection.
#include "db/counter_snapshot.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "util/text.h"

const char* const COUNTER_SNAPSHOT_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS counter_snapshot (\n"
    "  family     INTEGER NOT NULL,\n"
    "  direction  INTEGER NOT NULL,\n"
    "  client     TEXT NOT NULL,\n"
    "  rule       TEXT NOT NULL,\n"
    "  occurrence INTEGER NOT NULL,\n"
    "  packets    INTEGER NOT NULL,\n"
    "  bytes      INTEGER NOT NULL\n"
    ");";
const char* const COUNTER_EPOCH_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS counter_epoch (\n"
    "  family         INTEGER NOT NULL,\n"
    "  taken          TEXT NOT NULL,\n"
    "  boot_id        TEXT NOT NULL,\n"
    "  marker_packets INTEGER,\n"
    "  marker_bytes   INTEGER\n"
    ");";

namespace {

const char* const kCountTablesSql =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
    "name IN ('counter_snapshot', 'counter_epoch');";
const char* const kSelectEpochSql =
    "SELECT boot_id, marker_packets, marker_bytes FROM counter_epoch WHERE family = ?1 "
    "ORDER BY rowid DESC LIMIT 1;";
const char* const kSelectRulesSql =
    "SELECT direction, client, rule, occurrence, packets, bytes FROM counter_snapshot "
    "WHERE family = ?1 ORDER BY rowid;";
const char* const kDeleteRulesSql = "DELETE FROM counter_snapshot WHERE family = ?1;";
const char* const kInsertRuleSql =
    "INSERT INTO counter_snapshot (family, direction, client, rule, occurrence, packets, bytes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7);";
const char* const kDeleteEpochSql = "DELETE FROM counter_epoch WHERE family = ?1;";
const char* const kInsertEpochSql =
    "INSERT INTO counter_epoch (family, taken, boot_id, marker_packets, marker_bytes) "
    "VALUES (?1, ?2, ?3, ?4, ?5);";

// A counter in SQLite's signed INTEGER, bit for bit.
int64_t Stored(uint64_t value) {
  int64_t stored;
  std::memcpy(&stored, &value, sizeof stored);
  return stored;
}

uint64_t Counter(int64_t stored) {
  uint64_t value;
  std::memcpy(&value, &stored, sizeof value);
  return value;
}

// Owns one prepared statement.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  bool ok() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool Fail(sqlite3* db, char* message, size_t size) {
  CopyTextN(message, size, sqlite3_errmsg(db));
  return false;
}

const char* ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Runs a statement whose only parameter is the family and that returns no
// rows.
bool RunForFamily(sqlite3* db, const char* sql, int family, char* message, size_t size) {
  Statement s(db, sql);
  if (!s.ok()) return Fail(db, message, size);
  sqlite3_bind_int(s.get(), 1, family);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return Fail(db, message, size);
  return true;
}

bool Exec(sqlite3* db, const char* sql, char* message, size_t size) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    CopyTextN(message, size, error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return false;
  }
  return true;
}

}  // namespace

bool EnsureCounterSnapshotTables(sqlite3* db, bool* created, char* message, size_t size) {
  *created = false;
  Statement count(db, kCountTablesSql);
  if (!count.ok() || sqlite3_step(count.get()) != SQLITE_ROW) return Fail(db, message, size);
  if (sqlite3_column_int(count.get(), 0) == 2) return true;
  if (!Exec(db, COUNTER_SNAPSHOT_TABLE_SQL, message, size) ||
      !Exec(db, COUNTER_EPOCH_TABLE_SQL, message, size)) {
    return false;
  }
  *created = true;
  return true;
}

bool ReadCounterSnapshot(sqlite3* db, int family, bool* present, CounterReading* snapshot,
                         char* message, size_t size) {
  *present = false;
  *snapshot = CounterReading();
  Statement epoch(db, kSelectEpochSql);
  if (!epoch.ok()) return Fail(db, message, size);
  sqlite3_bind_int(epoch.get(), 1, family);
  int rc = sqlite3_step(epoch.get());
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return Fail(db, message, size);
  snapshot->bootId = ColumnText(epoch.get(), 0);
  snapshot->hasMarker = sqlite3_column_type(epoch.get(), 1) != SQLITE_NULL &&
                        sqlite3_column_type(epoch.get(), 2) != SQLITE_NULL;
  if (snapshot->hasMarker) {
    snapshot->markerPackets = Counter(sqlite3_column_int64(epoch.get(), 1));
    snapshot->markerBytes = Counter(sqlite3_column_int64(epoch.get(), 2));
  }

  Statement rules(db, kSelectRulesSql);
  if (!rules.ok()) return Fail(db, message, size);
  sqlite3_bind_int(rules.get(), 1, family);
  while ((rc = sqlite3_step(rules.get())) == SQLITE_ROW) {
    RuleCount rule;
    rule.direction = sqlite3_column_int(rules.get(), 0);
    CopyText(rule.client, ColumnText(rules.get(), 1));
    rule.match = ColumnText(rules.get(), 2);
    rule.occurrence = sqlite3_column_int(rules.get(), 3);
    rule.packets = Counter(sqlite3_column_int64(rules.get(), 4));
    rule.bytes = Counter(sqlite3_column_int64(rules.get(), 5));
    rule.clientIndex = 0;
    rule.total = false;
    snapshot->rules.push_back(std::move(rule));
  }
  if (rc != SQLITE_DONE) return Fail(db, message, size);
  *present = true;
  return true;
}

bool WriteCounterSnapshot(sqlite3* db, int family, const CounterReading& reading,
                          const char* taken, char* message, size_t size) {
  if (!RunForFamily(db, kDeleteRulesSql, family, message, size) ||
      !RunForFamily(db, kDeleteEpochSql, family, message, size)) {
    return false;
  }
  Statement insert(db, kInsertRuleSql);
  if (!insert.ok()) return Fail(db, message, size);
  sqlite3_stmt* s = insert.get();
  sqlite3_bind_int(s, 1, family);
  for (const RuleCount& rule : reading.rules) {
    sqlite3_bind_int(s, 2, rule.direction);
    sqlite3_bind_text(s, 3, rule.client, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 4, rule.match.data(), static_cast<int>(rule.match.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(s, 5, rule.occurrence);
    sqlite3_bind_int64(s, 6, Stored(rule.packets));
    sqlite3_bind_int64(s, 7, Stored(rule.bytes));
    if (sqlite3_step(s) != SQLITE_DONE) return Fail(db, message, size);
    sqlite3_reset(s);
  }

  Statement epoch(db, kInsertEpochSql);
  if (!epoch.ok()) return Fail(db, message, size);
  sqlite3_bind_int(epoch.get(), 1, family);
  sqlite3_bind_text(epoch.get(), 2, taken, -1, SQLITE_STATIC);
  sqlite3_bind_text(epoch.get(), 3, reading.bootId.c_str(), -1, SQLITE_STATIC);
  if (reading.hasMarker) {
    sqlite3_bind_int64(epoch.get(), 4, Stored(reading.markerPackets));
    sqlite3_bind_int64(epoch.get(), 5, Stored(reading.markerBytes));
  }
  if (sqlite3_step(epoch.get()) != SQLITE_DONE) return Fail(db, message, size);
  return true;
}
