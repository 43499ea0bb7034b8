// The line_usage table, written and read with prepared statements.
#include "db/line_usage.h"

#include <sqlite3.h>

#include <utility>

#include "db/connection.h"
#include "db/statement.h"
#include "util/text.h"

const char* const LINE_USAGE_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS line_usage (\n"
    "  log_datetime TEXT NOT NULL,\n"
    "  interface    TEXT NOT NULL,\n"
    "  in_bytes     INTEGER NOT NULL,\n"
    "  out_bytes    INTEGER NOT NULL,\n"
    "  attributed   INTEGER NOT NULL\n"
    ");";
const char* const LINE_USAGE_INDEX_SQL =
    "CREATE INDEX IF NOT EXISTS line_usage_by_day ON line_usage (date(log_datetime));";
const char* const LINE_KEPT_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS line_kept (\n"
    "  interface  TEXT NOT NULL PRIMARY KEY,\n"
    "  in_bytes   REAL NOT NULL DEFAULT 0,\n"
    "  out_bytes  REAL NOT NULL DEFAULT 0,\n"
    "  attributed REAL NOT NULL DEFAULT 0\n"
    ");";

namespace {

const char* const kInsertSql =
    "INSERT INTO line_usage (log_datetime, interface, in_bytes, out_bytes, attributed) "
    "VALUES (?1, ?2, ?3, ?4, ?5);";
// The day condition is there for the index; by time the time condition
// selects.
const char* const kSumsByDaySql =
    "SELECT count(*), total(in_bytes), total(out_bytes), total(attributed) FROM line_usage "
    "WHERE date(log_datetime) BETWEEN date(?1) AND date(?2);";
const char* const kSumsByTimeSql =
    "SELECT count(*), total(in_bytes), total(out_bytes), total(attributed) FROM line_usage "
    "WHERE date(log_datetime) BETWEEN date(?1) AND date(?2) AND "
    "datetime(log_datetime) BETWEEN datetime(?1) AND datetime(?2);";
const char* const kDeleteSql =
    "DELETE FROM line_usage WHERE date(log_datetime) BETWEEN date(?1) AND date(?2);";
// Without UPSERT (the router builds' SQLite has none) an interface's kept
// row is replaced whole on its primary key. Sums are REAL, as total() gives
// them: no sum of stored counters can overflow and fail the purge.
const char* const kKeepSql =
    "INSERT OR REPLACE INTO line_kept (interface, in_bytes, out_bytes, attributed) "
    "SELECT d.interface, ifnull(k.in_bytes, 0) + d.i, ifnull(k.out_bytes, 0) + d.o, "
    "ifnull(k.attributed, 0) + d.a FROM (SELECT interface, total(in_bytes) AS i, "
    "total(out_bytes) AS o, total(attributed) AS a FROM line_usage WHERE date(log_datetime) BETWEEN date(?1) AND date(?2) "
    "GROUP BY interface) AS d LEFT JOIN line_kept AS k ON k.interface = d.interface;";
const char* const kCountersHeadSql =
    "SELECT interface, total(i), total(o), total(a) FROM (";
const char* const kCountersOfRowsSql =
    "SELECT interface, in_bytes AS i, out_bytes AS o, attributed AS a FROM line_usage";
const char* const kCountersOfKeptSql =
    "SELECT interface, in_bytes, out_bytes, attributed FROM line_kept";
const char* const kCountersTailSql = ") GROUP BY interface ORDER BY interface;";
const char* const kHasTableSql =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1;";

// Counters are below 2^63 in any real interval; a sum past it is held there.
int64_t Clamped(double sum) {
  if (!(sum > 0)) return 0;
  return sum >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(sum);
}

int64_t Stored(uint64_t value) {
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

bool HasTable(sqlite3* db, bool* has, std::string* error, const char* name = "line_usage") {
  Statement s(db, kHasTableSql);
  if (s.ok()) sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  *has = sqlite3_column_int(s.get(), 0) > 0;
  return true;
}

// Runs sql with the days bound to ?1 and ?2 to its end.
bool RunForDays(sqlite3* db, const char* sql, const char* firstDay, const char* lastDay,
                std::string* error) {
  Statement s(db, sql);
  if (s.ok()) {
    sqlite3_bind_text(s.get(), 1, firstDay, -1, SQLITE_STATIC);
    sqlite3_bind_text(s.get(), 2, lastDay, -1, SQLITE_STATIC);
  }
  if (s.ok() && sqlite3_step(s.get()) == SQLITE_DONE) return true;
  *error = sqlite3_errmsg(db);
  return false;
}

}  // namespace

bool StoreLineInterval(sqlite3* db, const char* taken, const LineInterval& interval,
                       char* message, size_t size) {
  char* error = nullptr;
  for (const char* sql : {LINE_USAGE_TABLE_SQL, LINE_USAGE_INDEX_SQL}) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      CopyTextN(message, size, error ? error : sqlite3_errmsg(db));
      sqlite3_free(error);
      return false;
    }
  }
  Statement s(db, kInsertSql);
  bool ok = s.ok();
  if (ok) {
    sqlite3_bind_text(s.get(), 1, taken, -1, SQLITE_STATIC);
    sqlite3_bind_text(s.get(), 2, interval.interface.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(s.get(), 3, Stored(interval.in));
    sqlite3_bind_int64(s.get(), 4, Stored(interval.out));
    sqlite3_bind_int64(s.get(), 5, Stored(interval.attributed));
    ok = sqlite3_step(s.get()) == SQLITE_DONE;
  }
  if (!ok) CopyTextN(message, size, sqlite3_errmsg(db));
  return ok;
}

bool SelectLineTotals(sqlite3* db, const QueryRange& range, LineTotals* totals,
                      std::string* error) {
  *totals = LineTotals();
  bool has = false;
  if (!HasTable(db, &has, error)) return false;
  if (!has) return true;
  Statement s(db, range.byTime ? kSumsByTimeSql : kSumsByDaySql);
  if (!s.ok()) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  sqlite3_bind_text(s.get(), 1, range.first.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(s.get(), 2, range.last.c_str(), -1, SQLITE_STATIC);
  if (sqlite3_step(s.get()) != SQLITE_ROW) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  totals->in = Clamped(sqlite3_column_double(s.get(), 1));
  totals->out = Clamped(sqlite3_column_double(s.get(), 2));
  totals->attributed = Clamped(sqlite3_column_double(s.get(), 3));
  totals->known = sqlite3_column_int64(s.get(), 0) > 0 && (totals->in > 0 || totals->out > 0);
  return true;
}

int KeepAndDeleteLineIntervals(sqlite3* db, const char* firstDay, const char* lastDay,
                               std::string* error) {
  bool has = false;
  if (!HasTable(db, &has, error)) return -1;
  if (!has) return 0;
  char* message = nullptr;
  if (sqlite3_exec(db, LINE_KEPT_TABLE_SQL, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return -1;
  }
  if (!RunForDays(db, kKeepSql, firstDay, lastDay, error) ||
      !RunForDays(db, kDeleteSql, firstDay, lastDay, error)) {
    return -1;
  }
  return sqlite3_changes(db);
}

bool SelectLineCounters(sqlite3* db, std::vector<LineCounter>* lines, std::string* error) {
  lines->clear();
  bool rows = false;
  bool kept = false;
  if (!HasTable(db, &rows, error) || !HasTable(db, &kept, error, "line_kept")) return false;
  if (!rows && !kept) return true;
  std::string sql = kCountersHeadSql;
  if (rows) sql += kCountersOfRowsSql;
  if (rows && kept) sql += " UNION ALL ";
  if (kept) sql += kCountersOfKeptSql;
  sql += kCountersTailSql;
  Statement s(db, sql.c_str());
  if (!s.ok()) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    LineCounter line;
    line.interface = ColumnText(s.get(), 0);
    int64_t* amounts[] = {&line.in, &line.out, &line.attributed};
    for (int i = 0; i < 3; ++i) *amounts[i] = Clamped(sqlite3_column_double(s.get(), 1 + i));
    lines->push_back(std::move(line));
  }
  if (rc == SQLITE_DONE) return true;
  *error = sqlite3_errmsg(db);
  return false;
}
