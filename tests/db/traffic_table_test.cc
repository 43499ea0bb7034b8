// The bandwidthusage writer against real database files: the three modes,
// the printed statements, dates and units, the baseline, failures and
// whole-or-nothing imports, and the index use of the day lookups.
#include "db/traffic_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string>

#include "db/db_test_util.h"
#include "testing/captured_sink.h"
#include "db/sqlite_util.h"

namespace {

using db_test::Table;
using testing_util::Query;

// A scratch database with an open connection for one test. The writer gets db, while the checks go
// through path and so see what reached the file rather than the writer's own connection state.
struct Db {
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  sqlite3* db = nullptr;
  // EXPECT instead of ASSERT, because a fatal assertion returns from its function, which a
  // constructor cannot compile. A failed open is therefore reported but does not stop the test.
  Db() {
    EXPECT_TRUE(testing_util::CreateDatabase(path));
    EXPECT_EQ(OpenDatabase(path.c_str(), &db), SQLITE_OK);
  }
  // The destructor body runs before the members are destroyed, so the connection is closed while
  // dir still exists. Closing a null handle does nothing.
  ~Db() { sqlite3_close(db); }
};

// Runs one write and returns the writer's own count. A null stamp dates each row at midnight of
// its day, and a null baseline subtracts nothing. out is replaced on each call, not appended to,
// so a test can reuse one string for several runs.
int Write(const char* stamp, Db& d, Table& t, int daily, std::string* out = nullptr,
          const HostUsage* baseline = nullptr) {
  testing_util::CapturedSink captured;
  int n = insertStatsIntoSqlite(stamp, d.db, t.usage(), baseline, daily != 0, captured.sink());
  if (out) *out = captured.out();
  return n;
}

// Writes the same table three times in each mode, so that adding a row, adding into a row and
// keeping a row give different counts and sums.
TEST(TrafficWriter, ModesAddReplaceOrKeepRows) {
  struct Case {
    const char* name;
    bool stamped;
    int daily;
    // What each of the three runs returns. Rows added into count like new ones, hence 2 every time
    // for daily-only, whereas an import that finds the day present counts 0.
    int expectedTotals[3];
    const char* expectedRows;  // per host after three runs
    // Captures add up, 3 runs of 1000 bytes giving 3000. The import stores its 1000 MB once, as
    // 1000 * 1048576 bytes: in_mb holds bytes despite its name.
    double expectedIn;         // sum of in_mb of host A
    const char* expectedTime;  // log_datetime of host A's first row
  };
  const Case cases[] = {
      {"capture adds a row per run", true, 0, {2, 2, 2}, "3", 3000, "2009-04-25 10:00:00"},
      {"daily-only adds into the day's row", true, 1, {2, 2, 2}, "1", 3000, "2009-04-25 10:00:00"},
      {"import keeps an existing day", false, 0, {2, 0, 0}, "1", 1000 * 1048576.0,
       "2009-04-25 00:00:00"},
  };
  // Three times on one day: the full stamps differ but the day is the same, which is what the
  // daily-only lookup compares.
  const char* stamps[3] = {"2009-04-25 10:00:00", "2009-04-25 11:00:00", "2009-04-25 12:00:00"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_test::ScopedState state;
    Db d;
    Table t;
    // The letter sets the unit of the amounts: 'M' amounts are multiplied by 1048576 when stored,
    // 'B' amounts are stored as they are.
    t.SetRange(20090425, 20090425, c.stamped ? 'B' : 'M');
    t.Add("192.168.1.10", 1000, 10);
    t.Add("192.168.1.11", 2000, 20);
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(Write(c.stamped ? stamps[run] : nullptr, d, t, c.daily), c.expectedTotals[run]);
    }
    // One count per host, so the expected text is the same number on two lines.
    EXPECT_EQ(Query(d.path, "SELECT COUNT(*) FROM bandwidthusage GROUP BY host ORDER BY host"),
              std::string(c.expectedRows) + "\n" + c.expectedRows + "\n");
    EXPECT_DOUBLE_EQ(
        std::stod(Query(d.path, "SELECT sum(in_mb) FROM bandwidthusage WHERE host='192.168.1.10'")),
        c.expectedIn);
    // With min() SQLite takes the other columns from the row that holds the minimum, so type and
    // mac belong to the earliest row. The type real shows that the amount was stored as a number,
    // and nothing after the last bar is the empty mac.
    EXPECT_EQ(Query(d.path, "SELECT min(log_datetime), typeof(in_mb), mac FROM bandwidthusage "
                            "WHERE host='192.168.1.10'"),
              std::string(c.expectedTime) + "|real|\n");
  }
}

