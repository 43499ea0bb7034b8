// The counter snapshot tables, read and replaced with prepared statements on
// the capture's connection.
#include "db/counter_snapshot.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "db/connection.h"
#include "db/sqlite_util.h"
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
    "SELECT rowid, direction, client, rule, occurrence, packets, bytes FROM counter_snapshot "
    "WHERE family = ?1 ORDER BY rowid;";
const char* const kUpdateRuleSql =
    "UPDATE counter_snapshot SET packets = ?2, bytes = ?3 WHERE rowid = ?1;";
const char* const kInsertRuleSql =
    "INSERT INTO counter_snapshot (family, direction, client, rule, occurrence, packets, bytes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7);";
const char* const kDeleteRuleSql = "DELETE FROM counter_snapshot WHERE rowid = ?1;";
const char* const kDeleteRulesSql = "DELETE FROM counter_snapshot WHERE family = ?1;";
const char* const kUpdateEpochSql =
    "UPDATE counter_epoch SET taken = ?2, boot_id = ?3, marker_packets = ?4, marker_bytes = ?5 "
    "WHERE family = ?1;";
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

bool Fail(sqlite3* db, char* message, size_t size) {
  CopyTextN(message, size, sqlite3_errmsg(db));
  return false;
}

const char* ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Steps a statement that returns no rows and resets it for the next use.
bool StepDone(sqlite3* db, sqlite3_stmt* stmt, char* message, size_t size) {
  bool done = sqlite3_step(stmt) == SQLITE_DONE;
  if (!done) Fail(db, message, size);
  sqlite3_reset(stmt);
  return done;
}

// Writes the epoch of family, in its row when it has one.
bool WriteEpoch(sqlite3* db, int family, const CounterReading& now, const char* taken,
                char* message, size_t size) {
  for (const char* sql : {kUpdateEpochSql, kInsertEpochSql}) {
    Statement s(db, sql);
    if (!s.ok()) return Fail(db, message, size);
    sqlite3_bind_int(s.get(), 1, family);
    sqlite3_bind_text(s.get(), 2, taken, -1, SQLITE_STATIC);
    sqlite3_bind_text(s.get(), 3, now.bootId.c_str(), -1, SQLITE_STATIC);
    if (now.hasMarker) {
      sqlite3_bind_int64(s.get(), 4, Stored(now.markerPackets));
      sqlite3_bind_int64(s.get(), 5, Stored(now.markerBytes));
    }
    if (!StepDone(db, s.get(), message, size)) return false;
    if (sqlite3_changes(db) > 0) return true;
  }
  return true;
}

}  // namespace

bool EnsureCounterSnapshotTables(sqlite3* db, bool* created, char* message, size_t size) {
  *created = false;
  Statement count(db, kCountTablesSql);
  if (!count.ok() || sqlite3_step(count.get()) != SQLITE_ROW) return Fail(db, message, size);
  if (sqlite3_column_int(count.get(), 0) == 2) return true;
  if (!ExecWithoutRows(db, COUNTER_SNAPSHOT_TABLE_SQL, message, size) ||
      !ExecWithoutRows(db, COUNTER_EPOCH_TABLE_SQL, message, size)) {
    return false;
  }
  *created = true;
  return true;
}

