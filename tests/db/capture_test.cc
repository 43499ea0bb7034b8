// The live capture with a fake iptables first on PATH that records its
// calls and prints a real listing: what is run, what is stored (the counters'
// movement since the snapshot, or with named commands the amounts read), the
// summary in megabytes, captures that stop, fail or are killed, and the
// counter resets that make counters count whole.
#include "commands/capture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "db/db_test_util.h"
#include "db/kept_capture.h"

namespace {

using testing_util::Query;

// 2009-04-25 12:00:00 UTC.
constexpr time_t kNow = 1240660800;

// The fixture's listing (real_vnx.txt) with every counter times k, and maybe
// a marker rule: k captures in a row each count the fixture's amounts.
std::string ScaledListing(uint64_t k, const char* marker = nullptr) {
  const struct {
    uint64_t packets, bytes;
    const char* source;
    const char* destination;
  } rows[] = {
      {12, 900, "0.0.0.0/0", "192.168.1.10"},       {5, 300, "192.168.1.10", "0.0.0.0/0"},
      {4100, 5123456, "0.0.0.0/0", "192.168.1.11"}, {2300, 1234567, "192.168.1.11", "0.0.0.0/0"},
      {1900000, 2500000000, "0.0.0.0/0", "127.0.0.1"}, {7, 420, "127.0.0.1", "0.0.0.0/0"},
  };
  std::string text = "Chain vetrel-traffic-all (1 references)\n"
                     "    pkts      bytes target     prot opt in     out     source               "
                     "destination\n";
  if (marker != nullptr) text += marker;
  char line[200];
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line,
                  "%8" PRIu64 " %8" PRIu64 "            0    --  *      *       %-20s %s\n",
                  r.packets * k, r.bytes * k, r.source, r.destination);
    text += line;
  }
  return text;
}

const char* const kMarkerA =
    "1240000000 5550001            0    --  lo     *       0.0.0.0              0.0.0.0\n";
const char* const kMarkerB =
    "1240000900 9990002            0    --  lo     *       0.0.0.0              0.0.0.0\n";

// The bytes stored per client, in and out, over all rows.
const char* const kSumsSql =
    "SELECT host, printf('%.0f %.0f', sum(in_mb), sum(out_mb)) FROM bandwidthusage GROUP BY host "
    "ORDER BY host";
std::string Sums(uint64_t k) {
  return "127.0.0.1|" + std::to_string(2500000000ULL * k) + " " + std::to_string(420 * k) +
         "\n192.168.1.10|" + std::to_string(900 * k) + " " + std::to_string(300 * k) +
         "\n192.168.1.11|" + std::to_string(5123456 * k) + " " + std::to_string(1234567 * k) +
         "\n";
}

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    // A copy the tests may change.
    listing = dir.File("listing.txt");
    testing_util::WriteFile(listing, testing_util::ReadFile(testing_util::SourceDir() +
                                                            "/tests/fixtures/listings/real_vnx.txt"));
    db_test::WriteCommand(dir.path(), "iptables",
                          "echo \"$*\" >>'" + calls + "'\n"
                          "case \"$1\" in -L) cat '" + listing + "';; esac\n");
    // Without an IPv6 listing the stand-in ip6tables has no chain.
    db_test::WriteCommand(dir.path(), "ip6tables",
                          "case \"$1\" in -L) [ -e '" + listing6 + "' ] && exec cat '" +
                              listing6 + "'; echo 'ip6tables: No chain/target/match by that "
                              "name.' >&2; exit 1;; esac\n");
    db_test::WriteCommand(dir.path(), "nvram",
                          "[ \"$*\" = 'get dhcpd_static' ] && [ -e '" + leases + "' ] && exec cat '" +
                              leases + "'; exit 1\n");
    db_test::PrependPath(dir.path());
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    SetCurrentTimeForTesting(kNow);
    testing_util::WriteFile(bootId, "6c0f9a63-2d40-4e2c-9d44-4a2f6b0c1e01\n");
  }
  // The options of a capture into database.
  CaptureOptions Options(const std::string& database) {
    CaptureOptions options;
    options.programName = "vetrel";
    options.database = database;
    options.bootIdPath = bootId.c_str();
    return options;
  }
  // The options of a capture with named commands that list the listing file
  // and zero nothing.
  CaptureOptions Named(const std::string& database) {
    CaptureOptions options = Options(database);
    options.listCommand = "cat '" + listing + "'";
    options.clearCommand = "true";
    return options;
  }
  // Runs a capture; *out gets what the run prints on standard output, the
  // message of a capture that stopped included.
  int Run(const CaptureOptions& options, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    Status status = RunCapture(options);
    PrintStatusMessage(status);
    std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return status.code();
  }
  std::string Calls() { return testing_util::ReadFile(calls); }

  // The folder goes last, once the state has given PATH back (a test runs
  // without rm on it).
  testing_util::TempDir dir;
  db_test::ScopedState state;
  std::string path = dir.File("usage.db");
  std::string calls = dir.File("calls");
  std::string bootId = dir.File("boot_id");
  std::string listing6 = dir.File("listing6.txt");
  std::string leases = dir.File("leases");
  std::string listing;
};

const char* const kStoredRows =
    "2009-04-25 12:00:00|192.168.1.10|900.0|300.0|\n"
    "2009-04-25 12:00:00|192.168.1.11|5123456.0|1234567.0|\n"
    "2009-04-25 12:00:00|127.0.0.1|2500000000.0|420.0|\n";

