// The free-space check with a fake df first on PATH: the path reaches df as
// one argument whatever it holds, and the answer and figures per df output;
// and the file shrink, which builds its copy beside the database.
#include "db/shrink.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "db/db_test_util.h"
#include "testing/captured_sink.h"

namespace {

TEST(ShrinkCheck, PathReachesDfAsOneArgument) {
  db_test::ScopedState state;
  testing_util::TempDir dir;
  std::string args = dir.File("args");
  db_test::WriteCommand(dir.path(), "df",
                        "echo \"count=$#\" >>'" + args +
                            "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >>'" + args +
                            "'; done\necho 'Filesystem 1K-blocks Used Available Use% Mounted on'\n"
                            "echo 'fs 10 5 5 50% /'\n");
  db_test::PrependPath(dir.path());
  std::string weird = dir.File("a b'c;d $(touch pwned) `touch pwned2`.db");
  testing_util::WriteFile(weird, "x");
  testing_util::CapturedSink captured;
  EXPECT_EQ(CanShrinkDatabase(weird.c_str(), captured.sink()), 1);
  EXPECT_EQ(testing_util::ReadFile(args), "count=1\n" + weird + "\n");
  EXPECT_EQ(access("pwned", F_OK), -1);
  EXPECT_EQ(access("pwned2", F_OK), -1);
}

TEST(ShrinkCheck, AnswerAndFiguresPerDfOutput) {
  const std::string header = "Filesystem     1K-blocks  Used Available Use% Mounted on\n";
  const std::string longName(400, 'f');
  const std::string longNumber = "7" + std::string(59, '0');
  // The number field keeps 49 characters.
  char cutNumber[80];
  std::snprintf(cutNumber, sizeof cutNumber, "%.2f", std::strtod(longNumber.substr(0, 49).c_str(), nullptr));
  struct Case {
    const char* name;
    std::string df;      // df's output
    bool fileExists;     // a database file of 600 bytes
    int answer;
    std::string printed; // the figures line, or the whole output
  };
  const Case cases[] = {
      {"room for the file", header + "/dev/sda1 1000 500 500 50% /data\n", true, 1,
       "/dev/sda1\t1000.00\t\t500.00\t500.00\t50%\t/data\t600\t512000.00\n"},
      {"no room at all", header + "/dev/sda1 1000 1000 0 100% /data\n", true, 0,
       "/dev/sda1\t1000.00\t\t1000.00\t0.00\t100%\t/data\t600\t0.00\n"},
      {"name on a line of its own", header + "/dev/mapper/long-name\n  2000 100 1900 5% /\n", true,
       1, "/dev/mapper/long-name\t2000.00\t\t100.00\t1900.00\t5%\t/\t600\t1945600.00\n"},
      {"overlong tokens are cut, the rest stays in step",
       header + longName + " " + longNumber + " 1 2 3% /mnt\n", true, 1,
       std::string(299, 'f') + "\t" + cutNumber + "\t\t1.00\t2.00\t3%\t/mnt\t600\t2048.00\n"},
      {"number tokens without digits read 0", header + "fs x y z 1% /\n", true, 0,
       "fs\t0.00\t\t0.00\t0.00\t1%\t/\t600\t0.00\n"},
      {"no header", "df: no such file\n", true, 0, ""},
      {"missing database file", header + "/dev/sda1 1000 500 500 50% /data\n", false, 0,
       "ERROR: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_test::ScopedState state;
    testing_util::TempDir dir;
    testing_util::WriteFile(dir.File("df.txt"), c.df);
    db_test::WriteCommand(dir.path(), "df", "cat '" + dir.File("df.txt") + "'\n");
    db_test::PrependPath(dir.path());
    std::string file = dir.File("usage.db");
    if (c.fileExists) testing_util::WriteFile(file, std::string(600, 'x'));
    testing_util::CapturedSink captured;
    EXPECT_EQ(CanShrinkDatabase(file.c_str(), captured.sink()), c.answer);
    std::string out = captured.out();
    if (c.printed.empty() || c.printed.rfind("ERROR", 0) == 0) {
      EXPECT_EQ(out, c.printed);
    } else {
      EXPECT_EQ(out,
                "Filesystem\t1K-blocks\tUsed\tAvailable\tUse%\tMounted on\tFILESIZE\tBYTES FREE\n" +
                    c.printed);
    }
  }
}

// VACUUM copies the whole database to a temporary file: it must lie on the
// database's own file system (the one the free-space check looked at), not
// in /var/tmp or /tmp, which are RAM on a router.
TEST(Shrink, VacuumBuildsItsCopyBesideTheDatabase) {
  testing_util::TempDir dir;
  std::string file = dir.File("usage.db");
  ASSERT_TRUE(testing_util::CreateDatabase(file));
  std::string rows = "BEGIN;";
  for (int i = 0; i < 3000; ++i) {
    rows += "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-01 10:00:00','10.0.0.1',1,2,'" +
            std::string(200, 'x') + "');";
  }
  ASSERT_EQ(db_test::Exec(file, rows + "DELETE FROM bandwidthusage WHERE rowid % 2 = 0; COMMIT;"),
            "");
  db_test::TemporaryFileWatch watch;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // A small page cache makes the copy go to its file at once.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 10;", nullptr, nullptr, nullptr), SQLITE_OK);
  char* saved = sqlite3_temp_directory;
  testing_util::CapturedSink captured;
  VacuumOnConnection(db, captured.sink());
  EXPECT_EQ(captured.out(), "Closing after shrink database...\n");
  EXPECT_EQ(sqlite3_temp_directory, saved);  // as it was, for every other statement
  sqlite3_close(db);
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(watch.folders(), std::set<std::string>{real});
}

}  // namespace
