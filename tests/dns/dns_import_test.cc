// DNS query log import: which log lines become rows, the conditional update
// and insert, the lists, long items and pieces, the per-file transaction.
#include "dns/dns_import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/dispatch.h"
#include "commands/dns_import.h"
#include "dates/dates.h"
#include "db/sqlite_util.h"
#include "testing/test_util.h"
#include "util/output_sink.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::TempDir;
using testing_util::WriteFile;

// 2026-12-20 22:00:00 UTC.
constexpr time_t kDecember20 = 1797804000;
// 2027-01-02 12:00:00 UTC.
constexpr time_t kJanuary2 = 1798891200;

const char* const kAllRows =
    "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY datestamp, host, website;";

// What one import returned and what it printed on standard output. The total counts inserted rows
// and updates that changed a row, and is -1 when the log could not be opened.
struct ImportResult {
  int total;
  std::string output;
};

// Runs ProcessDNSQueryOutput on its own connection and captures standard output around it alone,
// so text from opening the database is not part of the result. The output holds what has left the
// sink when the import returns, since the sink is destroyed after the capture ends.
ImportResult Import(const std::string& database, const std::string& logPath,
                    std::vector<std::string> ignoreHosts = {},
                    std::vector<std::string> ignoreWebsites = {},
                    std::vector<std::string> combine = {}) {
  DnsImportFilters filters;
  filters.ignoreHosts = std::move(ignoreHosts);
  filters.ignoreWebsites = std::move(ignoreWebsites);
  filters.combineWebsites = std::move(combine);
  FILE* stream = std::fopen(logPath.c_str(), "r");
  EXPECT_NE(stream, nullptr) << logPath;
  // The EXPECT macros record a failure and go on, and ASSERT cannot be used in a function that
  // returns a value, so the null stream is turned away by hand.
  if (stream == nullptr) return {-1, ""};
  sqlite3* db = nullptr;
  EXPECT_EQ(OpenDatabase(database.c_str(), &db), SQLITE_OK);
  DnsImportTally tally;
  testing::internal::CaptureStdout();
  OutputSink sink(stdout, stderr);
  int total = ProcessDNSQueryOutput(stream, db, filters, &tally, &sink);
  std::string output = testing::internal::GetCapturedStdout();
  std::fclose(stream);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // no statement left behind
  return {total, output};
}

// Writes the text to the file named log in dir and imports it. A second call in the same folder
// replaces that file, so the database is what carries over from one call to the next.
ImportResult ImportText(const TempDir& dir, const std::string& database, const std::string& text,
                        std::vector<std::string> ignoreHosts = {},
                        std::vector<std::string> ignoreWebsites = {},
                        std::vector<std::string> combine = {}) {
  std::string path = dir.File("log");
  WriteFile(path, text);
  return Import(database, path, std::move(ignoreHosts), std::move(ignoreWebsites),
                std::move(combine));
}

std::string QueryLine(const std::string& when, const std::string& type, const std::string& name,
                      const std::string& client) {
  return "Dec " + when + " router daemon.info dnsmasq[812]: query[" + type + "] " + name +
         " from " + client + "\n";
}

// The options of an import of logFiles into database.
DnsImportOptions Options(const std::string& database, std::vector<std::string> logFiles) {
  DnsImportOptions options;
  options.programName = "vetrel";
  options.database = database;
  options.logFiles = std::move(logFiles);
  return options;
}

// Each test gets a new folder and a database made by CreateDatabase. The clock stands at
// 2026-12-20 22:00:00 because log lines carry no year and the import derives it from the current
// time; tests that need another date set the clock again before they import.
class DnsImportTest : public testing::Test {
 protected:
  void SetUp() override {
    SetCurrentTimeForTesting(kDecember20);
    database_ = dir_.File("vetrel.db");
    ASSERT_TRUE(CreateDatabase(database_));
  }
  void TearDown() override { SetCurrentTimeForTesting(0); }

  TempDir dir_;
  std::string database_;
};

// A first lookup takes both steps: the UPDATE finds no row to change, so the INSERT follows. The
// printed SQL must show the statements without the values, which are bound to them.
TEST_F(DnsImportTest, QueryLineBecomesOneRowWithBoundValues) {
  SetCurrentTimeForTesting(kJanuary2);
  ImportResult result =
      ImportText(dir_, database_,
                 "Jan 22 10:04:05 router daemon: query[A] news.site.test from 192.168.1.10\n");
  // Imported on 2027-01-02, a January 22 line lies ahead: it was logged in 2026.
  EXPECT_EQ(Query(database_, kAllRows),
            "2026-01-22 10:04:05|news.site.test|192.168.1.10|2026-01-22 00:00:00\n");
  EXPECT_EQ(result.total, 1);

  const std::string& out = result.output;
  // rfind with position 0 can match at the start alone, so this checks that the output begins with
  // this text.
  EXPECT_EQ(out.rfind("Processing host [192.168.1.10]\nTrying to Update SQL [UPDATE dnsusage ", 0),
            0u)
      << out;
  EXPECT_NE(out.find("\nTrying to Insert SQL [INSERT INTO dnsusage "), std::string::npos) << out;
  // The closing bracket of the last statement stands directly before the note, so nothing is
  // printed between them.
  EXPECT_NE(out.find("]\n*NOTE: Total rows inserted = 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("news.site.test"), std::string::npos) << "values must be bound: " << out;
  EXPECT_EQ(out.find("Looking for"), std::string::npos);
}

struct ImportStep {
  std::vector<std::string> lines;
  std::vector<std::string> ignoreHosts;
  std::vector<std::string> ignoreWebsites;
  std::vector<std::string> combine;
  // Updates that change a row count like inserts: a lookup at 10:04:05 and a later one at 10:05:00
  // give 2 although they share one row; in the opposite order the second changes nothing and the
  // total is 1.
  int expectedTotal;
};

// The steps of a case share one database, so a later step meets the rows the earlier ones left;
// expectedRows is the table after the last step.
struct ImportCase {
  const char* name;
  std::vector<ImportStep> steps;  // one log file each, imported in order
  const char* expectedRows;
};

// A row stands for one day, client and site. With the entry site.test, lookups at 10:00, 10:30 and
// 10:10 give an insert, an update and no change, and site.test.other.test, which does not end in
// the entry, gets a row of its own: total 3. In the literal case a.my_site.test must not take over
// the row myxsite.test, as it would if _ were a wildcard, while c.My_Site.Test moves the
// my_site.test row to 09:30, because a combined name finds stored rows ignoring case.
TEST_F(DnsImportTest, ConditionalUpdateAndInsert) {
  // clang-format off
  const ImportCase cases[] = {
      {"later lookup moves the time forward",
       {{{QueryLine("20 10:04:05", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 10:05:00", "A", "news.site.test", "192.168.1.10")},
         {}, {}, {}, 2}},
       "2026-12-20 10:05:00|news.site.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"earlier lookup changes nothing",
       {{{QueryLine("20 10:05:00", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 10:04:05", "A", "news.site.test", "192.168.1.10")},
         {}, {}, {}, 1}},
       "2026-12-20 10:05:00|news.site.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"same second, A then AAAA",
       {{{QueryLine("20 10:04:05", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 10:04:05", "AAAA", "news.site.test", "192.168.1.10")},
         {}, {}, {}, 1}},
       "2026-12-20 10:04:05|news.site.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"next day and other client add rows",
       {{{QueryLine("19 23:59:59", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 00:00:01", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 00:00:02", "A", "news.site.test", "192.168.1.11")},
         {}, {}, {}, 3}},
       "2026-12-19 23:59:59|news.site.test|192.168.1.10|2026-12-19 00:00:00\n"
       "2026-12-20 00:00:01|news.site.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 00:00:02|news.site.test|192.168.1.11|2026-12-20 00:00:00\n"},
      {"syslog pads single-digit days with a blank",
       {{{"Dec  5 08:00:00 router dnsmasq[812]: query[A] news.site.test from 192.168.1.10\n"},
         {}, {}, {}, 1}},
       "2026-12-05 08:00:00|news.site.test|192.168.1.10|2026-12-05 00:00:00\n"},
      {"combine entry keeps one row with the later time",
       {{{QueryLine("20 10:00:00", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 10:30:00", "A", "mail.site.test", "192.168.1.10"),
          QueryLine("20 10:10:00", "A", "news.site.test", "192.168.1.10"),
          QueryLine("20 10:20:00", "A", "site.test.other.test", "192.168.1.10")},
         {}, {}, {"site.test"}, 3}},
       "2026-12-20 10:30:00|site.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 10:20:00|site.test.other.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"combine entry ending matches ignoring case",
       {{{QueryLine("20 10:00:00", "A", "news.site.TEST", "192.168.1.10")},
         {}, {}, {"site.test", "site.TEST"}, 1}},
       "2026-12-20 10:00:00|site.TEST|192.168.1.10|2026-12-20 00:00:00\n"},
      {"row stored under its own name takes later combined lookups",
       {{{QueryLine("20 10:00:00", "A", "news.site.test", "192.168.1.10")}, {}, {}, {}, 1},
        {{QueryLine("20 11:00:00", "A", "mail.site.test", "192.168.1.10")},
         {}, {}, {"site.test"}, 1}},
       "2026-12-20 11:00:00|news.site.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"ignore-website endings and whole names",
       {{{QueryLine("20 10:00:00", "A", "img.ads.test", "192.168.1.10"),
          QueryLine("20 10:00:01", "A", "ads.test", "192.168.1.10"),
          QueryLine("20 10:00:02", "A", "IMG.ADS.TEST", "192.168.1.10"),
          QueryLine("20 10:00:03", "A", "ads.test.other.test", "192.168.1.10"),
          QueryLine("20 10:00:04", "A", "Tracker.Test", "192.168.1.10"),
          QueryLine("20 10:00:05", "A", "*", "192.168.1.10"),
          QueryLine("20 10:00:06", "A", "x.test", "192.168.1.10")},
         {}, {"*ads.test", "tracker.test", "*"}, {}, 3}},
       // The ending is found as written, then compared ignoring case.
       "2026-12-20 10:00:02|IMG.ADS.TEST|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 10:00:03|ads.test.other.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 10:00:06|x.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"ignore-host entries are whole addresses",
       {{{QueryLine("20 10:00:00", "PTR", "1.0.0.127.in-addr.arpa", "127.0.0.1"),
          QueryLine("20 10:00:01", "A", "news.site.test", "127.0.0.10"),
          QueryLine("20 10:00:02", "A", "news.site.test", "FE80::1")},
         {"127.0.0.1", "fe80::1"}, {}, {}, 1}},
       "2026-12-20 10:00:01|news.site.test|127.0.0.10|2026-12-20 00:00:00\n"},
      {"empty list entries match nothing",
       {{{QueryLine("20 10:00:00", "A", "news.site.test", "192.168.1.10")},
         {""}, {"", "*"}, {""}, 1}},
       "2026-12-20 10:00:00|news.site.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"lines that are not query lines",
       {{{"Dec 20 10:00:00 router dnsmasq[812]: forwarded news.site.test to 10.0.0.1\n",
          "Dec 20 10:00:00 router dnsmasq[812]: reply news.site.test is 203.0.113.5\n",
          "Dec 20 10:00:00 router dnsmasq[812]: cached news.site.test is 203.0.113.5\n",
          "Dec 20 10:00:00 router dnsmasq[812]: query[A] news.site.test from\n",
          "Dec 20 10:00:00 router dnsmasq[812]: query[A] news.site.test\n",
          "Dec 20 10:00:00 router dnsmasq[812]: Query[A] news.site.test from 192.168.1.10\n",
          "query[A] news.site.test from 192.168.1.10\n",
          "Dec x 10:00:00 router: query[A] news.site.test from 192.168.1.10\n",
          "Dec 20\n", "\n", ""},
         {}, {}, {}, 0}},
       ""},
      {"last line without a line end",
       {{{QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"),
          "Dec 20 10:00:01 router dnsmasq[812]: query[A] b.test from 192.168.1.10"},
         {}, {}, {}, 2}},
       "2026-12-20 10:00:00|a.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 10:00:01|b.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"combine entries match literally",
       {{{QueryLine("20 08:00:00", "A", "myxsite.test", "192.168.1.10"),
          QueryLine("20 08:00:00", "A", "a100x.test", "192.168.1.10")},
         {}, {}, {}, 2},
        {{QueryLine("20 09:00:00", "A", "a.my_site.test", "192.168.1.10"),
          QueryLine("20 09:00:00", "A", "b.100%.test", "192.168.1.10"),
          QueryLine("20 09:30:00", "A", "c.My_Site.Test", "192.168.1.10")},
         {}, {}, {"my_site.test", "100%.test", "My_Site.Test"}, 3}},
       "2026-12-20 09:00:00|100%.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 08:00:00|a100x.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 09:30:00|my_site.test|192.168.1.10|2026-12-20 00:00:00\n"
       "2026-12-20 08:00:00|myxsite.test|192.168.1.10|2026-12-20 00:00:00\n"},
      {"text around the query item is free",
       {{{"Dec 20 10:00:00 gw user.notice dnsmasq[9]: 17 192.168.1.10/5353 query[A] a.test from "
          "192.168.1.10 extra words\n"},
         {}, {}, {}, 1}},
       "2026-12-20 10:00:00|a.test|192.168.1.10|2026-12-20 00:00:00\n"},
  };
  // clang-format on
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for every case keeps rows of one case out of the next; the fixture's own
    // database is not used here.
    TempDir dir;
    std::string database = dir.File("case.db");
    ASSERT_TRUE(CreateDatabase(database));
    for (const ImportStep& step : c.steps) {
      std::string text;
      for (const std::string& line : step.lines) text += line;
      ImportResult result =
          ImportText(dir, database, text, step.ignoreHosts, step.ignoreWebsites, step.combine);
      EXPECT_EQ(result.total, step.expectedTotal) << result.output;
      EXPECT_NE(result.output.find(
                    "*NOTE: Total rows inserted = " + std::to_string(step.expectedTotal) + "\n"),
                std::string::npos);
    }
    EXPECT_EQ(Query(database, kAllRows), c.expectedRows);
  }
}

TEST_F(DnsImportTest, CombineEntriesPrintWhatTheyLookedFor) {
  ImportResult result =
      ImportText(dir_, database_,
                 QueryLine("20 10:00:00", "A", "news.site.test", "192.168.1.10") +
                     QueryLine("20 10:00:01", "A", "site.test.other.test", "192.168.1.10") +
                     QueryLine("20 10:00:02", "A", "unrelated.test", "192.168.1.10"),
                 {}, {}, {"site.test", "other.test"});
  const std::string& out = result.output;
  EXPECT_NE(out.find("\n================= [2] Looking for [site.test] in [news.site.test] "
                     "result [site.test]\n\n"),
            std::string::npos)
      << out;
  // The first entry occurs but does not end the name; the second does.
  EXPECT_NE(out.find("\n================= [2] Looking for [site.test] in "
                     "[site.test.other.test] result [site.test.other.test]\n\n\n"
                     "================= [2] Looking for [other.test] in [site.test.other.test] "
                     "result [other.test]\n\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("in [unrelated.test]"), std::string::npos);
  EXPECT_EQ(Query(database_, "SELECT website FROM dnsusage ORDER BY website;"),
            "other.test\nsite.test\nunrelated.test\n");
}

// With the clock at 2027-01-02 12:00, December 31 of 2027 would lie ahead, so that line gets 2026;
// January 2 at 11:00 has passed and stays in 2027.
TEST_F(DnsImportTest, DecemberLinesImportedInJanuaryKeepTheirYear) {
  SetCurrentTimeForTesting(kJanuary2);
  ImportText(dir_, database_,
             QueryLine("31 23:59:00", "A", "news.site.test", "192.168.1.10") +
                 "Jan  2 11:00:00 router dnsmasq[812]: query[A] news.site.test from "
                 "192.168.1.10\n");
  EXPECT_EQ(Query(database_, kAllRows),
            "2026-12-31 23:59:00|news.site.test|192.168.1.10|2026-12-31 00:00:00\n"
            "2027-01-02 11:00:00|news.site.test|192.168.1.10|2027-01-02 00:00:00\n");
}

// A month or day the date conversion rejects is reported for every line,
// and the line is stored with the time the conversion gives.
TEST_F(DnsImportTest, RejectedLogDatesAreReportedPerLineAndStillStored) {
  testing::internal::CaptureStderr();
  ImportResult result =
      ImportText(dir_, database_,
                 "Dex 20 10:00:00 router dnsmasq[812]: query[A] a.test from 192.168.1.10\n"
                 "Dex 20 10:00:00 router dnsmasq[812]: query[A] b.test from 192.168.1.10\n"
                 "Dec 0 10:00:00 router dnsmasq[812]: query[A] c.test from 192.168.1.10\n"
                 "Dec 0 10:00:00 router dnsmasq[812]: query[A] d.test from 192.168.1.10\n");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.total, 4);
  // An unknown month comes out as January, so Dex 20 is stored as January 20. Day 0 of December is
  // the day before December 1, November 30.
  EXPECT_EQ(Query(database_, "SELECT timestamp, website FROM dnsusage ORDER BY website;"),
            "2026-01-20 10:00:00|a.test\n2026-01-20 10:00:00|b.test\n"
            "2026-11-30 10:00:00|c.test\n2026-11-30 10:00:00|d.test\n");
  // Counts the places where text occurs, searching on from one character after each match; find
  // gives npos when none is left.
  auto count = [&errors](const std::string& text) {
    int n = 0;
    for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("[getDateTimeValue] Invalid date conversion value specified, returned NULL for "
                  "now"),
            2)
      << errors;
  EXPECT_EQ(count("In [getDateTimeValue] Invalid date specified dayOfMonth [0]"), 2) << errors;
}

// An update needs a later time than the stored one, so the second import, which brings the same
// times, changes nothing and reports 0.
TEST_F(DnsImportTest, ReimportingALogChangesNothing) {
  std::string fixture = testing_util::SourceDir() + "/tests/fixtures/dns/messages.0";
  ImportResult first = Import(database_, fixture, {}, {}, {"site.test"});
  std::string rows = Query(database_, kAllRows);
  ImportResult second = Import(database_, fixture, {}, {}, {"site.test"});
  EXPECT_GT(first.total, 0);
  EXPECT_EQ(second.total, 0) << second.output;
  EXPECT_EQ(Query(database_, kAllRows), rows);
  EXPECT_EQ(rows,
            "2026-12-18 08:02:40|10.1.168.192.in-addr.arpa|127.0.0.1|2026-12-18 00:00:00\n"
            "2026-12-18 09:15:27|site.test|192.168.1.10|2026-12-18 00:00:00\n"
            "2026-12-18 08:03:05|video.stream.test|192.168.1.11|2026-12-18 00:00:00\n"
            "2026-12-18 08:04:30|img.ads.test|192.168.1.12|2026-12-18 00:00:00\n"
            "2026-12-19 10:20:11|site.test|192.168.1.10|2026-12-19 00:00:00\n"
            "2026-12-19 10:21:45|video.stream.test|192.168.1.11|2026-12-19 00:00:00\n");
}

// Names up to 253 characters are valid in DNS; a cut name could merge two
// different sites into one row, a cut address two clients.
TEST_F(DnsImportTest, ItemsLongerThanTheirFieldsAreNotStoredCut) {
  // The lengths sit on both sides of each limit: 89 letters and the 10 characters of .site.test
  // make 99, which is stored, and one more makes 100, which is not. 15 characters of address and
  // abcd make 19, and e makes 20.
  std::string name99 = std::string(89, 'a') + ".site.test";
  std::string name100 = "b" + name99;
  std::string host19 = "192.168.100.100abcd";
  std::string host20 = host19 + "e";
  ASSERT_EQ(name99.size(), 99u);
  ASSERT_EQ(host19.size(), 19u);
  // Four query lines are passed over: the 100-character name, the 20-character client, the month
  // Decembers. with 10 characters and the clock 10:00:06.123 with 12. The forwarded line also
  // holds the long name but is no query line, so it is not counted.
  ImportResult result = ImportText(
      dir_, database_,
      QueryLine("20 10:00:00", "A", name99, "192.168.1.10") +
          QueryLine("20 10:00:01", "A", name100, "192.168.1.10") +
          QueryLine("20 10:00:02", "A", "a.test", host19) +
          QueryLine("20 10:00:03", "A", "b.test", host20) +
          QueryLine("20 10:00:04", "A", "c.test", "fe80::1c2d:3e4f:5a6b:7c8d") +
          "Decembers. 20 10:00:05 router dnsmasq[812]: query[A] d.test from 192.168.1.10\n"
          "Dec 20 10:00:06.123 router dnsmasq[812]: query[A] e.test from 192.168.1.10\n" +
          "Dec 20 10:00:07 router dnsmasq[812]: forwarded " + name100 + " to 10.0.0.1\n");
  // An IPv6 client is no address cut short: without a record of its
  // neighbour, its lookup is the unattributed row's.
  EXPECT_EQ(Query(database_, "SELECT website, host FROM dnsusage ORDER BY timestamp;"),
            name99 + "|192.168.1.10\na.test|" + host19 + "\nc.test|unattributed\n");
  EXPECT_EQ(result.total, 3);
  EXPECT_NE(result.output.find("*NOTE: Total rows inserted = 3\n"
                               "*NOTE: Query lines passed over, longer than their fields = 4\n"),
            std::string::npos)
      << result.output;
}

// Lookups from IPv6 addresses are stored under the client the capture saw
// at that address (its neighbour table, by hardware address to the lease);
// an address it never saw is unattributed; an ignored IPv6 address is
// passed over. An address longer than any IPv6 address is not stored.
TEST_F(DnsImportTest, Ipv6ClientsAreStoredUnderTheirLeaseAddress) {
  ASSERT_EQ(Query(database_, "CREATE TABLE IF NOT EXISTS ipv6_neighbours (address TEXT NOT NULL "
                             "PRIMARY KEY, host TEXT NOT NULL, seen TEXT NOT NULL); INSERT INTO "
                             "ipv6_neighbours VALUES ('fd00::1:2:3:4', '192.168.1.10', "
                             "'2026-12-20 09:55:00');"),
            "");
  // a.test finds its neighbour and is stored under the lease address; b.test has none and goes to
  // unattributed. c.test is dropped by its own IPv6 address instead of becoming unattributed, and
  // is not counted as too long. The last client has 49 characters, while the longest text form of
  // an IPv6 address has 45, so it is the 1 in the note.
  ImportResult result = ImportText(
      dir_, database_,
      QueryLine("20 10:00:00", "AAAA", "a.test", "fd00::1:2:3:4") +
          QueryLine("20 10:00:01", "A", "b.test", "fd00::9") +
          QueryLine("20 10:00:02", "A", "c.test", "fd00::7") +
          QueryLine("20 10:00:03", "A", "d.test", "fd00:1111:2222:3333:4444:5555:6666:7777:8888:9999"),
      {"fd00::7"});
  EXPECT_EQ(Query(database_, "SELECT website, host FROM dnsusage ORDER BY timestamp;"),
            "a.test|192.168.1.10\nb.test|unattributed\n");
  EXPECT_NE(result.output.find("longer than their fields = 1\n"), std::string::npos)
      << result.output;
}

TEST_F(DnsImportTest, NoPassedOverNoteWhenEveryLineFits) {
  ImportResult result =
      ImportText(dir_, database_, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  EXPECT_EQ(result.output.find("passed over"), std::string::npos);
}

// A NUL byte would cut the client address short (10.0.0.12 read as
// 10.0.0.1): the line is passed over and counted with the lines that do not
// fit their fields; a line without "query[" is passed over silently.
TEST_F(DnsImportTest, LinesWithANulByteAreNotStored) {
  std::string nulInAddress = QueryLine("20 10:00:00", "A", "a.test", "10.0.0.1");
  nulInAddress.insert(nulInAddress.size() - 1, std::string("\0" "2", 2));
  std::string nulInName = QueryLine("20 10:00:01", "A", "b.test", "10.0.0.1");
  nulInName.insert(nulInName.find("b.test") + 1, 1, '\0');
  // Here the NUL stands before "query[", so the query is seen when the whole line is searched, not
  // just the part up to the NUL: this line is the third of the 3 counted.
  std::string nulElsewhere = "Dec 20 10:00:02 router dnsmasq[812]: reply x";
  nulElsewhere += '\0';
  nulElsewhere += " query[A] c.test from 10.0.0.1\n";
  std::string otherLine = "Dec 20 10:00:03 router kernel: a NUL";
  otherLine += '\0';
  otherLine += " here\n";
  ImportResult result =
      ImportText(dir_, database_,
                 nulInAddress + nulInName + nulElsewhere + otherLine +
                     QueryLine("20 10:00:04", "A", "d.test", "10.0.0.12"));
  EXPECT_EQ(Query(database_, "SELECT website, host FROM dnsusage;"), "d.test|10.0.0.12\n");
  EXPECT_EQ(result.total, 1);
  EXPECT_NE(result.output.find("*NOTE: Total rows inserted = 1\n"
                               "*NOTE: Query lines passed over, longer than their fields = 3\n"),
            std::string::npos)
      << result.output;
}

// A line longer than one read arrives in pieces of 1022 characters: neither
// its cut first piece nor a later piece that looks like a query line may
// become a row.
TEST_F(DnsImportTest, PiecesOfOverlongLinesAreNotLines) {
  // Fills text with blanks up to size, which must not be smaller than the text: the difference is
  // unsigned.
  auto padTo = [](std::string text, size_t size) {
    return text + std::string(size - text.size(), ' ');
  };
  // The first piece ends inside the address 192.168.1.123.
  std::string tail = " query[A] cut.test from 192.168.1.1";
  std::string firstPiece = padTo("Dec 20 10:00:00 router dnsmasq[812]:", 1022 - tail.size()) + tail;
  std::string secondPiece = padTo("23", 1022);
  std::string thirdPiece =
      padTo("Dec 20 10:00:01 router dnsmasq[812]: query[A] forged.test from 10.9.9.9", 1022);
  // The line is 3 * 1022 characters, then the word "more" and the line end: four pieces. The
  // second starts with 23, the rest of the address, and the third is a complete query line if
  // taken by itself.
  std::string overlong = firstPiece + secondPiece + thirdPiece + "more\n";
  // Exactly 1022 characters before the line end: a whole line.
  std::string exact = QueryLine("20 10:00:02", "A", "exact.test", "192.168.1.10");
  // Takes off the line end, pads to 1022 and puts it back, so the longest line that still counts
  // as whole is stored.
  exact = padTo(exact.substr(0, exact.size() - 1), 1022) + "\n";
  ImportResult result =
      ImportText(dir_, database_,
                 overlong + exact + QueryLine("20 10:00:03", "A", "after.test", "192.168.1.10"));
  EXPECT_EQ(Query(database_, "SELECT website, host FROM dnsusage ORDER BY timestamp;"),
            "exact.test|192.168.1.10\nafter.test|192.168.1.10\n");
  // The overlong line counts once, whatever its number of pieces.
  EXPECT_NE(result.output.find("*NOTE: Query lines passed over, longer than their fields = 1\n"),
            std::string::npos)
      << result.output;
}

TEST_F(DnsImportTest, MissingTableReportsEveryUpdateAndStoresNothing) {
  // Nothing creates empty.db beforehand, so opening it gives a database without tables.
  std::string empty = dir_.File("empty.db");
  ImportResult result = ImportText(dir_, empty,
                                   QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10") +
                                       QueryLine("20 10:00:01", "A", "b.test", "192.168.1.10"));
  EXPECT_EQ(result.total, 0);
  size_t first = result.output.find("SQL error: no such table: dnsusage\n");
  ASSERT_NE(first, std::string::npos) << result.output;
  // Searching on from the first match finds a second message, so the import goes on to the next
  // lookup after an error of this kind.
  EXPECT_NE(result.output.find("SQL error: no such table: dnsusage\n", first + 1),
            std::string::npos);
  EXPECT_NE(result.output.find("*NOTE: Total rows inserted = 0\n"), std::string::npos);
}

TEST_F(DnsImportTest, FileThatIsNoDatabaseIsReportedOnce) {
  std::string bogus = dir_.File("bogus.db");
  // These bytes are no SQLite header. Opening succeeds all the same, because SQLite reads the file
  // at the first statement that needs it; Import expects that success.
  WriteFile(bogus, std::string(4096, 'z'));
  ImportResult result =
      ImportText(dir_, bogus, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  EXPECT_EQ(result.total, 0);
  // Compared as a whole: one error, the note, and no SQL for the lookup, in contrast to the
  // missing table, which is reported per lookup.
  EXPECT_EQ(result.output, "SQL error: file is not a database\n*NOTE: Total rows inserted = 0\n");
}

TEST_F(DnsImportTest, DatabaseThatCannotBeOpenedEndsTheRun) {
  std::string log = dir_.File("log");
  WriteFile(log, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  DnsImportOptions options = Options(dir_.File("missing-folder/vetrel.db"), {log});
  // The purge is asked for as well, to show that it does not run: standard output ends after the
  // log was opened, without a purge line.
  options.purge = {true, 30};
  testing::internal::CaptureStdout();
  Status status = RunDnsImport(options);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Processing file [" + log + "]\nfile opened [" + log + "]\n");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(status.message(), "vetrel: database [" + dir_.File("missing-folder/vetrel.db") +
                                  "] does not exist (command 11 creates it)\n");
}

// The header's file change counter moves once per committed write
// transaction: a whole file must be one.
TEST_F(DnsImportTest, OneLogFileIsOneTransaction) {
  auto changeCounter = [this]() {
    // Bytes 24 to 27 of the file hold the counter, most significant byte first. The casts to
    // unsigned char keep a byte above 127 from turning negative where char is signed.
    std::string header = testing_util::ReadFile(database_).substr(24, 4);
    return (static_cast<unsigned>(static_cast<unsigned char>(header[0])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(header[1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(header[2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(header[3]));
  };
  std::string text;
  // The 50 lookups have rising seconds, 10:00:00 to 10:00:49, over 7 sites and 3 clients. The
  // first 21 lines meet 21 different pairs and insert them, the other 29 move a time forward, so
  // each line writes and the total is 50.
  for (int i = 0; i < 50; ++i) {
    char when[32];
    std::snprintf(when, sizeof when, "20 10:%02d:%02d", i / 60, i % 60);
    text += QueryLine(when, "A", "site" + std::to_string(i % 7) + ".test",
                      "192.168.1." + std::to_string(10 + i % 3));
  }
  unsigned before = changeCounter();
  ImportResult result = ImportText(dir_, database_, text);
  EXPECT_EQ(result.total, 50);
  EXPECT_EQ(changeCounter(), before + 1);
}

// Counts the UPDATE and INSERT authorisations, which SQLite asks for when a
// statement is prepared, on every connection the process opens.
int preparedWrites = 0;
int CountWrites(void*, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_UPDATE || action == SQLITE_INSERT) ++preparedWrites;
  return SQLITE_OK;
}
// SQLite calls this for each connection opened while it is registered with sqlite3_auto_extension,
// which is how the counter gets into connections that Import and CreateDatabase open themselves.
int InstallWriteCounter(sqlite3* db, char**, const void*) {
  sqlite3_set_authorizer(db, CountWrites, nullptr);
  return SQLITE_OK;
}

TEST_F(DnsImportTest, StatementsArePreparedOncePerFile) {
  // Imports the given number of distinct names into a new database and returns the writes prepared
  // meanwhile. That includes the statements of CreateDatabase, which both calls run alike, so the
  // counts are compared with each other and not with a fixed number.
  auto countFor = [](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      // The number serves as seconds too, with a leading 0 below 10, so lines must stay at 60 or
      // less.
      text += QueryLine("20 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i), "A",
                        "site" + std::to_string(i) + ".test", "192.168.1.10");
    }
    preparedWrites = 0;
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(InstallWriteCounter));
    TempDir dir;
    std::string database = dir.File("fresh.db");
    EXPECT_TRUE(CreateDatabase(database));
    ImportResult result = ImportText(dir, database, text, {}, {}, {"never.test"});
    // The registration holds for the whole process, so it is taken back before other tests open
    // connections.
    sqlite3_reset_auto_extension();
    EXPECT_EQ(result.total, lines);
    return preparedWrites;
  };
  int few = countFor(2);
  int many = countFor(40);
  // Without this check, a counter that was not installed would give 0 twice and pass.
  EXPECT_GT(few, 0);
  EXPECT_EQ(many, few);
}

// Every line looks its row up through the (datestamp, host, website) index.
TEST_F(DnsImportTest, StatementsUseTheIndex) {
  // One name that the entry combines and one that it does not, so the statements for both kinds
  // are printed. Both are new rows, which takes an UPDATE and an INSERT each: 4 statements.
  ImportResult result = ImportText(dir_, database_,
                                   QueryLine("20 10:00:00", "A", "news.site.test", "192.168.1.10") +
                                       QueryLine("20 10:00:01", "A", "a.test", "192.168.1.10"),
                                   {}, {}, {"site.test"});
  std::vector<std::string> statements;
  for (const char* label : {"Trying to Update SQL [", "Trying to Insert SQL ["}) {
    for (size_t at = result.output.find(label); at != std::string::npos;
         at = result.output.find(label, at + 1)) {
      size_t start = at + std::strlen(label);
      statements.push_back(result.output.substr(start, result.output.find("]\n", start) - start));
    }
  }
  ASSERT_EQ(statements.size(), 4u) << result.output;
  for (const std::string& sql : statements) {
    // The printed SQL still has its placeholders. Unbound parameters are NULL, which does not
    // matter for a plan that is not executed.
    std::string plan = Query(database_, "EXPLAIN QUERY PLAN " + sql);
    EXPECT_NE(plan.find("INDEX dnsusage_by_day_host_site"), std::string::npos) << sql << "\n"
                                                                               << plan;
    // A plan can name the index in one step and still read the whole table in another, so the scan
    // is ruled out separately.
    EXPECT_EQ(plan.find("SCAN dnsusage"), std::string::npos) << sql << "\n" << plan;
  }
}

// A database that cannot grow (a full disk): the note must tell what was
// kept, and what was kept must be whole lines.
int CapDatabaseSize(sqlite3* db, char**, const void*) {
  // The limit belongs to the connection and is not stored in the file, so it is set through an
  // extension on the connection that Import opens. At the default page size of 4096 bytes, 12
  // pages are 48 KiB.
  sqlite3_exec(db, "PRAGMA max_page_count = 12;", nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

TEST_F(DnsImportTest, FullDatabaseReportsWhatWasKept) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += QueryLine("20 10:00:00", "A", "site" + std::to_string(i) + ".some-longer-name.test",
                      "192.168.1.10");
  }
  sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(CapDatabaseSize));
  ImportResult result = ImportText(dir_, database_, text);
  sqlite3_reset_auto_extension();
  EXPECT_NE(result.output.find("SQL error: database or disk is full\n"), std::string::npos);
  // Counted after the extension is reset. The total must equal the rows really stored, and staying
  // below 3000 proves that the limit was reached.
  std::string kept = Query(database_, "SELECT COUNT(*) FROM dnsusage;");
  EXPECT_EQ(kept, std::to_string(result.total) + "\n");
  EXPECT_LT(result.total, 3000);
}

TEST_F(DnsImportTest, ImportWaitsForAnotherRunsLock) {
  // This connection stands for another run: BEGIN IMMEDIATE takes the write lock at once, and the
  // thread gives it back after 300 ms. The import must wait that long instead of failing with a
  // busy error.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  });
  ImportResult result =
      ImportText(dir_, database_, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  // The thread uses the connection, so it must have ended before the close; a std::thread
  // destroyed without join would end the program.
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(result.total, 1) << result.output;
}

TEST_F(DnsImportTest, SingleLookupWrite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
  DnsLookup lookup;
  // Zeroed arrays are empty strings, so the lookup has no client until host is filled in below.
  std::memset(&lookup, 0, sizeof lookup);
  lookup.timestamp = kDecember20 - 3600;  // 21:00:00
  std::strcpy(lookup.website, "mail.site.test");

  OutputSink sink(stdout, stderr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(insertDnsStatIntoSqlite(db, lookup, {}, &sink), 0);  // no client
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::strcpy(lookup.host, "192.168.1.10");
  const std::vector<std::string> combine = {"site.test"};
  testing::internal::CaptureStdout();
  // The first call inserts site.test at 21:00:00. The same time again changes nothing and returns
  // 0; one second later updates the row and returns 1.
  EXPECT_EQ(insertDnsStatIntoSqlite(db, lookup, combine, &sink), 1);
  EXPECT_EQ(insertDnsStatIntoSqlite(db, lookup, combine, &sink), 0);
  lookup.timestamp += 1;
  EXPECT_EQ(insertDnsStatIntoSqlite(db, lookup, combine, &sink), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // no statement left behind
  EXPECT_EQ(Query(database_, kAllRows),
            "2026-12-20 21:00:01|site.test|192.168.1.10|2026-12-20 00:00:00\n");
}

TEST_F(DnsImportTest, CommandReadsEveryListedFileInOrder) {
  std::string first = dir_.File("messages.0");
  std::string second = dir_.File("messages");
  WriteFile(first, QueryLine("19 10:00:00", "A", "news.site.test", "192.168.1.10") +
                       QueryLine("19 10:00:01", "PTR", "1.0.0.127.in-addr.arpa", "127.0.0.1"));
  WriteFile(second, QueryLine("20 10:00:00", "A", "mail.site.test", "192.168.1.10") +
                        QueryLine("20 10:00:01", "A", "img.ads.test", "192.168.1.12"));
  std::string missing = dir_.File("messages.1");
  DnsImportOptions options = Options(database_, {first, missing, second});
  options.filters.ignoreHosts = {"127.0.0.1"};
  options.filters.ignoreWebsites = {"*ads.test"};
  options.filters.combineWebsites = {"site.test"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunDnsImport(options).code(), 0);
  std::string out = testing::internal::GetCapturedStdout();

  size_t a = out.find("Processing file [" + first + "]\nfile opened [" + first + "]\n");
  // The text runs from the note of the first file to the opening of the second. The missing file
  // has its Processing line but no opened line.
  size_t b = out.find("*NOTE: Total rows inserted = 1\nProcessing file [" + missing +
                      "]\nProcessing file [" + second + "]\nfile opened [" + second + "]\n");
  size_t c = out.find("*NOTE: Total rows inserted = 1\n", b + 1);
  EXPECT_EQ(a, 0u) << out;
  EXPECT_NE(b, std::string::npos) << out;
  EXPECT_NE(c, std::string::npos) << out;
  EXPECT_EQ(Query(database_, kAllRows),
            "2026-12-19 10:00:00|site.test|192.168.1.10|2026-12-19 00:00:00\n"
            "2026-12-20 10:00:00|site.test|192.168.1.10|2026-12-20 00:00:00\n");
}

// A log that cannot be read is named on standard error; the run fails only
// when no log of the list could be read.
TEST_F(DnsImportTest, CommandNamesTheLogsItCannotRead) {
  std::string log = dir_.File("messages");
  WriteFile(log, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  std::string missing = dir_.File("messages.1");
  // On Linux fopen succeeds on a folder and reading it fails, unlike the missing file, which fails
  // at fopen; hence both kinds are listed.
  std::string folder = dir_.path();
  const std::string missingLine =
      "vetrel: the DNS log [" + missing + "] cannot be read: No such file or directory\n";
  const std::string folderLine =
      "vetrel: the DNS log [" + folder + "] cannot be read: Is a directory\n";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Status some = RunDnsImport(Options(database_, {missing, log, folder}));
  PrintStatusMessage(some);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), missingLine + folderLine);
  EXPECT_EQ(some.code(), 0);
  // A folder is not reported as opened.
  EXPECT_NE(out.find("Processing file [" + folder + "]\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("file opened [" + folder + "]"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The same list without the readable log: now the run fails, and its own message follows the two
  // lines.
  Status none = RunDnsImport(Options(database_, {missing, folder}));
  PrintStatusMessage(none);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            missingLine + folderLine + "vetrel: none of the DNS log files could be read\n");
  EXPECT_EQ(none.code(), 1);
  // The import failed, but went to its end: a purge asked for still runs.
  EXPECT_FALSE(none.ok());
  EXPECT_FALSE(none.stopped());
  EXPECT_EQ(Query(database_, "SELECT COUNT(*) FROM dnsusage;"), "1\n");
}

// The purge runs after an import that read no log; when it fails too, the
// run says both, the import's failure first.
TEST_F(DnsImportTest, PurgeAfterAnImportThatReadNothing) {
  std::string missing = dir_.File("messages.1");
  const std::string unread = "vetrel: the DNS log [" + missing +
                             "] cannot be read: No such file or directory\n"
                             "vetrel: none of the DNS log files could be read\n";
  // The first pass has a database, so the purge runs to its end and deletes 0 rows. In the second
  // the file does not exist, so the purge fails as well and its message follows that of the
  // import.
  for (bool databaseThere : {true, false}) {
    SCOPED_TRACE(databaseThere);
    std::string database = databaseThere ? database_ : dir_.File("no-such.db");
    DnsImportOptions options = Options(database, {missing});
    options.purge = {true, 60};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status status = RunDnsImport(options);
    PrintStatusMessage(status);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.code(), 1);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(out.find("calling deleteDnsStatsFromSqlite to PURGE old records"), std::string::npos)
        << out;
    // stopped() tells the two failures apart: false when the run went to its end, true when the
    // database could not be opened.
    if (databaseThere) {
      EXPECT_FALSE(status.stopped());
      EXPECT_NE(out.find("Total old rows deleted: [0]\n"), std::string::npos) << out;
      EXPECT_EQ(err, unread);
    } else {
      EXPECT_TRUE(status.stopped());
      EXPECT_EQ(err, unread + "vetrel: database [" + database +
                         "] does not exist (command 11 creates it)\n");
    }
  }
}

// Lookups the database refuses are a failed import, not a quiet success:
// the run ends with status 1 and says so on standard error.
TEST_F(DnsImportTest, CommandFailsWhenTheDatabaseRefusesLookups) {
  std::string log = dir_.File("messages");
  WriteFile(log, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  std::string empty = dir_.File("empty.db");  // no dnsusage table
  WriteFile(empty, "");                       // an empty file is an empty database
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Status status = RunDnsImport(Options(empty, {log}));
  PrintStatusMessage(status);
  EXPECT_EQ(status.code(), 1);
  // The SQL error goes to standard output among the import's other text, the closing message of
  // the run to standard error.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("SQL error: no such table: dnsusage\n"),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vetrel: the database refused to store lookups of this import (see the SQL errors "
            "above)\n");

  // The next run on a sound database succeeds again.
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunDnsImport(Options(database_, {log})).code(), 0);
  testing::internal::GetCapturedStdout();
}

TEST_F(DnsImportTest, CommandArguments) {
  // Positions of the command line: program, command, database, log file list.
  std::string log = dir_.File("messages");
  WriteFile(log, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  testing_util::ArgVector positional({"vetrel", "8", database_, log});
  testing::internal::CaptureStdout();
  EXPECT_EQ(VetrelMain(positional.argc(), positional.argv()), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "\ncalling mainInsertDnsQueries...\nProcessing file [" + log + "]\n"),
            std::string::npos);
  EXPECT_EQ(Query(database_, "SELECT COUNT(*) FROM dnsusage;"), "1\n");

  // No log file: nothing is read and nothing is printed.
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunDnsImport(Options(database_, {})).code(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // With missingArguments set the run returns the usage text, built with programName, as the
  // status message with code 1.
  DnsImportOptions tooFew;
  tooFew.programName = "vetrel";
  tooFew.missingArguments = true;
  Status status = RunDnsImport(tooFew);
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(status.message(), "Usage: vetrel 8 DATABASE LOGFILE\n");
}

// The purge after an import runs on the import's own connection; without a
// log file it opens the database itself.
TEST_F(DnsImportTest, PurgeAfterTheImport) {
  std::string log = dir_.File("messages");
  WriteFile(log, QueryLine("20 10:00:00", "A", "a.test", "192.168.1.10"));
  ASSERT_EQ(Query(database_, "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES ('2009-04-25 10:00:00', 'old.test', "
                             "'192.168.1.10', '2009-04-25 00:00:00');"),
            "");
  // With the log, the run imports a.test and then deletes the old row: 1. The second pass imports
  // nothing and finds no old row left: 0.
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog);
    DnsImportOptions options = Options(database_, withLog ? std::vector<std::string>{log}
                                                          : std::vector<std::string>{});
    // Keeps 60 days: with the clock at 2026-12-20 the range ends on 2026-10-21, since 20 days lead
    // back to November 30, 30 more to October 31 and 10 to October 21.
    options.purge = {true, 60};
    testing::internal::CaptureStdout();
    Status status = RunDnsImport(options);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(status.code(), 0);
    EXPECT_NE(out.find("calling deleteDnsStatsFromSqlite to PURGE old records with date range "
                       "[19700101] - [20261021]\nDelete SQL [DELETE FROM dnsusage"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nTotal old rows deleted: [" + std::string(withLog ? "1" : "0") + "]\n"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(Query(database_, "SELECT website FROM dnsusage;"), "a.test\n");
}

}  // namespace