TEST_F(CaptureTest, ListsWithoutZeroingAndStoresBytes) {
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 0);
  EXPECT_EQ(Calls(), "-L vetrel-traffic-all -vnx\n");
  EXPECT_EQ(Query(path, "SELECT log_datetime, host, in_mb, out_mb, mac FROM bandwidthusage ORDER BY rowid"), kStoredRows);
  const std::string head =
      "Executing get stats command [iptables -L vetrel-traffic-all -vnx]\n"
      "Processing host [192.168.1.10]\n"
      "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
      "values('2009-04-25 12:00:00','192.168.1.10',900.000000,300.000000,'');]\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("No earlier counter reading in this database: the counters are stored as "
                     "they stand\n*NOTE: Total rows inserted = 3\n"),
            std::string::npos)
      << out;
  // The summary shows megabytes, like every other report.
  EXPECT_NE(out.find("Totals for host [192.168.1.11]\tIncoming [4.89 MB]\tOutgoing [1.18 MB]\t"
                     "Total [6.06 MB]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Totals for host [127.0.0.1]\tIncoming [2384.19 MB]"), std::string::npos);
  EXPECT_NE(access((path + ".pending").c_str(), F_OK), 0) << "nothing kept, no kept file";
  // The snapshot holds every rule's counters, and what they belong to.
  EXPECT_EQ(Query(path, "SELECT * FROM counter_snapshot ORDER BY rowid"),
            "4|0|192.168.1.10|0 -- * * 0.0.0.0/0 192.168.1.10|0|12|900\n"
            "4|1|192.168.1.10|0 -- * * 192.168.1.10 0.0.0.0/0|0|5|300\n"
            "4|0|192.168.1.11|0 -- * * 0.0.0.0/0 192.168.1.11|0|4100|5123456\n"
            "4|1|192.168.1.11|0 -- * * 192.168.1.11 0.0.0.0/0|0|2300|1234567\n"
            "4|0|127.0.0.1|0 -- * * 0.0.0.0/0 127.0.0.1|0|1900000|2500000000\n"
            "4|1|127.0.0.1|0 -- * * 127.0.0.1 0.0.0.0/0|0|7|420\n");
  EXPECT_EQ(Query(path, "SELECT * FROM counter_epoch"),
            "4|2009-04-25 12:00:00|6c0f9a63-2d40-4e2c-9d44-4a2f6b0c1e01|NULL|NULL\n");

  // The next capture stores what the counters moved since, and says nothing
  // of resets.
  testing_util::WriteFile(listing, ScaledListing(3));
  SetCurrentTimeForTesting(kNow + 600);
  EXPECT_EQ(Run(Options(path), &out), 0);
  EXPECT_EQ(Query(path, "SELECT log_datetime, host, in_mb, out_mb, mac FROM bandwidthusage WHERE log_datetime > '2009-04-25 12:00:00' "
                        "ORDER BY rowid"),
            "2009-04-25 12:10:00|192.168.1.10|1800.0|600.0|\n"
            "2009-04-25 12:10:00|192.168.1.11|10246912.0|2469134.0|\n"
            "2009-04-25 12:10:00|127.0.0.1|5000000000.0|840.0|\n");
  EXPECT_EQ(out.find("stored whole"), std::string::npos) << out;
  EXPECT_EQ(out.find("No earlier"), std::string::npos) << out;
  EXPECT_EQ(Query(path, "SELECT packets, bytes FROM counter_snapshot WHERE client = '127.0.0.1' "
                        "ORDER BY rowid"),
            "5700000|7500000000\n21|1260\n");
}

