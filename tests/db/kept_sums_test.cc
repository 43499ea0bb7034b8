// The counters since the first row across the deletes of traffic rows: the
// purge and the compression keep what they take out, in their own
// transaction, and the database setup keeps the kept sums of an old file.
#include "db/kept_sums.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/db_test_util.h"
#include "db/schema_setup.h"
#include "db/upkeep.h"
#include "testing/captured_sink.h"

namespace {

using testing_util::Query;

// The counters of every client as "host mac down4 up4 down6 up6".
typedef std::map<std::string, std::string> Counters;

// A df with plenty of room: every delete is followed by a shrink.
const char* const kRoomyDf =
    "echo 'Filesystem     1K-blocks  Used Available Use% Mounted on'\n"
    "echo '/dev/test       1000 500 999999 1% /data'\n";

// Four days of two clients, with IPv6 shares and a client whose hardware
// address shows only in its older rows, and one amount with a part of a
// byte (a row not written by vetrel).
const char* const kRows =
    "('2026-03-01 10:00:00','192.168.1.10',1000,100,'aa:aa:aa:aa:aa:01',400,40),"
    "('2026-03-01 22:15:00','192.168.1.10',2000,200,'aa:aa:aa:aa:aa:01',0,0),"
    "('2026-03-02 09:00:00','192.168.1.10',3000,300,'',1000,100),"
    "('2026-03-02 09:00:00','192.168.1.11',7,9,'',0,0),"
    "('2026-03-03 12:00:00','192.168.1.11',1048577,3.25,'',0,0),"
    "('2026-03-04 08:00:00','192.168.1.10',10,20,'',0,0),"
    "('2026-03-04 08:00:00','unattributed',5,6,'',1,1)";

class KeptSumsTest : public testing::Test {
 protected:
  void SetUp() override {
    db_test::WriteCommand(dir.path(), "df", kRoomyDf);
    db_test::PrependPath(dir.path());
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    Insert(kRows);
  }
  void Insert(const std::string& values) {
    ASSERT_EQ(db_test::Exec(path, "INSERT INTO bandwidthusage VALUES " + values + ";"), "");
  }
  Counters Read(time_t* lastCapture = nullptr) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Connection connection(db);
    std::vector<ClientTotals> clients;
    time_t last = 0;
    std::string why;
    EXPECT_TRUE(SelectClientTotals(db, &clients, &last, &why)) << why;
    if (lastCapture != nullptr) *lastCapture = last;
    Counters counters;
    for (const ClientTotals& c : clients) {
      counters[c.host] = c.mac + " " + std::to_string(c.download - c.download6) + " " +
                         std::to_string(c.upload - c.upload6) + " " +
                         std::to_string(c.download6) + " " + std::to_string(c.upload6);
    }
    return counters;
  }
  int Purge(DateValue last, Status* status) {
    testing_util::CapturedSink captured;
    Connection connection;
    return deleteStatsFromSqlite(&connection, path.c_str(), 19700101, last, status,
                                 captured.sink());
  }
  int Compress(const char* start, const char* end, Status* status) {
    db_test::Table t;
    testing_util::CapturedSink captured;
    return compressDataIntoDailyStats(start, end, db_test::Range(start, end), path.c_str(),
                                      &t.usage(), status, captured.sink());
  }
  int RowCount() { return std::stoi(Query(path, "SELECT count(*) FROM bandwidthusage")); }

  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
};

// What the rows above add up to: IPv4 is the total less the IPv6 share, the
// part of a byte rounds, the latest hardware address stays.
const Counters kAllRows = {
    {"192.168.1.10", "aa:aa:aa:aa:aa:01 4610 480 1400 140"},
    {"192.168.1.11", " 1048584 12 0 0"},
    {"unattributed", " 4 5 1 1"},
};

