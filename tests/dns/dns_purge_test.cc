// The DNS purge: whole days deleted, then the shrink check.
#include "dns/dns_purge.h"

#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "testing/captured_sink.h"
#include "testing/test_util.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::TempDir;

// Purges a range of days from a scratch SQLite database and checks three results: the count
// returned, the text printed and the status left behind. SetUp makes a new database for each test,
// Purge() runs one deletion over its own connection, and the tests then query the file to see what
// stayed. Each run overwrites status_, so it has to be checked before the next call.
class DnsPurgeTest : public testing::Test {
 protected:
  void SetUp() override {
    database_ = dir_.File("vetrel.db");
    ASSERT_TRUE(CreateDatabase(database_));
  }

  // The purge of first..last; *out gets what it printed.
  int Purge(const std::string& database, DateValue first, DateValue last, std::string* out) {
    // One test purges twice, so a failure left from the first run must not show in the second.
    status_ = Status();
    testing_util::CapturedSink captured;
    Connection connection;
    int deleted =
        deleteDnsStatsFromSqlite(&connection, database.c_str(), first, last, &status_,
                                 captured.sink());
    *out = captured.out();
    return deleted;
  }

  TempDir dir_;
  std::string database_;
  Status status_;
};

TEST_F(DnsPurgeTest, DeletesWholeDaysAndChecksTheShrink) {
  // The rows sit on both sides of the range's end: 23:59:59 on April 1 still goes, midnight of
  // April 2 stays.
  ASSERT_EQ(Query(database_,
                  "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES "
                  "('2009-03-31 08:00:00', 'a.test', '192.168.1.10', '2009-03-31 00:00:00'),"
                  "('2009-04-01 23:59:59', 'b.test', '192.168.1.10', '2009-04-01 00:00:00'),"
                  "('2009-04-02 00:00:00', 'c.test', '192.168.1.10', '2009-04-02 00:00:00');"),
            "");
  std::string out;
  EXPECT_EQ(Purge(database_, 19700101, 20090401, &out), 2);
  EXPECT_TRUE(status_.ok()) << status_.message();
  // rfind with position 0 matches only at the start, so nothing may be printed before the SQL.
  EXPECT_EQ(out.rfind("Delete SQL [DELETE FROM dnsusage WHERE date(datestamp) BETWEEN "
                      "date('1970-01-01') AND date('2009-04-01');]\nClosing database...\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("Records Deleted [2] check to shrink database = ["), std::string::npos);
  EXPECT_EQ(Query(database_, "SELECT website FROM dnsusage;"), "c.test\n");

  EXPECT_EQ(Purge(database_, 19700101, 20090401, &out), 0);
  EXPECT_TRUE(status_.ok()) << status_.message();
  EXPECT_NE(out.find("Records Deleted [0] check to shrink database = ["), std::string::npos);
}

TEST_F(DnsPurgeTest, WithoutTableReportsStillChecksAndFails) {
  std::string empty = dir_.File("empty.db");
  testing_util::WriteFile(empty, "");  // an empty file is an empty database
  std::string out;
  // The count is 0 here as for a purge that found no rows; status_ and the printed error tell the
  // failure apart.
  EXPECT_EQ(Purge(empty, 19700101, 20090401, &out), 0);
  EXPECT_NE(out.find("]\nDELETE SQL error: no such table: dnsusage\nClosing database...\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Records Deleted [0] check to shrink database = ["), std::string::npos);
  EXPECT_FALSE(status_.ok());
  EXPECT_EQ(status_.code(), 1);
  EXPECT_TRUE(status_.stream() == Stream::kStderr);
  EXPECT_EQ(status_.message(),
            "vetrel: the purge of old rows in [" + empty + "] failed: no such table: dnsusage\n");
}

}  // namespace
