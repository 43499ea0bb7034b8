// The line's figures per capture: the sums over a report's range by day and
// by time, a database without them, the purge that takes them with the
// traffic rows of their days and keeps their sums, and the counters since
// the first row that those sums keep from going down.
#include "db/line_usage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/db_test_util.h"
#include "db/statement.h"
#include "db/upkeep.h"
#include "util/output_sink.h"

namespace {

using testing_util::Query;

class LineUsageTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db); }
  void Store(const char* taken, uint64_t in, uint64_t out, uint64_t attributed) {
    LineInterval interval;
    interval.interface = "vlan2";
    interval.in = in;
    interval.out = out;
    interval.attributed = attributed;
    char message[256] = {0};
    ASSERT_TRUE(StoreLineInterval(db, taken, interval, message, sizeof message)) << message;
  }
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  sqlite3* db = nullptr;
};

TEST_F(LineUsageTest, TotalsOfARangeByDayAndByTime) {
  Store("2009-04-24 23:55:00", 100, 10, 50);
  Store("2009-04-25 00:05:00", 1000, 100, 900);
  Store("2009-04-25 12:00:00", 4000, 400, 4000);
  const struct {
    QueryRange range;
    bool known;
    int64_t in, out, attributed;
  } cases[] = {
      {{"2009-04-25", "2009-04-25", false}, true, 5000, 500, 4900},
      {{"2009-04-24", "2009-04-25", false}, true, 5100, 510, 4950},
      {{"2009-04-25 00:00", "2009-04-25 11:59", true}, true, 1000, 100, 900},
      // The end of a range by time takes its last second.
      {{"2009-04-24 23:55", "2009-04-25 12:00:00", true}, true, 5100, 510, 4950},
      {{"2009-04-26", "2009-04-30", false}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.first + " - " + c.range.last);
    LineTotals totals;
    std::string error;
    ASSERT_TRUE(SelectLineTotals(db, c.range, &totals, &error)) << error;
    EXPECT_EQ(totals.known, c.known);
    EXPECT_EQ(totals.in, c.in);
    EXPECT_EQ(totals.out, c.out);
    EXPECT_EQ(totals.attributed, c.attributed);
  }
}

// A database made before the line was kept, or one whose line never moved,
// has no share to give; neither is an error.
TEST_F(LineUsageTest, NoFiguresMeanAnUnknownLine) {
  LineTotals totals;
  std::string error;
  const QueryRange day = {"2009-04-25", "2009-04-25", false};
  ASSERT_TRUE(SelectLineTotals(db, day, &totals, &error)) << error;
  EXPECT_FALSE(totals.known);
  EXPECT_EQ(KeepAndDeleteLineIntervals(db, "2009-04-25", "2009-04-25", &error), 0) << error;
  std::vector<LineCounter> lines;
  ASSERT_TRUE(SelectLineCounters(db, &lines, &error)) << error;
  EXPECT_TRUE(lines.empty());
  Store("2009-04-25 10:00:00", 0, 0, 0);
  ASSERT_TRUE(SelectLineTotals(db, day, &totals, &error)) << error;
  EXPECT_FALSE(totals.known) << "a line that carried nothing has no share";
}

std::string Counters(sqlite3* db) {
  std::vector<LineCounter> lines;
  std::string error;
  EXPECT_TRUE(SelectLineCounters(db, &lines, &error)) << error;
  std::string text;
  for (const LineCounter& line : lines) {
    text += line.interface + "|" + std::to_string(line.in) + "|" + std::to_string(line.out) +
            "|" + std::to_string(line.attributed) + "\n";
  }
  return text;
}

// The purge of a day range takes the line's figures of those days with the
// traffic rows and leaves the other days; the counters since the first row
// add what it took, so two purges leave them as they were.
TEST_F(LineUsageTest, ThePurgeTakesTheLineOfItsDaysAndKeepsItsSums) {
  Store("2009-04-23 10:00:00", 1, 10, 100);
  Store("2009-04-24 10:00:00", 2, 20, 200);
  Store("2009-04-25 10:00:00", 3, 30, 300);
  char message[256] = {0};
  LineInterval other;
  other.interface = "ppp0";
  other.in = 7;
  ASSERT_TRUE(StoreLineInterval(db, "2009-04-23 11:00:00", other, message, sizeof message));
  const std::string before = Counters(db);
  EXPECT_EQ(before, "ppp0|7|0|0\nvlan2|6|60|600\n");
  for (DateValue last : {20090423, 20090424}) {
    testing::internal::CaptureStdout();
    Connection connection;
    Status status;
    OutputSink sink(stdout, stderr);
    deleteStatsFromSqlite(&connection, path.c_str(), 20090401, last, &status, &sink);
    connection.Close();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Counters(db), before) << last;
  }
  EXPECT_EQ(Query(path, "SELECT log_datetime, in_bytes FROM line_usage"),
            "2009-04-25 10:00:00|3\n");
  EXPECT_EQ(Query(path, "SELECT * FROM line_kept ORDER BY interface"),
            "ppp0|7.0|0.0|0.0\nvlan2|3.0|30.0|300.0\n");
}

// The keep and both deletes are one transaction: a line_kept the keep
// cannot write to fails the purge, and neither the line's rows nor the
// traffic rows are deleted.
TEST_F(LineUsageTest, AKeepThatFailsDeletesNothing) {
  Store("2009-04-23 10:00:00", 1, 10, 100);
  ASSERT_EQ(Query(path, "INSERT INTO bandwidthusage (log_datetime, host, in_mb, out_mb) VALUES "
                        "('2009-04-23 10:00:00', '10.0.0.1', 5, 6); "
                        "DROP TABLE line_kept; CREATE TABLE line_kept (interface TEXT PRIMARY KEY)"),
            "");
  testing::internal::CaptureStdout();
  Connection connection;
  Status status;
  OutputSink sink(stdout, stderr);
  deleteStatsFromSqlite(&connection, path.c_str(), 20090401, 20090424, &status, &sink);
  connection.Close();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(status.ok());
  EXPECT_NE(printed.find("SQL error: "), std::string::npos) << printed;
  EXPECT_EQ(Query(path, "SELECT count(*) FROM line_usage"), "1\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM bandwidthusage"), "1\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM traffic_kept"), "0\n");
}

TEST(LineUsageSchema, TheTablesAreTheSchemasOwn) {
  std::string schema = testing_util::ReadFile(testing_util::SourceDir() + "/schema.sql");
  for (const char* sql : {LINE_USAGE_TABLE_SQL, LINE_USAGE_INDEX_SQL, LINE_KEPT_TABLE_SQL}) {
    EXPECT_NE(schema.find(sql), std::string::npos) << sql;
  }
}

}  // namespace
