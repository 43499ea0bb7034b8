// Data for the benchmarks: DNS forwarder logs, iptables listings (one for a
// live capture, a directory of saved listings), and traffic and DNS tables
// filled directly, the way a router's database looks after months of use.
// Everything comes from one fixed-seed generator, so two runs produce the
// same bytes and their timings compare.
//
//   bench_gen_data dnslog LINES FILE
//   bench_gen_data listing CLIENTS FILE
//   bench_gen_data listings DIR FIRST_DAY DAYS CLIENTS MINUTES
//   bench_gen_data trafficdb DB FIRST_DAY DAYS CLIENTS MINUTES [daily]
//   bench_gen_data dnsdb DB BEFORE_DAY ROWS
//
// FIRST_DAY and BEFORE_DAY are YYYY-MM-DD; DB must already hold the tables of schema.sql.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSeed = 20091225;
constexpr int kSites = 3000;
constexpr int kDnsClients = 80;

// splitmix64: integer-only, so the sequence is the same on every platform.
uint64_t rngState = kSeed;
uint64_t NextRandom() {
  uint64_t z = (rngState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
double NextUnit() { return static_cast<double>(NextRandom() >> 11) * (1.0 / 9007199254740992.0); }
int NextBelow(int n) { return static_cast<int>(NextRandom() % static_cast<uint64_t>(n)); }

// Cumulative Zipf weights 1/k^s over n ranks; Pick returns a rank 0..n-1.
std::vector<double> ZipfTable(int n, double s) {
  std::vector<double> cdf(n);
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    sum += 1.0 / std::pow(k + 1, s);
    cdf[k] = sum;
  }
  for (double& c : cdf) c /= sum;
  return cdf;
}
int Pick(const std::vector<double>& cdf) {
  double u = NextUnit();
  size_t lo = 0, hi = cdf.size() - 1;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (cdf[mid] < u) lo = mid + 1; else hi = mid;
  }
  return static_cast<int>(lo);
}

const char* const kSyllables[] = {"ka", "vo", "ro", "mi", "ta", "ne", "lu", "si", "po", "de",
                                  "ra", "zu", "fe", "no", "bi", "ga", "te", "lo", "wi", "sa"};
const char* const kDomains[] = {".test", ".example", ".test", ".invalid"};
const char* const kSubdomains[] = {"www.", "", "cdn.", "api.", "img.", "static.", "news.",
                                   "mail.", "m.", "ads.", "tracker.", "video."};

std::string SiteName(int site) {
  std::string name;
  int n = site;
  int syllables = 2 + site % 3;
  for (int i = 0; i < syllables; ++i) {
    name += kSyllables[n % 20];
    n = n / 20 + i * 7 + 3;
  }
  name += std::to_string(site % 97);
  name += kDomains[site % 4];
  return name;
}

std::string LookupName(const std::vector<std::string>& sites, const std::vector<double>& siteCdf) {
  int site = Pick(siteCdf);
  // Popular sites have many names (content servers, trackers), small ones one or two.
  int spread = site < 50 ? 12 : site < 500 ? 5 : 2;
  return std::string(kSubdomains[NextBelow(spread)]) + sites[site];
}

bool ParseDay(const char* text, struct tm* day) {
  std::memset(day, 0, sizeof *day);
  if (std::sscanf(text, "%4d-%2d-%2d", &day->tm_year, &day->tm_mon, &day->tm_mday) != 3) return false;
  day->tm_year -= 1900;
  day->tm_mon -= 1;
  day->tm_hour = 12;
  day->tm_isdst = -1;
  return std::mktime(day) != static_cast<time_t>(-1);
}

struct tm DayPlus(const struct tm& first, int days) {
  struct tm t = first;
  t.tm_mday += days;
  t.tm_isdst = -1;
  std::mktime(&t);
  return t;
}

// Share of a day's traffic that falls in the quarter hour starting at minute.
double DailyShape(int minuteOfDay) {
  double hour = minuteOfDay / 60.0;
  return 0.25 + 0.75 * (0.5 - 0.5 * std::cos((hour - 3.0) / 24.0 * 2 * 3.14159265358979323846));
}

// Average bytes per minute of each client, heavy users first.
std::vector<double> ClientRates(int clients) {
  std::vector<double> rates(clients);
  for (int c = 0; c < clients; ++c) rates[c] = 4.0e6 / std::pow(c + 1, 0.9) * (0.5 + NextUnit());
  return rates;
}

std::string ClientAddress(int c) {
  char text[32];
  std::snprintf(text, sizeof text, "192.168.%d.%d", 1 + c / 200, 10 + c % 200);
  return text;
}

uint64_t Amount(double rate, int minuteOfDay, int minutes) {
  if (NextUnit() < 0.15) return 0;  // device asleep or away
  double noise = -std::log(1.0 - NextUnit() * 0.999);  // exponential, mean 1
  return static_cast<uint64_t>(rate * minutes * DailyShape(minuteOfDay) * noise);
}

FILE* OpenOut(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  return f;
}

void CloseOut(FILE* f, const char* path) {
  if (std::ferror(f) || std::fclose(f) != 0) {
    std::perror(path);
    std::exit(1);
  }
}

