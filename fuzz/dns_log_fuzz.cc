// Fuzz target: the DNS query log import over arbitrary log text, into a real
// database. The first input line is the combine list and the second the
// ignore-website list (comma-separated, as on the command line); the rest is
// the log. The rows are cleared now and then so the database stays small.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/sqlite_util.h"
#include "dns/dns_import.h"
#include "fuzz/fuzz_util.h"
#include "util/output_sink.h"

namespace {

constexpr int kMaxListItems = 8;

std::string databasePath;

// Opened once: the import runs on a connection its caller keeps.
sqlite3* db = nullptr;

// Splits a comma-separated line into at most kMaxListItems items that fit
// the lists' 100-byte items, as the command line would hand them over.
std::vector<std::string> SplitList(const std::string& line) {
  std::vector<std::string> items;
  if (line.empty()) return items;
  size_t start = 0;
  while (static_cast<int>(items.size()) < kMaxListItems) {
    size_t end = line.find(',', start);
    std::string item = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (item.size() >= DNS_WEBSITE_SIZE) item.resize(DNS_WEBSITE_SIZE - 1);
    items.push_back(item);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_util::SilenceStdout();
  databasePath = fuzz_util::Scratch() + "/dns.db";
  fuzz_util::CreateDatabase(databasePath);
  if (OpenDatabase(databasePath.c_str(), &db) != SQLITE_OK) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  if (++runs % 256 == 0) fuzz_util::Exec(databasePath, "DELETE FROM dnsusage;");

  std::string combineLine = fuzz_util::TakeLine(&data, &size);
  std::string ignoreLine = fuzz_util::TakeLine(&data, &size);
  DnsImportFilters filters;
  filters.combineWebsites = SplitList(combineLine);
  filters.ignoreWebsites = SplitList(ignoreLine);
  filters.ignoreHosts = {"127.0.0.9"};

  static const char kEmpty[] = "";
  FILE* stream = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                          : fmemopen(const_cast<char*>(kEmpty), 1, "r");
  if (stream == nullptr) return 0;
  if (size == 0) std::fgetc(stream);
  DnsImportTally tally;
  OutputSink sink(stdout, stderr);
  int changed = ProcessDNSQueryOutput(stream, db, filters, &tally, &sink);
  std::fclose(stream);
  if (changed < 0) __builtin_trap();
  return 0;
}
