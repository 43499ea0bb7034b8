// Range queries against a real database file: the statement texts, which
// rows a range, filter and ordering select, the per-day load of the
// compression, reports that cannot write, and rows the table cannot hold.
#include "db/range_query.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/db_test_util.h"
#include "db/sqlite_util.h"
#include "testing/captured_sink.h"

namespace {

using db_test::Table;

// The amounts are multiples of 1048576, which the tables read back as 1, so sums stay whole: host
// .10 on the 11th takes 1 + 3 = 4 in and 2 out. The times sit around the range edges used below:
// one second before the 11th, either side of 22:15 on the 11th, and either side of 01:45 on the
// 12th.
const char* const kRows =
    "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES"
    "('2009-05-10 23:59:59','192.168.1.12',1048576,0,''),"
    "('2009-05-11 08:00:00','192.168.1.10',1048576,2097152,''),"
    "('2009-05-11 22:30:00','192.168.1.10',3145728,0,''),"
    "('2009-05-12 01:00:00','192.168.1.11',1048576,1048576,''),"
    "('2009-05-12 03:00:00','192.168.1.11',5242880,0,''),"
    "('2009-05-13 09:00:00','192.168.1.10',1048576,0,'');";

// The three reads of the range query.
enum Read { kShownTotals, kTotals, kPerDay };

// Each test gets its own folder, database and usage table. Select() runs one read and leaves its
// status in last and its error text in err; Slots() and ExpectFailed() look at what that read
// left, so they belong after it.
class RangeQueryTest : public testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so no test runs on a database without
  // its rows.
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(db_test::Exec(path, kRows), "");
  }
  // Runs the query as a report that shows its statement, as one that does
  // not, or as the per-day read of the compression; returns stdout.
  std::string Select(const char* start, const char* end, Read read, const char* ordering,
                     const char* filter) {
    testing_util::CapturedSink captured;
    DayRange range = db_test::Range(start, end);
    sqlite3* db = nullptr;
    EXPECT_EQ(OpenDatabaseForReport(path.c_str(), &db), SQLITE_OK);
    Connection connection(db);
    // The per-day read has no parameter for an ordering or a filter, so a case that gave one would
    // seem to test something it does not. This branch also leaves last as it was, so
    // ExpectFailed() means nothing after a per-day read.
    if (read == kPerDay) {
      EXPECT_EQ(ordering, nullptr);
      EXPECT_EQ(filter, nullptr);
      HostQueryContext context = {&t.usage(), 0};
      SelectDaysOnConnection(db, range, true, &context, captured.sink());
    } else {
      // The flag decides whether the statement is printed: kShownTotals gives the "Selecting SQL
      // [...]" line, kTotals an empty stdout when the query succeeds.
      last = mainSelectStatsByCriteria(db, range, &t.usage(), read == kShownTotals, ordering,
                                       filter, captured.sink());
      // A test that provokes a failure sets failureExpected before calling Select(); otherwise
      // this check would fail the test before its own checks of last are reached.
      if (!failureExpected) {
        EXPECT_TRUE(last.ok()) << last.message();
      }
    }
    err = captured.err();
    return captured.out();
  }
  // A failed query is one the run ends with: status 1 and the reason on
  // standard error.
  void ExpectFailed(const std::string& reason) {
    // The reason is the same text that stdout carries after "SQL error: ", without the line end,
    // which is added here.
    EXPECT_FALSE(last.ok());
    EXPECT_EQ(last.code(), 1);
    EXPECT_TRUE(last.stream() == Stream::kStderr);
    EXPECT_EQ(last.message(), "vetrel: the report query failed: " + reason + "\n");
  }
  Status last;
  std::string err;  // the error stream of the last Select
  bool failureExpected = false;
  // "host in out;" per used slot, day 0, in megabytes.
  std::string Slots() {
    std::string text;
    for (const HostUsage& r : t.rows) {
      // An empty host marks the end of the used slots. A gap left by a dropped row would therefore
      // cut off the hosts behind it, which is how RowsWithoutHostOrAmountLeaveNoGap would notice
      // one.
      if (r.host[0] == '\0') break;
      char line[100];
      // A totals read puts the sum of the whole range into day 0, so that index is enough here. %g
      // prints 4.0 as "4", which keeps the expected texts short.
      std::snprintf(line, sizeof line, "%s %g %g;", r.host, r.inDaily[0], r.outDaily[0]);
      text += line;
    }
    return text;
  }
  // Members are built in this order and destroyed in reverse: state is set up before the tables
  // and outlives them, and dir must stand before path, whose initializer uses it.
  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  Table t, base;
};

