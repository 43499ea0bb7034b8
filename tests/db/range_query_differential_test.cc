// The figures of the database reports against the statement they print, as
// SQLite runs it and as the reports once read it (each sum's text converted
// to megabytes): on a varied table (amounts whole and with parts of a byte,
// huge ones near 2^53 and beyond, 80 clients over 14 days, rows stored out
// of time order), for ranges by day and by time, with filters and
// orderings, totals and per day. Every figure as "%.2f" prints it is the
// statement's, except where the text of a sum of 10^15 bytes or more had
// lost digits: there the figure here is the exact sum's (to the double
// nearest it). And none of it needs a sort, so no temporary file.
#include "db/range_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/db_test_util.h"
#include "db/sqlite_util.h"
#include "db/statement.h"
#include "db/usage_views.h"
#include "testing/captured_sink.h"

namespace {

using db_test::Range;
using db_test::Table;

std::string Figure(double megabytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", megabytes);
  return text;
}

// An exact sum of stored amounts: whole bytes and parts in units of 2^-52.
struct ExactSum {
  __int128 whole = 0;
  __int128 part = 0;
  void Add(double v) {
    double w = std::trunc(v);
    whole += static_cast<__int128>(w);
    part += static_cast<__int128>(std::llround(std::ldexp(v - w, 52)));
  }
  // In megabytes, to the precision of a long double.
  long double Megabytes() const {
    return (static_cast<long double>(whole) + std::ldexp(static_cast<long double>(part), -52)) /
           1048576.0L;
  }
  bool Whole() const { return part == 0; }
  // Megabytes with two decimals, rounded as printf rounds an exact value
  // (half to even).
  std::string Figure() const {
    const __int128 unit = static_cast<__int128>(1) << 72;  // 2^20 MB, 2^52 parts
    __int128 hundredths = (whole * (static_cast<__int128>(1) << 52) + part) * 100;
    bool negative = hundredths < 0;
    if (negative) hundredths = -hundredths;
    __int128 q = hundredths / unit;
    __int128 r = hundredths % unit;
    if (r * 2 > unit || (r * 2 == unit && q % 2 == 1)) ++q;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", negative && q != 0 ? "-" : "",
                  static_cast<long long>(q / 100), static_cast<long long>(q % 100));
    return text;
  }
};

// One sum of the statement: its text as SQLite hands it to a row callback,
// in megabytes as the reports read it.
struct Their {
  std::string text;
  double megabytes;
};
struct Figures {
  Their in;
  Their out;
};

// Compares one figure of the read with the exact sum and the statement's.
// Returns whether the statement's figure is one whose text lost digits.
bool Check(const std::string& what, double mine, const ExactSum& exact, const Their& their) {
  if (exact.Whole() && std::fabs(static_cast<double>(exact.whole)) < 9007199254740992.0) {
    EXPECT_EQ(Figure(mine), exact.Figure()) << what;  // exact below 2^53
  } else {
    // The double nearest the exact sum, or the next one.
    long double ulp = std::nextafter(std::fabs(mine), INFINITY) - std::fabs(mine);
    EXPECT_LE(std::fabs(static_cast<long double>(mine) - exact.Megabytes()), ulp) << what;
  }
  if (their.text.find('e') == std::string::npos) {
    EXPECT_EQ(Figure(mine), Figure(their.megabytes)) << what << " " << their.text;
    return false;
  }
  return Figure(mine) != Figure(their.megabytes);
}

class RangeQueryDifferentialTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_util::TempDir;
    path_ = new std::string(dir_->File("varied.db"));
    ASSERT_TRUE(testing_util::CreateDatabase(*path_));
    std::mt19937 random(20261221);
    auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::string sql = "BEGIN;";
    char row[320];
    for (int i = 0; i < 12000; ++i) {
      // Rows in no time order, so that a client's first row is not its
      // earliest; a few days beyond the ranges asked for.
      unsigned host = pick(80);
      unsigned kind = pick(100);
      std::string in;
      std::string out = std::to_string(pick(1u << 20));
      if (kind < 60) {
        in = std::to_string(pick(1u << 31));  // whole bytes
      } else if (kind < 85) {
        in = std::to_string(pick(1u << 24)) + "." + std::to_string(pick(1000));  // parts
        out = std::to_string(pick(1u << 16)) + ".25";
      } else if (kind < 95) {
        in = std::to_string(9007199254740992LL - pick(1000));  // near 2^53
      } else {
        in = std::to_string(100000000000000000LL + 16LL * pick(1u << 30));  // beyond
      }
      std::snprintf(row, sizeof row,
                    "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-%02u %02u:%02u:%02u',"
                    "'10.0.%u.%u',%s,%s,'');",
                    1 + pick(14), pick(24), pick(60), pick(60), host / 40, host % 40, in.c_str(),
                    out.c_str());
      sql += row;
    }
    // A client whose sum the text of the double loses digits of: the exact
    // figure is 99045796915.13 MB, the text "1.03857045546074e+17" reads as
    // 99045796915.12.
    sql += "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-05 10:00:00','10.9.9.9',"
           "70956434940998560,1,''),('2026-12-06 10:00:00','10.9.9.9',32900610605075840,1,'');";
    ASSERT_EQ(db_test::Exec(*path_, sql + "COMMIT;"), "");
  }
  static void TearDownTestSuite() {
    delete path_;
    delete dir_;
    path_ = nullptr;
    dir_ = nullptr;
  }

  void SetUp() override { ASSERT_EQ(OpenDatabaseForReport(path_->c_str(), &db_), SQLITE_OK); }
  void TearDown() override { sqlite3_close(db_); }

  // The statement's result rows as the reports once took them in: each
  // sum's text in megabytes, by host, in the statement's order.
  std::vector<std::pair<std::string, Figures>> ByStatement(const std::string& sql, int dayColumn) {
    struct Context {
      std::vector<std::pair<std::string, Figures>>* rows;
      int dayColumn;
    };
    std::vector<std::pair<std::string, Figures>> rows;
    Context context = {&rows, dayColumn};
    auto collect = [](void* data, int, char** values, char**) {
      Context* c = static_cast<Context*>(data);
      std::string key = values[0] != nullptr ? values[0] : "";
      if (c->dayColumn >= 0) key += std::string(" ") + values[c->dayColumn];
      Figures f = {{values[1], ConvertBytesStringToNumber(values[1], 'M')},
                   {values[2], ConvertBytesStringToNumber(values[2], 'M')}};
      c->rows->push_back({key, f});
      return 0;
    };
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), collect, &context, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    return rows;
  }

  // The exact figures of the rows a condition selects, by host (and day).
  std::map<std::string, std::pair<ExactSum, ExactSum>> Exact(const std::string& condition,
                                                             bool perDay) {
    std::map<std::string, std::pair<ExactSum, ExactSum>> sums;
    std::string sql = "SELECT host, in_mb, out_mb, date(log_datetime) FROM bandwidthusage WHERE " +
                      condition + ";";
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string key = ColumnText(stmt, 0);
      if (perDay) key += " " + ColumnText(stmt, 3);
      sums[key].first.Add(sqlite3_column_double(stmt, 1));
      sums[key].second.Add(sqlite3_column_double(stmt, 2));
    }
    sqlite3_finalize(stmt);
    return sums;
  }

  static testing_util::TempDir* dir_;
  static std::string* path_;
  sqlite3* db_ = nullptr;
};

testing_util::TempDir* RangeQueryDifferentialTest::dir_ = nullptr;
std::string* RangeQueryDifferentialTest::path_ = nullptr;

const char* const kLossyClient = "10.9.9.9";