// Every byte the counters moved is stored exactly once, whatever fails or
// is killed in between: nothing is zeroed, and a capture that does not
// commit leaves the snapshot where it was.
TEST_F(CaptureTest, EveryByteIsStoredOnceAcrossFailuresAndKills) {
  uint64_t k = 1;
  auto next = [&](int minutes) {
    ++k;
    testing_util::WriteFile(listing, ScaledListing(k, kMarkerA));
    SetCurrentTimeForTesting(kNow + 60 * minutes);
  };
  testing_util::WriteFile(listing, ScaledListing(k, kMarkerA));
  EXPECT_EQ(Run(Options(path)), 0);

  // A row refused: nothing stored, nothing kept, the snapshot unchanged.
  next(1);
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                                "NEW.host='192.168.1.11' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                "END;"),
            "");
  std::string snapshot = Query(path, "SELECT * FROM counter_snapshot ORDER BY rowid");
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 1);
  EXPECT_NE(out.find("SQL error: refused\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Can't store the capture in database [" + path +
                     "]: a row was refused, nothing was stored\nNothing was stored and no "
                     "counter was zeroed: the next capture stores this traffic\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Query(path, "SELECT * FROM counter_snapshot ORDER BY rowid"), snapshot);
  EXPECT_NE(access((path + ".pending").c_str(), F_OK), 0) << "the default capture keeps nothing";
  ASSERT_EQ(db_test::Exec(path, "DROP TRIGGER refuse;"), "");

  // Killed while iptables lists (the listing child kills its parent):
  // nothing is stored, nothing lost. A terminate signal there waits for the
  // commit.
  next(2);
  db_test::WriteCommand(dir.path(), "iptables",
                        "cat '" + listing + "'\nkill -KILL $PPID\nsleep 1\n");
  EXPECT_EXIT(
      {
        std::fclose(stdout);
        RunCapture(Options(path));
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM bandwidthusage"), "3\n");
  db_test::WriteCommand(dir.path(), "iptables",
                        "cat '" + listing + "'\nkill -TERM $PPID\nsleep 1\n");
  EXPECT_EXIT(
      {
        std::fclose(stdout);
        RunCapture(Options(path));
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM bandwidthusage"), "6\n");
  next(3);
  db_test::WriteCommand(dir.path(), "iptables",
                        "echo \"$*\" >>'" + calls + "'\ncase \"$1\" in -L) cat '" + listing +
                            "';; esac\n");

  // A listing that fails.
  next(4);
  std::string good = ScaledListing(k, kMarkerA);
  testing_util::WriteFile(listing,
                          "iptables: Another app is currently holding the xtables lock.\n");
  EXPECT_EQ(Run(Options(path), &out), 1);
  testing_util::WriteFile(listing, good);

  // The clean capture stores all of it once, and so do plain and daily-only
  // captures after it.
  EXPECT_EQ(Run(Options(path), &out), 0) << out;
  EXPECT_EQ(Query(path, kSumsSql), Sums(k));
  next(5);
  CaptureOptions daily = Options(path);
  daily.importDailyOnly = true;
  EXPECT_EQ(Run(daily), 0);
  next(6);
  EXPECT_EQ(Run(Options(path)), 0);
  EXPECT_EQ(Query(path, kSumsSql), Sums(k));
}

// Counters that started again count whole: after a reboot, when the chain
// was made again (another marker, or none where there was one), for a rule
// made again (lower counters) and for a new rule. A marker added to a chain
// that had none is no reset.
TEST_F(CaptureTest, CountersThatStartedAgainCountWhole) {
  const struct {
    const char* name;
    const char* marker;       // of the next listing
    const char* bootId;       // of the next capture
    uint64_t k;               // the next listing's counters, times the fixture's
    uint64_t stored;          // what the next capture stores, times the fixture's
    const char* said;         // a line the next capture prints, or ""
  } cases[] = {
      {"counters moved on", kMarkerA, "boot-1", 5, 1, ""},
      {"another boot id", kMarkerA, "boot-2", 5, 5, "its boot id changed"},
      {"another marker", kMarkerB, "boot-1", 5, 5, "its marker rule changed"},
      {"the marker gone", nullptr, "boot-1", 5, 5, "its marker rule changed"},
      {"counters below the snapshot", kMarkerA, "boot-1", 2, 2, "went down"},
      {"a boot id not known now", kMarkerA, "", 5, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_util::TempDir other;
    std::string db = other.File("usage.db");
    ASSERT_TRUE(testing_util::CreateDatabase(db));
    testing_util::WriteFile(bootId, "boot-1\n");
    testing_util::WriteFile(listing, ScaledListing(4, kMarkerA));
    SetCurrentTimeForTesting(kNow);
    EXPECT_EQ(Run(Options(db)), 0);
    testing_util::WriteFile(bootId, c.bootId);
    testing_util::WriteFile(listing, ScaledListing(c.k, c.marker));
    SetCurrentTimeForTesting(kNow + 60);
    std::string out;
    EXPECT_EQ(Run(Options(db), &out), 0);
    EXPECT_EQ(Query(db, "SELECT host, printf('%.0f %.0f', in_mb, out_mb) FROM bandwidthusage "
                        "WHERE log_datetime = '2009-04-25 12:01:00' AND host = '192.168.1.11'"),
              "192.168.1.11|" + std::to_string(5123456 * c.stored) + " " +
                  std::to_string(1234567 * c.stored) + "\n");
    if (c.said[0] != '\0') {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("whole"), std::string::npos) << out;
    }
  }

  // A marker that appears where there was none (command 6 over an older
  // chain) is no reset; a new rule counts whole, the others move on.
  testing_util::TempDir other;
  std::string db = other.File("usage.db");
  ASSERT_TRUE(testing_util::CreateDatabase(db));
  testing_util::WriteFile(listing, ScaledListing(1));
  SetCurrentTimeForTesting(kNow);
  EXPECT_EQ(Run(Options(db)), 0);
  testing_util::WriteFile(listing, ScaledListing(2, kMarkerA) +
                                       "      3      777            0    --  *      *       "
                                       "0.0.0.0/0            10.0.0.7\n");
  SetCurrentTimeForTesting(kNow + 60);
  std::string out;
  EXPECT_EQ(Run(Options(db), &out), 0);
  EXPECT_EQ(out.find("whole"), std::string::npos) << out;
  EXPECT_EQ(Query(db, "SELECT host, printf('%.0f', in_mb) FROM bandwidthusage WHERE log_datetime "
                      "= '2009-04-25 12:01:00' AND host IN ('192.168.1.10', '10.0.0.7') ORDER BY "
                      "host"),
            "10.0.0.7|777\n192.168.1.10|900\n");
}

// Two identical rules of one client count the same packets: each is named
// by its place among the rules of that match, and each moves on its own.
TEST_F(CaptureTest, IdenticalRulesAreToldApartByTheirOrder) {
  auto listingOf = [](int first, int second) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "Chain vetrel-traffic-all (1 references)\n"
                  "    pkts      bytes target     prot opt in     out     source    destination\n"
                  "  1 %d   0  --  *  *  0.0.0.0/0  10.0.0.5\n"
                  "  1 %d   0  --  *  *  0.0.0.0/0  10.0.0.5\n",
                  first, second);
    return std::string(text);
  };
  testing_util::WriteFile(listing, listingOf(1000, 400));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Options(path)), 0);
  testing_util::WriteFile(listing, listingOf(1500, 450));
  SetCurrentTimeForTesting(kNow + 60);
  EXPECT_EQ(Run(Options(path)), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Query(path, "SELECT printf('%.0f', in_mb) FROM bandwidthusage ORDER BY rowid"),
            "1400\n550\n");
  EXPECT_EQ(Query(path, "SELECT occurrence, bytes FROM counter_snapshot ORDER BY rowid"),
            "0|1500\n1|450\n");
}

// A database made before the snapshot tables existed gets them from its
// first capture, inside that capture's transaction.
TEST_F(CaptureTest, ADatabaseWithoutTheSnapshotTablesGetsThem) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE counter_snapshot; DROP TABLE counter_epoch;"), "");
  // A capture that fails leaves the file as it was.
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  EXPECT_EQ(Run(Options(path)), 1);
  EXPECT_EQ(Query(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'counter%'"), "0\n");
  ASSERT_EQ(db_test::Exec(path, "DROP TRIGGER refuse;"), "");
  EXPECT_EQ(Run(Options(path)), 0);
  EXPECT_EQ(Query(path, "SELECT log_datetime, host, in_mb, out_mb, mac FROM bandwidthusage ORDER BY rowid"), kStoredRows);
  EXPECT_EQ(Query(path, "SELECT count(*) FROM counter_snapshot"), "6\n");
  // Exactly the tables of schema.sql.
  testing_util::TempDir other;
  std::string fresh = other.File("fresh.db");
  ASSERT_TRUE(testing_util::CreateDatabase(fresh));
  const char* const kTables =
      "SELECT name, sql FROM sqlite_master WHERE name LIKE 'counter%' ORDER BY name";
  EXPECT_EQ(Query(path, kTables), Query(fresh, kTables));
}

TEST_F(CaptureTest, NamedCommandsAreRunAsGiven) {
  const struct {
    std::optional<std::string> list, clear;
    const char* calls;
    const char* printed;
  } cases[] = {
      {std::string("cat 'LISTING'"), std::string(""), "",
       "Executing get stats command [cat 'LISTING']\nExecuting clear stats command []\n"},
      // One command named: the other is the default, in a call of its own.
      {std::string("cat 'LISTING'"), std::nullopt, "-Z vetrel-traffic-all\n",
       "Executing get stats command [cat 'LISTING']\n"
       "Executing clear stats command [iptables -Z vetrel-traffic-all]\n"},
      {std::nullopt, std::string("true"), "-L vetrel-traffic-all -vnx\n",
       "Executing get stats command [iptables -L vetrel-traffic-all -vnx]\n"
       "Executing clear stats command [true]\n"},
  };
  for (const auto& c : cases) {
    unlink(calls.c_str());
    CaptureOptions named = Options(path);
    auto fill = [this](std::string text) {
      size_t at = text.find("LISTING");
      if (at != std::string::npos) text.replace(at, 7, listing);
      return text;
    };
    if (c.list) named.listCommand = fill(*c.list);
    if (c.clear) named.clearCommand = *c.clear;
    std::string out;
    EXPECT_EQ(Run(named, &out), 0) << out;
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(out.substr(0, fill(c.printed).size()), fill(c.printed));
  }
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "9\n");

  // Values at positions 3 and 4 of the command line are no commands.
  unlink(calls.c_str());
  std::string args[] = {"vetrel", "2", path, "rm -f x", "rm -f y"};
  char* argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0], &args[4][0], nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(VetrelMain(5, argv), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Calls(), "-L vetrel-traffic-all -vnx\n");
}

