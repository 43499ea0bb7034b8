// The connection and statement owners.
#include "db/connection.h"

#include <sqlite3.h>

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

void Connection::Close() {
  // close_v2: a statement someone still holds keeps the handle alive until
  // it is finalized, instead of the close failing and the handle leaking.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Finalize();
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Finalize();
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

void Statement::Finalize() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}
