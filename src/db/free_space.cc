// Free space through statvfs, and the room a capture needs.
#include "db/free_space.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "db/connection.h"
#include "traffic/host_table.h"

namespace {

constexpr uint64_t kSparePages = 32;

// The folder part of path ("." when it has none).
std::string FolderOf(const char* path) {
  std::string p(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

int64_t PragmaValue(sqlite3* db, const char* sql) {
  Statement stmt(db, sql);
  if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(stmt.get(), 0);
}

}  // namespace

bool FreeBytesAt(const char* path, uint64_t* bytes) {
  struct statvfs fs;
  int rc = access(path, F_OK) == 0 ? statvfs(path, &fs) : statvfs(FolderOf(path).c_str(), &fs);
  if (rc != 0) return false;
  // A file system of root-only reserved blocks reports them free; what this
  // process may use is f_bavail (all of f_bfree for root).
  uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  *bytes = static_cast<uint64_t>(fs.f_frsize) * blocks;
  return true;
}

uint64_t CaptureSpaceNeeded(uint64_t pageSize, uint64_t pageCount) {
  uint64_t changed = pageCount < static_cast<uint64_t>(MAX_HOSTS) ? pageCount : MAX_HOSTS;
  return pageSize * (kSparePages + changed);
}

uint64_t CaptureSpaceNeeded(sqlite3* db) {
  int64_t pageSize = PragmaValue(db, "PRAGMA main.page_size;");
  int64_t pageCount = PragmaValue(db, "PRAGMA main.page_count;");
  if (pageSize <= 0 || pageCount < 0) return 0;
  return CaptureSpaceNeeded(static_cast<uint64_t>(pageSize), static_cast<uint64_t>(pageCount));
}