TEST_F(CaptureTest, AListingThatFailsZeroesAndStoresNothing) {
  const std::string zeroed = dir.File("zeroed");
  const struct {
    const char* list;
    const char* said;
  } cases[] = {
      // The chain is gone: iptables says so on standard error and fails.
      {"echo 'iptables: No chain/target/match by that name.' >&2; exit 1",
       "failed (exit status 1): nothing was zeroed or stored\n"},
      {"cat 'LISTING'; exit 4", "failed (exit status 4): nothing was zeroed or stored\n"},
      {"", "printed no chain listing: nothing was stored\n"},
      {"echo 12 900 all -- '*' '*' 0.0.0.0/0 192.168.1.10",
       "printed no chain listing: nothing was stored\n"},
      {"kill -TERM $$", "failed (exit status 143)"},
  };
  for (const auto& c : cases) {
    std::string command = c.list;
    size_t at = command.find("LISTING");
    if (at != std::string::npos) command.replace(at, 7, listing);
    CaptureOptions failing = Options(path);
    failing.listCommand = command;
    failing.clearCommand = "touch '" + zeroed + "'";
    std::string out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(failing, &out), 1) << command;
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("run command 6 (vetrel flags=commandtype=6)"), std::string::npos) << out;
    EXPECT_EQ(out.find("Executing clear stats command"), std::string::npos) << out;
    EXPECT_NE(access(zeroed.c_str(), F_OK), 0) << "zeroing run after [" << command << "]";
  }
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

TEST_F(CaptureTest, IptablesNotOnThePathZeroesNothing) {
  setenv("PATH", "/nonexistent", 1);  // the state restores it
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 1);
  EXPECT_NE(out.find("Can't open pipe for get stats command [iptables -L vetrel-traffic-all "
                     "-vnx]\nCan't start it: No such file or directory (is iptables on the PATH "
                     "of this job?)\nNothing was stored and no counter was zeroed: the next "
                     "capture stores this traffic\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

TEST_F(CaptureTest, AnEmptyChainIsNoError) {
  testing_util::WriteFile(listing, "Chain vetrel-traffic-all (1 references)\n"
                                   "    pkts      bytes target     prot opt in     out     "
                                   "source               destination\n"
                                   "Zeroing chain `vetrel-traffic-all'\n");
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 0) << out;
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 0\n"), std::string::npos);
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

TEST_F(CaptureTest, EveryClientIsStoredAndRowsOfOneClientAddUp) {
  std::string text = "Chain vetrel-traffic-all (1 references)\n"
                     "    pkts      bytes target     prot opt in     out     source      "
                     "         destination\n";
  char row[200];
  for (int k = 1; k <= 150; ++k) {
    std::snprintf(row, sizeof row, "1 %d all -- * * 0.0.0.0/0 10.1.%d.%d\n1 %d all -- * * "
                  "10.1.%d.%d 0.0.0.0/0\n", 1000 + k, k / 100, k % 100, 10 * k, k / 100, k % 100);
    text += row;
  }
  // Two rules of one client count different packets: 100 and 300 are 400.
  text += "1 100 icmp -- * * 0.0.0.0/0 10.2.0.1\n1 300 udp -- * * 0.0.0.0/0 10.2.0.1\n";
  text += "1 900 icmp -- * * 10.2.0.1 0.0.0.0/0\n1 200 udp -- * * 10.2.0.1 0.0.0.0/0\n";
  testing_util::WriteFile(listing, text);
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 0);
  EXPECT_EQ(Query(path, "SELECT COUNT(DISTINCT host), printf('%.0f %.0f', sum(in_mb), "
                        "sum(out_mb)) FROM bandwidthusage"),
            "151|" + std::to_string(150 * 1000 + 150 * 151 / 2 + 400) + " " +
                std::to_string(10 * 150 * 151 / 2 + 1100) + "\n");
  EXPECT_EQ(Query(path, "SELECT in_mb, out_mb FROM bandwidthusage WHERE host = '10.2.0.1'"),
            "400.0|1100.0\n");
  EXPECT_EQ(Query(path, "SELECT COUNT(DISTINCT log_datetime) FROM bandwidthusage"), "1\n");
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 151\n"), std::string::npos);
  EXPECT_NE(out.find("Totals for host [10.1.1.1]\t"), std::string::npos);
  EXPECT_EQ(out.find("Totals for host [10.1.1.2]\t"), std::string::npos) << "102nd client shown";
  EXPECT_NE(out.find("Clients stored but not in this summary (it shows the first 101): 50\n"),
            std::string::npos);
}

TEST_F(CaptureTest, ExtraRulesOfOneClientAreReported) {
  testing_util::WriteFile(
      listing, testing_util::ReadFile(listing) +
                   "      12      900            0    --  *      *       0.0.0.0/0            "
                   "192.168.1.10\n"
                   "       1       60 RETURN     all  --  *      *       0.0.0.0/0            "
                   "0.0.0.0/0\n");
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Options(path), &out), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Host [192.168.1.10] has 2 rules for its downloads and 1 for its uploads"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Lines of the listing not read as accounting rules: 1 (the first: [       "
                     "1       60 RETURN"),
            std::string::npos)
      << err;
}

