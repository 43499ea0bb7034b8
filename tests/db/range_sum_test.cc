// The range sums made by the program against SQLite's own grouping: on
// random tables (rows in no particular order, amounts with fractions, whole
// and fractional), for ranges by day and by time, totals and per day, with
// and without a filter, both deliver the same rows in the same order, texts
// and all; and the queries the sums here cannot promise are left to SQLite.
#include "db/range_sum.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/db_test_util.h"
#include "db/sqlite_util.h"
#include "testing/test_util.h"

namespace {

using testing_util::TempDir;

int Collect(void* context, int columns, char** values, char** /*names*/) {
  std::string* text = static_cast<std::string*>(context);
  for (int i = 0; i < columns; ++i) {
    *text += values[i] != nullptr ? values[i] : "NULL";
    *text += i + 1 < columns ? "|" : "\n";
  }
  return 0;
}

struct Queries {
  std::string query;
  std::string rows;
};

// The statements range_query.cc builds, with the default ordering.
Queries Build(bool perDay, bool byTime, const std::string& first, const std::string& last,
              const std::string& filter) {
  std::string condition =
      byTime && !perDay
          ? "datetime(log_datetime) BETWEEN datetime('" + first + "') AND datetime('" + last + "')"
          : "date(log_datetime) BETWEEN date('" + first + "') AND date('" + last + "')";
  if (!filter.empty()) condition += " AND " + filter;
  std::string select = "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
                       "totalMB" + std::string(perDay ? ",date(log_datetime)" : "");
  Queries q;
  q.query = select + " FROM bandwidthusage WHERE " + condition + " GROUP BY " +
            (perDay ? "date(log_datetime),host" : "host") + " ORDER BY log_datetime,host;";
  q.rows = std::string("SELECT host, in_mb, out_mb, log_datetime") +
           (perDay ? ", date(log_datetime)" : "") + " FROM bandwidthusage WHERE " + condition +
           ";";
  return q;
}

class RangeSumTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("traffic.db");
    ASSERT_TRUE(testing_util::CreateDatabase(path_));
    ASSERT_EQ(OpenDatabase(path_.c_str(), &db_), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  // Whether SQLite sorts the rows to group them.
  bool SqliteSortsToGroup(const Queries& q) {
    std::string plan;
    char* error = nullptr;
    ExecOneStatement(db_, ("EXPLAIN QUERY PLAN " + q.query).c_str(), Collect, &plan, &error);
    sqlite3_free(error);
    return plan.find("USE TEMP B-TREE FOR GROUP BY") != std::string::npos;
  }
  // SQLite's result, or the error.
  std::string BySqlite(const Queries& q) {
    std::string text;
    char* error = nullptr;
    if (ExecOneStatement(db_, q.query.c_str(), Collect, &text, &error) != SQLITE_OK) {
      text = std::string("ERROR ") + (error != nullptr ? error : "");
    }
    sqlite3_free(error);
    return text;
  }
  int ByProgram(const Queries& q, bool perDay, std::string* text) {
    char* error = nullptr;
    int rc = RunRangeSums(db_, q.query.c_str(), q.rows.c_str(), perDay, Collect, text, &error);
    sqlite3_free(error);
    return rc;
  }

  TempDir dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

TEST_F(RangeSumTest, RandomTablesGiveSqlitesRowsInSqlitesOrder) {
  std::mt19937 random(20261221);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int used = 0;
  int tried = 0;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Exec("DELETE FROM bandwidthusage;");
    std::string rows = "BEGIN;";
    const int hosts = 1 + pick(30);
    const int count = 50 + pick(3000);
    for (int i = 0; i < count; ++i) {
      char row[256];
      std::snprintf(row, sizeof row,
                    "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES"
                    " ('2026-12-%02d %02d:%02d:%02d','10.0.0.%d',%d,%d.%d,'');",
                    1 + pick(9), pick(24), pick(60), pick(60), pick(hosts), pick(1 << 30),
                    pick(100000), pick(10));
      rows += row;
    }
    Exec(rows + "COMMIT;");
    struct Case {
      bool perDay;
      bool byTime;
      const char* first;
      const char* last;
      const char* filter;
    };
    const Case cases[] = {
        {false, false, "2026-12-02", "2026-12-08", ""},
        {true, false, "2026-12-01", "2026-12-09", ""},
        {false, true, "2026-12-02 06:30", "2026-12-07 18:00:30", ""},
        {true, true, "2026-12-02 06:30", "2026-12-07 18:00:30", ""},
        {false, false, "2026-12-01", "2026-12-09", "out_mb > 50000"},
        {true, false, "2026-12-03", "2026-12-05", "in_mb IS NOT NULL OR out_mb < 10"},
        {false, false, "2026-12-20", "2026-12-21", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.first) + " " + c.filter + (c.perDay ? " per day" : ""));
      Queries q = Build(c.perDay, c.byTime, c.first, c.last, c.filter);
      std::string mine;
      const int rc = ByProgram(q, c.perDay, &mine);
      ++tried;
      if (rc == kRangeSumsNotUsed) {
        // Only where SQLite groups without a sort (through the client
        // index, for a range by time that no index serves).
        EXPECT_FALSE(SqliteSortsToGroup(q));
        continue;
      }
      ++used;
      ASSERT_EQ(rc, SQLITE_OK);
      EXPECT_EQ(mine, BySqlite(q));
    }
  }
  EXPECT_GE(used * 2, tried);
}

