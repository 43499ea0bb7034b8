// The line's figures per capture: the sums over a report's range by day and
// by time, a database without them, and the purge that takes them with the
// traffic rows of their days.
#include "db/line_usage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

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
  EXPECT_EQ(DeleteLineIntervals(db, 20090425, 20090425, &error), 0) << error;
  Store("2009-04-25 10:00:00", 0, 0, 0);
  ASSERT_TRUE(SelectLineTotals(db, day, &totals, &error)) << error;
  EXPECT_FALSE(totals.known) << "a line that carried nothing has no share";
}

// The purge of a day range takes the line's figures of those days with the
// traffic rows, and leaves the other days.
TEST_F(LineUsageTest, ThePurgeTakesTheLineOfItsDays) {
  Store("2009-04-23 10:00:00", 1, 1, 1);
  Store("2009-04-24 10:00:00", 2, 2, 2);
  Store("2009-04-25 10:00:00", 3, 3, 3);
  testing::internal::CaptureStdout();
  Connection connection;
  Status status;
  OutputSink sink(stdout, stderr);
  deleteStatsFromSqlite(&connection, path.c_str(), 20090401, 20090424, &status, &sink);
  connection.Close();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Query(path, "SELECT log_datetime, in_bytes FROM line_usage"),
            "2009-04-25 10:00:00|3\n");
}

}  // namespace
