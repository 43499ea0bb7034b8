// Connections with a bounded lock wait, SQL literals, one-statement report
// queries and the row printer.
#include "db/sqlite_util.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "db/statement.h"
#include "util/output_sink.h"
#include "util/text.h"

int OpenDatabase(const char* path, sqlite3** db) {
  int rc = sqlite3_open(path, db);
  // The wait belongs to the connection, not to the file, so each newly opened handle has to be
  // given it.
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
  // query_only refuses changes though the file is opened read-write. Its result is returned, so a
  // connection on which the ban could not be set counts as a failed open.
  return sqlite3_exec(*db, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
}

namespace {

int OpenExisting(const char* path, sqlite3** db) {
  // Without SQLITE_OPEN_CREATE a file that disappears after the IsDatabaseFile check fails to open
  // instead of being made anew.
  int rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  return rc;
}

// Joins two rules: no file is created, as in OpenExisting, and writes are refused, as in
// OpenDatabaseForReport.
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
    // Kept at once, because the calls that build the message may change errno.
    int error = errno;
    *status = Status::Failure(
        kExitFailure,
        std::string("vetrel: database [") + path + "] " +
            (error == ENOENT ? "does not exist (command 11 creates it)" : std::strerror(error)) +
            "\n",
        Stream::kStderr);
    return false;
  }
  // stat follows symbolic links, so a link to a regular file passes while a directory or device
  // does not. The content is not looked at here; a file of another format shows only when SQLite
  // reads it.
  if (!S_ISREG(info.st_mode)) {
    *status = Status::Failure(kExitFailure,
                              std::string("vetrel: database [") + path + "] is not a file\n",
                              Stream::kStderr);
    return false;
  }
  return true;
}

// Opens path with opener; a missing file is refused first when mustExist.
// SQLite's refusal is printed on openFailureStream.
Connection OpenOrFail(const char* path, int (*opener)(const char*, sqlite3**), bool mustExist,
                      Status* status, Stream openFailureStream) {
  if (mustExist && !IsDatabaseFile(path, status)) return Connection();
  sqlite3* db = nullptr;
  int rc = opener(path, &db);
  Connection connection(db);  // closed on failure as well
  if (rc != SQLITE_OK) {
    *status = Status::FailureF(kExitFailure, openFailureStream, "Can't open database: %s\n",
                               db ? sqlite3_errmsg(db) : "out of memory");
    // The message above was read while connection still held db; leaving the function closes it.
    return Connection();
  }
  return connection;
}
}  // namespace

Connection OpenDatabaseOrFail(const char* path, Status* status) {
  return OpenOrFail(path, OpenExisting, true, status, Stream::kStdout);
}
bool OpenDatabaseOnce(Connection* connection, const char* path, Status* status) {
  // path counts only for the first open: a connection already open is used as it is, whichever
  // file it belongs to.
  if (!connection->is_open()) *connection = OpenDatabaseOrFail(path, status);
  return connection->is_open();
}
Connection CreateOrOpenDatabaseOrFail(const char* path, Status* status) {
  return OpenOrFail(path, OpenDatabase, false, status, Stream::kStdout);
}
Connection OpenDatabaseForReportOrFail(const char* path, Status* status,
                                       Stream openFailureStream) {
  return OpenOrFail(path, OpenExistingForReport, true, status, openFailureStream);
}

bool AppendSqlLiteral(char* dst, size_t size, size_t* len, const char* text) {
  bool ok = AppendTextN(dst, size, len, "'");
  // The text up to each quote in one piece, then the quote doubled.
  for (const char* p = text; *p && ok;) {
    // For it's the runs are it and s with the doubled quote between, giving 'it''s'. At a quote
    // the run is 0, which leads to the other branch, so p moves on in each pass.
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

std::string DoesNotFitText(const char* what, size_t size) {
  char text[kTextBufferSize] = {0};
  FormatText(text, sizeof text, "%s does not fit in %zu bytes, not run", what, size);
  return text;
}

namespace {
// Allocated by SQLite so that the caller can release it with sqlite3_free; the "%s" keeps a
// percent sign in the text from being read as a format.
char* CopyMessage(const char* text) { return sqlite3_mprintf("%s", text); }
}  // namespace

bool ExecWithoutRows(sqlite3* db, const char* sql, char* message, size_t size) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // error can be null even on failure, when SQLite had no memory for it. The text is copied
    // before it is freed.
    CopyTextN(message, size, error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return false;
  }
  return true;
}

int ExecOneStatement(sqlite3* db, const char* sql, RowCallback callback, void* context,
                     char** errorMessage) {
  *errorMessage = nullptr;
  std::string error;
  Statement stmt = PrepareOneStatement(db, sql, &error);
  if (!stmt.ok()) {
    *errorMessage = CopyMessage(error.c_str());
    return SQLITE_ERROR;
  }
  sqlite3_stmt* s = stmt.get();
  int columns = sqlite3_column_count(s);
  // Two arrays in one, each ended by a null entry: with 3 columns the 8 entries hold values at 0
  // to 2 and names at 4 to 6, while 3 and 7 stay null.
  std::vector<char*> values(2 * static_cast<size_t>(columns + 1), nullptr);
  char** names = values.data() + columns + 1;
  for (int i = 0; i < columns; ++i) names[i] = const_cast<char*>(sqlite3_column_name(s, i));

  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int i = 0; i < columns; ++i) {
      // The pointers hold only until the next sqlite3_step, so a callback that keeps a value must
      // copy it. An SQL NULL arrives as a null pointer.
      values[i] = reinterpret_cast<char*>(const_cast<unsigned char*>(sqlite3_column_text(s, i)));
    }
    if (callback && callback(context, columns, values.data(), names) != 0) {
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
  return rc;
}

// Has the signature sqlite3_exec expects, so RunDayRangeDelete passes it directly; a return other
// than 0 would abort the statement.
int callbackPrintRow(void* context, int columnCount, char** values, char** names) {
  OutputSink* sink = static_cast<OutputSink*>(context);
  for (int i = 0; i < columnCount; ++i) {
    sink->Print("%s = %s\n", names[i], values[i] ? values[i] : "NULL");
  }
  sink->Write("\n");
  return 0;
}