TEST_F(CaptureTest, RepeatedCapturesAddRowsOrFillTheDay) {
  for (int i = 0; i < 3; ++i) {
    SetCurrentTimeForTesting(kNow + 60 * i);
    testing_util::WriteFile(listing, ScaledListing(i + 1));
    EXPECT_EQ(Run(Options(path)), 0);
  }
  EXPECT_EQ(Query(path, "SELECT COUNT(*), COUNT(DISTINCT log_datetime) FROM bandwidthusage "
                        "WHERE host='192.168.1.10'"),
            "3|3\n");

  testing_util::TempDir other;
  std::string daily = other.File("daily.db");
  ASSERT_TRUE(testing_util::CreateDatabase(daily));
  for (int i = 0; i < 2; ++i) {
    SetCurrentTimeForTesting(kNow + 60 * i);
    testing_util::WriteFile(listing, ScaledListing(i + 1));
    std::string out;
    CaptureOptions dailyOnly = Options(daily);
    dailyOnly.importDailyOnly = true;
    EXPECT_EQ(Run(dailyOnly, &out), 0);
    EXPECT_NE(out.find("*NOTE: Total rows inserted = 3\n"), std::string::npos);
  }
  EXPECT_EQ(Query(daily, "SELECT log_datetime, host, in_mb, out_mb, mac FROM bandwidthusage ORDER BY rowid"),
            "2009-04-25 12:00:00|192.168.1.10|1800.0|600.0|\n"
            "2009-04-25 12:00:00|192.168.1.11|10246912.0|2469134.0|\n"
            "2009-04-25 12:00:00|127.0.0.1|5000000000.0|840.0|\n");
}

TEST_F(CaptureTest, TooFewArgumentsIsAUsageError) {
  CaptureOptions options;
  options.programName = "vetrel";
  options.missingArguments = true;
  std::string out;
  EXPECT_EQ(Run(options, &out), 1);
  EXPECT_EQ(out, "Usage: vetrel 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD\n");
  EXPECT_EQ(Calls(), "");
}

TEST_F(CaptureTest, CaptureThatCannotBeStoredZeroesNothing) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE bandwidthusage;"), "");
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 1);
  EXPECT_EQ(out, "Can't store a capture in database [" + path +
                     "]: no such table: bandwidthusage\nNothing was stored and no counter was "
                     "zeroed: the next capture stores this traffic\n");
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Run(Named(path), &out), 1);
  EXPECT_EQ(out, "Can't store a capture in database [" + path +
                     "]: no such table: bandwidthusage\nNothing was listed or zeroed; the "
                     "counters keep running\n");
}

