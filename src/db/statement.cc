// One-statement report queries with bound range parameters.
#include "db/statement.h"

#include <sqlite3.h>

QueryRange MakeQueryRange(const DayRange& range) {
  return {SqlDateText(range.first), SqlEndText(range), range.byTime()};
}

sqlite3_stmt* PrepareOneStatement(sqlite3* db, const std::string& sql, std::string* error) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, &tail) !=
      SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // Whatever follows the first statement must prepare to nothing: blanks,
  // comments and semicolons.
  while (tail != nullptr && *tail != '\0') {
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, -1, &extra, &next);
    if (rc != SQLITE_OK || extra != nullptr) {
      sqlite3_finalize(extra);
      sqlite3_finalize(stmt);
      *error = "only one statement is allowed in a query";
      return nullptr;
    }
    if (next == tail) break;
    tail = next;
  }
  if (stmt == nullptr) {
    *error = "the query is empty";
    return nullptr;
  }
  return stmt;
}

sqlite3_stmt* PrepareReportStatement(sqlite3* db, const std::string& sql, const QueryRange& range,
                                     std::string* error) {
  sqlite3_stmt* stmt = PrepareOneStatement(db, sql, error);
  if (stmt == nullptr) return nullptr;
  int parameters = sqlite3_bind_parameter_count(stmt);
  if ((parameters >= 1 &&
       sqlite3_bind_text(stmt, 1, range.first.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) ||
      (parameters >= 2 &&
       sqlite3_bind_text(stmt, 2, range.last.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)) {
    *error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}
