// Connections with a bounded lock wait, SQL literals, one-statement report
// queries and the row printer.
#include "db/sqlite_util.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/text.h"

int OpenDatabase(const char* path, sqlite3** db) {
  int rc = sqlite3_open(path, db);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  return rc;
}

// Report connections are used by this one thread only: without the
// connection's mutex (SQLite's multi-thread mode) a report reads its rows
// without a lock and an unlock per column value.
int OpenDatabaseForReport(const char* path, sqlite3** db) {
  int rc = sqlite3_open_v2(path, db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  return sqlite3_exec(*db, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
}

namespace {

int OpenExisting(const char* path, sqlite3** db) {
  int rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  return rc;
}

int OpenExistingForReport(const char* path, sqlite3** db) {
  int rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  return sqlite3_exec(*db, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
}

// The tables are made beforehand, so a missing file is a wrong path: it is
// named, and no empty database is left behind in its place.
bool IsDatabaseFile(const char* path, Status* status) {
  struct stat info;
  if (stat(path, &info) != 0) {
    int error = errno;
    *status = Status::Failure(
        kExitFailure,
        std::string("vetrel: database [") + path + "] " +
            (error == ENOENT ? "does not exist (command 11 creates it)" : std::strerror(error)) +
            "\n",
        Stream::kStderr);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *status = Status::Failure(kExitFailure,
                              std::string("vetrel: database [") + path + "] is not a file\n",
                              Stream::kStderr);
    return false;
  }
  return true;
}

sqlite3* OpenOrFail(const char* path, int (*opener)(const char*, sqlite3**), Status* status,
                    Stream openFailureStream) {
  sqlite3* db = nullptr;
  if (!IsDatabaseFile(path, status)) return nullptr;
  if (opener(path, &db) != SQLITE_OK) {
    *status = Status::FailureF(kExitFailure, openFailureStream, "Can't open database: %s\n",
                               db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}
}  // namespace

sqlite3* OpenDatabaseOrFail(const char* path, Status* status) {
  return OpenOrFail(path, OpenExisting, status, Stream::kStdout);
}
sqlite3* CreateOrOpenDatabaseOrFail(const char* path, Status* status) {
  sqlite3* db = nullptr;
  if (OpenDatabase(path, &db) != SQLITE_OK) {
    *status = Status::FailureF(kExitFailure, Stream::kStdout, "Can't open database: %s\n",
                               db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}
sqlite3* OpenDatabaseForReportOrFail(const char* path, Status* status, Stream openFailureStream) {
  return OpenOrFail(path, OpenExistingForReport, status, openFailureStream);
}

bool AppendSqlLiteral(char* dst, size_t size, size_t* len, const char* text) {
  bool ok = AppendTextN(dst, size, len, "'");
  // The text up to each quote in one piece, then the quote doubled.
  for (const char* p = text; *p && ok;) {
    size_t run = std::strcspn(p, "'");
    if (run > 0) {
      ok = AppendTextN(dst, size, len, std::string_view(p, run));
      p += run;
    } else {
      ok = AppendTextN(dst, size, len, "''");
      ++p;
    }
  }
  return AppendTextN(dst, size, len, "'") && ok;
}

namespace {
char* CopyMessage(const char* text) { return sqlite3_mprintf("%s", text); }
}  // namespace

int ExecOneStatement(sqlite3* db, const char* sql, RowCallback callback, void* context,
                     char** errorMessage) {
  *errorMessage = nullptr;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, &tail);
  if (rc != SQLITE_OK) {
    *errorMessage = CopyMessage(sqlite3_errmsg(db));
    return rc;
  }
  // Whatever follows the first statement must be empty: blanks, comments or
  // semicolons prepare to no statement at all.
  while (tail && *tail) {
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    int extraRc = sqlite3_prepare_v2(db, tail, -1, &extra, &next);
    if (extraRc != SQLITE_OK || extra != nullptr) {
      sqlite3_finalize(extra);
      sqlite3_finalize(stmt);
      *errorMessage = CopyMessage("only one statement is allowed in a query");
      return SQLITE_ERROR;
    }
    if (next == tail) break;
    tail = next;
  }
  if (stmt == nullptr) return SQLITE_OK;  // empty text

  int columns = sqlite3_column_count(stmt);
  char** values = static_cast<char**>(sqlite3_malloc64(sizeof(char*) * 2 * (columns + 1)));
  if (values == nullptr) {
    sqlite3_finalize(stmt);
    *errorMessage = CopyMessage("out of memory");
    return SQLITE_NOMEM;
  }
  char** names = values + columns + 1;
  for (int i = 0; i < columns; ++i) names[i] = const_cast<char*>(sqlite3_column_name(stmt, i));
  names[columns] = nullptr;
  values[columns] = nullptr;

  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int i = 0; i < columns; ++i) {
      values[i] = reinterpret_cast<char*>(const_cast<unsigned char*>(sqlite3_column_text(stmt, i)));
    }
    if (callback && callback(context, columns, values, names) != 0) {
      rc = SQLITE_ABORT;
      break;
    }
  }
  if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  } else if (rc == SQLITE_ABORT) {
    *errorMessage = CopyMessage("query aborted");
  } else {
    *errorMessage = CopyMessage(sqlite3_errmsg(db));
  }
  sqlite3_free(values);
  sqlite3_finalize(stmt);
  return rc;
}

int callbackPrintRow(void* /*context*/, int columnCount, char** values, char** names) {
  for (int i = 0; i < columnCount; ++i) {
    std::printf("%s = %s\n", names[i], values[i] ? values[i] : "NULL");
  }
  std::printf("\n");
  return 0;
}