TEST_F(CaptureTest, UnknownLocalTimeStopsBeforeTheListing) {
  SetCurrentTimeForTesting(LLONG_MAX);
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Options(path), &out), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("#2 [mainInsertLatestStats] Invalid date conversion value specified, "
                     "returned NULL for tm_now : ["),
            std::string::npos)
      << err;
  EXPECT_NE(out.find("Capture stopped: the local time is unknown\nNothing was stored and no "
                     "counter was zeroed: the next capture stores this traffic\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "0\n");
}

// With named commands the store fails after the zeroing: the amounts read
// are kept beside the database, the next capture stores them first, and
// never twice.
TEST_F(CaptureTest, AStoreRefusedAfterTheZeroingKeepsTheAmountsForTheNextCapture) {
  for (bool dailyOnly : {false, true}) {
    testing_util::TempDir other;
    std::string db = other.File("usage.db");
    std::string kept = db + ".pending";
    ASSERT_TRUE(testing_util::CreateDatabase(db));
    CaptureOptions options = Named(db);
    options.importDailyOnly = dailyOnly;
    if (dailyOnly) {
      EXPECT_EQ(Run(options), 0);  // the day's rows, which the updates then meet
    }
    ASSERT_EQ(db_test::Exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                                "NEW.host='192.168.1.11' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                "END; CREATE TRIGGER refuse2 BEFORE UPDATE ON bandwidthusage "
                                "WHEN NEW.host='192.168.1.11' BEGIN SELECT RAISE(ROLLBACK, "
                                "'disk full'); END;"),
              "");
    std::string before = Query(db, "SELECT log_datetime, host, in_mb, out_mb, mac FROM bandwidthusage ORDER BY rowid");
    SetCurrentTimeForTesting(kNow + 60);
    std::string out;
    EXPECT_EQ(Run(options, &out), 1);
    EXPECT_NE(out.find(dailyOnly ? "SQL error: disk full\n" : "SQL error: refused\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Can't store the capture in database [" + db + "]: " +
                       (dailyOnly ? "the transaction was rolled back\n"
                                  : "a row was refused, nothing was stored\n")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("The amounts read (the counters were zeroed) are kept in [" + kept +
                       "]; the next capture stores them first (vetrel flags=commandtype=2 "
                       "flags=database=" + db + ")\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Query(db, "SELECT log_datetime, host, in_mb, out_mb, mac FROM bandwidthusage ORDER BY rowid"), before);
    EXPECT_EQ(Query(kept, "SELECT * FROM kept_capture ORDER BY rowid"),
              std::string("2009-04-25 12:01:00|192.168.1.10|900.0|300.0|") + (dailyOnly ? "1" : "0") +
                  "\n2009-04-25 12:01:00|192.168.1.11|5123456.0|1234567.0|" +
                  (dailyOnly ? "1" : "0") + "\n2009-04-25 12:01:00|127.0.0.1|2500000000.0|420.0|" +
                  (dailyOnly ? "1" : "0") + "\n");

    ASSERT_EQ(db_test::Exec(db, "DROP TRIGGER refuse; DROP TRIGGER refuse2;"), "");
    SetCurrentTimeForTesting(kNow + 120);
    EXPECT_EQ(Run(options, &out), 0) << out;
    EXPECT_NE(out.find("Storing the amounts an earlier capture kept in [" + kept + "]\n"),
              std::string::npos);
    EXPECT_NE(out.find("Rows stored from the kept amounts: 3\n"), std::string::npos) << out;
    EXPECT_EQ(Query(kept, "SELECT COUNT(*) FROM kept_capture"), "0\n");
    SetCurrentTimeForTesting(kNow + 180);
    EXPECT_EQ(Run(options, &out), 0);
    EXPECT_EQ(out.find("Storing the amounts"), std::string::npos);
    // Every capture's amounts once: the first (daily-only), the kept one and
    // the two after it.
    EXPECT_EQ(Query(db, "SELECT printf('%.0f', sum(in_mb)) FROM bandwidthusage WHERE "
                        "host='192.168.1.11'"),
              std::to_string(5123456LL * (dailyOnly ? 4 : 3)) + "\n");
    if (!dailyOnly) {
      EXPECT_EQ(Query(db, "SELECT log_datetime, COUNT(*) FROM bandwidthusage GROUP BY 1"),
                "2009-04-25 12:01:00|3\n2009-04-25 12:02:00|3\n2009-04-25 12:03:00|3\n");
    }
  }
}

// Where even the kept file cannot be written, the amounts read end up in
// the run's output, on standard output and standard error.
TEST_F(CaptureTest, AmountsThatCannotBeKeptArePrinted) {
  const std::string kept = path + ".pending";
  ASSERT_EQ(symlink(dir.File("no-such-folder/x").c_str(), kept.c_str()), 0);
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Named(path), &out), 1);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string printed =
      "The counters were zeroed; the amounts read, in bytes (host, in, out, capture time):\n"
      "192.168.1.10\t900\t300\t2009-04-25 12:00:00\n"
      "192.168.1.11\t5123456\t1234567\t2009-04-25 12:00:00\n"
      "127.0.0.1\t2500000000\t420\t2009-04-25 12:00:00\n";
  EXPECT_NE(out.find("Can't keep the amounts read in [" + kept + "] either: "), std::string::npos)
      << out;
  EXPECT_NE(out.find(printed), std::string::npos) << out;
  EXPECT_NE(err.find(printed), std::string::npos) << err;
}

TEST_F(CaptureTest, KeptAmountsThatCannotBeStoredStopTheCaptureBeforeTheListing) {
  const std::string kept = path + ".pending";
  char message[256] = {0};
  ASSERT_TRUE(KeepCaptureRows(kept.c_str(), {{"2009-04-25 11:00:00", "192.168.1.11", 5, 6, false}},
                              message, sizeof message))
      << message;
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                                "NEW.host='192.168.1.11' BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  std::string out;
  EXPECT_EQ(Run(Options(path), &out), 1);
  EXPECT_NE(out.find("Can't store a capture in database [" + path + "]: the amounts kept in [" +
                     kept + "] were refused\nNothing was stored and no counter was zeroed: the "
                     "next capture stores this traffic\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Query(kept, "SELECT host, in_bytes, out_bytes FROM kept_capture"),
            "192.168.1.11|5.0|6.0\n");

  // A kept file that is no database is no file to write over.
  testing_util::WriteFile(kept, std::string(4096, 'x'));
  EXPECT_EQ(Run(Options(path), &out), 1);
  EXPECT_NE(out.find("the amounts kept in [" + kept + "] cannot be read: file is not a database\n"
                     "Nothing was stored and no counter was zeroed"),
            std::string::npos)
      << out;
  EXPECT_EQ(Calls(), "");
}

TEST_F(CaptureTest, AZeroingCommandThatFailsEndsWithStatusOneAfterTheStore) {
  CaptureOptions options = Options(path);
  options.clearCommand = "exit 2";
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(options, &out), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "3\n");
  const std::string why =
      "The clear stats command [exit 2] failed (exit status 2): the counters may not have been "
      "zeroed, and the next capture may store these amounts again\n";
  EXPECT_NE(out.find(why), std::string::npos) << out;
  // A failure, though the rows are stored: a scheduler that keeps only
  // standard error sees it too.
  EXPECT_EQ(err, "vetrel: " + why);

  // The purge asked for still runs after it.
  options.purge = {true, 60};
  EXPECT_EQ(Run(options, &out), 1);
  EXPECT_NE(out.find("\nTotal old rows deleted: ["), std::string::npos) << out;
}

// A terminate signal that arrives between the listing and the commit ends
// the run only once the amounts are stored.
TEST_F(CaptureTest, ASignalDuringTheStoreWaitsForTheCommit) {
  CaptureOptions options = Options(path);
  options.listCommand = "kill -TERM $PPID; cat '" + listing + "'";
  options.clearCommand = "true";
  EXPECT_EXIT(
      {
        std::fclose(stdout);
        RunCapture(options);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Query(path, "SELECT COUNT(*) FROM bandwidthusage"), "3\n");
}

// Both families in one capture: a client's IPv6 bytes (its rules per
// connection mark, the mark's hardware address in its lease) join its IPv4
// row and are kept apart in the IPv6 columns; what the totals rules counted
// beyond the clients is the unattributed row, so the rows add up to the
// totals. The next capture stores what every counter moved since.
std::string DualListing4(uint64_t k) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "Chain vetrel-traffic-all (1 references)\n"
                "    pkts      bytes target     prot opt in     out     source               "
                "destination\n"
                "1 0 0 -- lo * 0.0.0.0 0.0.0.0\n"
                "%d %" PRIu64 " 0 -- * * 0.0.0.0/0 192.168.1.10\n"
                "%d %" PRIu64 " 0 -- * * 192.168.1.10 0.0.0.0/0\n"
                "%d %" PRIu64 " 0 -- * br0 0.0.0.0/0 0.0.0.0/0\n"
                "%d %" PRIu64 " 0 -- br0 * 0.0.0.0/0 0.0.0.0/0\n",
                1, 1000 * k, 1, 100 * k, 1, 1500 * k, 1, 150 * k);
  return text;
}
std::string DualListing6(uint64_t k) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "Chain vetrel-traffic-all (1 references)\n"
                "    pkts      bytes target     prot opt in     out     source               "
                "destination\n"
                "1 0 0 -- lo * :: ::\n"
                "1 %" PRIu64 " 0 -- * br0 ::/0 ::/0\n"
                "1 %" PRIu64 " 0 -- br0 * ::/0 ::/0\n"
                "1 %" PRIu64 " CONNMARK 0 -- br0 * ::/0 ::/0 MAC aa:bb:cc:dd:ee:10 CONNMARK "
                "xset 0x10000/0xff0000\n"
                "1 %" PRIu64 " 0 -- * br0 ::/0 ::/0 connmark match  0x10000/0xff0000\n"
                "1 %" PRIu64 " CONNMARK 0 -- br0 * ::/0 ::/0 MAC aa:bb:cc:dd:ee:12 CONNMARK "
                "xset 0x20000/0xff0000\n"
                "1 %" PRIu64 " 0 -- * br0 ::/0 ::/0 connmark match  0x20000/0xff0000\n"
                "1 %" PRIu64 " CONNMARK 0 -- br0 * ::/0 ::/0 MAC aa:bb:cc:dd:ee:99 CONNMARK "
                "xset 0x30000/0xff0000\n"
                "1 %" PRIu64 " 0 -- * br0 ::/0 ::/0 connmark match  0x30000/0xff0000\n",
                9000 * k, 900 * k, 40 * k, 5000 * k, 30 * k, 2000 * k, 20 * k, 1000 * k);
  return text;
}

