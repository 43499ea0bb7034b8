// The kept-capture file: one table of rows, attached to the capture's
// connection as schema "kept" while a capture stores them.
#include "db/kept_capture.h"

#include <sqlite3.h>
#include <unistd.h>

#include "db/connection.h"
#include "db/sqlite_util.h"
#include "util/text.h"

const char* const KEPT_CAPTURE_SUFFIX = ".pending";

namespace {

const char* const kCreateSql =
    "CREATE TABLE IF NOT EXISTS kept_capture ("
    "log_datetime TEXT NOT NULL, host TEXT NOT NULL, in_bytes REAL NOT NULL, "
    "out_bytes REAL NOT NULL, daily_only INTEGER NOT NULL);";
const char* const kInsertSql =
    "INSERT INTO kept_capture (log_datetime, host, in_bytes, out_bytes, daily_only) "
    "VALUES (?1, ?2, ?3, ?4, ?5);";
const char* const kHasTableSql =
    "SELECT count(*) FROM kept.sqlite_master WHERE type = 'table' AND name = 'kept_capture';";
const char* const kSelectSql =
    "SELECT log_datetime, host, in_bytes, out_bytes, daily_only FROM kept.kept_capture "
    "ORDER BY rowid;";
const char* const kDeleteSql = "DELETE FROM kept.kept_capture;";

bool Fail(sqlite3* db, char* message, size_t size) {
  CopyTextN(message, size, sqlite3_errmsg(db));
  return false;
}

// Whether the attached kept file holds its table; false on a read failure.
bool HasTable(sqlite3* db, bool* has, char* message, size_t size) {
  Statement stmt(db, kHasTableSql);
  if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) return Fail(db, message, size);
  *has = sqlite3_column_int(stmt.get(), 0) > 0;
  return true;
}

const char* ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

bool KeptCapturePath(const char* databasePath, char* path, size_t size) {
  return FormatText(path, size, "%s%s", databasePath, KEPT_CAPTURE_SUFFIX);
}

KeptFile AttachKeptCaptures(sqlite3* db, const char* keptPath, char* message, size_t size) {
  if (access(keptPath, F_OK) != 0) return KeptFile::kNone;
  // The path is bound, so no file name can change what the statement does.
  Statement stmt(db, "ATTACH DATABASE ?1 AS kept;");
  bool ok = stmt.ok() &&
            sqlite3_bind_text(stmt.get(), 1, keptPath, -1, SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(stmt.get()) == SQLITE_DONE;
  if (!ok) Fail(db, message, size);
  return ok ? KeptFile::kAttached : KeptFile::kFailed;
}

bool ReadKeptCaptures(sqlite3* db, std::vector<CaptureRow>* rows, char* message, size_t size) {
  rows->clear();
  bool has = false;
  if (!HasTable(db, &has, message, size)) return false;
  if (!has) return true;
  Statement prepared(db, kSelectSql);
  if (!prepared.ok()) return Fail(db, message, size);
  sqlite3_stmt* stmt = prepared.get();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    CaptureRow row;
    row.rowTime = ColumnText(stmt, 0);
    row.host = ColumnText(stmt, 1);
    row.in = sqlite3_column_double(stmt, 2);
    row.out = sqlite3_column_double(stmt, 3);
    row.dailyOnly = sqlite3_column_int(stmt, 4) != 0;
    rows->push_back(row);
  }
  if (rc != SQLITE_DONE) return Fail(db, message, size);
  return true;
}

bool ClearKeptCaptures(sqlite3* db, char* message, size_t size) {
  bool has = false;
  if (!HasTable(db, &has, message, size)) return false;
  return !has || ExecWithoutRows(db, kDeleteSql, message, size);
}

bool KeepCaptureRows(const char* keptPath, const std::vector<CaptureRow>& rows, char* message,
                     size_t size) {
  sqlite3* db = nullptr;
  int rc = OpenDatabase(keptPath, &db);
  Connection connection(db);
  if (rc != SQLITE_OK) return Fail(db, message, size);
  Statement prepared;
  bool ok = ExecWithoutRows(db, "BEGIN IMMEDIATE;", message, size) &&
            ExecWithoutRows(db, kCreateSql, message, size);
  if (ok) {
    prepared = Statement(db, kInsertSql);
    if (!prepared.ok()) ok = Fail(db, message, size);
  }
  sqlite3_stmt* stmt = prepared.get();
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    const CaptureRow& row = rows[i];
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, row.rowTime.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, row.host.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt, 3, row.in);
    sqlite3_bind_double(stmt, 4, row.out);
    sqlite3_bind_int(stmt, 5, row.dailyOnly ? 1 : 0);
    if (sqlite3_step(stmt) != SQLITE_DONE) ok = Fail(db, message, size);
  }
  prepared.Finalize();
  if (ok) ok = ExecWithoutRows(db, "COMMIT;", message, size);
  if (!ok && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  return ok;
}
