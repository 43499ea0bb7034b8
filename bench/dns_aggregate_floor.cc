// The least work an aggregating DNS log import can do: read the log, keep
// the latest time of each (name, client, day) in memory, read the rows the
// table already holds for each day of the log once, and write one INSERT per
// new key and one UPDATE per stored key whose time moved or that was looked
// up again (each key counts its lookups), all in one transaction, with the page cache the import gives its transaction. It
// picks the items out of a line by hand, prints nothing and knows no lists.
// The benchmarks compare the import with it, beside the per-line floor
// (dns_floor.cc).
//
//   bench_dns_aggregate_floor DB LOG
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Key {
  int64_t rowid;  // 0 for a key the log adds
  char moment[20];
  bool dirty;
  int64_t added;  // lookups of the log
};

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

// The next blank-separated item at *p: its start and length; false at the
// end of the line.
bool Item(const char** p, const char** start, size_t* length) {
  const char* q = *p;
  while (*q == ' ' || *q == '\t') ++q;
  if (*q == '\0' || *q == '\n') return false;
  *start = q;
  while (*q != '\0' && *q != ' ' && *q != '\t' && *q != '\n') ++q;
  *length = static_cast<size_t>(q - *start);
  *p = q;
  return true;
}

std::string KeyOf(const char* website, const char* host, const char* day) {
  std::string key = day;
  key += '\n';
  key += host;
  key += '\n';
  key += website;
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_dns_aggregate_floor DB LOG\n");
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
  sqlite3_stmt* readDay = Prepare(db,
                                  "SELECT rowid, website, host, datetime(timestamp) FROM dnsusage"
                                  " WHERE date(datestamp) = date(?1) AND datestamp = ?1;");
  sqlite3_stmt* update = Prepare(
      db, "UPDATE dnsusage SET timestamp = ?1, lookups = lookups + ?3 WHERE rowid = ?2;");
  sqlite3_stmt* insert = Prepare(db,
                                 "INSERT INTO dnsusage (timestamp, website, host, datestamp,"
                                 " lookups) VALUES (?1, ?2, ?3, ?4, ?5);");
  if (!readDay || !update || !insert) return 1;
  time_t now = std::time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  int year = today.tm_year + 1900;
  // "YYYY-MM-DD " of every month and day of the year, made once.
  static char dateOf[13][32][16];
  for (int m = 0; m < 13; ++m) {
    for (int d = 0; d < 32; ++d) {
      std::snprintf(dateOf[m][d], sizeof dateOf[m][d], "%04d-%02d-%02d ", year % 10000, m, d);
    }
  }

  sqlite3_exec(db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::unordered_map<std::string, Key> keys;
  std::vector<std::string> added;  // new keys in the order the log made them
  std::unordered_set<std::string> daysRead;
  char line[1024];
  while (std::fgets(line, sizeof line, log)) {
    const char* marker = std::strstr(line, "query[");
    if (!marker) continue;
    const char* p = line;
    const char *month, *dayItem, *clock, *query, *website, *from, *host;
    size_t monthLength, dayLength, clockLength, queryLength, websiteLength, fromLength, hostLength;
    if (!Item(&p, &month, &monthLength) || !Item(&p, &dayItem, &dayLength) ||
        !Item(&p, &clock, &clockLength) || clockLength != 8) {
      continue;
    }
    p = marker;
    if (!Item(&p, &query, &queryLength) || !Item(&p, &website, &websiteLength) ||
        !Item(&p, &from, &fromLength) || !Item(&p, &host, &hostLength) || websiteLength > 99 ||
        hostLength > 19) {
      continue;
    }
    const int day = std::atoi(dayItem);
    char stamp[20], date[20];
    std::memcpy(stamp, dateOf[MonthNumber(month)][day % 32], 11);
    std::memcpy(stamp + 11, clock, 8);
    stamp[19] = '\0';
    std::memcpy(date, stamp, 10);
    std::memcpy(date + 10, " 00:00:00", 10);
    const std::string websiteText(website, websiteLength);
    const std::string hostText(host, hostLength);
    if (daysRead.insert(date).second) {
      sqlite3_bind_text(readDay, 1, date, -1, SQLITE_STATIC);
      while (sqlite3_step(readDay) == SQLITE_ROW) {
        Key stored = {sqlite3_column_int64(readDay, 0), {0}, false, 0};
        const char* moment = reinterpret_cast<const char*>(sqlite3_column_text(readDay, 3));
        std::snprintf(stored.moment, sizeof stored.moment, "%.19s", moment ? moment : "");
        keys.emplace(KeyOf(reinterpret_cast<const char*>(sqlite3_column_text(readDay, 1)),
                           reinterpret_cast<const char*>(sqlite3_column_text(readDay, 2)), date),
                     stored);
      }
      sqlite3_reset(readDay);
    }
    std::string key = KeyOf(websiteText.c_str(), hostText.c_str(), date);
    auto found = keys.find(key);
    if (found == keys.end()) {
      Key fresh = {0, {0}, false, 1};
      std::memcpy(fresh.moment, stamp, sizeof stamp);
      keys.emplace(key, fresh);
      added.push_back(key);
    } else {
      if (std::strcmp(found->second.moment, stamp) < 0) {
        std::memcpy(found->second.moment, stamp, sizeof stamp);
      }
      ++found->second.added;
      found->second.dirty = found->second.rowid != 0;
    }
  }
  long written = 0;
  for (const auto& entry : keys) {
    if (!entry.second.dirty) continue;
    sqlite3_bind_text(update, 1, entry.second.moment, -1, SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, entry.second.rowid);
    sqlite3_bind_int64(update, 3, entry.second.added);
    sqlite3_step(update);
    sqlite3_reset(update);
    ++written;
  }
  for (const std::string& key : added) {
    size_t a = key.find('\n'), b = key.find('\n', a + 1);
    std::string date = key.substr(0, a), host = key.substr(a + 1, b - a - 1),
                website = key.substr(b + 1);
    sqlite3_bind_text(insert, 1, keys[key].moment, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, website.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, host.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, date.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 5, keys[key].added);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    ++written;
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(readDay);
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::fclose(log);
  std::printf("%ld rows written\n", written);
  return 0;
}
