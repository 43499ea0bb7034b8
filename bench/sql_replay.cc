// Runs the statements a program ran once more, on another copy of the same
// database: the record bench/preload/sql_trace.cc writes (each statement
// followed by a NUL byte, its values written in). Each statement is
// prepared and stepped to its end; the rows are not read, nothing is
// printed. This is the floor of an operation in the benchmarks: the same
// SQL work with nothing around it.
//
//   bench_sql_replay DB TRACE
// Ends with 0 when every statement ran; 3, after the count of refused
// statements on stderr, when some did not (the program met the same
// refusals, or the copy was not the one the record was made on).
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

bool ReadAll(const char* path, std::string* text) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Runs every statement of sql (which may hold several); false when one was
// refused or failed.
bool Run(sqlite3* db, const char* sql) {
  bool ok = true;
  while (*sql != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, &tail) != SQLITE_OK) {
      std::fprintf(stderr, "refused: %s: %s\n", sqlite3_errmsg(db), sql);
      return false;
    }
    if (stmt != nullptr) {
      int rc = SQLITE_ROW;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "failed: %s: %.*s\n", sqlite3_errmsg(db),
                     static_cast<int>(tail - sql), sql);
        ok = false;
      }
      sqlite3_finalize(stmt);
    }
    sql = tail;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_sql_replay DB TRACE\n");
    return 2;
  }
  std::string trace;
  if (!ReadAll(argv[2], &trace)) {
    std::perror(argv[2]);
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  int refused = 0;
  for (size_t at = 0; at < trace.size();) {
    size_t end = trace.find('\0', at);
    if (end == std::string::npos) end = trace.size();
    const std::string statement = trace.substr(at, end - at);
    if (!Run(db, statement.c_str())) ++refused;
    at = end + 1;
  }
  sqlite3_close(db);
  if (refused > 0) {
    std::fprintf(stderr, "%d statements refused or failed\n", refused);
    return 3;
  }
  return 0;
}