TEST_F(KeptSumsTest, CountersStayThroughEveryPurgeAndCompression) {
  time_t last = 0;
  ASSERT_EQ(Read(&last), kAllRows);
  EXPECT_EQ(last, 1772611200);  // 2026-03-04 08:00:00 UTC

  // Each step changes the rows but none of the counters; the rows left
  // after it tell that it did its work.
  // A compression is named by its range, a purge by its last day.
  struct Step {
    const char* what;
    const char* compressFrom;
    const char* compressTo;
    DateValue purgeThrough;
    int rowsAfter;
  } steps[] = {
      {"purge through the first day", nullptr, nullptr, 20260301, 5},
      {"compress the last three days", "20260302", "20260304", 0, 9},
      {"compress them again", "20260302", "20260304", 0, 9},
      {"purge a day without rows", nullptr, nullptr, 20200101, 9},
      {"purge through the compressed second day", nullptr, nullptr, 20260302, 6},
      {"purge every row", nullptr, nullptr, 20261231, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Status status;
    if (step.compressFrom != nullptr) {
      Compress(step.compressFrom, step.compressTo, &status);
    } else {
      Purge(step.purgeThrough, &status);
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(RowCount(), step.rowsAfter);
    EXPECT_EQ(Read(&last), kAllRows);
    EXPECT_EQ(last, 1772611200);  // the latest capture, also once its row is gone
  }

  // New traffic adds to what was kept, under the address it came from.
  Insert("('2026-03-05 08:00:00','192.168.1.11',100,10,'bb:bb:bb:bb:bb:02',0,0)");
  Counters later = kAllRows;
  later["192.168.1.11"] = "bb:bb:bb:bb:bb:02 1048684 22 0 0";
  EXPECT_EQ(Read(&last), later);
  EXPECT_EQ(last, 1772697600);
}

// The kept sums and the delete go together: when they cannot be kept,
// nothing is deleted and the purge says it failed.
TEST_F(KeptSumsTest, PurgeThatCannotKeepDeletesNothing) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE traffic_kept; CREATE TABLE traffic_kept (host TEXT);"),
            "");
  Status status;
  EXPECT_EQ(Purge(20261231, &status), 0);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("the purge of old rows"), std::string::npos) << status.message();
  EXPECT_EQ(RowCount(), 7);

  status = Status();
  Compress("20260301", "20260304", &status);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(RowCount(), 7);
}

// A database made before the kept sums: the first purge makes their table;
// one made before the IPv6 columns counts everything as IPv4.
TEST_F(KeptSumsTest, OlderDatabasesKeepTheirSums) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE traffic_kept;"), "");
  Status status;
  Purge(20260302, &status);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Read(), kAllRows);

  std::string old = dir.File("old.db");
  ASSERT_EQ(db_test::Exec(old, "CREATE TABLE bandwidthusage (log_datetime TEXT NOT NULL, host "
                               "TEXT NOT NULL, in_mb REAL NOT NULL DEFAULT 0, out_mb REAL NOT "
                               "NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT '');"
                               "INSERT INTO bandwidthusage VALUES ('2026-03-01 10:00:00','a',5,6,''),"
                               "('2026-03-02 10:00:00','a',7,8,'');"),
            "");
  path = old;
  Purge(20260301, &status);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Read(), (Counters{{"a", " 12 14 0 0"}}));
}