bool ReadCounterSnapshot(sqlite3* db, int family, StoredSnapshot* snapshot, char* message,
                         size_t size) {
  *snapshot = StoredSnapshot();
  Statement epoch(db, kSelectEpochSql);
  if (!epoch.ok()) return Fail(db, message, size);
  sqlite3_bind_int(epoch.get(), 1, family);
  int rc = sqlite3_step(epoch.get());
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return Fail(db, message, size);
  CounterReading& reading = snapshot->reading;
  reading.bootId = ColumnText(epoch.get(), 0);
  reading.hasMarker = sqlite3_column_type(epoch.get(), 1) != SQLITE_NULL &&
                      sqlite3_column_type(epoch.get(), 2) != SQLITE_NULL;
  if (reading.hasMarker) {
    reading.markerPackets = Counter(sqlite3_column_int64(epoch.get(), 1));
    reading.markerBytes = Counter(sqlite3_column_int64(epoch.get(), 2));
  }

  Statement rules(db, kSelectRulesSql);
  if (!rules.ok()) return Fail(db, message, size);
  sqlite3_stmt* s = rules.get();
  sqlite3_bind_int(s, 1, family);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    RuleCount rule;
    rule.direction = sqlite3_column_int(s, 1);
    CopyText(rule.client, ColumnText(s, 2));
    rule.match.assign(ColumnText(s, 3), static_cast<size_t>(sqlite3_column_bytes(s, 3)));
    rule.occurrence = sqlite3_column_int(s, 4);
    rule.packets = Counter(sqlite3_column_int64(s, 5));
    rule.bytes = Counter(sqlite3_column_int64(s, 6));
    rule.clientIndex = 0;
    rule.total = false;
    reading.rules.push_back(std::move(rule));
    snapshot->rows.push_back(sqlite3_column_int64(s, 0));
  }
  if (rc != SQLITE_DONE) return Fail(db, message, size);
  snapshot->present = true;
  return true;
}

bool WriteCounterSnapshot(sqlite3* db, int family, const StoredSnapshot& before,
                          const CounterReading& now, const std::vector<long>& matched,
                          const char* taken, char* message, size_t size) {
  const std::vector<RuleCount>& old = before.reading.rules;
  std::vector<bool> kept(old.size(), false);
  // Rule rows without the epoch row that names them belong to no snapshot.
  if (!before.present) {
    Statement clear(db, kDeleteRulesSql);
    if (!clear.ok()) return Fail(db, message, size);
    sqlite3_bind_int(clear.get(), 1, family);
    if (!StepDone(db, clear.get(), message, size)) return false;
  }
  Statement update(db, kUpdateRuleSql);
  Statement insert(db, kInsertRuleSql);
  if (!update.ok() || !insert.ok()) return Fail(db, message, size);
  sqlite3_bind_int(insert.get(), 1, family);
  for (size_t i = 0; i < now.rules.size(); ++i) {
    const RuleCount& rule = now.rules[i];
    long j = i < matched.size() ? matched[i] : -1;
    bool inPlace = j >= 0 && static_cast<size_t>(j) < old.size() &&
                   static_cast<size_t>(j) < before.rows.size() && !kept[static_cast<size_t>(j)];
    if (inPlace) {
      size_t at = static_cast<size_t>(j);
      kept[at] = true;
      if (old[at].packets == rule.packets && old[at].bytes == rule.bytes) continue;
      sqlite3_bind_int64(update.get(), 1, before.rows[at]);
      sqlite3_bind_int64(update.get(), 2, Stored(rule.packets));
      sqlite3_bind_int64(update.get(), 3, Stored(rule.bytes));
      if (!StepDone(db, update.get(), message, size)) return false;
      continue;
    }
    sqlite3_stmt* s = insert.get();
    sqlite3_bind_int(s, 2, rule.direction);
    sqlite3_bind_text(s, 3, rule.client, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 4, rule.match.data(), static_cast<int>(rule.match.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(s, 5, rule.occurrence);
    sqlite3_bind_int64(s, 6, Stored(rule.packets));
    sqlite3_bind_int64(s, 7, Stored(rule.bytes));
    if (!StepDone(db, s, message, size)) return false;
  }
  Statement remove(db, kDeleteRuleSql);
  if (!remove.ok()) return Fail(db, message, size);
  for (size_t j = 0; j < old.size() && j < before.rows.size(); ++j) {
    if (kept[j]) continue;
    sqlite3_bind_int64(remove.get(), 1, before.rows[j]);
    if (!StepDone(db, remove.get(), message, size)) return false;
  }
  return WriteEpoch(db, family, now, taken, message, size);
}
