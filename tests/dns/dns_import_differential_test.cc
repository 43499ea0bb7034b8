// The DNS import against a per-line reference: random logs, lists and stored
// rows imported by the import and, line by line, by the reference (its own
// reading of the lines, then the per-line write of every accepted lookup,
// one transaction per file) leave the same table, row ids included, and
// print the same standard output.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "db/sqlite_util.h"
#include "dns/dns_aggregate.h"
#include "dns/dns_import.h"
#include "dns/dns_names.h"
#include "testing/test_util.h"
#include "util/output_sink.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::TempDir;
using testing_util::WriteFile;

// 2026-12-20 22:00:00 UTC.
constexpr time_t kDecember20 = 1797804000;

// Row ids are selected too, so two tables with the same lookups inserted in a different order
// count as different.
const char* const kRows =
    "SELECT rowid, timestamp, website, host, datestamp FROM dnsusage ORDER BY rowid;";

// The reference: each line that holds a well-formed query (the only kind the
// generator writes besides lines without "query[") is read with sscanf and
// written by itself.
int ReferenceImport(const std::string& text, sqlite3* db, const DnsImportFilters& filters,
                    OutputSink* sink) {
  sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  int total = 0;
  size_t start = 0;
  while (start < text.size()) {
    // The generator ends every line with '\n', so find succeeds, and after the last line start
    // equals text.size() and the loop ends.
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    const char* marker = std::strstr(line.c_str(), "query[");
    if (marker == nullptr) continue;
    char month[10];
    char clock[10];
    int day = 0;
    DnsLookup lookup;
    std::memset(&lookup, 0, sizeof lookup);
    // From "Dec 20 10:00:01 ..." the first scan takes month, day and clock. The second starts at
    // the marker and skips "query[A]" and "from" with %*s, which sscanf does not count, hence 2.
    // The widths keep a 10-byte buffer to 9 characters and the NUL.
    if (std::sscanf(line.c_str(), "%9s %d %9s", month, &day, clock) != 3 ||
        std::sscanf(marker, "%*s %99s %*s %19s", lookup.website, lookup.host) != 2) {
      ADD_FAILURE() << "the generator wrote a line the reference cannot read: " << line;
      continue;
    }
    // Ignored lookups leave before the write, so they neither print SQL nor count in the total.
    if (IsIgnoredDnsHost(lookup.host, filters.ignoreHosts) ||
        IsIgnoredDnsWebsite(lookup.website, filters.ignoreWebsites)) {
      continue;
    }
    lookup.timestamp = getDateTimeValue(month, day, clock);
    total += insertDnsStatIntoSqlite(db, lookup, filters.combineWebsites, sink);
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  // The note must equal the import's own, since both captured outputs are compared. The flush
  // comes before the caller ends its capture, because the sink outlives it.
  sink->Print("*NOTE: Total rows inserted = %d\n", total);
  sink->Flush();
  return total;
}

// Opens and closes the log itself, while the connection and the sink stay the caller's. The test
// compares neither the return value nor the tally; the printed note carries the total.
int RealImport(const std::string& path, sqlite3* db, const DnsImportFilters& filters,
               OutputSink* sink) {
  FILE* stream = std::fopen(path.c_str(), "r");
  DnsImportTally tally;
  int total = ProcessDNSQueryOutput(stream, db, filters, &tally, sink);
  std::fclose(stream);
  return total;
}

// Log lines carry no year, so the clock is fixed at December 20, 2026 for the date conversion to
// give both imports the same one.
class DnsImportDifferentialTest : public testing::Test {
 protected:
  void SetUp() override { SetCurrentTimeForTesting(kDecember20); }
  void TearDown() override { SetCurrentTimeForTesting(0); }
};

TEST_F(DnsImportDifferentialTest, RandomLogsGiveWhatTheLineByLineImportGives) {
  // x_y.test and x%y.test become patterns if LIKE reads their _ and % as wildcards, and would then
  // match xzy.test; SITE.test differs from the site.test entry in case alone.
  const std::vector<std::string> names = {
      "a.test",   "b.site.test", "SITE.test", "news.site.test", "x_y.test", "x%y.test",
      "xzy.test", "a.cdn.test",  "cdn.test",  "img.ads.test",   "ads.test", "m.x_y.test"};
  const std::vector<std::string> entries = {"site.test", "cdn.test", "x_y.test", "a.test",
                                            "x%y.test",  "",         "Site.Test"};
  const std::vector<std::string> hosts = {"192.168.1.10", "192.168.1.11", "10.0.0.1",
                                          "127.0.0.1"};
  // With a fixed seed the same build generates the same logs each time, so a failing run number
  // can be repeated.
  std::mt19937 random(20261220);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };

  // One log is long enough that the aggregate writes out part way through.
  const size_t kSizes[] = {0, 5, 40, 200, kDnsAggregateMaxLookups * 3 / 2};
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    DnsImportFilters filters;
    for (size_t n = pick(3); n > 0; --n) filters.combineWebsites.push_back(entries[pick(7)]);
    if (pick(3) == 0) filters.ignoreHosts = {"127.0.0.1"};
    if (pick(3) == 0) filters.ignoreWebsites = {"*ads.test"};
    std::string seed;
    for (size_t n = pick(10); n > 0; --n) {
      char row[256];
      std::snprintf(row, sizeof row,
                    "INSERT INTO dnsusage VALUES ('2026-12-%02d %02d:%02d:00', '%s', '%s',"
                    " '2026-12-%02d 00:00:00');",
                    19 + static_cast<int>(pick(2)), static_cast<int>(pick(24)),
                    static_cast<int>(pick(60)), names[pick(names.size())].c_str(),
                    hosts[pick(hosts.size())].c_str(), 19 + static_cast<int>(pick(2)));
      seed += row;  // day and time may disagree: the table holds what it holds
    }
    std::vector<std::string> logs;
    for (size_t files = 1 + pick(2); files > 0; --files) {
      // The first log of run 7 gets the long size, the other logs at most 200 lines, which keeps
      // the 40 runs short.
      size_t size = run == 7 && logs.empty() ? kSizes[4] : kSizes[pick(4)];
      std::string text;
      for (size_t i = 0; i < size; ++i) {
        char line[256];
        if (pick(6) == 0) {
          std::snprintf(line, sizeof line, "Dec %2d 1%d:00:00 router dnsmasq[812]: reply %s is "
                        "10.0.0.9\n", 19 + static_cast<int>(pick(2)), static_cast<int>(pick(10)),
                        names[pick(names.size())].c_str());
        } else {
          // Two days, random clocks and few names and clients make lookups collide on a row in and
          // out of time order, so that updates that move a time forward and updates that change
          // nothing can both occur.
          std::snprintf(line, sizeof line,
                        "Dec %2d %02d:%02d:%02d router dnsmasq[812]: query[%s] %s from %s\n",
                        19 + static_cast<int>(pick(2)), static_cast<int>(pick(24)),
                        static_cast<int>(pick(60)), static_cast<int>(pick(3)),
                        pick(2) ? "A" : "AAAA", names[pick(names.size())].c_str(),
                        hosts[pick(hosts.size())].c_str());
        }
        text += line;
      }
      logs.push_back(text);
    }
    if (pick(3) == 0) logs.push_back(logs[0]);  // a re-import in the same run

    TempDir dir;
    std::string outputs[2];
    std::string tables[2];
    // Pass 0 is the reference, pass 1 the import; each starts from its own database with the same
    // seed rows.
    for (int real = 0; real < 2; ++real) {
      std::string database = dir.File(real ? "real.db" : "reference.db");
      ASSERT_TRUE(CreateDatabase(database));
      sqlite3* db = nullptr;
      ASSERT_EQ(OpenDatabase(database.c_str(), &db), SQLITE_OK);
      // synchronous = OFF spares the waits for the disk and does not alter what is stored.
      sqlite3_exec(db, ("PRAGMA synchronous = OFF;" + seed).c_str(), nullptr, nullptr, nullptr);
      OutputSink sink(stdout, stderr);
      testing::internal::CaptureStdout();
      for (size_t i = 0; i < logs.size(); ++i) {
        std::string path = dir.File("log" + std::to_string(i));
        WriteFile(path, logs[i]);
        if (real) {
          RealImport(path, db, filters, &sink);
        } else {
          ReferenceImport(logs[i], db, filters, &sink);
        }
      }
      outputs[real] = testing::internal::GetCapturedStdout();
      EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
      tables[real] = Query(database, kRows);
    }
    EXPECT_EQ(tables[1], tables[0]);
    // EXPECT_TRUE instead of EXPECT_EQ keeps the outputs, long for big logs, out of the failure
    // message.
    EXPECT_TRUE(outputs[1] == outputs[0]) << "standard output differs";
    // Stops at the first run that differs; the trace names it.
    if (HasFailure()) break;
  }
}

}  // namespace
