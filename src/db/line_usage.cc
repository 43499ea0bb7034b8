// The line_usage table, written and read with prepared statements.
#include "db/line_usage.h"

#include <sqlite3.h>

#include <cstdio>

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
const char* const kHasTableSql =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'line_usage';";

// Counters are below 2^63 in any real interval; a sum past it is held there.
int64_t Clamped(double sum) {
  if (!(sum > 0)) return 0;
  return sum >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(sum);
}

int64_t Stored(uint64_t value) {
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

bool HasTable(sqlite3* db, bool* has, std::string* error) {
  Statement s(db, kHasTableSql);
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  *has = sqlite3_column_int(s.get(), 0) > 0;
  return true;
}

// "YYYY-MM-DD" of a date value YYYYMMDD.
std::string DayText(DateValue day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02llu", day / 10000 % 10000, day / 100 % 100,
                day % 100);
  return text;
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

int DeleteLineIntervals(sqlite3* db, DateValue first, DateValue last, std::string* error) {
  bool has = false;
  if (!HasTable(db, &has, error)) return -1;
  if (!has) return 0;
  Statement s(db, kDeleteSql);
  if (!s.ok()) {
    *error = sqlite3_errmsg(db);
    return -1;
  }
  const std::string from = DayText(first);
  const std::string to = DayText(last);
  sqlite3_bind_text(s.get(), 1, from.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(s.get(), 2, to.c_str(), -1, SQLITE_STATIC);
  if (sqlite3_step(s.get()) != SQLITE_DONE) {
    *error = sqlite3_errmsg(db);
    return -1;
  }
  return sqlite3_changes(db);
}
