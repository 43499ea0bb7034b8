// Deleting a day range of rows and shrinking the database file after it: df
// tells whether the file system has room to rebuild the file, and VACUUM
// rebuilds it. The traffic and DNS purges and the compression share it.
#ifndef VETREL_DB_SHRINK_H_
#define VETREL_DB_SHRINK_H_

#include <cstddef>
#include <string>

#include "dates/dates.h"
#include "util/status.h"

class Connection;
class OutputSink;
struct sqlite3;

// A delete statement has room for 1023 characters.
constexpr size_t DELETE_STATEMENT_SIZE = 1024;

// The lines of these operations ("Delete SQL [%s]", the df figures, "Closing
// database...", SQL errors) go to the output of the sink they are given.

// Builds "DELETE FROM table WHERE date(dayColumn) BETWEEN date('first') AND
// date('last');" into sql and prints "Delete SQL [%s]\n". False when the text
// does not fit (it is then not run).
bool BuildDayRangeDelete(const char* table, const char* dayColumn, DateValue first,
                         DateValue last, char* sql, size_t size, OutputSink* sink);

// Runs a delete built by BuildDayRangeDelete on an open connection. Returns
// the rows deleted, or -1 after printing "DELETE SQL error: %s\n" (*why,
// when given, receives the reason).
int RunDayRangeDelete(sqlite3* db, const char* sql, bool built, OutputSink* sink,
                      std::string* why = nullptr);

// The shrink check after a delete: prints "Records Deleted [%d] check to
// shrink database = [%d]...\n" and shrinks the file on db when there is
// room. *status (when not null) tells when the shrink fails.
void ShrinkAfterDelete(sqlite3* db, const char* databasePath, int count, Status* status,
                       OutputSink* sink);

// Writes what a delete of the days firstDay..lastDay (YYYY-MM-DD) must keep,
// inside the delete's transaction on db; false with the reason in *why.
typedef bool (*KeepBeforeDelete)(sqlite3* db, const char* firstDay, const char* lastDay,
                                 std::string* why);

// Deletes the rows of table whose dayColumn lies in the days first..last
// (both included) on the run's connection (opened here when it is not open
// yet), runs the shrink check on it and returns the rows deleted (0 when the
// delete failed). With keep, keep and the delete run in one write
// transaction: a keep that fails deletes nothing ("SQL error: %s\n"). *status
// tells when the database cannot be opened (0 is returned, nothing else
// runs), when the delete fails (the shrink check still runs) or when the
// shrink fails.
int DeleteDayRange(Connection* connection, const char* databasePath, const char* table,
                   const char* dayColumn, DateValue first, DateValue last, Status* status,
                   OutputSink* sink, KeepBeforeDelete keep = nullptr);

// 1 when the file system holding the database has at least as many free
// bytes as the file is large, else 0 (also on every failure). Prints the
// figures it decided on. The path reaches df as one argument.
int CanShrinkDatabase(const char* databasePath, OutputSink* sink);

// Rebuilds the database file with VACUUM on the run's connection (opened
// here when it is not open yet). *status tells when the database cannot be
// opened or VACUUM fails ("VACUUM SQL error: %s\n" is printed).
void vacuumDB(Connection* connection, const char* databasePath, Status* status, OutputSink* sink);

// VACUUM on an open connection, which stays open. False when it failed
// (*why, when given, receives the reason).
bool VacuumOnConnection(sqlite3* db, OutputSink* sink, std::string* why = nullptr);

#endif  // VETREL_DB_SHRINK_H_