TEST_F(RangeSumTest, QueriesTheSumsCannotPromiseAreLeftToSqlite) {
  Exec("INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-01 10:00:00','10.0.0.1',5,6,''),"
       "('2026-12-01 11:00:00','10.0.0.2',5,6,'');");
  struct Case {
    const char* name;
    std::string setup;
    const char* filter;
  };
  const Case cases[] = {
      // One client: SQLite reads it through the client index and groups
      // without sorting.
      {"a filter SQLite groups without sorting", "", "host = '10.0.0.1'"},
      {"a filter that does not prepare", "", "no_such_column = 1"},
      {"a second statement", "", "1 = 1; DELETE FROM bandwidthusage"},
      {"an amount stored as text", "UPDATE bandwidthusage SET in_mb = '12abc';", ""},
      {"a client stored as a number", "UPDATE bandwidthusage SET host = 7;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setup.empty()) Exec(c.setup);
    std::string mine;
    EXPECT_EQ(ByProgram(Build(false, false, "2026-12-01", "2026-12-01", c.filter), false, &mine),
              kRangeSumsNotUsed);
    EXPECT_EQ(mine, "");
  }
}

// The sums need no sort, so no temporary file, however long the range;
// SQLite's grouping of the same rows sorts them in one when they do not fit
// its memory.
TEST_F(RangeSumTest, ALongRangeNeedsNoTemporaryFile) {
  std::string rows = "BEGIN;";
  for (int i = 0; i < 20000; ++i) {
    rows += "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-0" + std::to_string(1 + i % 9) +
            " 10:00:00','10.0.0." + std::to_string(i % 101) + "'," + std::to_string(i) +
            ",1,'');";
  }
  Exec(rows + "COMMIT;");
  // A connection that the watch sees, with little memory for a sort (it
  // follows the page cache).
  db_test::TemporaryFileWatch watch;
  sqlite3_close(db_);
  ASSERT_EQ(OpenDatabase(path_.c_str(), &db_), SQLITE_OK);
  Exec("PRAGMA cache_size = 10;");
  Queries q = Build(true, false, "2026-12-01", "2026-12-09", "");
  std::string mine;
  ASSERT_EQ(ByProgram(q, true, &mine), SQLITE_OK);
  EXPECT_EQ(watch.opened(), 0);
  std::string theirs = BySqlite(q);
  EXPECT_GT(watch.opened(), 0) << "SQLite's own sort was expected to need a temporary file";
  EXPECT_EQ(mine, theirs);
  sqlite3_close(db_);
  db_ = nullptr;
}

}  // namespace
