// SQLite plumbing shared by the traffic and DNS tables: opening a connection
// that waits a bounded time for locks, SQL string literals, running a report
// query as exactly one statement that cannot write, the refusal of a
// statement text too long for its buffer, and the row printer.
#ifndef VETREL_DB_SQLITE_UTIL_H_
#define VETREL_DB_SQLITE_UTIL_H_

#include <cstddef>
#include <string>

#include "db/connection.h"
#include "util/status.h"

struct sqlite3;

// How long every connection waits for another run's lock before a statement
// fails with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

// Opens path read-write (creating it when missing, as SQLite does) with the
// busy timeout set. Returns the SQLite result code; *db is set even on
// failure so that the caller can read sqlite3_errmsg and close it.
int OpenDatabase(const char* path, sqlite3** db);

// Opens path for reports: the connection cannot write (query_only) and waits
// for locks like every other.
int OpenDatabaseForReport(const char* path, sqlite3** db);

// Opens the existing database file path (never creating one); on failure
// sets *status to a failure and returns a connection that is not open:
// "vetrel: database [path] does not exist (command 11 creates it)" (or "is
// not a file") on standard error, or "Can't open database: %s\n" when SQLite
// cannot open it; status 1 in each case. The report's opener prints that
// last message on openFailureStream: standard output beside console text,
// standard error where standard output must stay a clean document.
Connection OpenDatabaseOrFail(const char* path, Status* status);
Connection OpenDatabaseForReportOrFail(const char* path, Status* status,
                                       Stream openFailureStream = Stream::kStdout);

// The run's connection opened with OpenDatabaseOrFail when it is not open
// yet, so that the steps of one run share it. False with *status set when it
// cannot be opened.
bool OpenDatabaseOnce(Connection* connection, const char* path, Status* status);

// As OpenDatabaseOrFail for the one command that makes a database: a
// missing file is created (SQLite's own rule); "Can't open database: %s\n"
// on failure.
Connection CreateOrOpenDatabaseOrFail(const char* path, Status* status);

// Appends text as an SQL string literal ('...' with every quote doubled).
bool AppendSqlLiteral(char* dst, size_t size, size_t* len, const char* text);

// The refusal of a statement text that does not fit its buffer of size
// bytes (it is never cut, which would run another statement): "<what> does
// not fit in <size> bytes, not run".
std::string DoesNotFitText(const char* what, size_t size);

// Runs sql (statements without parameters whose rows are not wanted). On
// failure copies SQLite's message into message (size bytes) and returns false.
bool ExecWithoutRows(sqlite3* db, const char* sql, char* message, size_t size);

typedef int (*RowCallback)(void* context, int columnCount, char** values, char** names);

// Runs sql as exactly one statement (PrepareOneStatement, db/statement.h),
// delivering each result row to callback as sqlite3_exec would. On failure
// returns an SQLite error code and sets *errorMessage to a text to free with
// sqlite3_free.
int ExecOneStatement(sqlite3* db, const char* sql, RowCallback callback, void* context,
                     char** errorMessage);

// Row printer for statements that return no rows: "%s = %s\n" per column
// ("NULL" for a null value), then an empty line, on the output of the
// OutputSink that context points to. Returns 0.
int callbackPrintRow(void* context, int columnCount, char** values, char** names);

#endif  // VETREL_DB_SQLITE_UTIL_H_
