// The least work a DNS log import can do: read the log, pick the time, name
// and client out of each "query[" line and run the import's conditional
// UPDATE and, when it changed nothing, its conditional INSERT, both prepared
// once, inside one transaction. The benchmarks compare the import with it.
// The statements are the import's own per-line statements (the texts of
// dns/dns_line_write.h), so the floor follows any change to them; the
// lookup counts, which those statements leave to statements of their own,
// are not kept.
//
//   bench_dns_floor DB LOG
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dns/dns_line_write.h"

namespace {

int MonthNumber(const char* text) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m) {
    if (std::strncmp(text, kMonths + 3 * m, 3) == 0) return m + 1;
  }
  return 0;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return nullptr;
  }
  return stmt;
}

void Bind(sqlite3_stmt* stmt, const char* stamp, const char* website, const char* host,
          const char* day) {
  sqlite3_bind_text(stmt, 1, stamp, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, website, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 3, host, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 4, day, -1, SQLITE_STATIC);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_dns_floor DB LOG\n");
    return 2;
  }
  FILE* log = std::fopen(argv[2], "r");
  if (!log) {
    std::perror(argv[2]);
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_stmt* update = Prepare(db, kDnsUpdateByName);
  sqlite3_stmt* insert = Prepare(db, kDnsInsertByName);
  if (!update || !insert) return 1;
  time_t now = std::time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  int year = today.tm_year + 1900;

  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  char line[1024];
  long changed = 0;
  while (std::fgets(line, sizeof line, log)) {
    const char* query = std::strstr(line, "query[");
    if (!query) continue;
    char month[10], clock[10], website[100], host[20];
    int day = 0;
    if (std::sscanf(line, "%9s %d %9s", month, &day, clock) != 3) continue;
    if (std::sscanf(query, "%*s %99s %*s %19s", website, host) != 2) continue;
    char stamp[50], date[50];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %.8s", year, MonthNumber(month), day, clock);
    std::snprintf(date, sizeof date, "%04d-%02d-%02d 00:00:00", year, MonthNumber(month), day);
    Bind(update, stamp, website, host, date);
    sqlite3_step(update);
    sqlite3_reset(update);
    int n = sqlite3_changes(db);
    if (n == 0) {
      Bind(insert, stamp, website, host, date);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      n = sqlite3_changes(db);
    }
    changed += n;
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::fclose(log);
  std::printf("%ld rows changed\n", changed);
  return 0;
}
