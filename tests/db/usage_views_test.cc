// Exact byte counts from a real database file: the totals agree with the
// database report's own query row for row, per-day rows, billing months
// across a month end and a year end, and statements that must be refused.
#include "db/usage_views.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "dates/civil.h"
#include "db/db_test_util.h"
#include "db/range_query.h"
#include "db/statement.h"
#include "db/sqlite_util.h"

namespace {

using db_test::Table;

// Amounts in bytes. The column holds doubles, exact up to 2^53; a sum of
// 2^53 - 1 and 2 is not, and must come out exact anyway.
const char* const kRows =
    "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES"
    "('2009-12-24 23:59:59','192.168.1.12',1048576,0,''),"
    "('2009-12-25 08:00:00','192.168.1.10',1048576,2097152,''),"
    "('2009-12-25 22:30:00','192.168.1.10',3145728,7,''),"
    "('2009-12-31 01:00:00','192.168.1.11',1048576,1048576,''),"
    "('2010-01-01 03:00:00','192.168.1.11',5242880,0,''),"
    "('2010-01-24 09:00:00','192.168.1.10',1048576,0,''),"
    "('2010-01-25 09:00:00','192.168.1.10',500,600,''),"
    "('2010-01-25 10:00:00','x\",''\n<b>\xC3\xA9\xFF',10,20,''),"
    "('2010-02-01 00:00:00','192.168.1.13',9007199254740991,1,''),"
    "('2010-02-01 01:00:00','192.168.1.13',2,0,''),"
    "('not a date','192.168.1.10',1,1,'');";

class UsageViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(db_test::Exec(path, kRows), "");
    ASSERT_EQ(OpenDatabaseForReport(path.c_str(), &db), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db); }

  std::vector<UsageRow> Days(const char* start, const char* end, const char* filter) {
    std::vector<UsageRow> rows;
    std::string error;
    EXPECT_TRUE(SelectHostDays(db, MakeQueryRange(db_test::Range(start, end)), filter, &rows,
                               &error))
        << error;
    return rows;
  }
  // "day host in out;" per row.
  static std::string Text(const std::vector<UsageRow>& rows) {
    std::string text;
    for (const UsageRow& r : rows) {
      char first[ISO_DAY_SIZE];
      char last[ISO_DAY_SIZE];
      FormatIsoDay(r.first, first, sizeof first);
      FormatIsoDay(r.last, last, sizeof last);
      text += std::string(first) + (r.first != r.last ? std::string("..") + last : "") + " " +
              r.host + " " + std::to_string(r.in) + " " + std::to_string(r.out) + ";";
    }
    return text;
  }

  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  sqlite3* db = nullptr;
};

// The totals of every form are the rows of the statement the reports print,
// as SQLite runs it: the same clients in the same order, the same amounts.
TEST_F(UsageViewsTest, TotalsAreThePrintedStatementsRows) {
  struct Case {
    const char* start;
    const char* end;
    const char* ordering;
    const char* filter;
  } cases[] = {
      {"20091225", "20100131", nullptr, nullptr},
      {"20091225", "20100131", "totalMB DESC", nullptr},
      {"20091225 22:00", "20100101 02:59:59", "host", nullptr},
      {"20091225 22:00", "20091231", "host", nullptr},  // by time, the end a date only
      {"20091224", "20091225 08:00", "host", nullptr},
      {"20091225", "20091225", "host", "host='x' OR in_mb > 1048575"},
      {"20091225", "20091225", nullptr, "host='x' OR in_mb > 1048575"},
      {"20091201", "20100228", "outMB, host", "host LIKE '192.168.1.1%'"},
      {"20091201", "20100228", "host LIMIT 2", nullptr},
      {"20200101", "20200102", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + (c.ordering ? c.ordering : "") + " " +
                 (c.filter ? c.filter : ""));
    DayRange range = db_test::Range(c.start, c.end);
    std::string sql;
    ASSERT_TRUE(BuildRangeStatement(range, false, c.ordering, c.filter, &sql));
    // The clients and their sums as SQLite gives them (doubles, compared as
    // the reports read them).
    std::string error;
    Statement prepared = PrepareOneStatement(db, sql, &error);
    ASSERT_TRUE(prepared.ok()) << error;
    sqlite3_stmt* stmt = prepared.get();
    std::vector<std::string> hosts;
    std::vector<double> in;
    std::vector<double> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      hosts.push_back(ColumnText(stmt, 0));
      in.push_back(sqlite3_column_double(stmt, 1));
      out.push_back(sqlite3_column_double(stmt, 2));
    }
    std::vector<UsageRow> totals;
    ASSERT_TRUE(SelectHostTotals(db, range, c.ordering, c.filter, &totals, &error)) << error;
    ASSERT_EQ(hosts.size(), totals.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
      EXPECT_EQ(totals[i].host, hosts[i]);
      EXPECT_DOUBLE_EQ(static_cast<double>(totals[i].in), in[i]) << hosts[i];
      EXPECT_DOUBLE_EQ(static_cast<double>(totals[i].out), out[i]) << hosts[i];
    }
  }
}

