// A library preloaded into a benchmark run (LD_PRELOAD) that records every
// statement the program's connections run, as SQLite expands it with its
// bound values, in the file named by BENCH_SQL_TRACE: each statement
// followed by a NUL byte, in the order they ran. A statement prepared once
// and run many times is recorded at each run, with that run's values; the
// programs of triggers are left out (the statement that fired them
// runs them again). bench/sql_replay.cc runs such a record again: the
// benchmarks' floor of an operation is the program's own SQL, so a change
// to a statement changes the floor with it.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* Out() {
  static FILE* out = [] {
    const char* path = std::getenv("BENCH_SQL_TRACE");
    return path != nullptr ? std::fopen(path, "ae") : nullptr;
  }();
  return out;
}

int OnStatement(unsigned type, void*, void* statement, void* text) {
  if (type != SQLITE_TRACE_STMT) return 0;
  const char* unexpanded = static_cast<const char*>(text);
  if (unexpanded != nullptr && std::strncmp(unexpanded, "--", 2) == 0) return 0;
  FILE* out = Out();
  if (out == nullptr) return 0;
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  const char* sql = expanded != nullptr ? expanded : unexpanded;
  if (sql != nullptr) {
    std::fputs(sql, out);
    std::fputc('\0', out);
    // Written out at once: a child process started later must not inherit
    // and write again what is still buffered.
    std::fflush(out);
  }
  sqlite3_free(expanded);
  return 0;
}

void Watch(int rc, sqlite3* db) {
  if (rc == SQLITE_OK && db != nullptr) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnStatement, nullptr);
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs) {
  using Open = int (*)(const char*, sqlite3**, int, const char*);
  static const Open real = Real<Open>("sqlite3_open_v2");
  const int rc = real(name, db, flags, vfs);
  Watch(rc, *db);
  return rc;
}

extern "C" int sqlite3_open(const char* name, sqlite3** db) {
  using Open = int (*)(const char*, sqlite3**);
  static const Open real = Real<Open>("sqlite3_open");
  const int rc = real(name, db);
  Watch(rc, *db);
  return rc;
}
