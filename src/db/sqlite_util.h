// SQLite plumbing shared by the traffic and DNS tables: opening a connection
// that waits a bounded time for locks, SQL string literals, running a report
// query as exactly one statement that cannot write, and the row printer.
#ifndef VETREL_DB_SQLITE_UTIL_H_
#define VETREL_DB_SQLITE_UTIL_H_

#include <cstddef>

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
// sets *status to a failure and returns null: "vetrel: database [path] does
// not exist (command 11 creates it)" (or "is not a file") on standard error, or "Can't open
// database: %s\n" when SQLite cannot open it; status 1 in each case. The
// report's opener prints that last message on openFailureStream: standard
// output beside console text, standard error where standard output must stay
// a clean document.
sqlite3* OpenDatabaseOrFail(const char* path, Status* status);
sqlite3* OpenDatabaseForReportOrFail(const char* path, Status* status,
                                     Stream openFailureStream = Stream::kStdout);

// As OpenDatabaseOrFail for the one command that makes a database: a
// missing file is created (SQLite's own rule); "Can't open database: %s\n"
// on failure.
sqlite3* CreateOrOpenDatabaseOrFail(const char* path, Status* status);

// Appends text as an SQL string literal ('...' with every quote doubled).
bool AppendSqlLiteral(char* dst, size_t size, size_t* len, const char* text);

typedef int (*RowCallback)(void* context, int columnCount, char** values, char** names);

// Runs sql as exactly one statement, delivering each result row to callback
// as sqlite3_exec would. Text after the first statement other than blanks,
// comments and semicolons is refused. On failure returns an SQLite error
// code and sets *errorMessage to a text to free with sqlite3_free.
int ExecOneStatement(sqlite3* db, const char* sql, RowCallback callback, void* context,
                     char** errorMessage);

// Row printer for statements that return no rows: "%s = %s\n" per column
// ("NULL" for a null value), then an empty line. Returns 0.
int callbackPrintRow(void* context, int columnCount, char** values, char** names);

#endif  // VETREL_DB_SQLITE_UTIL_H_
