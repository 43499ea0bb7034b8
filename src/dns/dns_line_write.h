// The write of one DNS lookup as its own pair of statements: the conditional
// UPDATE of the rows that hold its name (or combine entry), client and day
// with an earlier time, then, when that changed nothing, the conditional
// INSERT of its row. This is the import's reference behaviour; the
// aggregating write (dns/dns_aggregate.h) gives the same rows and the same
// progress lines, and falls back on this one where it cannot.
#ifndef VETREL_DNS_DNS_LINE_WRITE_H_
#define VETREL_DNS_DNS_LINE_WRITE_H_

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class OutputSink;

// The statement texts, as the progress lines print them. ?1 is the lookup
// time, ?2 the name (or the combine entry), ?3 the client, ?4 the day, ?5 the
// combine entry escaped for LIKE (the pattern of dns/dns_names.h without its
// leading '%').
extern const char* const kDnsUpdateByName;
extern const char* const kDnsInsertByName;
extern const char* const kDnsUpdateByEntry;
extern const char* const kDnsInsertByEntry;

// Writes lookups one by one on a connection, normally inside the write
// transaction of a log file, and prints their progress lines to a sink. The
// statements are prepared on first use and kept for the writer's life.
class DnsLineWriter {
 public:
  // db, combine and sink outlive the writer.
  DnsLineWriter(sqlite3* db, const std::vector<std::string>& combine, OutputSink* sink);
  ~DnsLineWriter();
  DnsLineWriter(const DnsLineWriter&) = delete;
  DnsLineWriter& operator=(const DnsLineWriter&) = delete;

  // Stores one lookup (timeText "%Y-%m-%d %T", dayText "%Y-%m-%d 00:00:00")
  // and prints its progress lines: "Processing host [%s]\n", the "Looking
  // for" lines of the combine entries, "Trying to Update SQL [%s]\n", on
  // failure "SQL error: %s\n", and "Trying to Insert SQL [%s]\n" when the
  // update changed nothing. Returns the rows changed. An empty host is
  // passed over without output.
  int Store(const char* website, const char* host, const char* timeText, const char* dayText);

  // An error made SQLite roll the open transaction back: what was written in
  // it is gone, and further statements would commit one by one, so the
  // caller stops writing.
  bool transactionLost() const { return transactionLost_; }
  // Lookups the database refused (each with its "SQL error" line).
  int refused() const { return refused_; }

 private:
  sqlite3_stmt* Statement(int index);
  int Run(sqlite3_stmt* statement, const char* timeText, const char* key, const char* pattern,
          const char* host, const char* dayText);

  sqlite3* db_;
  const std::vector<std::string>& combine_;
  OutputSink* sink_;
  std::vector<std::string> patterns_;
  sqlite3_stmt* statements_[4] = {nullptr, nullptr, nullptr, nullptr};
  bool transactionLost_ = false;
  int refused_ = 0;
};

#endif  // VETREL_DNS_DNS_LINE_WRITE_H_