int MakeDnsLog(long lines, const char* path) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> sites(kSites);
  for (int s = 0; s < kSites; ++s) sites[s] = SiteName(s);
  std::vector<double> siteCdf = ZipfTable(kSites, 1.05);
  std::vector<double> clientCdf = ZipfTable(kDnsClients, 0.8);
  FILE* f = OpenOut(path);
  // About 140 000 lines a day: the log of a busy household. The log starts on
  // 1 December at midnight; the import dates it in the current year.
  struct tm t = {};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 1;
  time_t now = timegm(&t);
  long written = 0;
  int queries = 0;
  std::string last = sites[0];
  std::string pending;  // client of an A line whose AAAA line comes next
  while (written < lines) {
    if (pending.empty()) now += NextBelow(3);
    struct tm when;
    gmtime_r(&now, &when);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%s %2d %02d:%02d:%02d dnsmasq[812]: ", kMonths[when.tm_mon],
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    if (queries == 5) {
      // The forwarder's other lines, one per five queries: the import skips them.
      if (NextBelow(2) == 0) {
        std::fprintf(f, "%sforwarded %s to 10.0.0.1\n", prefix, last.c_str());
      } else {
        std::fprintf(f, "%sreply %s is 10.%d.%d.%d\n", prefix, last.c_str(), NextBelow(256),
                     NextBelow(256), 1 + NextBelow(254));
      }
      queries = 0;
      ++written;
      continue;
    }
    // A new lookup: a name and a client. Most clients ask for both address
    // families at once, so an AAAA line often follows the A line.
    bool pair = !pending.empty();
    if (!pair) {
      last = LookupName(sites, siteCdf);
      pending = ClientAddress(Pick(clientCdf));
    }
    std::fprintf(f, "%squery[%s] %s from %s\n", prefix, pair ? "AAAA" : "A", last.c_str(), pending.c_str());
    if (pair || NextBelow(5) < 2) pending.clear();
    ++queries;
    ++written;
  }
  CloseOut(f, path);
  return 0;
}

// One listing of the accounting chain with exact counters, as "iptables -L
// CHAIN -vnx" prints it: two target-less rules per client.
void WriteListing(FILE* f, const std::vector<uint64_t>& in, const std::vector<uint64_t>& out) {
  std::fprintf(f, "Chain vetrel-traffic-all (1 references)\n");
  std::fprintf(f, "    pkts      bytes target     prot opt in     out     source               destination         \n");
  for (size_t c = 0; c < in.size(); ++c) {
    std::string address = ClientAddress(static_cast<int>(c));
    std::fprintf(f, "%8llu %10llu            all  --  *      *       0.0.0.0/0            %-20s\n",
                 static_cast<unsigned long long>(in[c] / 1200 + (in[c] > 0)),
                 static_cast<unsigned long long>(in[c]), address.c_str());
    std::fprintf(f, "%8llu %10llu            all  --  *      *       %-20s 0.0.0.0/0           \n",
                 static_cast<unsigned long long>(out[c] / 400 + (out[c] > 0)),
                 static_cast<unsigned long long>(out[c]), address.c_str());
  }
}

int MakeListing(int clients, const char* path) {
  std::vector<double> rates = ClientRates(clients);
  std::vector<uint64_t> in(clients), out(clients);
  for (int c = 0; c < clients; ++c) {
    in[c] = Amount(rates[c], 20 * 60, 15);
    out[c] = in[c] / 6 + Amount(rates[c] / 20, 20 * 60, 15);
  }
  FILE* f = OpenOut(path);
  WriteListing(f, in, out);
  CloseOut(f, path);
  return 0;
}

// Saved listings: the counters are never zeroed, so each file holds the
// running totals since the first one.
int MakeListings(const char* dir, const char* firstDay, int days, int clients, int minutes) {
  struct tm first;
  if (!ParseDay(firstDay, &first)) return 2;
  std::vector<double> rates = ClientRates(clients);
  std::vector<uint64_t> in(clients, 0), out(clients, 0);
  for (int d = 0; d < days; ++d) {
    struct tm day = DayPlus(first, d);
    for (int m = 0; m < 24 * 60; m += minutes) {
      for (int c = 0; c < clients; ++c) {
        uint64_t got = Amount(rates[c], m, minutes);
        in[c] += got;
        out[c] += got / 6 + Amount(rates[c] / 20, m, minutes);
      }
      char stamp[80];
      std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", day.tm_year + 1900, day.tm_mon + 1,
                    day.tm_mday, m / 60, m % 60, 1);
      for (const char* prefix : {"traffic_in_", "traffic_out_"}) {
        std::string path = std::string(dir) + "/" + prefix + stamp;
        FILE* f = OpenOut(path.c_str());
        WriteListing(f, in, out);
        CloseOut(f, path.c_str());
      }
    }
  }
  return 0;
}

sqlite3* OpenDb(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", path, db ? sqlite3_errmsg(db) : "out of memory");
    std::exit(1);
  }
  return db;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(1);
  }
  return stmt;
}

void StepDone(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) {
    std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_reset(stmt);
}

