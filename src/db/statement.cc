// One-statement report queries with bound range parameters.
#include "db/statement.h"

#include <sqlite3.h>

QueryRange MakeQueryRange(const DayRange& range) {
  return {SqlDateText(range.first), SqlEndText(range), range.byTime()};
}

const char* const ONE_STATEMENT_ONLY = "only one statement is allowed in a query";

Statement PrepareOneStatement(sqlite3* db, const std::string& sql, std::string* error) {
  sqlite3_stmt* first = nullptr;
  const char* tail = nullptr;
  // The length counts the terminating zero, which spares SQLite a copy of the text. tail is left
  // behind the first statement.
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &first, &tail);
  Statement stmt(first);
  if (rc != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return Statement();
  }
  // Whatever follows the first statement must prepare to nothing: blanks,
  // comments and semicolons.
  while (tail != nullptr && *tail != '\0') {
    // Only compiled, not run: after SELECT 1; the text DELETE FROM t yields a statement and is
    // refused, while a comment yields null. Text that does not compile is refused with the same
    // message.
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    rc = sqlite3_prepare_v2(db, tail, -1, &extra, &next);
    sqlite3_finalize(extra);
    if (rc != SQLITE_OK || extra != nullptr) {
      *error = ONE_STATEMENT_ONLY;
      return Statement();
    }
    // Without progress the loop would not end.
    if (next == tail) break;
    tail = next;
  }
  // A text of blanks or comments prepares without error to no statement.
  if (!stmt.ok()) *error = "the query is empty";
  return stmt;
}

Statement PrepareReportStatement(sqlite3* db, const std::string& sql, const QueryRange& range,
                                 std::string* error) {
  Statement stmt = PrepareOneStatement(db, sql, error);
  if (!stmt.ok()) return stmt;
  sqlite3_stmt* s = stmt.get();
  // This is the largest parameter index, so a query with only ?1 gets just the first bound.
  // SQLITE_TRANSIENT makes SQLite copy both texts, so range need not outlive the call.
  int parameters = sqlite3_bind_parameter_count(s);
  if ((parameters >= 1 &&
       sqlite3_bind_text(s, 1, range.first.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) ||
      (parameters >= 2 &&
       sqlite3_bind_text(s, 2, range.last.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)) {
    *error = sqlite3_errmsg(db);
    return Statement();
  }
  return stmt;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  // The text is fetched before its length, so that the byte count is that of the UTF-8 form; zero
  // bytes inside are kept.
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}