// The two texts differ in more than date() and datetime(): the day form has no space after
// "inMB,", the time form has one. The comparison is exact, so they cannot be merged into one
// constant.
const std::string kTotalsByDay =
    "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM "
    "bandwidthusage WHERE date(log_datetime) BETWEEN ";
const std::string kTotalsByTime =
    "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM "
    "bandwidthusage WHERE datetime(log_datetime) BETWEEN ";

// Pins the statement character for character. A time of day in the range switches the totals from
// date() to datetime(). The per-day read keeps date() even then, and since SQLite's
// date('2009-05-11 22:15') is 2009-05-11, it takes in whole days whatever the times say.
TEST_F(RangeQueryTest, StatementTexts) {
  struct Case {
    const char* start;
    const char* end;
    Read read;
    const char* ordering;
    const char* filter;
    std::string expected;
  };
  const Case cases[] = {
      {"20090511", "20090512", kShownTotals, nullptr, nullptr,
       "Selecting SQL [" + kTotalsByDay +
           "date('2009-05-11') AND date('2009-05-12') GROUP BY host ORDER BY log_datetime,host;]\n"},
      {"20090511 22:15", "20090512 01:45:30", kShownTotals, "totalMB DESC", nullptr,
       "Selecting SQL [" + kTotalsByTime +
           "datetime('2009-05-11 22:15') AND datetime('2009-05-12 01:45:30') GROUP BY host "
           "ORDER BY totalMB DESC;]\n"},
      {"20090511", "20090512", kShownTotals, nullptr, "host='192.168.1.10'",
       "Selecting SQL [" + kTotalsByDay +
           "date('2009-05-11') AND date('2009-05-12') AND host='192.168.1.10' GROUP BY host ORDER "
           "BY log_datetime,host;]\n"},
      {"20090511 22:15", "20090512 01:45", kPerDay, nullptr, nullptr,
       "Selecting SQL [SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
       "totalMB, date(log_datetime) FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
       "date('2009-05-11 22:15') AND date('2009-05-12 01:45') GROUP BY date(log_datetime),host "
       "ORDER BY log_datetime,host;]\n"},
      {"20090511", "20090512", kPerDay, nullptr, nullptr,
       "Selecting SQL [SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
       "totalMB,date(log_datetime) FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
       "date('2009-05-11') AND date('2009-05-12') GROUP BY date(log_datetime),host ORDER BY "
       "log_datetime,host;]\n"},
      {"20090511", "20090512", kTotals, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.read));
    // The cases share one table, so it is emptied before each read.
    ResetUsageTable(&t.usage());
    EXPECT_EQ(Select(c.start, c.end, c.read, c.ordering, c.filter), c.expected);
  }
}

// Traced for 22:15 on the 11th to 01:45 on the 12th: the row at 22:30 gives .10 its 3 in, the one
// at 01:00 gives .11 its 1 and 1, and those at 08:00 and 03:00 fall outside. The filter is
// appended after AND without parentheses, and AND binds tighter than OR, so "host='x' OR in_mb >
// 0" also takes rows outside the range: .10 gets 4 + 1 = 5, and .12 appears with its row of the
// 10th.
TEST_F(RangeQueryTest, RangesFiltersAndOrderingsSelectTheirRows) {
  struct Case {
    const char* start;
    const char* end;
    const char* ordering;
    const char* filter;
    const char* expected;
  };
  const Case cases[] = {
      {"20090511", "20090512", "host", nullptr, "192.168.1.10 4 2;192.168.1.11 6 1;"},
      {"20090511 22:15", "20090512 01:45", "host", nullptr, "192.168.1.10 3 0;192.168.1.11 1 1;"},
      {"20090511", "20090512 01:45", "host", nullptr, "192.168.1.10 4 2;192.168.1.11 1 1;"},
      // An end without a time of day takes in the whole of its day.
      {"20090511 22:15", "20090512", "host", nullptr, "192.168.1.10 3 0;192.168.1.11 6 1;"},
      {"20090512 00:00", "20090512", "host", nullptr, "192.168.1.11 6 1;"},
      {"20090511", "20090512", nullptr, "host='192.168.1.10'", "192.168.1.10 4 2;"},
      {"20090511", "20090513", "totalMB DESC", nullptr, "192.168.1.11 6 1;192.168.1.10 5 2;"},
      {"20090511", "20090511", "host", "host='x' OR in_mb > 0",
       "192.168.1.10 5 2;192.168.1.11 6 1;192.168.1.12 1 0;"},
      {"20100101", "20100102", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " - " + c.end);
    ResetUsageTable(&t.usage());
    Select(c.start, c.end, kTotals, c.ordering, c.filter);
    EXPECT_EQ(Slots(), c.expected);
    // The range kept for the report holds days without times: "20090511 22:15" leaves 20090511.
    EXPECT_EQ(t.range().firstDay, ReadLeadingDigits(c.start));
    EXPECT_EQ(t.range().lastDay, ReadLeadingDigits(c.end));
  }
}

// The index is the distance from the first day of the range: the 11th is 0, the 12th 1, the 13th
// 2. A host keeps its slot across days, so the row of .10 on the 13th lands in rows[0].inDaily[2],
// and a day without rows stays 0.
TEST_F(RangeQueryTest, PerDayLoadPutsEachDayAtItsIndex) {
  Select("20090511", "20090513", kPerDay, nullptr, nullptr);
  // The checks below rely on which host has which slot, so a different order stops the test here.
  // Rows come by time and then host, which puts .10, seen on the 11th, before .11.
  ASSERT_EQ(std::string(t.rows[0].host), "192.168.1.10");
  ASSERT_EQ(std::string(t.rows[1].host), "192.168.1.11");
  EXPECT_EQ(t.rows[2].host[0], '\0');
  EXPECT_DOUBLE_EQ(t.rows[0].inDaily[0], 4);
  EXPECT_DOUBLE_EQ(t.rows[0].outDaily[0], 2);
  EXPECT_DOUBLE_EQ(t.rows[0].inDaily[1], 0);
  EXPECT_DOUBLE_EQ(t.rows[0].inDaily[2], 1);
  EXPECT_DOUBLE_EQ(t.rows[1].inDaily[0], 0);
  EXPECT_DOUBLE_EQ(t.rows[1].inDaily[1], 6);
  EXPECT_EQ(t.range().firstDay, 20090511u);
  EXPECT_EQ(t.range().lastDay, 20090513u);
}

// The extra statement comes in through the filter, through the ordering, and through a filter that
// completes the first statement itself and turns the appended rest into a comment with "--".
TEST_F(RangeQueryTest, ReportQueryCannotChangeTheDatabase) {
  struct Case {
    const char* ordering;
    const char* filter;
  };
  const Case cases[] = {
      {nullptr, "1=1; DELETE FROM bandwidthusage"},
      {"host; DROP TABLE bandwidthusage", nullptr},
      {nullptr, "1=1 GROUP BY host; DELETE FROM bandwidthusage; --"},
  };
  failureExpected = true;
  for (const Case& c : cases) {
    // One of the two is null in each case, so the trace names the one that is set.
    SCOPED_TRACE(c.filter ? c.filter : c.ordering);
    ResetUsageTable(&t.usage());
    std::string out = Select("20090511", "20090512", kTotals, c.ordering, c.filter);
    EXPECT_EQ(out, "SQL error: only one statement is allowed in a query\n");
    ExpectFailed("only one statement is allowed in a query");
    // The database is read again on its own: the six rows of kRows must still be there.
    EXPECT_EQ(testing_util::Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "6\n");
  }
}

TEST_F(RangeQueryTest, OverlongStatementIsRefusedNotCut) {
  // The filter is 10 + 4000 + 2 = 4012 bytes and would fit alone; with the 179 bytes of statement
  // before it the text reaches 4191, over the limit of 4096. A cut text could be valid SQL with
  // another meaning, hence the refusal.
  std::string filter = "host IN ('" + std::string(4000, 'x') + "')";
  failureExpected = true;
  std::string out = Select("20090511", "20090512", kShownTotals, nullptr, filter.c_str());
  // The read is one that shows its statement, yet no "Selecting SQL" line appears: the length is
  // checked before the text is printed.
  EXPECT_EQ(out,
            "SQL error: the query with its filter and ordering does not fit in 4096 bytes, not "
            "run\n");
  ExpectFailed("the query with its filter and ordering does not fit in 4096 bytes, not run");
  EXPECT_EQ(Slots(), "");
}

TEST_F(RangeQueryTest, InvalidSqlIsReportedAndFailsTheRun) {
  failureExpected = true;
  std::string out = Select("20090511", "20090512", kTotals, nullptr, "no_such_column = 1");
  EXPECT_EQ(out, "SQL error: no such column: no_such_column\n");
  ExpectFailed("no such column: no_such_column");
  EXPECT_EQ(Slots(), "");
}

TEST_F(RangeQueryTest, MissingDatabaseIsNamedAndNotCreated) {
  failureExpected = true;
  std::string missing = dir.File("missing.db");
  // The report's connection is the run's, opened before the query.
  testing::internal::CaptureStdout();
  Connection connection = OpenDatabaseForReportOrFail(missing.c_str(), &last);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(connection.is_open());
  EXPECT_FALSE(last.ok());
  EXPECT_EQ(last.message(), "vetrel: database [" + missing + "] does not exist (command 11 creates it)\n");
  // Opening with SQLite's default flags would create an empty file at a mistyped path, so the
  // absence is checked on disk too.
  EXPECT_NE(access(missing.c_str(), F_OK), 0) << "no file may be created";
}

TEST_F(RangeQueryTest, MoreClientsThanSlotsKeepsTheFirstInOrder) {
  std::string sql = "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES";
  for (int i = 0; i < 105; ++i) {
    sql += std::string(i ? "," : "") + "('2009-06-01 10:00:00','10.0.1." + std::to_string(i) +
           "'," + std::to_string(1048576 * (i + 1)) + ",0,'')";
  }
  ASSERT_EQ(db_test::Exec(path, sql + ";"), "");
  Select("20090601", "20090601", kTotals, "totalMB DESC", nullptr);
  EXPECT_EQ(err,
            "*NOTE: 4 result row(s) left out of the report: at most 101 clients, each with a host "
            "text\n");
  EXPECT_EQ(std::string(t.rows[0].host), "10.0.1.104");
  EXPECT_DOUBLE_EQ(t.rows[0].inDaily[0], 105);
  EXPECT_EQ(std::string(t.rows[100].host), "10.0.1.4");
}

TEST_F(RangeQueryTest, RowsWithoutHostOrAmountLeaveNoGap) {
  // A table made by someone else, without the NOT NULL columns.
  testing_util::TempDir other;
  std::string loose = other.File("loose.db");
  ASSERT_EQ(db_test::Exec(loose,
                          "CREATE TABLE bandwidthusage (log_datetime, host, in_mb, out_mb, mac);"
                          "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES"
                          "('2009-05-11 01:00:00',NULL,1048576,0,''),"
                          "('2009-05-11 02:00:00','',1048576,0,''),"
                          "('2009-05-11 03:00:00','10.0.0.1',NULL,1048576,''),"
                          "('2009-05-11 04:00:00','10.0.0.2',2097152,NULL,'');"),
            "");
  testing_util::CapturedSink captured;
  Status status;
  Connection connection = OpenDatabaseForReportOrFail(loose.c_str(), &status);
  ASSERT_TRUE(connection.is_open()) << status.message();
  // Ordering by host puts NULL and the empty text first, so the two dropped rows come before the
  // good ones and must not use up a slot. The sum of a NULL amount is NULL and loads as 0.
  mainSelectStatsByCriteria(connection.get(), db_test::Range("20090511", "20090511"), &t.usage(),
                            false, "host", nullptr, captured.sink());
  EXPECT_NE(captured.err().find("*NOTE: 2 result row(s) left out"), std::string::npos);
  EXPECT_EQ(Slots(), "10.0.0.1 0 1;10.0.0.2 2 0;");
}