TEST_F(UsageViewsTest, SumsStayExactBeyondWhatADoubleHolds) {
  std::vector<UsageRow> totals;
  std::string error;
  ASSERT_TRUE(SelectHostTotals(db, db_test::Range("20100201", "20100201"), nullptr, nullptr,
                               &totals, &error));
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].in, 9007199254740993LL);
}

TEST_F(UsageViewsTest, PerDayRowsOfARange) {
  EXPECT_EQ(Text(Days("20091224", "20091231", nullptr)),
            "2009-12-24 192.168.1.12 1048576 0;"
            "2009-12-25 192.168.1.10 4194304 2097159;"
            "2009-12-31 192.168.1.11 1048576 1048576;");
  // A row whose day is no date is left out of the days, and counted.
  QueryRange all = MakeQueryRange(db_test::Range("19700101", "99991231"));
  std::vector<UsageRow> rows;
  std::string error;
  int skipped = 0;
  ASSERT_TRUE(ReadUsage(db, all, "1) OR (1=1", FilterJoin::kParenthesized, true, &rows, &error,
                        &skipped));
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(rows.size(), 8u);
  // By time: the hours count, and the day rows still group by day.
  EXPECT_EQ(Text(Days("20091225 22:00", "20100101 02:59", nullptr)),
            "2009-12-25 192.168.1.10 3145728 7;2009-12-31 192.168.1.11 1048576 1048576;");
  // A hostile host text comes back byte for byte.
  EXPECT_EQ(Text(Days("20100125", "20100125", "host NOT LIKE '192.%'")),
            "2010-01-25 x\",'\n<b>\xC3\xA9\xFF 10 20;");
}

// The days read and summed here are the days SQL groups.
TEST_F(UsageViewsTest, DaysAreWhatSqlGroupsPerDay) {
  struct Case {
    const char* start;
    const char* end;
    const char* filter;
  } cases[] = {
      {"20091201", "20100228", nullptr},
      {"20091225 22:00", "20100101 02:59", nullptr},
      {"20091224", "20091225 08:00", "host LIKE '192.%'"},
      {"20091224", "20091224", "host='x' OR in_mb > 0"},
      {"20100131", "20091201", nullptr},  // reversed: nothing
      {"20200101", "20200105", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.end);
    QueryRange range = MakeQueryRange(db_test::Range(c.start, c.end));
    std::string sql =
        "SELECT date(log_datetime) day, host, sum(CAST(in_mb AS INTEGER)), "
        "sum(CAST(out_mb AS INTEGER)) FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
        "date(?1) AND date(?2)";
    if (range.byTime) sql += " AND datetime(log_datetime) BETWEEN datetime(?1) AND datetime(?2)";
    if (c.filter != nullptr) sql += std::string(" AND (") + c.filter + "\n)";
    sql += " GROUP BY day, host ORDER BY day, host;";
    std::string error;
    Statement prepared = PrepareReportStatement(db, sql, range, &error);
    ASSERT_TRUE(prepared.ok()) << error;
    sqlite3_stmt* stmt = prepared.get();
    std::string theirs;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      theirs += ColumnText(stmt, 0) + " " + ColumnText(stmt, 1) + " " + ColumnText(stmt, 2) +
                " " + ColumnText(stmt, 3) + ";";
    }
    EXPECT_EQ(Text(Days(c.start, c.end, c.filter)), theirs);
  }
}

