// Each command opens its database once, however many steps it runs on it:
// the report with day tags (totals, then days), the capture and its purge,
// the purge and its shrink, the compression and its shrink. The opens are
// counted by a file system layer in front of SQLite's default one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "db/db_test_util.h"

namespace {

// Counts the opens of one main database file while it lives.
class MainDatabaseOpens {
 public:
  explicit MainDatabaseOpens(std::string path) : path_(std::move(path)) {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "vetrel-open-count";
    vfs_.xOpen = Open;
    active_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~MainDatabaseOpens() {
    sqlite3_vfs_unregister(&vfs_);
    active_ = nullptr;
  }
  MainDatabaseOpens(const MainDatabaseOpens&) = delete;
  MainDatabaseOpens& operator=(const MainDatabaseOpens&) = delete;
  int count() const { return count_; }

 private:
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr) {
      std::string opened(name);
      if (opened.size() >= active_->path_.size() &&
          opened.compare(opened.size() - active_->path_.size(), std::string::npos,
                         active_->path_) == 0) {
        ++active_->count_;
      }
    }
    return active_->base_->xOpen(active_->base_, name, file, flags, outFlags);
  }

  static inline MainDatabaseOpens* active_ = nullptr;
  std::string path_;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
  int count_ = 0;
};

TEST(ConnectionPerRun, EachCommandOpensItsDatabaseOnce) {
  db_test::ScopedState state;
  testing_util::TempDir dir;
  // A df that always reports room, so that every delete is followed by a
  // shrink.
  db_test::WriteCommand(dir.path(), "df",
                        "echo 'Filesystem 1K-blocks Used Available Use% Mounted on'\n"
                        "echo '/dev/test 1000 500 999999 1% /data'\n");
  db_test::PrependPath(dir.path());
  const std::string listing = dir.File("listing.txt");
  testing_util::WriteFile(listing, testing_util::ReadFile(testing_util::SourceDir() +
                                                          "/tests/fixtures/listings/real_vnx.txt"));
  const std::string page = dir.File("days.html");
  testing_util::WriteFile(page, "<#START_DETAIL><#HOST_IP><#END_DETAIL>\n"
                                "<#START_DAYS><#DAY_DATE> <#DAY_DL>\n<#END_DAYS>");
  const std::string db = dir.File("usage.db");
  ASSERT_TRUE(testing_util::CreateDatabase(db));
  ASSERT_EQ(db_test::Exec(db, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES "
                              "('2009-04-20 10:00:00','10.0.0.1',1048576,0,''),"
                              "('2009-04-21 10:00:00','10.0.0.1',1048576,0,''),"
                              "('2009-04-21 11:00:00','10.0.0.2',2097152,0,'');"),
            "");
  SetCurrentTimeForTesting(1240660800);  // 2009-04-25 12:00:00 UTC

  const std::vector<std::vector<std::string>> runs = {
      {"vetrel", "4", "20090420", "20090421", db, "flags=usehtmltemplate=" + page},
      {"vetrel", "5", "20090420", "20090421", db},
      {"vetrel", "7", db, "flags=purgeoldrecords=3"},
      {"vetrel", "2", db, "flags=iptables-get-stats-cmd=cat " + listing,
       "flags=iptables-clear-stats-cmd=true", "flags=purgeoldrecords=1"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run[1]);
    testing_util::ArgVector args(run);
    MainDatabaseOpens opens(db);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = VetrelMain(args.argc(), args.argv());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_EQ(opens.count(), 1) << out;
    if (run[1] == "4") {
      EXPECT_NE(out.find("2009-04-21 3.00"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("Closing after shrink database...\n"), std::string::npos) << out;
    }
  }
}

}  // namespace
