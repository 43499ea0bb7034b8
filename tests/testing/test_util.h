// Helpers shared by the unit tests: temporary folders, databases made from
// the shipped schema, reading rows back as text, and command lines for the
// tests of the front end.
#ifndef VETREL_TESTS_TESTING_TEST_UTIL_H_
#define VETREL_TESTS_TESTING_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "dates/civil.h"

namespace testing_util {

// The range of two resolved bound texts (a failure of the test when either
// is no bound).
inline DayRange Range(const char* first, const char* last) {
  DayRange range;
  EXPECT_TRUE(ParseDayRange(first, last, &range)) << first << " - " << last;
  return range;
}

inline std::string SourceDir() { return VETREL_SOURCE_DIR; }

// A fresh folder under $TMPDIR (or /tmp), removed by the caller's TempDir.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vetrel-test-XXXXXX";
    path_ = pattern;
    if (mkdtemp(&path_[0]) == nullptr) path_.clear();
  }
  // Removes the folder and everything in it; a failure to remove leaves it
  // behind rather than failing the test that used it.
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates a database file from schema.sql; returns false on failure.
inline bool CreateDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::string schema = ReadFile(SourceDir() + "/schema.sql");
  bool ok = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Runs sql and returns the rows as "a|b|c\n" lines (NULL for null values),
// or "ERROR: message" on failure.
inline std::string Query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return "ERROR: open";
  }
  char* error = nullptr;
  auto callback = [](void* ctx, int n, char** values, char**) -> int {
    std::string* text = static_cast<std::string*>(ctx);
    for (int i = 0; i < n; ++i) {
      if (i) *text += "|";
      *text += values[i] ? values[i] : "NULL";
    }
    *text += "\n";
    return 0;
  };
  if (sqlite3_exec(db, sql.c_str(), callback, &out, &error) != SQLITE_OK) {
    out = std::string("ERROR: ") + (error ? error : "?");
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return out;
}

// A command line built from texts, argv[0] being the program name, for the
// tests of the front end (every other unit takes its options as values).
class ArgVector {
 public:
  ArgVector(std::vector<std::string> args) : texts_(std::move(args)) {
    for (std::string& text : texts_) pointers_.push_back(&text[0]);
    pointers_.push_back(nullptr);
  }
  ArgVector(const ArgVector&) = delete;
  ArgVector& operator=(const ArgVector&) = delete;
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace testing_util

#endif  // VETREL_TESTS_TESTING_TEST_UTIL_H_