TEST_F(RangeQueryDifferentialTest, TotalsAreTheStatementsFigures) {
  struct Case {
    const char* start;
    const char* end;
    const char* ordering;
    const char* filter;
    // The rows the statement selects, as SQL (for the exact sums).
    const char* condition;
  } cases[] = {
      {"20261202", "20261212", nullptr, nullptr,
       "date(log_datetime) BETWEEN '2026-12-02' AND '2026-12-12'"},
      {"20261201", "20261214", "totalMB DESC, host", nullptr,
       "date(log_datetime) BETWEEN '2026-12-01' AND '2026-12-14'"},
      {"20261203 06:30", "20261209 18:00:30", "host", nullptr,
       "datetime(log_datetime) BETWEEN '2026-12-03 06:30:00' AND '2026-12-09 18:00:30'"},
      {"20261203 06:30", "20261209", "inMB, host", nullptr,
       "datetime(log_datetime) BETWEEN '2026-12-03 06:30:00' AND '2026-12-09 23:59:59'"},
      {"20261204", "20261206", nullptr, "out_mb > 500000",
       "date(log_datetime) BETWEEN '2026-12-04' AND '2026-12-06' AND out_mb > 500000"},
      // A top-level OR reaches rows outside the range, as the statement joins it.
      {"20261204", "20261204", "host", "host LIKE '10.0.1.%' OR in_mb > 9007199254740000",
       "date(log_datetime) BETWEEN '2026-12-04' AND '2026-12-04' AND host LIKE '10.0.1.%' OR "
       "in_mb > 9007199254740000"},
  };
  int lossy = 0;
  int crafted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " - " + c.end + " " + (c.ordering ? c.ordering : "") +
                 " " + (c.filter ? c.filter : ""));
    DayRange range = Range(c.start, c.end);
    std::string sql;
    ASSERT_TRUE(BuildRangeStatement(range, false, c.ordering, c.filter, &sql));
    auto theirs = ByStatement(sql, -1);
    auto exact = Exact(c.condition, false);

    Table t;
    HostQueryContext context = {&t.usage(), 0};
    testing_util::CapturedSink captured;
    ASSERT_TRUE(SelectStatsOnConnection(db_, range, false, c.ordering, c.filter, &context,
                                        captured.sink()));
    ASSERT_EQ(context.droppedRows, 0);
    std::vector<UsageRow> rows;  // the JSON and CSV forms
    std::string error;
    ASSERT_TRUE(SelectHostTotals(db_, range, c.ordering, c.filter, &rows, &error)) << error;

    std::map<std::string, Figures> byHost(theirs.begin(), theirs.end());
    ASSERT_EQ(byHost.size(), exact.size());
    size_t n = 0;
    for (; n < MAX_HOSTS && t.rows[n].host[0] != '\0'; ++n) {
      const HostUsage& mine = t.rows[n];
      ASSERT_LT(n, theirs.size());
      if (c.ordering != nullptr) {
        EXPECT_EQ(mine.host, theirs[n].first) << n;
      }
      ASSERT_EQ(byHost.count(mine.host), 1u) << mine.host;
      const Figures& their = byHost[mine.host];
      const auto& sums = exact[mine.host];
      bool lost = Check(std::string(mine.host) + " in", mine.inDaily[0], sums.first, their.in);
      lost = Check(std::string(mine.host) + " out", mine.outDaily[0], sums.second, their.out) ||
             lost;
      if (lost) ++lossy;
      if (std::strcmp(mine.host, kLossyClient) == 0) {
        EXPECT_EQ(Figure(mine.inDaily[0]), "99045796915.13");
        EXPECT_EQ(Figure(their.in.megabytes), "99045796915.12");
        ++crafted;
      }
      // The JSON and CSV forms: the same clients, the same sums in bytes.
      ASSERT_LT(n, rows.size());
      EXPECT_EQ(rows[n].host, mine.host);
      EXPECT_EQ(InMegabytes(rows[n]), mine.inDaily[0]);
      EXPECT_EQ(OutMegabytes(rows[n]), mine.outDaily[0]);
      if (sums.first.Whole()) {
        EXPECT_EQ(rows[n].in, static_cast<int64_t>(sums.first.whole)) << mine.host;
      }
    }
    EXPECT_EQ(n, theirs.size());
    EXPECT_EQ(n, rows.size());
    if (c.ordering == nullptr) {
      // Without an ordering, by each client's earliest row, then host text.
      std::string order = testing_util::Query(
          *path_, "SELECT host FROM bandwidthusage WHERE " + std::string(c.condition) +
                      " GROUP BY host ORDER BY min(log_datetime), host;");
      std::string mine;
      for (size_t i = 0; i < n; ++i) mine += std::string(t.rows[i].host) + "\n";
      EXPECT_EQ(mine, order);
    }
  }
  EXPECT_EQ(crafted, 5) << "the client whose sum loses digits is in five of the ranges";
  EXPECT_GE(lossy, crafted);
}

