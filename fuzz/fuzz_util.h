// Helpers shared by the fuzz targets: a private scratch folder (under
// $TMPDIR, else on a memory file system where there is one, so that database
// writes stay cheap), a
// database made from the shipped schema, and quiet standard streams.
#ifndef VETREL_FUZZ_FUZZ_UTIL_H_
#define VETREL_FUZZ_FUZZ_UTIL_H_

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fuzz_util {

inline std::string& ScratchDir() {
  static std::string dir;
  return dir;
}

inline void RemoveScratchDir() {
  if (ScratchDir().empty()) return;
  std::string command = "rm -rf '" + ScratchDir() + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

// A fresh folder for this process, removed when it exits.
inline const std::string& Scratch() {
  std::string& dir = ScratchDir();
  if (!dir.empty()) return dir;
  struct stat st;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir
                     : (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm"
                                                                           : "/tmp";
  std::string pattern = base + "/vetrel-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  dir = pattern;
  std::atexit(RemoveScratchDir);
  return dir;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates a database from schema.sql at path; aborts when that fails, since
// a target without its tables would only exercise the error paths.
inline void CreateDatabase(const std::string& path) {
  std::string schema = ReadFile(std::string(VETREL_SOURCE_DIR) + "/schema.sql");
  sqlite3* db = nullptr;
  if (schema.empty() || sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "fuzz: cannot create the database %s\n", path.c_str());
    std::abort();
  }
  sqlite3_close(db);
}

inline void Exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The targets print reports and diagnostics; nobody reads them.
inline void SilenceStdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// Splits the next line (without its line end) off the front of the input.
inline std::string TakeLine(const uint8_t** data, size_t* size) {
  std::string line;
  while (*size > 0) {
    char c = static_cast<char>(**data);
    ++*data;
    --*size;
    if (c == '\n') break;
    line.push_back(c);
  }
  return line;
}

}  // namespace fuzz_util

#endif  // VETREL_FUZZ_FUZZ_UTIL_H_