// Calls the row callback directly, with days a query for the range would not return. From 1
// January, 1 April is index 31 + 28 + 31 = 90 and still has a slot; 2 April is 91, 1 May 120 and
// 25 December before it -7, and these are dropped.
TEST(RangeCallback, NothingIsWrittenOutsideTheDaySlots) {
  db_test::ScopedState state;
  Table t;
  t.SetRange(20090101, 0);
  testing_util::CapturedSink captured;
  HostQueryContext ctx = {&t.usage(), 0, 0, captured.sink()};
  struct Row {
    const char* host;
    CivilDay day;
    const char* diagnostic;  // start of the expected stderr
  };
  const Row rows[] = {
      {"10.0.0.1", {2009, 1, 1}, ""},
      {"10.0.0.1", {2009, 4, 2}, "In [callbackSELECTRange] #1 Invalid iday_index value [91]"},
      {"10.0.0.2", {2009, 5, 1}, "In [callbackSELECTRange] #2 Invalid iday_index value [120]"},
      {"10.0.0.1", {2008, 12, 25}, "In [callbackSELECTRange] #1 Invalid iday_index value [-7]"},
      {"10.0.0.1", {2009, 4, 1}, ""},
  };
  for (const Row& r : rows) {
    long day = DaysFromCivil(r.day);
    SCOPED_TRACE(std::to_string(DateDigitsOfDay(day)));
    // The captured text grows over the loop, so the length before the call separates what this row
    // added.
    const size_t before = captured.err().size();
    callbackSELECTRange(&ctx, UsageRow(r.host, day, day, 1048576, 2097152));
    EXPECT_EQ(captured.err().substr(before).rfind(r.diagnostic, 0), 0u);
  }
  // Dropped rows count as rows too: 5 seen, 3 of them dropped.
  EXPECT_EQ(ctx.rowCount, 5);
  EXPECT_EQ(ctx.droppedRows, 3);
  EXPECT_DOUBLE_EQ(t.rows[0].inDaily[0], 1);
  EXPECT_DOUBLE_EQ(t.rows[0].outDaily[90], 2);
  EXPECT_EQ(std::string(t.rows[1].host), "10.0.0.2");
  for (int d = 0; d < MAX_DAYS; ++d) EXPECT_EQ(t.rows[1].inDaily[d], 0) << d;
}

// The second spelling is dropped and counted, not added to the first: the amount stays 1 and does
// not become 1 + 2 = 3.
TEST(RangeCallback, HostsDifferingOnlyInCaseAreNotMerged) {
  db_test::ScopedState state;
  Table t;
  t.SetRange(20090101, 0);
  HostQueryContext ctx = {&t.usage(), 0};
  long day = DaysFromCivil({2009, 1, 1});
  callbackSELECTRange(&ctx, UsageRow("router", day, day, 1048576, 0));
  callbackSELECTRange(&ctx, UsageRow("ROUTER", day, day, 2097152, 0));
  EXPECT_EQ(ctx.droppedRows, 1);
  EXPECT_DOUBLE_EQ(t.rows[0].inDaily[0], 1);
}

// SQLite uses an index on an expression only when the query contains the same expression, so
// rewording the date condition can silently lose the index. The plan is taken from the statement
// the report really ran.
TEST_F(RangeQueryTest, ReportQueryUsesTheDayIndex) {
  struct Case {
    const char* filter;
    const char* index;
  };
  const Case cases[] = {{nullptr, "USING INDEX bandwidthusage_by_day"},
                        {"host='192.168.1.10'", "USING INDEX bandwidthusage_by_host_day"}};
  for (const Case& c : cases) {
    std::string out = Select("20090511", "20090512", kShownTotals, nullptr, c.filter);
    // "Selecting SQL [" is 15 characters and the closing "]\n" 2, which makes 17 to take off the
    // length.
    std::string sql = out.substr(15, out.size() - 17);  // inside "Selecting SQL [...]\n"
    std::string plan = db_test::QueryPlan(path, sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("SCAN bandwidthusage"), std::string::npos) << plan;
  }
}

}  // namespace