// Rows as the live capture writes them: one per client and capture (or one
// per client and day in daily-only mode), stamped a second or two after the
// scheduler's start, amounts in bytes.
int MakeTrafficDb(const char* path, const char* firstDay, int days, int clients, int minutes,
                  bool dailyOnly) {
  struct tm first;
  if (!ParseDay(firstDay, &first)) return 2;
  std::vector<double> rates = ClientRates(clients);
  sqlite3* db = OpenDb(path);
  Exec(db, "BEGIN");
  sqlite3_stmt* insert =
      Prepare(db, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) values(?,?,?,?,'')");
  std::vector<std::string> hosts(clients);
  for (int c = 0; c < clients; ++c) hosts[c] = ClientAddress(c);
  std::vector<double> dayIn(clients), dayOut(clients);
  for (int d = 0; d < days; ++d) {
    struct tm day = DayPlus(first, d);
    char stamp[80];
    for (int c = 0; c < clients; ++c) dayIn[c] = dayOut[c] = 0;
    for (int m = 0; m < 24 * 60; m += minutes) {
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", day.tm_year + 1900,
                    day.tm_mon + 1, day.tm_mday, m / 60, m % 60, 1 + (m / minutes) % 3);
      for (int c = 0; c < clients; ++c) {
        uint64_t in = Amount(rates[c], m, minutes);
        uint64_t out = in / 6 + Amount(rates[c] / 20, m, minutes);
        if (dailyOnly) {
          dayIn[c] += static_cast<double>(in);
          dayOut[c] += static_cast<double>(out);
          continue;
        }
        sqlite3_bind_text(insert, 1, stamp, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, hosts[c].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, static_cast<double>(in));
        sqlite3_bind_double(insert, 4, static_cast<double>(out));
        StepDone(db, insert);
      }
    }
    if (dailyOnly) {
      // A daily row keeps the time of the day's first capture.
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d 00:00:01", day.tm_year + 1900, day.tm_mon + 1,
                    day.tm_mday);
      for (int c = 0; c < clients; ++c) {
        sqlite3_bind_text(insert, 1, stamp, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, hosts[c].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, dayIn[c]);
        sqlite3_bind_double(insert, 4, dayOut[c]);
        StepDone(db, insert);
      }
    }
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return 0;
}

// DNS rows as the import leaves them, on the days before BEFORE_DAY (newest
// day first): about 23 000 names per day over all clients. Each name, client
// and day appears once; the table is best filled without its indexes, which
// are then built at once.
int MakeDnsDb(const char* path, const char* beforeDay, long rows) {
  struct tm before;
  if (!ParseDay(beforeDay, &before)) return 2;
  std::vector<std::string> sites(kSites);
  for (int s = 0; s < kSites; ++s) sites[s] = SiteName(s);
  std::vector<double> siteCdf = ZipfTable(kSites, 1.05);
  std::vector<double> clientCdf = ZipfTable(kDnsClients, 0.8);
  sqlite3* db = OpenDb(path);
  Exec(db, "BEGIN");
  sqlite3_stmt* insert =
      Prepare(db, "INSERT INTO dnsusage (timestamp,website,host,datestamp) values(?,?,?,?)");
  long made = 0;
  const long perDay = 30000;
  for (int d = 1; made < rows; ++d) {
    struct tm day = DayPlus(before, -d);
    char date[80];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d 00:00:00", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    std::set<std::string> seen;
    for (long i = 0; i < perDay && made < rows; ++i) {
      std::string name = LookupName(sites, siteCdf);
      std::string client = ClientAddress(Pick(clientCdf));
      if (!seen.insert(name + " " + client).second) continue;
      char stamp[80];
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", day.tm_year + 1900,
                    day.tm_mon + 1, day.tm_mday, NextBelow(24), NextBelow(60), NextBelow(60));
      sqlite3_bind_text(insert, 1, stamp, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, client.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, date, -1, SQLITE_TRANSIENT);
      StepDone(db, insert);
      ++made;
    }
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_gen_data dnslog LINES FILE\n"
               "       bench_gen_data listing CLIENTS FILE\n"
               "       bench_gen_data listings DIR FIRST_DAY DAYS CLIENTS MINUTES\n"
               "       bench_gen_data trafficdb DB FIRST_DAY DAYS CLIENTS MINUTES [daily]\n"
               "       bench_gen_data dnsdb DB BEFORE_DAY ROWS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* what = argv[1];
  if (!std::strcmp(what, "dnslog") && argc == 4) return MakeDnsLog(std::atol(argv[2]), argv[3]);
  if (!std::strcmp(what, "listing") && argc == 4) return MakeListing(std::atoi(argv[2]), argv[3]);
  if (!std::strcmp(what, "listings") && argc == 7)
    return MakeListings(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (!std::strcmp(what, "trafficdb") && (argc == 7 || argc == 8))
    return MakeTrafficDb(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                         argc == 8 && !std::strcmp(argv[7], "daily"));
  if (!std::strcmp(what, "dnsdb") && argc == 5) return MakeDnsDb(argv[2], argv[3], std::atol(argv[4]));
  return Usage();
}
