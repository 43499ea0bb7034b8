// The fallback of the aggregating DNS write: the tables it will not model,
// and the replay of held lookups through the per-line write.
#include "dns/dns_fallback.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dns/dns_line_write.h"
#include "dns/dns_moment.h"
#include "testing/captured_sink.h"
#include "testing/test_util.h"

namespace {

using testing_util::CapturedSink;
using testing_util::TempDir;

// The view, trigger and temporary-table cases share these plain TEXT columns, so that the object
// they add, not a column type, decides the refusal.
const char* const kColumns = "(timestamp TEXT, website TEXT, host TEXT, datestamp TEXT)";

// Each case builds its own database and compares the answer of DnsTableCanBeModelled with the
// expected one. The BIGINT TEXT case works because SQLite derives affinity from the type name and
// looks for INT before TEXT, so the column gets integer affinity although its type also says TEXT.
TEST(DnsFallbackTest, OnlyPlainTablesAreModelled) {
  const struct {
    const char* name;
    // Empty stands for the tables of CreateDatabase; other text is run as SQL on a new, empty
    // database.
    std::string schema;
    bool modelled;
  } cases[] = {
      {"schema.sql", "", true},
      {"columns without types", "CREATE TABLE dnsusage (timestamp, website TEXT, host, datestamp);",
       true},
      {"a name column of VARCHAR", "CREATE TABLE dnsusage (timestamp, website VARCHAR(100), host,"
       " datestamp);", true},
      {"no table", "CREATE TABLE other (x);", false},
      {"a view", "CREATE TABLE t " + std::string(kColumns) +
                     "; CREATE VIEW dnsusage AS SELECT * FROM t;", false},
      {"a trigger", "CREATE TABLE dnsusage " + std::string(kColumns) +
                        "; CREATE TABLE log (n); CREATE TRIGGER t AFTER INSERT ON dnsusage"
                        " BEGIN INSERT INTO log VALUES (1); END;", false},
      {"a collation", "CREATE TABLE dnsusage (timestamp TEXT, website TEXT COLLATE NOCASE,"
                      " host TEXT, datestamp TEXT);", false},
      {"without row ids", "CREATE TABLE dnsusage (timestamp TEXT, website TEXT, host TEXT,"
                          " datestamp TEXT, PRIMARY KEY (website, host, datestamp))"
                          " WITHOUT ROWID;", false},
      {"a column named as the row id", "CREATE TABLE dnsusage (rowid INTEGER, timestamp TEXT,"
                                       " website TEXT, host TEXT, datestamp TEXT);", false},
      {"names with numeric affinity", "CREATE TABLE dnsusage (timestamp TEXT, website NUMERIC,"
                                      " host TEXT, datestamp TEXT);", false},
      {"names of an integer type", "CREATE TABLE dnsusage (timestamp TEXT, website BIGINT TEXT,"
                                   " host TEXT, datestamp TEXT);", false},
      {"a temporary table beside it", "CREATE TABLE dnsusage " + std::string(kColumns) +
                                          "; CREATE TEMP TABLE dnsusage " + kColumns + ";",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("vetrel.db");
    if (c.schema.empty()) {
      ASSERT_TRUE(testing_util::CreateDatabase(path));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (!c.schema.empty()) {
      // The schema has to run on the connection that is checked: a TEMP table exists only for the
      // connection that made it, so the last case would not show on a second one.
      ASSERT_EQ(sqlite3_exec(db, c.schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    EXPECT_EQ(DnsTableCanBeModelled(db), c.modelled);
    bool matches = true;
    // The probe must succeed on every schema, even without a dnsusage table; what it stores in
    // matches is left open here.
    EXPECT_TRUE(ProbeDnsLikeMatchesBlobs(db, &matches));
    sqlite3_close(db);
  }
}

// Held lookups are written one by one, in order, as the per-line write alone
// would write them.
TEST(DnsFallbackTest, ReplayWritesTheHeldLookupsInOrder) {
  TempDir dir;
  std::string path = dir.File("vetrel.db");
  ASSERT_TRUE(testing_util::CreateDatabase(path));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Both site.test names fall under this entry: the first lookup inserts the site.test row and the
  // second moves it to 11:00.
  const std::vector<std::string> combine = {"site.test"};
  const char* const day = "2026-12-20 00:00:00";
  // A moment is the time written as decimal digits: 20261220100000 is 2026-12-20 10:00:00. The
  // last lookup is the earliest, so a replay sorted by time would give a.test row id 1 and fail
  // the comparison below.
  const std::vector<DnsHeldLookup> held = {
      {"news.site.test", "192.168.1.10", 20261220100000, day},
      {"mail.site.test", "192.168.1.10", 20261220110000, day},
      {"a.test", "192.168.1.11", 20261220090000, day},
  };

  CapturedSink replayed;
  {
    // The inner scope destroys the writer before sqlite3_close, which returns SQLITE_BUSY while a
    // prepared statement is still open.
    DnsLineWriter writer(db, combine, replayed.sink());
    DnsFallback fallback(&writer);
    EXPECT_FALSE(fallback.engaged());
    EXPECT_EQ(fallback.Replay(held), 3);  // an insert, an update, an insert
    EXPECT_TRUE(fallback.engaged());
    EXPECT_EQ(fallback.refused(), 0);
  }
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);

  // The same lookups through the per-line write on a copy of the table as it was.
  std::string reference = dir.File("reference.db");
  ASSERT_TRUE(testing_util::CreateDatabase(reference));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(reference.c_str(), &other), SQLITE_OK);
  CapturedSink direct;
  {
    DnsLineWriter line(other, combine, direct.sink());
    for (const DnsHeldLookup& lookup : held) {
      // Store takes the time as text, so the moment is decoded first.
      char time[kDnsMomentSize];
      DecodeDnsMoment(lookup.moment, time);
      line.Store(lookup.website, lookup.host, time, lookup.dayText);
    }
  }
  EXPECT_EQ(sqlite3_close(other), SQLITE_OK);
  EXPECT_EQ(replayed.out(), direct.out());
  const char* const rows = "SELECT rowid, * FROM dnsusage ORDER BY rowid;";
  EXPECT_EQ(testing_util::Query(path, rows), testing_util::Query(reference, rows));
  // The literal rows catch a mistake that both paths would share, which the comparison alone would
  // let through.
  EXPECT_EQ(testing_util::Query(path, rows),
            "1|2026-12-20 11:00:00|site.test|192.168.1.10|2026-12-20 00:00:00\n"
            "2|2026-12-20 09:00:00|a.test|192.168.1.11|2026-12-20 00:00:00\n");
}

}  // namespace
