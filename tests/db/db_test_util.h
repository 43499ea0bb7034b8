// Helpers of the traffic database tests: host tables filled by hand, fake
// commands first on PATH, the saved clock and PATH, and SQL run directly.
#ifndef VETREL_TESTS_DB_DB_TEST_UTIL_H_
#define VETREL_TESTS_DB_DB_TEST_UTIL_H_

#include <dirent.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "testing/test_util.h"
#include "traffic/host_table.h"
#include "util/text.h"

namespace db_test {

using testing_util::Range;

// A reset usage table on the heap (a table is some 300 KB), with the range
// and unit its data is read in.
struct Table {
  std::unique_ptr<UsageTable> table = NewUsageTable();
  HostUsageTable& rows = table->hosts;
  HostUsage* get() { return table->hosts; }
  UsageTable& usage() { return *table; }
  UsageRange& range() { return table->range; }
  Table& SetRange(DateValue first, DateValue last, char unit = 'M') {
    table->range.firstDay = first;
    table->range.lastDay = last;
    table->range.unit = unit;
    return *this;
  }
  // Puts host into the next free slot with the given day-0 amounts.
  HostUsage& Add(const char* host, double in0 = 0, double out0 = 0) {
    for (HostUsage& r : rows) {
      if (r.host[0] == '\0') {
        CopyText(r.host, host);
        r.inDaily[0] = in0;
        r.outDaily[0] = out0;
        return r;
      }
    }
    return rows[MAX_HOSTS - 1];
  }
};

// Restores the clock and PATH that a test changes.
class ScopedState {
 public:
  ScopedState() {
    const char* path = getenv("PATH");
    path_ = path ? path : "";
  }
  ~ScopedState() {
    SetCurrentTimeForTesting(0);
    setenv("PATH", path_.c_str(), 1);
  }

 private:
  std::string path_;
};

// Writes an executable shell script name into dir.
inline void WriteCommand(const std::string& dir, const std::string& name,
                         const std::string& body) {
  std::string path = dir + "/" + name;
  testing_util::WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Puts dir first on PATH (ScopedState restores it).
inline void PrependPath(const std::string& dir) {
  const char* path = getenv("PATH");
  std::string value = dir + ":" + (path ? path : "");
  setenv("PATH", value.c_str(), 1);
}

// Runs statements on a database file; returns SQLite's message or "".
inline std::string Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* error = nullptr;
  std::string message;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    message = error ? error : "error";
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return message;
}

// The plan of sql on a database file, one detail per line.
inline std::string QueryPlan(const std::string& path, const std::string& sql) {
  return testing_util::Query(path, "EXPLAIN QUERY PLAN " + sql);
}

// Records the folders of the temporary files SQLite opens (etilqs_...) on
// the connections opened while the watch lives: it stands in front of the
// default file system layer and looks at the process's open files whenever
// a file without a name (a temporary one) was opened.
class TemporaryFileWatch {
 public:
  TemporaryFileWatch() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "vetrel-temporary-file-watch";
    vfs_.xOpen = Open;
    active_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~TemporaryFileWatch() {
    sqlite3_vfs_unregister(&vfs_);
    active_ = nullptr;
  }
  TemporaryFileWatch(const TemporaryFileWatch&) = delete;
  TemporaryFileWatch& operator=(const TemporaryFileWatch&) = delete;

  const std::set<std::string>& folders() const { return folders_; }
  int opened() const { return opened_; }

 private:
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    int rc = active_->base_->xOpen(active_->base_, name, file, flags, outFlags);
    if (rc == SQLITE_OK && name == nullptr) active_->Look();
    return rc;
  }
  void Look() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    while (struct dirent* entry = readdir(fds)) {
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      char target[1024];
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      const char* at = std::strstr(target, "/etilqs_");
      if (at == nullptr) continue;
      ++opened_;
      folders_.insert(std::string(target, static_cast<size_t>(at - target)));
    }
    closedir(fds);
  }

  static inline TemporaryFileWatch* active_ = nullptr;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
  std::set<std::string> folders_;
  int opened_ = 0;
};

}  // namespace db_test

#endif  // VETREL_TESTS_DB_DB_TEST_UTIL_H_
