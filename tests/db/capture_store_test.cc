// Capture rows stored through host tables of 101: any number of clients,
// rows of several captures and modes, one client twice, and a failure that
// stops the writing.
#include "db/capture_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "testing/captured_sink.h"
#include "testing/test_util.h"

namespace {

// The database lives in a temporary folder. The member dir must stay above path, which is built
// from it, and being declared first it is removed last, after TearDown has closed the connection.
class CaptureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The rows are written inside a transaction that the caller opens. Store ends it, so a test
    // can call Store once.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  }
  void TearDown() override { sqlite3_close(db); }
  TrafficWriteResult Store(const std::vector<CaptureRow>& rows) {
    testing_util::CapturedSink captured;
    TrafficWriteResult r = StoreCaptureRows(db, rows, captured.sink());
    printed = captured.out();
    // Commits even after a failure, so that Query, which is given just the path, can see what was
    // written.
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    return r;
  }
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  sqlite3* db = nullptr;
  std::string printed;
};

// Zero stands for a text that gives no day: the dashes must be in place and the digits must be
// digits. The time may be missing.
TEST_F(CaptureStoreTest, RowTimesGiveTheDay) {
  EXPECT_EQ(DateOfRowTime("2009-04-25 12:00:00"), 20090425u);
  EXPECT_EQ(DateOfRowTime("2009-04-25"), 20090425u);
  EXPECT_EQ(DateOfRowTime("20090425 12:00:00"), 0u);
  EXPECT_EQ(DateOfRowTime("2009-0x-25 12:00:00"), 0u);
  EXPECT_EQ(DateOfRowTime(""), 0u);
}

// 250 clients need three tables: 101, 101 and 48. One more row has another capture time, and one
// repeats a client, so it must add to that client's row.
TEST_F(CaptureStoreTest, ManyClientsSeveralCapturesAndModes) {
  std::vector<CaptureRow> rows;
  for (int k = 0; k < 250; ++k) {
    rows.push_back({"2009-04-25 12:00:00", "10.0." + std::to_string(k / 200) + "." +
                                               std::to_string(k % 200),
                    double(k), 1, false});
  }
  rows.push_back({"2009-04-25 12:05:00", "10.0.0.1", 7, 7, false});
  rows.push_back({"2009-04-25 12:00:00", "10.0.0.1", 1000, 0, false});  // the same client again
  // With the last field true, rows of one day share a row. The second finds the first and adds to
  // it: 5 and 6 become 11 under the earlier time.
  rows.push_back({"2009-04-26 00:10:00", "10.0.0.1", 5, 5, true});
  rows.push_back({"2009-04-26 00:20:00", "10.0.0.1", 6, 6, true});
  TrafficWriteResult r = Store(rows);
  EXPECT_EQ(r.failures, 0);
  EXPECT_FALSE(r.transactionLost);
  // The repeated client adds no change of its own, while the two daily rows count as an insert and
  // an update.
  EXPECT_EQ(r.changes, 250 + 1 + 2);
  EXPECT_EQ(testing_util::Query(path, "SELECT log_datetime, COUNT(*), printf('%.0f', sum(in_mb)) "
                                      "FROM bandwidthusage GROUP BY 1 ORDER BY 1"),
            "2009-04-25 12:00:00|250|" + std::to_string(249 * 250 / 2 + 1000) +
                "\n2009-04-25 12:05:00|1|7\n2009-04-26 00:10:00|1|11\n");
  EXPECT_EQ(testing_util::Query(path, "SELECT in_mb FROM bandwidthusage WHERE host = '10.0.0.1' "
                                      "AND log_datetime = '2009-04-25 12:00:00'"),
            "1001.0\n");
}

// ABORT undoes just the refused statement and leaves the transaction open, so the rows around it
// can still be stored.
TEST_F(CaptureStoreTest, AFailureStopsTheWriting) {
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                             "NEW.host = '10.0.0.150' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::vector<CaptureRow> rows;
  // Clients 0 to 100 fill the first table, 101 to 201 the second and 202 to 299 the third. The
  // refused client 150 is in the second, which leaves 101 + 100 = 201 changes.
  for (int k = 0; k < 300; ++k) {
    rows.push_back({"2009-04-25 12:00:00", "10.0." + std::to_string(k / 250) + "." +
                                               std::to_string(k % 250),
                    1, 1, false});
  }
  TrafficWriteResult r = Store(rows);
  EXPECT_EQ(r.failures, 1);
  // The table of the failure is written to its end, the tables after it not.
  EXPECT_EQ(r.changes, 201);
  EXPECT_NE(printed.find("SQL error: refused\n"), std::string::npos);
  // Client 203 belongs to the third table, so its absence from the output shows that this table
  // was not started.
  EXPECT_EQ(printed.find("Processing host [10.0.0.203]"), std::string::npos);
}

}  // namespace