TEST_F(UsageViewsTest, FilterWithTopLevelOrStaysInsideTheRange) {
  EXPECT_EQ(Text(Days("20091224", "20091224", "host='x' OR in_mb > 0")),
            "2009-12-24 192.168.1.12 1048576 0;");
  // A trailing comment in the filter does not swallow the rest.
  EXPECT_EQ(Text(Days("20091224", "20091224", "in_mb > 0 -- note")),
            "2009-12-24 192.168.1.12 1048576 0;");
}

TEST_F(UsageViewsTest, BillingMonthsAcrossAMonthEndAndAYearEnd) {
  std::vector<UsageRow> days = Days("20091201", "20100228", nullptr);
  EXPECT_EQ(Text(GroupByBillingMonth(days, 25)),
            "2009-11-25..2009-12-24 192.168.1.12 1048576 0;"
            "2009-12-25..2010-01-24 192.168.1.10 5242880 2097159;"
            "2009-12-25..2010-01-24 192.168.1.11 6291456 1048576;"
            "2010-01-25..2010-02-24 192.168.1.10 500 600;"
            "2010-01-25..2010-02-24 192.168.1.13 9007199254740993 1;"
            "2010-01-25..2010-02-24 x\",'\n<b>\xC3\xA9\xFF 10 20;");
  EXPECT_EQ(Text(GroupByBillingMonth(Days("20100124", "20100201", "host='192.168.1.10'"), 1)),
            "2010-01-01..2010-01-31 192.168.1.10 1049076 600;");
}

TEST_F(UsageViewsTest, StatementsThatMustNotRun) {
  struct Case {
    const char* filter;
    const char* error;
  } cases[] = {
      {"1=1); DELETE FROM bandwidthusage; --", "only one statement is allowed in a query"},
      {"no_such_column = 1", "no such column: no_such_column"},
  };
  QueryRange range = MakeQueryRange(db_test::Range("20091224", "20100131"));
  for (const Case& c : cases) {
    std::vector<UsageRow> rows;
    std::string error;
    EXPECT_FALSE(SelectHostDays(db, range, c.filter, &rows, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(rows.empty());
  }
  EXPECT_EQ(testing_util::Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "11\n");
}

// Parts of a byte (only rows not written by this program have them) add up
// apart from the whole bytes, and count to the nearest byte.
TEST_F(UsageViewsTest, PartsOfAByteAddUpToTheNearestByte) {
  ASSERT_EQ(db_test::Exec(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES"
                                "('2011-01-01 01:00:00','h',0.75,2.25,''),"
                                "('2011-01-01 02:00:00','h',0.75,-0.5,''),"
                                "('2011-01-02 02:00:00','h',1048575.5,0,'');"),
            "");
  std::vector<UsageRow> days = Days("20110101", "20110102", nullptr);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].in, 2);
  EXPECT_DOUBLE_EQ(days[0].inPart, -0.5);
  EXPECT_EQ(days[0].out, 2);
  EXPECT_DOUBLE_EQ(days[0].outPart, -0.25);
  std::vector<UsageRow> totals = TotalsPerHost(days);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].in, 1048577);
  EXPECT_DOUBLE_EQ(totals[0].inPart, 0.0);
  EXPECT_DOUBLE_EQ(InMegabytes(totals[0]), 1048577.0 / 1048576.0);
  EXPECT_DOUBLE_EQ(OutMegabytes(totals[0]), 1.75 / 1048576.0);
}

TEST_F(UsageViewsTest, SaturatingAddHoldsAtTheLimits) {
  EXPECT_EQ(SaturatingAdd(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(SaturatingAdd(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(SaturatingAdd(40, 2), 42);
}

}  // namespace