// The texts are compared in full, so any change to the SQL or to its printed form has to be made
// here too.
TEST(TrafficWriter, PrintsEachStatementItRuns) {
  db_test::ScopedState state;
  Db d;
  Table t;
  t.SetRange(20090425, 20090425, 'B');
  t.Add("192.168.1.10", 1000, 10);
  std::string out;
  EXPECT_EQ(Write("2009-04-25 10:00:00", d, t, 1, &out), 1);
  EXPECT_EQ(out,
            "Processing host [192.168.1.10]\n"
            "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
            "SELECT '2009-04-25 10:00:00','192.168.1.10',1000.000000,10.000000,'' WHERE (SELECT "
            "COUNT(*) FROM bandwidthusage WHERE host='192.168.1.10' AND "
            "date(log_datetime)=date('2009-04-25 10:00:00')) = 0;]\n");
  // The insert is tried first again, but its WHERE now counts one row for the day and it stores
  // nothing. That is what leads to the update, which the first run did not need.
  EXPECT_EQ(Write("2009-04-25 11:00:00", d, t, 1, &out), 1);
  EXPECT_EQ(out,
            "Processing host [192.168.1.10]\n"
            "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
            "SELECT '2009-04-25 11:00:00','192.168.1.10',1000.000000,10.000000,'' WHERE (SELECT "
            "COUNT(*) FROM bandwidthusage WHERE host='192.168.1.10' AND "
            "date(log_datetime)=date('2009-04-25 11:00:00')) = 0;]\n"
            "Trying to Update SQL [UPDATE bandwidthusage SET in_mb=in_mb+1000.000000, "
            "out_mb=out_mb+10.000000 WHERE rowid=(SELECT rowid FROM bandwidthusage WHERE "
            "host='192.168.1.10' AND date(log_datetime)=date('2009-04-25 11:00:00') AND "
            "log_datetime=(SELECT max(log_datetime) FROM bandwidthusage WHERE "
            "host='192.168.1.10' AND date(log_datetime)=date('2009-04-25 11:00:00')) ORDER BY "
            "rowid DESC LIMIT 1);]\n");
  // Without daily-only the insert has no condition: it adds a row although the day already has
  // one, and no update follows.
  EXPECT_EQ(Write("2009-04-25 12:00:00", d, t, 0, &out), 1);
  EXPECT_EQ(out,
            "Processing host [192.168.1.10]\n"
            "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
            "values('2009-04-25 12:00:00','192.168.1.10',1000.000000,10.000000,'');]\n");
}

