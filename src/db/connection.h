// Owners of SQLite handles: a Connection closes its database and a Statement
// finalizes its statement when they go, on every path out of the code that
// holds them. A command opens its database once into a Connection and hands
// the handle (get()) to the units below it, which never close it.
#ifndef VETREL_DB_CONNECTION_H_
#define VETREL_DB_CONNECTION_H_

struct sqlite3;
struct sqlite3_stmt;

class Connection {
 public:
  Connection() = default;
  // Takes db over (null for none).
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection() { Close(); }
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  bool is_open() const { return db_ != nullptr; }
  // Closes the database now (a transaction still open is rolled back).
  void Close();

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  // Takes stmt over (null for none).
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // Prepares the first statement of sql on db; ok() is false when SQLite
  // refused it (its message is db's).
  Statement(sqlite3* db, const char* sql);
  ~Statement() { Finalize(); }
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  bool ok() const { return stmt_ != nullptr; }
  void Finalize();

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

#endif  // VETREL_DB_CONNECTION_H_