// The database setup gives an old file the table of the kept sums, and
// keeps the sums a file already has when it makes its traffic table anew
// (the router builds' SQLite has no ALTER TABLE) or adds the IPv6 columns.
TEST_F(KeptSumsTest, DatabaseSetupKeepsTheSums) {
  const std::string schema = testing_util::ReadFile(testing_util::SourceDir() + "/schema.sql");
  EXPECT_NE(schema.find(TRAFFIC_KEPT_TABLE_SQL), std::string::npos);

  std::string old = dir.File("old.db");
  ASSERT_EQ(db_test::Exec(old, "CREATE TABLE bandwidthusage (log_datetime TEXT NOT NULL, host "
                               "TEXT NOT NULL, in_mb REAL NOT NULL DEFAULT 0, out_mb REAL NOT "
                               "NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT '');"
                               "INSERT INTO bandwidthusage VALUES ('2026-03-01 10:00:00','a',5,6,'m'),"
                               "('2026-03-02 10:00:00','a',7,8,'');"),
            "");
  path = old;
  Status status;
  Purge(20260301, &status);
  ASSERT_TRUE(status.ok()) << status.message();
  const Counters before = {{"a", "m 12 14 0 0"}};
  ASSERT_EQ(Read(), before);

  SchemaSetupResult result;
  status = SetupDatabaseSchema(old.c_str(), schema.c_str(), &result);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(result.addedColumns.size(), 2u);
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(Query(old, "SELECT host, mac, in_bytes, out_bytes FROM traffic_kept"), "a|m|5.0|6.0\n");

  // A file without the table gets it from the setup.
  std::string older = dir.File("older.db");
  ASSERT_EQ(db_test::Exec(older, "CREATE TABLE bandwidthusage (log_datetime TEXT NOT NULL, host "
                                 "TEXT NOT NULL, in_mb REAL NOT NULL DEFAULT 0, out_mb REAL NOT "
                                 "NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT '');"),
            "");
  result = SchemaSetupResult();
  ASSERT_TRUE(SetupDatabaseSchema(older.c_str(), schema.c_str(), &result).ok());
  EXPECT_NE(std::find(result.addedTables.begin(), result.addedTables.end(), "traffic_kept"),
            result.addedTables.end());
}

}  // namespace

namespace {

// The counters read the whole table and a purge keeps the sums of a long
// range: with more rows than SQLite sorts in memory, neither opens a
// temporary file (on a router they go to RAM), and the sums stay exact.
TEST_F(KeptSumsTest, LongTablesNeedNoTemporaryFile) {
  ASSERT_EQ(db_test::Exec(path,
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 59999) INSERT INTO bandwidthusage (log_datetime, host, "
                          "in_mb, out_mb, mac, in6_bytes, out6_bytes) SELECT "
                          "printf('2026-02-%02d 10:00:00', 1 + i % 28), printf('10.0.%d.%d', "
                          "i % 3, i % 101), 3, 1, '', 1, 0 FROM n;"),
            "");
  db_test::TemporaryFileWatch watch;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  Connection connection(db);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 10;", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<ClientTotals> before;
  time_t last = 0;
  std::string why;
  ASSERT_TRUE(SelectClientTotals(db, &before, &last, &why)) << why;
  ASSERT_EQ(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(KeepSumsOfDays(db, "2026-02-01", "2026-02-28", 1, &why)) << why;
  const char* const kDeleteFebruary =
      "DELETE FROM bandwidthusage WHERE log_datetime < '2026-03-01'; COMMIT;";
  ASSERT_EQ(sqlite3_exec(db, kDeleteFebruary, nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<ClientTotals> after;
  ASSERT_TRUE(SelectClientTotals(db, &after, &last, &why)) << why;
  EXPECT_EQ(watch.opened(), 0);
  ASSERT_EQ(before.size(), after.size());
  // 303 hosts of the long rows and the two clients of the fixture
  // (unattributed included), each as before the delete.
  EXPECT_EQ(after.size(), 303u + 3u);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].host, before[i].host);
    EXPECT_EQ(after[i].download, before[i].download) << before[i].host;
    EXPECT_EQ(after[i].upload, before[i].upload) << before[i].host;
    EXPECT_EQ(after[i].download6, before[i].download6) << before[i].host;
  }
  auto found = std::find_if(after.begin(), after.end(),
                            [](const ClientTotals& c) { return c.host == "10.0.0.0"; });
  ASSERT_NE(found, after.end());
  EXPECT_EQ(found->download, 199 * 3);  // rows 0, 303, ..., 59994 of 3 bytes each
}

}  // namespace
