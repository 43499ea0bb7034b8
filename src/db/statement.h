// Report statements prepared once and stepped by the caller, for the views
// that read sums as 64-bit integers rather than as texts. A statement text
// may carry a user's SQL fragment (the report filter or ordering), so exactly
// one statement is accepted: the one place of that rule, which every query
// with a user's fragment goes through. The caller runs it on a report
// connection that cannot write.
#ifndef VETREL_DB_STATEMENT_H_
#define VETREL_DB_STATEMENT_H_

#include <string>

#include "dates/civil.h"
#include "db/connection.h"

struct sqlite3;
struct sqlite3_stmt;

// A report range as the SQL date texts bound to ?1 and ?2: YYYY-MM-DD, with
// " HH:MM" and ":SS" when the bound carried them (a date-only end of a range
// by time ends with its day), and whether the range is by time rather than
// by day.
struct QueryRange {
  std::string first;
  std::string last;
  bool byTime;
};

QueryRange MakeQueryRange(const DayRange& range);

// The refusal of text after the first statement.
extern const char* const ONE_STATEMENT_ONLY;  // "only one statement is allowed in a query"

// Prepares sql as exactly one statement: whatever follows the first must
// be blanks, comments or semicolons. Returns the prepared statement, or one
// that is not ok() with *error set (SQLite's message, ONE_STATEMENT_ONLY, or
// "the query is empty").
Statement PrepareOneStatement(sqlite3* db, const std::string& sql, std::string* error);

// Prepares sql as exactly one statement and binds the range bounds to ?1 and
// ?2 when the statement has them. Returns the prepared statement, or one
// that is not ok() with *error set (as PrepareOneStatement).
Statement PrepareReportStatement(sqlite3* db, const std::string& sql, const QueryRange& range,
                                 std::string* error);

// Text of a result column, "" for null.
std::string ColumnText(sqlite3_stmt* stmt, int column);

#endif  // VETREL_DB_STATEMENT_H_
