// The live capture with a fake iptables first on PATH that records its
// calls and prints a real listing: what is run, what is stored, the summary
// in megabytes, and captures that stop before any counter is zeroed.
#include "db/capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "db/db_test_util.h"

namespace {

using testing_util::Query;

// 2009-04-25 12:00:00 UTC.
constexpr time_t kNow = 1240660800;

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    listing = testing_util::SourceDir() + "/tests/fixtures/listings/real_vnx.txt";
    db_test::WriteCommand(dir.path(), "iptables",
                          "echo \"$*\" >>'" + calls + "'\n"
                          "case \"$1\" in -L) cat '" + listing + "';; esac\n");
    db_test::PrependPath(dir.path());
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    SetCurrentTimeForTesting(kNow);
    byteUnit = 'B';  // as the dispatcher sets it for a capture
  }
  int Run(std::vector<std::string> args, std::string* out = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int rc = mainInsertLatestStats(static_cast<int>(args.size()), argv.data());
    std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return rc;
  }
  std::string Calls() { return testing_util::ReadFile(calls); }

  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  std::string calls = dir.File("calls");
  std::string listing;
};

// Runs a capture whose output goes to standard error, for death tests.
void CaptureToStderr(std::vector<std::string> args) {
  std::fflush(stdout);
  dup2(2, 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  mainInsertLatestStats(static_cast<int>(args.size()), argv.data());
}

const char* const kStoredRows =
    "2009-04-25 12:00:00|192.168.1.10|900.0|300.0|\n"
    "2009-04-25 12:00:00|192.168.1.11|5123456.0|1234567.0|\n"
    "2009-04-25 12:00:00|127.0.0.1|2500000000.0|420.0|\n";

TEST_F(CaptureTest, ListsZeroesAndStoresBytes) {
  std::string out;
  EXPECT_EQ(Run({"vetrel", "2", path}, &out), 0);
  EXPECT_EQ(Calls(), "-L vetrel-traffic-all -vnx\n-Z vetrel-traffic-all\n");
  EXPECT_EQ(Query(path, "SELECT * FROM bandwidthusage ORDER BY rowid"), kStoredRows);
  const std::string head =
      "Executing get stats command [iptables -L vetrel-traffic-all -vnx]\n"
      "Executing clear stats command [iptables -Z vetrel-traffic-all]\n"
      "Processing host [192.168.1.10]\n"
      "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
      "values('2009-04-25 12:00:00','192.168.1.10',900.000000,300.000000,'');]\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 3\n"), std::string::npos);
  // The summary shows megabytes, like every other report.
  EXPECT_NE(out.find("Totals for host [192.168.1.11]\tIncoming [4.89 MB]\tOutgoing [1.18 MB]\t"
                     "Total [6.06 MB]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Totals for host [127.0.0.1]\tIncoming [2384.19 MB]"), std::string::npos);
}

TEST_F(CaptureTest, NamedCommandsReplaceTheDefaults) {
  std::string out;
  EXPECT_EQ(Run({"vetrel", "flags=commandtype=2", "flags=database=" + path,
                 "flags=iptables-get-stats-cmd=cat '" + listing + "'",
                 "flags=iptables-clear-stats-cmd="},
                &out),
            0);
  EXPECT_EQ(Calls(), "");
  EXPECT_NE(out.find("Executing get stats command [cat '" + listing +
                     "']\nExecuting clear stats command []\n"),
            std::string::npos);
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "3\n");

  // Values at positions 3 and 4 are no commands.
  EXPECT_EQ(Run({"vetrel", "2", path, "rm -f x", "rm -f y"}, &out), 0);
  EXPECT_EQ(Calls(), "-L vetrel-traffic-all -vnx\n-Z vetrel-traffic-all\n");
}

TEST_F(CaptureTest, EmptyListingStoresNothing) {
  std::string out;
  EXPECT_EQ(Run({"vetrel", "2", path, "flags=iptables-get-stats-cmd="}, &out), 0);
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 0\n"), std::string::npos);
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

TEST_F(CaptureTest, RepeatedCapturesAddRowsOrFillTheDay) {
  for (int i = 0; i < 3; ++i) {
    SetCurrentTimeForTesting(kNow + 60 * i);
    EXPECT_EQ(Run({"vetrel", "2", path}), 0);
  }
  EXPECT_EQ(Query(path, "SELECT COUNT(*), COUNT(DISTINCT log_datetime) FROM bandwidthusage "
                        "WHERE host='192.168.1.10'"),
            "3|3\n");

  testing_util::TempDir other;
  std::string daily = other.File("daily.db");
  ASSERT_TRUE(testing_util::CreateDatabase(daily));
  for (int i = 0; i < 2; ++i) {
    SetCurrentTimeForTesting(kNow + 60 * i);
    std::string out;
    EXPECT_EQ(Run({"vetrel", "2", daily, "flags=importdailyonly"}, &out), 0);
    EXPECT_NE(out.find("*NOTE: Total rows inserted = 3\n"), std::string::npos);
  }
  EXPECT_EQ(Query(daily, "SELECT * FROM bandwidthusage ORDER BY rowid"),
            "2009-04-25 12:00:00|192.168.1.10|1800.0|600.0|\n"
            "2009-04-25 12:00:00|192.168.1.11|10246912.0|2469134.0|\n"
            "2009-04-25 12:00:00|127.0.0.1|5000000000.0|840.0|\n");
}

TEST_F(CaptureTest, TooFewArgumentsIsAUsageError) {
  EXPECT_EXIT(CaptureToStderr({"vetrel", "flags=commandtype=2"}), testing::ExitedWithCode(1),
              "^Usage: vetrel 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD\n$");
  EXPECT_EQ(Calls(), "");
}

TEST_F(CaptureTest, CaptureThatCannotBeStoredZeroesNothing) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE bandwidthusage;"), "");
  EXPECT_EXIT(CaptureToStderr({"vetrel", "2", path}), testing::ExitedWithCode(1),
              "^Can't store a capture in database \\[.*usage.db\\]: no such table: "
              "bandwidthusage\nNothing was listed or zeroed; the counters keep running\n$");
  EXPECT_EQ(Calls(), "");
}

TEST_F(CaptureTest, UnknownLocalTimeStopsBeforeTheListing) {
  SetCurrentTimeForTesting(LLONG_MAX);
  EXPECT_EXIT(CaptureToStderr({"vetrel", "2", path}), testing::ExitedWithCode(1),
              "#2 \\[mainInsertLatestStats\\] Invalid date conversion value specified, returned "
              "NULL for tm_now : \\[[0-9]+.*\nCapture stopped: the local time is unknown");
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

TEST_F(CaptureTest, RolledBackStoreEndsWithStatusOne) {
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                                "NEW.host='192.168.1.11' BEGIN SELECT RAISE(ROLLBACK, 'disk "
                                "full'); END;"),
            "");
  EXPECT_EXIT(CaptureToStderr({"vetrel", "2", path}), testing::ExitedWithCode(1),
              "SQL error: disk full\nCan't store the capture in database \\[.*\\]: the "
              "transaction was rolled back\nThe amounts of this capture are lost\n$");
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

}  // namespace