// A daily-only capture adds into exactly one row of the client's day, the
// latest by time (of equal times the last written), whatever rows plain
// captures, a compression or an import left there; and the printed update
// is the statement that ran.
TEST(TrafficWriter, DailyOnlyAddsIntoOneRowOfTheDay) {
  // In the third case 23:50 was written first and is even later than the capture's own 12:00, yet
  // it takes the 100: time decides, not rowid or the capture's stamp. Rowid matters in the last
  // case, where two rows share 09:00 and the second goes from 2 to 102.
  const struct {
    const char* name;
    const char* rows;      // of 10.0.0.1 on 2009-04-25 before the capture
    const char* expected;  // those rows afterwards, in rowid order
  } cases[] = {
      {"one row", "('2009-04-25 09:00:00', 5)", "2009-04-25 09:00:00|105.0\n"},
      {"plain rows, the latest last",
       "('2009-04-25 08:00:00', 1), ('2009-04-25 09:00:00', 2), ('2009-04-25 09:30:00', 3)",
       "2009-04-25 08:00:00|1.0\n2009-04-25 09:00:00|2.0\n2009-04-25 09:30:00|103.0\n"},
      {"the latest written first",
       "('2009-04-25 23:50:00', 1), ('2009-04-25 00:00:00', 2)",
       "2009-04-25 23:50:00|101.0\n2009-04-25 00:00:00|2.0\n"},
      {"a compressed row and a later capture of the day",
       "('2009-04-25 00:00:00', 7), ('2009-04-25 10:00:00', 1)",
       "2009-04-25 00:00:00|7.0\n2009-04-25 10:00:00|101.0\n"},
      {"two rows of one time", "('2009-04-25 09:00:00', 1), ('2009-04-25 09:00:00', 2)",
       "2009-04-25 09:00:00|1.0\n2009-04-25 09:00:00|102.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_test::ScopedState state;
    Db d;
    // column1 and column2 are SQLite's names for the columns of a VALUES list. The second insert
    // adds two bystanders, the same host a day earlier and another host on the same day, which the
    // update must leave alone.
    std::string seed = std::string("INSERT INTO bandwidthusage (log_datetime, in_mb, host, "
                                   "out_mb, mac) SELECT column1, column2, '10.0.0.1', 0, '' "
                                   "FROM (VALUES ") +
                       c.rows + "); INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2009-04-24 09:00:00', "
                                "'10.0.0.1', 9, 0, ''), ('2009-04-25 09:00:00', '10.0.0.2', 9, 0, "
                                "'');";
    ASSERT_EQ(db_test::Exec(d.path, seed), "");
    // The twin starts with the same rows but never sees the writer. The printed update is run on
    // it later, and both files must end up alike.
    Db twin;
    ASSERT_EQ(db_test::Exec(twin.path, seed), "");
    Table t;
    t.SetRange(20090425, 20090425, 'B');
    t.Add("10.0.0.1", 100, 0);
    std::string out;
    EXPECT_EQ(Write("2009-04-25 12:00:00", d, t, 1, &out), 1);
    const char* const kDay =
        "SELECT log_datetime, in_mb FROM bandwidthusage WHERE host = '10.0.0.1' AND "
        "log_datetime LIKE '2009-04-25%' ORDER BY rowid";
    EXPECT_EQ(Query(d.path, kDay), c.expected);
    // The two bystanders still hold 9 each, 18 together.
    EXPECT_EQ(Query(d.path, "SELECT sum(in_mb) FROM bandwidthusage WHERE log_datetime NOT LIKE "
                            "'2009-04-25%' OR host <> '10.0.0.1'"),
              "18.0\n");
    // Cuts the SQL out of the log line, from behind the opening bracket to the closing bracket at
    // the line's end. The check for npos must come before the addition, which would otherwise wrap
    // round to a wrong offset.
    size_t at = out.find("Trying to Update SQL [");
    ASSERT_NE(at, std::string::npos) << out;
    at += std::strlen("Trying to Update SQL [");
    ASSERT_EQ(db_test::Exec(twin.path, out.substr(at, out.find("]\n", at) - at)), "");
    EXPECT_EQ(Query(twin.path, kDay), c.expected);
  }
}

// The range crosses a month end, so index 1 of the daily arrays has to become 1 May. Amounts are
// scaled by 1048576: 1.5 gives 1572864, 2 gives 2097152 and 0.25 gives 262144.
TEST(TrafficWriter, UnstampedRowsGetMidnightOfTheirDayInBytes) {
  db_test::ScopedState state;
  Db d;
  Table t;
  t.SetRange(20090430, 20090501, 'M');
  HostUsage& h = t.Add("192.168.1.10", 1.5, 0);
  h.inDaily[1] = 2;
  h.outDaily[1] = 0.25;
  std::string out;
  EXPECT_EQ(Write(nullptr, d, t, 0, &out), 2);
  EXPECT_NE(out.find("SELECT '2009-04-30 00:00:00','192.168.1.10',1572864.000000,0.000000,''"),
            std::string::npos)
      << out;
  EXPECT_EQ(Query(d.path, "SELECT log_datetime, in_mb, out_mb FROM bandwidthusage ORDER BY 1"),
            "2009-04-30 00:00:00|1572864.0|0.0\n2009-05-01 00:00:00|2097152.0|262144.0\n");
}

// The range spans 120 days, but writing stops after 91. January to March 2009 has 31 + 28 + 31 =
// 90 days, so the last row is 1 April.
TEST(TrafficWriter, WritesAtMostNinetyOneDays) {
  db_test::ScopedState state;
  Db d;
  Table t;
  t.SetRange(20090101, 20090430, 'M');
  t.Add("192.168.1.10");
  EXPECT_EQ(Write(nullptr, d, t, 0), 91);
  EXPECT_EQ(Query(d.path, "SELECT COUNT(*), min(log_datetime), max(log_datetime) FROM "
                          "bandwidthusage"),
            "91|2009-01-01 00:00:00|2009-04-01 00:00:00\n");
}

// The baseline is taken off the first day alone; the second keeps 1000 and 100 in every case.
TEST(TrafficWriter, SubtractsBaselineOnDayZeroPerDirection) {
  struct Case {
    double baseIn, baseOut;
    const char* expected;
  };
  // In the first case 1000 - 300 = 700 and 100 - 40 = 60. A baseline above the amount is not
  // subtracted, as the result would be negative: 1200 leaves in at 1000 while out still drops to
  // 60, and 101 leaves out at 100 while in still drops to 700.
  const Case cases[] = {
      {300, 40, "2009-04-25 00:00:00|700.0|60.0\n2009-04-26 00:00:00|1000.0|100.0\n"},
      {1200, 40, "2009-04-25 00:00:00|1000.0|60.0\n2009-04-26 00:00:00|1000.0|100.0\n"},
      {300, 101, "2009-04-25 00:00:00|700.0|100.0\n2009-04-26 00:00:00|1000.0|100.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseIn);
    db_test::ScopedState state;
    Db d;
    Table t;
    t.SetRange(20090425, 20090426, 'B');
    HostUsage& h = t.Add("192.168.1.10", 1000, 100);
    h.inDaily[1] = 1000;
    h.outDaily[1] = 100;
    Table base;
    // Another host comes first in the baseline, so a match by position instead of by host would
    // subtract 1 and fail.
    base.Add("192.168.1.1", 1, 1);
    base.Add("192.168.1.10", c.baseIn, c.baseOut);
    EXPECT_EQ(Write(nullptr, d, t, 0, nullptr, base.get()), 2);
    EXPECT_EQ(Query(d.path, "SELECT log_datetime, in_mb, out_mb FROM bandwidthusage ORDER BY 1"),
              c.expected);
  }
}

TEST(TrafficWriter, EmptyTableAndQuotedHosts) {
  db_test::ScopedState state;
  Db d;
  Table empty;
  empty.SetRange(20090425, 20090425, 'B');
  std::string out;
  EXPECT_EQ(Write("2009-04-25 10:00:00", d, empty, 0, &out), 0);
  EXPECT_EQ(out, "");

  // The quote is doubled in the SQL text but stored once. The second run must also find the row
  // under that name: 5 + 5 = 10 in a single row shows that the day lookup handles the quote too.
  Table t;
  t.Add("o'brien", 5, 6);
  EXPECT_EQ(Write("2009-04-25 10:00:00", d, t, 1, &out), 1);
  EXPECT_NE(out.find("'o''brien',5.000000"), std::string::npos) << out;
  EXPECT_EQ(Write("2009-04-25 11:00:00", d, t, 1, &out), 1);
  EXPECT_EQ(Query(d.path, "SELECT host, in_mb FROM bandwidthusage"), "o'brien|10.0\n");
}

// A trigger that refuses one host, the way a full disk or a constraint
// would fail one statement. RAISE(ROLLBACK) ends the whole transaction.
void RefuseHost(const std::string& path, const char* host, const char* action) {
  // action is pasted in as a keyword and host without escaping, so host must not contain a quote.
  // ABORT undoes just the failing statement and leaves the transaction open. The trigger fires on
  // inserts, not on updates. A failure here returns from this helper, not from the test.
  ASSERT_EQ(db_test::Exec(path, std::string("CREATE TRIGGER refuse BEFORE INSERT ON "
                                            "bandwidthusage WHEN NEW.host='") +
                                    host + "' BEGIN SELECT RAISE(" + action +
                                    ", 'refused'); END;"),
            "");
}

// Two of the three hosts get through with two days each, hence 4. The error line is followed
// directly by the next host, so the write goes on.
TEST(TrafficWriter, FailedStatementSkipsOnlyItsHost) {
  db_test::ScopedState state;
  Db d;
  RefuseHost(d.path, "10.0.0.2", "ABORT");
  Table t;
  t.SetRange(20090425, 20090426, 'M');
  t.Add("10.0.0.1", 1);
  t.Add("10.0.0.2", 1);
  t.Add("10.0.0.3", 1);
  std::string out;
  EXPECT_EQ(Write(nullptr, d, t, 0, &out), 4);
  EXPECT_NE(out.find("Processing host [10.0.0.2]\nTrying to Insert SQL [INSERT INTO "),
            std::string::npos);
  EXPECT_NE(out.find("SQL error: refused\nProcessing host [10.0.0.3]\n"), std::string::npos) << out;
  EXPECT_EQ(Query(d.path, "SELECT host, COUNT(*) FROM bandwidthusage GROUP BY host"),
            "10.0.0.1|2\n10.0.0.3|2\n");
}

// The first host's row was already inserted when the second one ended the transaction, so it is
// lost and the count must be 0. Going on to the third host would store its row outside any
// transaction, which is why the write has to stop.
TEST(TrafficWriter, RolledBackTransactionStopsTheWrite) {
  db_test::ScopedState state;
  Db d;
  RefuseHost(d.path, "10.0.0.2", "ROLLBACK");
  Table t;
  t.SetRange(20090425, 20090425, 'B');
  t.Add("10.0.0.1", 1);
  t.Add("10.0.0.2", 1);
  t.Add("10.0.0.3", 1);
  std::string out;
  EXPECT_EQ(Write("2009-04-25 10:00:00", d, t, 0, &out), 0);
  EXPECT_EQ(out.find("Processing host [10.0.0.3]"), std::string::npos) << out;
  EXPECT_NE(out.find("The rows of this write were rolled back\n"), std::string::npos) << out;
  EXPECT_EQ(Query(d.path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

// Unlike a rollback, a plain statement error lets the write go on, so the same message must appear
// a second time, for the second host.
TEST(TrafficWriter, MissingTableFailsOncePerHost) {
  db_test::ScopedState state;
  Db d;
  ASSERT_EQ(db_test::Exec(d.path, "DROP TABLE bandwidthusage;"), "");
  Table t;
  t.SetRange(20090425, 20090425, 'B');
  t.Add("10.0.0.1", 1);
  t.Add("10.0.0.2", 1);
  std::string out;
  EXPECT_EQ(Write("2009-04-25 10:00:00", d, t, 0, &out), 0);
  const std::string failure = "SQL error: no such table: bandwidthusage\n";
  size_t first = out.find(failure);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(failure, first + 1), std::string::npos) << out;
}

// One bad direction is enough to drop the row: the second host's valid 5 is not stored either. The
// hosts after it are still written.
TEST(TrafficWriter, AmountThatIsNoNumberIsNotStored) {
  db_test::ScopedState state;
  Db d;
  Table t;
  t.SetRange(20090425, 20090425, 'B');
  t.Add("10.0.0.1", INFINITY, 1);
  t.Add("10.0.0.2", 5, NAN);
  t.Add("10.0.0.3", 5, 6);
  std::string out;
  EXPECT_EQ(Write("2009-04-25 10:00:00", d, t, 0, &out), 1);
  EXPECT_NE(out.find("SQL error: amount of host [10.0.0.1] is not a finite number, not stored\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Query(d.path, "SELECT host, in_mb, out_mb FROM bandwidthusage"), "10.0.0.3|5.0|6.0\n");
}

// Two hosts over two days, so a complete import is 4 rows. The import is given the path and opens
// the database itself. base stays empty, so nothing is subtracted.
class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    t.SetRange(20090425, 20090426, 'M');
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    t.Add("10.0.0.1", 1, 2);
    t.Add("10.0.0.2", 3, 4);
  }
  // Returns the printed text and leaves the count and status in result and last. last is reset
  // first, so that a second import is not judged by the status of the first.
  std::string Import() {
    testing_util::CapturedSink captured;
    last = Status();
    result = importLogfileDataIntoSqlite(path.c_str(), t.usage(), base.get(), &last,
                                         captured.sink());
    return captured.out();
  }
  Status last;
  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string path = dir.File("import.db");
  Table t, base;
  // No row count, so a check made before any import cannot pass by chance.
  int result = -1;
};

TEST_F(ImportTest, StoresAllRowsOnceAndCounts) {
  std::string out = Import();
  EXPECT_TRUE(last.ok()) << last.message();
  EXPECT_EQ(result, 4);
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 4\n"), std::string::npos);
  out = Import();
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 0\n"), std::string::npos);
  // 1 MB and 3 MB make 4 * 1048576 = 4194304. The second day's rows add nothing to the sum but are
  // stored and counted.
  EXPECT_EQ(Query(path, "SELECT COUNT(*), sum(in_mb) FROM bandwidthusage"), "4|4194304.0\n");
}

// The trigger undoes just its own statement, so the first host's rows vanish only if the import
// itself rolls back. A capture hitting the same trigger keeps the other hosts.
TEST_F(ImportTest, AnyFailureRollsTheWholeImportBack) {
  RefuseHost(path, "10.0.0.2", "ABORT");
  std::string out = Import();
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("SQL error: refused\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Import failed after 1 failed statement(s), rolled back: nothing was "
                     "stored\n*NOTE: Total rows inserted = 0\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
  // The run that imported nothing fails, saying why on standard error.
  EXPECT_FALSE(last.ok());
  EXPECT_EQ(last.code(), 1);
  EXPECT_TRUE(last.stream() == Stream::kStderr);
  EXPECT_EQ(last.message(), "vetrel: the import into database [" + path +
                              "] failed, nothing was stored: refused\n");
}

TEST_F(ImportTest, MissingDatabaseEndsTheRunAndIsNotCreated) {
  std::string bad = dir.File("no/such/dir/x.db");
  Status status;
  testing_util::CapturedSink captured;
  EXPECT_EQ(importLogfileDataIntoSqlite(bad.c_str(), t.usage(), base.get(), &status,
                                        captured.sink()),
            0);
  // Not even the line with the total is printed, as the run ends before any write.
  EXPECT_EQ(captured.out(), "");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(status.message(), "vetrel: database [" + bad + "] does not exist (command 11 creates it)\n");
  // A folder is no database either.
  EXPECT_EQ(importLogfileDataIntoSqlite(dir.path().c_str(), t.usage(), base.get(), &status,
                                        captured.sink()),
            0);
  EXPECT_EQ(status.message(), "vetrel: database [" + dir.path() + "] is not a file\n");
}

// An empty database is enough, because the plan is examined and not the rows. Both day lookups
// must go through the index, with no full scan and no temporary sort, or each host written would
// cost more as the table grows.
TEST(TrafficWriter, DayLookupsUseTheHostDayIndex) {
  testing_util::TempDir dir;
  std::string path = dir.File("plan.db");
  ASSERT_TRUE(testing_util::CreateDatabase(path));
  for (const char* sql : {kTrafficConditionalInsertSql, kTrafficUpdateSql}) {
    std::string plan = db_test::QueryPlan(path, sql);
    SCOPED_TRACE(sql);
    EXPECT_NE(plan.find("USING INDEX bandwidthusage_by_host_day"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN bandwidthusage"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

}  // namespace

namespace {

// Opening read-only succeeds, so the refusal comes from the writer. The output is exactly one
// error line without any host line, which shows that it stops before the first host instead of
// failing once for each.
TEST(TrafficWriter, ReadOnlyConnectionIsRefusedUpFront) {
  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string path = dir.File("ro.db");
  ASSERT_TRUE(testing_util::CreateDatabase(path));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  Table t;
  t.SetRange(20090425, 20090425, 'B');
  t.Add("10.0.0.1", 1);
  testing_util::CapturedSink captured;
  EXPECT_EQ(insertStatsIntoSqlite("2009-04-25 10:00:00", db, t.usage(), nullptr, false,
                                  captured.sink()),
            0);
  EXPECT_EQ(captured.out(), "SQL error: attempt to write a readonly database\n");
  sqlite3_close(db);
}

}  // namespace