TEST_F(CaptureTest, BothFamiliesInOneRowPerClientAndTheRestUnattributed) {
  // 192.168.1.12 has IPv6 rules only; aa:..:99 is in no lease.
  testing_util::WriteFile(leases, "aa:bb:cc:dd:ee:10<192.168.1.10<a>AA:BB:CC:DD:EE:12<192.168.1.12<b>");
  const char* const kRows =
      "SELECT log_datetime, host, printf('%.0f %.0f %.0f %.0f', in_mb, out_mb, in6_bytes, "
      "out6_bytes) FROM bandwidthusage WHERE log_datetime = ?1 ORDER BY rowid";
  // A database made before the IPv6 columns gets them with the first IPv6
  // amounts.
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE bandwidthusage; CREATE TABLE bandwidthusage "
                                "(log_datetime TEXT NOT NULL, host TEXT NOT NULL, in_mb REAL NOT "
                                "NULL DEFAULT 0, out_mb REAL NOT NULL DEFAULT 0, mac TEXT NOT "
                                "NULL DEFAULT '');"),
            "");
  for (uint64_t k = 1; k <= 2; ++k) {
    testing_util::WriteFile(listing, DualListing4(k));
    testing_util::WriteFile(listing6, DualListing6(k));
    SetCurrentTimeForTesting(kNow + static_cast<time_t>(600 * k));
    std::string out;
    ASSERT_EQ(Run(Options(path), &out), 0) << out;
    std::string when = k == 1 ? "2009-04-25 12:10:00" : "2009-04-25 12:20:00";
    // IPv4: 1000/100 the client's, 500/50 beyond it. IPv6: 5000+2000 of
    // 9000 down, 40+30 of 900 up taken by the clients (the unknown MAC's
    // 1000/20 stays unattributed).
    EXPECT_EQ(Query(path, std::string(kRows).replace(std::string(kRows).find("?1"), 2,
                                                      "'" + when + "'")),
              when + "|192.168.1.10|6000 140 5000 40\n" +
              when + "|192.168.1.12|2000 30 2000 30\n" +
              when + "|unattributed|2500 880 2000 830\n")
        << k;
    EXPECT_EQ(Query(path, "SELECT printf('%.0f %.0f', sum(in_mb), sum(out_mb)) FROM "
                          "bandwidthusage WHERE log_datetime = '" + when + "'"),
              "10500 1050\n")
        << "the rows add up to the totals rules of both families";
  }
  EXPECT_EQ(Query(path, "SELECT family, count(*) FROM counter_snapshot GROUP BY family"),
            "4|4\n6|8\n");
}

TEST_F(CaptureTest, WithoutAnIpv6ChainTheCaptureIsAsBefore) {
  std::string out;
  ASSERT_EQ(Run(Options(path), &out), 0);
  EXPECT_EQ(out.find("IPv6"), std::string::npos) << out;
  EXPECT_EQ(Query(path, "SELECT count(*) FROM counter_snapshot WHERE family = 6"), "0\n");
  // Once an IPv6 chain was read, its loss is said in one line.
  testing_util::WriteFile(listing6, DualListing6(1));
  ASSERT_EQ(Run(Options(path), &out), 0);
  unlink(listing6.c_str());
  ASSERT_EQ(Run(Options(path), &out), 0);
  EXPECT_NE(out.find("The IPv6 accounting chain cannot be listed"), std::string::npos) << out;
}

