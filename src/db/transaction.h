// Write transactions of the traffic writers: a capture, an import or a
// compression either reaches the database whole or not at all.
#ifndef VETREL_DB_TRANSACTION_H_
#define VETREL_DB_TRANSACTION_H_

#include <cstddef>

struct sqlite3;

// Takes the write lock at once (BEGIN IMMEDIATE), waiting for other runs up
// to the connection's busy timeout; refuses a connection that cannot write.
// On failure copies SQLite's message into message (size bytes) and returns
// false.
bool BeginWriteTransaction(sqlite3* db, char* message, size_t size);

// The same with BEGIN EXCLUSIVE: once it succeeds no reader holds or can take
// the database until the commit, so the commit cannot wait for a reader. For
// writes that must not fail after they began (a capture with named commands
// zeroes counters before its commit).
bool BeginExclusiveWriteTransaction(sqlite3* db, char* message, size_t size);

// Commits; on failure copies SQLite's message, rolls back what is still open
// and returns false.
bool CommitWriteTransaction(sqlite3* db, char* message, size_t size);

// Rolls back the open transaction, if SQLite has not already done so.
void RollbackWriteTransaction(sqlite3* db);

// True while the connection holds an open transaction.
bool InWriteTransaction(sqlite3* db);

#endif  // VETREL_DB_TRANSACTION_H_
