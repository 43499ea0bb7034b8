// BEGIN IMMEDIATE / COMMIT / ROLLBACK with SQLite's messages kept for the
// caller's own report.
#include "db/transaction.h"

#include <sqlite3.h>

#include "db/sqlite_util.h"
#include "util/text.h"

namespace {

bool Begin(sqlite3* db, const char* sql, char* message, size_t size) {
  // SQLite opens a file it may not write read-only without a word, and
  // BEGIN succeeds there; only the first write would fail.
  if (sqlite3_db_readonly(db, "main") == 1) {
    CopyTextN(message, size, "attempt to write a readonly database");
    return false;
  }
  return ExecWithoutRows(db, sql, message, size);
}

}  // namespace

bool BeginWriteTransaction(sqlite3* db, char* message, size_t size) {
  return Begin(db, "BEGIN IMMEDIATE;", message, size);
}

bool BeginExclusiveWriteTransaction(sqlite3* db, char* message, size_t size) {
  return Begin(db, "BEGIN EXCLUSIVE;", message, size);
}

bool CommitWriteTransaction(sqlite3* db, char* message, size_t size) {
  if (!InWriteTransaction(db)) {
    CopyTextN(message, size, "the transaction was already rolled back");
    return false;
  }
  if (ExecWithoutRows(db, "COMMIT;", message, size)) return true;
  RollbackWriteTransaction(db);
  return false;
}

void RollbackWriteTransaction(sqlite3* db) {
  if (InWriteTransaction(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool InWriteTransaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }
