// DNS lookups from a real database file: the rows of the DNS report grouped
// per client and day, and top sites counted in days.
#include "dns/dns_views.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "db/sqlite_util.h"
#include "testing/test_util.h"

namespace {

// Loads a fixed set of DNS rows into a temporary database and checks the two reports made from it:
// lookups per client and day, and the sites each client used on the most days. Each helper turns
// its dates into a QueryRange, gives that same range to the statement builder and to the select,
// and flattens the rows into one string, so a test compares a whole result, its order included.
const char* const kRows =
    "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES"
    "('2009-04-25 10:00:01','www.a.test','10.0.0.1','2009-04-25 00:00:00'),"
    "('2009-04-25 11:00:00','www.b.test','10.0.0.1','2009-04-25 00:00:00'),"
    "('2009-04-26 09:00:00','www.b.test','10.0.0.1','2009-04-26 00:00:00'),"
    "('2009-04-27 08:00:00','www.b.test','10.0.0.1','2009-04-27 00:00:00'),"
    "('2009-04-27 07:00:00','www.a.test','10.0.0.1','2009-04-27 00:00:00'),"
    "('2009-04-26 12:00:00','www.c.test','10.0.0.1','2009-04-26 00:00:00'),"
    "('2009-04-25 12:00:00','q\",\n\xFF.test','10.0.0.2','2009-04-25 00:00:00'),"
    "('2009-04-25 12:30:00','ignored.test','','2009-04-25 00:00:00'),"
    "('2009-04-28 12:00:00','late.test','10.0.0.2','2009-04-28 00:00:00');";

class DnsViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(testing_util::Query(path, kRows), "");
    ASSERT_EQ(OpenDatabaseForReport(path.c_str(), &db), SQLITE_OK);
  }
  // gtest runs this even when SetUp stops before the open; db is then still null, which
  // sqlite3_close accepts.
  void TearDown() override { sqlite3_close(db); }

  std::string Lookups(const char* start, const char* end, const char* ordering,
                      const char* filter) {
    QueryRange range = MakeQueryRange(testing_util::Range(start, end));
    std::vector<DnsLookupRow> rows;
    std::string error;
    if (!SelectDnsLookups(db, BuildDnsLookupsStatement(range, ordering, filter), range, &rows,
                          &error)) {
      return "ERROR " + error;
    }
    std::string text;
    for (const DnsLookupRow& r : rows) text += r.host + " " + r.day + " " + r.site + " " + r.latest + ";";
    return text;
  }
  // n limits the sites per client, not the rows in all: with n = 1 both clients still get one
  // site.
  std::string Top(const char* start, const char* end, int n, const char* filter = nullptr) {
    QueryRange range = MakeQueryRange(testing_util::Range(start, end));
    std::vector<TopSite> sites;
    std::string error;
    if (!SelectTopSites(db, BuildTopSitesStatement(range, filter), range, n, &sites, &error)) {
      return "ERROR " + error;
    }
    std::string text;
    for (const TopSite& s : sites) {
      text += s.host + " " + s.site + " " + std::to_string(s.days) + " " + s.latest + ";";
    }
    return text;
  }

  // dir has to stand before path: members are initialised in this order, and path is built from
  // dir.
  testing_util::TempDir dir;
  std::string path = dir.File("dns.db");
  sqlite3* db = nullptr;
};

TEST_F(DnsViewsTest, LookupsGroupedPerClientAndDay) {
  // The end day counts as a whole, so 12:00 on the 26th is in. The quote, comma, newline and byte
  // FF of one site must come back unchanged, and the row with an empty host must not appear.
  EXPECT_EQ(Lookups("20090425", "20090426", nullptr, nullptr),
            "10.0.0.1 2009-04-25 www.a.test 2009-04-25 10:00:01;"
            "10.0.0.1 2009-04-25 www.b.test 2009-04-25 11:00:00;"
            "10.0.0.1 2009-04-26 www.b.test 2009-04-26 09:00:00;"
            "10.0.0.1 2009-04-26 www.c.test 2009-04-26 12:00:00;"
            "10.0.0.2 2009-04-25 q\",\n\xFF.test 2009-04-25 12:00:00;");
  // The report's ordering applies within a day; by time the hours count.
  EXPECT_EQ(Lookups("20090426 10:00", "20090427 07:30", "website DESC", nullptr),
            "10.0.0.1 2009-04-26 www.c.test 2009-04-26 12:00:00;"
            "10.0.0.1 2009-04-27 www.a.test 2009-04-27 07:00:00;");
  EXPECT_EQ(Lookups("20090425", "20090428", nullptr, "host='10.0.0.2'"),
            "10.0.0.2 2009-04-25 q\",\n\xFF.test 2009-04-25 12:00:00;"
            "10.0.0.2 2009-04-28 late.test 2009-04-28 12:00:00;");
  EXPECT_EQ(Lookups("20090425", "20090425", nullptr, "1=1; DELETE FROM dnsusage"),
            "ERROR only one statement is allowed in a query");
}

TEST_F(DnsViewsTest, TopSitesByDaysThenLatestLookup) {
  struct Case {
    const char* start;
    const char* end;
    int n;
    const char* expected;
  } cases[] = {
      {"20090425", "20090428", 10,
       "10.0.0.1 www.b.test 3 2009-04-27 08:00:00;10.0.0.1 www.a.test 2 2009-04-27 07:00:00;"
       "10.0.0.1 www.c.test 1 2009-04-26 12:00:00;"
       "10.0.0.2 late.test 1 2009-04-28 12:00:00;10.0.0.2 q\",\n\xFF.test 1 2009-04-25 12:00:00;"},
      {"20090425", "20090428", 1,
       "10.0.0.1 www.b.test 3 2009-04-27 08:00:00;10.0.0.2 late.test 1 2009-04-28 12:00:00;"},
      // a tie in days goes to the site looked up last
      {"20090425", "20090426", 2,
       "10.0.0.1 www.b.test 2 2009-04-26 09:00:00;10.0.0.1 www.c.test 1 2009-04-26 12:00:00;"
       "10.0.0.2 q\",\n\xFF.test 1 2009-04-25 12:00:00;"},
      {"20100101", "20100131", 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Top(c.start, c.end, c.n), c.expected) << c.start << " " << c.n;
  }
  // A filter true for every row must change nothing. Taken without brackets, its OR could let in
  // ignored.test, whose host is empty; n = 5 leaves room for each site, so an extra one would
  // show.
  EXPECT_EQ(Top("20090425", "20090428", 5, "website LIKE 'www.%' OR 1=1"),
            Top("20090425", "20090428", 5));
  EXPECT_EQ(Top("20090425", "20090428", 5, "1) OR (1=1"), Top("20090425", "20090428", 5));
}

}  // namespace