TEST_F(RangeQueryDifferentialTest, DaysAreTheStatementsFigures) {
  struct Case {
    const char* start;
    const char* end;
    const char* condition;
  } cases[] = {
      {"20261201", "20261214", "date(log_datetime) BETWEEN '2026-12-01' AND '2026-12-14'"},
      // The compression reads whole days whatever the times.
      {"20261203 06:30", "20261205 01:00",
       "date(log_datetime) BETWEEN '2026-12-03' AND '2026-12-05'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " - " + c.end);
    DayRange range = Range(c.start, c.end);
    std::string sql;
    ASSERT_TRUE(BuildRangeStatement(range, true, nullptr, nullptr, &sql));
    auto theirs = ByStatement(sql, 4);
    auto exact = Exact(c.condition, true);

    Table t;
    HostQueryContext context = {&t.usage(), 0};
    testing_util::CapturedSink captured;
    ASSERT_TRUE(SelectDaysOnConnection(db_, range, true, &context, captured.sink()));
    EXPECT_EQ(captured.out(), "Selecting SQL [" + sql + "]\n");
    ASSERT_EQ(context.droppedRows, 0);
    ASSERT_EQ(context.rowCount, static_cast<int>(theirs.size()));
    long first = range.first.day;
    for (const auto& row : theirs) {
      const std::string host = row.first.substr(0, row.first.find(' '));
      CivilDay day;
      ASSERT_TRUE(ParseCivilDay(row.first.substr(row.first.find(' ') + 1), &day));
      int slot = FindHostSlot(t.get(), host.c_str());
      ASSERT_GE(slot, 0) << host;
      int d = static_cast<int>(DaysFromCivil(day) - first);
      const auto& sums = exact[row.first];
      Check(row.first + " in", t.rows[slot].inDaily[d], sums.first, row.second.in);
      Check(row.first + " out", t.rows[slot].outDaily[d], sums.second, row.second.out);
    }
  }
}

// The read asks SQLite for no sort, so it needs no temporary file however
// long the range and however little memory the connection has; the printed
// statement, run as it stands, sorts every row of the range in one.
TEST_F(RangeQueryDifferentialTest, NoSortAndNoTemporaryFile) {
  DayRange range = Range("20261201", "20261214");
  for (bool perDay : {false, true}) {
    std::string plan = db_test::QueryPlan(
        *path_, BuildUsageReadStatement(MakeQueryRange(range), nullptr, FilterJoin::kPlainAnd,
                                        perDay));
    EXPECT_NE(plan.find("USING INDEX bandwidthusage_by_day"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
  // More rows than SQLite sorts in memory (a few megabytes of sort keys).
  testing_util::TempDir dir;
  std::string big = dir.File("big.db");
  ASSERT_TRUE(testing_util::CreateDatabase(big));
  ASSERT_EQ(db_test::Exec(big,
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 59999) INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) SELECT "
                          "printf('2026-12-%02d 10:00:00', 1 + i % 14), printf('10.0.%d.%d', "
                          "i % 3, i % 101), i, 1, '' FROM n;"),
            "");
  db_test::TemporaryFileWatch watch;
  sqlite3* db = nullptr;
  ASSERT_EQ(OpenDatabaseForReport(big.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 10;", nullptr, nullptr, nullptr), SQLITE_OK);
  Table totals;
  HostQueryContext context = {&totals.usage(), 0};
  testing_util::CapturedSink captured;
  EXPECT_TRUE(SelectStatsOnConnection(db, range, false, nullptr, nullptr, &context,
                                      captured.sink()));
  EXPECT_EQ(context.droppedRows, 303 - MAX_HOSTS);
  Table days;
  HostQueryContext dayContext = {&days.usage(), 0};
  EXPECT_TRUE(SelectDaysOnConnection(db, range, false, &dayContext, captured.sink()));
  EXPECT_EQ(watch.opened(), 0);
  std::string sql;
  ASSERT_TRUE(BuildRangeStatement(range, true, nullptr, nullptr, &sql));
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_GT(watch.opened(), 0) << "SQLite's own grouping was expected to sort in a file";
  sqlite3_close(db);
}

}  // namespace