// A client of the DHCP server's lease file: its row carries its hardware
// address, and its IPv6 rules (by that address) its IPv6 bytes.
TEST_F(CaptureTest, ClientsOfTheLeaseFileHaveTheirHardwareAddressAndIpv6Bytes) {
  testing_util::WriteFile(leases, "aa:bb:cc:dd:ee:10<192.168.1.10<a>");
  std::string leaseFile = dir.File("dnsmasq.leases");
  testing_util::WriteFile(leaseFile, "1715012345 AA:BB:CC:DD:EE:99 192.168.1.99 guest *\n"
                                     "1715012345 aa:bb:cc:dd:ee:10 192.168.1.10 a *\n");
  testing_util::WriteFile(listing, DualListing4(1));
  testing_util::WriteFile(listing6, DualListing6(1));
  CaptureOptions options = Options(path);
  options.leaseFile = leaseFile;
  std::string out;
  ASSERT_EQ(Run(options, &out), 0) << out;
  EXPECT_EQ(Query(path, "SELECT host, mac, printf('%.0f %.0f', in6_bytes, out6_bytes) FROM "
                        "bandwidthusage ORDER BY rowid"),
            "192.168.1.10|aa:bb:cc:dd:ee:10|5000 40\n"
            "192.168.1.99|aa:bb:cc:dd:ee:99|1000 20\n"
            "unattributed||3000 840\n");
  // Daily-only: the day's row gets them too.
  options.importDailyOnly = true;
  SetCurrentTimeForTesting(kNow + 600);
  testing_util::WriteFile(listing, DualListing4(2));
  testing_util::WriteFile(listing6, DualListing6(2));
  ASSERT_EQ(Run(options, &out), 0) << out;
  EXPECT_EQ(Query(path, "SELECT count(*), printf('%.0f', sum(in6_bytes)) FROM bandwidthusage "
                        "WHERE host = '192.168.1.99'"),
            "1|2000\n");
}

// The line held against the chain: the WAN interface's counters kept with
// each capture, the share attributed, and the warnings of a chain that
// counted far less than the line and of a loaded acceleration module.
TEST_F(CaptureTest, TheLineIsHeldAgainstWhatTheChainCounted) {
  std::string netDev = dir.File("net_dev");
  std::string modules = dir.File("modules");
  auto writeDev = [&](uint64_t rx, uint64_t tx) {
    testing_util::WriteFile(
        netDev, "Inter-|   Receive                            |  Transmit\n"
                " face |bytes    packets errs drop fifo frame compressed multicast|bytes ...\n"
                "    lo:     100       1    0    0    0     0          0         0      100 1 0 0 0 0 0 0\n"
                "  vlan2: " + std::to_string(rx) + " 9 0 0 0 0 0 0 " + std::to_string(tx) +
                    " 9 0 0 0 0 0 0\n");
  };
  testing_util::WriteFile(modules, "nf_conntrack 1 0 - Live 0x0\n");
  CaptureOptions options = Options(path);
  options.wanInterface = "vlan2";
  options.netDevPath = netDev.c_str();
  options.modulesPath = modules.c_str();
  testing_util::WriteFile(listing, DualListing4(1));
  writeDev(1000000, 200000);
  std::string out;
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run(options, &out), 0) << out;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.find("Share of the line"), std::string::npos) << "nothing to compare yet";

  // 1650 counted, 1100 by the client, of 3300 on the line: half attributed.
  testing_util::WriteFile(listing, DualListing4(2));
  writeDev(1000000 + 3000, 200000 + 300);
  SetCurrentTimeForTesting(kNow + 600);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run(options, &out), 0) << out;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "too small a line to warn";
  EXPECT_NE(out.find("Share of the line's traffic attributed to clients: 33.3 % (1100 of 3300 "
                     "bytes on the WAN interface [vlan2])\n"),
            std::string::npos)
      << out;

  // 20 MB on the line, 1650 bytes counted, and the acceleration module.
  testing_util::WriteFile(listing, DualListing4(3));
  writeDev(1000000 + 3000 + (20u << 20), 200300);
  testing_util::WriteFile(modules, "nf_conntrack 1 0 - Live 0x0\nctf 2 0 - Live 0x0\n");
  SetCurrentTimeForTesting(kNow + 1200);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run(options, &out), 0) << out;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kernel module ctf loaded"), std::string::npos) << err;
  EXPECT_NE(err.find("nvram set ctf_disable=1"), std::string::npos) << err;
  EXPECT_NE(err.find("the accounting rules counted 1650 bytes of the 20971520 that crossed the "
                     "WAN interface [vlan2]"),
            std::string::npos)
      << err;
  EXPECT_EQ(Query(path, "SELECT rule, bytes FROM counter_snapshot WHERE family = 0 ORDER BY rowid"),
            "wan vlan2 rx|21974520\nwan vlan2 tx|200300\n");
  // Each interval of the line with what the clients took of it: none for
  // the first reading, which has nothing to compare.
  EXPECT_EQ(Query(path, "SELECT log_datetime, interface, in_bytes, out_bytes, attributed FROM "
                        "line_usage ORDER BY rowid"),
            "2009-04-25 12:10:00|vlan2|3000|300|1100\n"
            "2009-04-25 12:20:00|vlan2|20971520|0|1100\n");

  // A reboot starts the WAN counters again: no interval to hold.
  testing_util::WriteFile(bootId, "00000000-2d40-4e2c-9d44-4a2f6b0c1e01\n");
  writeDev(5000, 500);
  SetCurrentTimeForTesting(kNow + 1800);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run(options, &out), 0) << out;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Query(path, "SELECT count(*) FROM line_usage"), "2\n");
}

}  // namespace
