// When and how the DNS import's aggregating write (dns/dns_aggregate.h) gives
// way to the per-line write (dns/dns_line_write.h), which is the reference:
// slower, but right whatever the table and whatever happens.
//
// The aggregate gives way where it cannot promise the per-line result:
// - from the start, for a table it cannot model (DnsTableCanBeModelled);
// - from a lookup on, for the rest of the file: a lookup time that is not
//   canonical, a read of a client's day that fails (a missing table, say), a
//   day with more rows than the aggregate may hold;
// - after a write of the aggregate that failed part way (a full disk): once
//   the batch writer has taken back what went in, the lookups that waited
//   for the write are replayed through the per-line write, in order, from
//   the table as they found it.
// From then on every lookup of the file goes through the per-line write, so
// what is printed and stored is what the per-line write alone would have
// printed and stored (on a full disk, the same "SQL error" lines and the same
// rows kept).
#ifndef VETREL_DNS_DNS_FALLBACK_H_
#define VETREL_DNS_DNS_FALLBACK_H_

#include <cstdint>
#include <vector>

#include "dns/dns_line_write.h"

struct sqlite3;

// Whether the aggregate may model the dnsusage table of db: a plain table
// (not a view, not virtual, with row ids, no trigger) whose definition names
// no collation, so that every comparison of the statements is binary; no
// temporary table or trigger (one of the same name would be the table the
// statements meet, a temporary trigger would act on it); no column that
// takes the place of the row id; a website column with text affinity, so
// that names are kept and compared as texts. False when SQLite cannot say.
bool DnsTableCanBeModelled(sqlite3* db);

// Whether LIKE looks into blobs in this SQLite (a choice made when it is
// built) into *matches; false when SQLite cannot say.
bool ProbeDnsLikeMatchesBlobs(sqlite3* db, bool* matches);

// A lookup the aggregate took and has not written: its name, client, time
// (dns/dns_moment.h) and day text. The texts stay the aggregate's.
struct DnsHeldLookup {
  const char* website;
  const char* host;
  int64_t moment;
  const char* dayText;
};

// The per-line write of the rest of a file, once the aggregate has given way.
class DnsFallback {
 public:
  // lineWriter works on the aggregate's connection with its combine list.
  explicit DnsFallback(DnsLineWriter* lineWriter) : lineWriter_(lineWriter) {}

  // True once the aggregate has given way.
  bool engaged() const { return engaged_; }
  void Engage() { engaged_ = true; }

  // One lookup through the per-line write (timeText "%Y-%m-%d %T", dayText
  // "%Y-%m-%d 00:00:00"); returns the rows it changed.
  int Store(const char* website, const char* host, const char* timeText, const char* dayText);

  // Gives way and writes the held lookups one by one, in order, until the
  // transaction is lost; returns the rows they changed.
  int Replay(const std::vector<DnsHeldLookup>& lookups);

  // The per-line write lost the file's transaction, and how many lookups it
  // refused.
  bool transactionLost() const { return lineWriter_->transactionLost(); }
  int refused() const { return lineWriter_->refused(); }

 private:
  DnsLineWriter* lineWriter_;
  bool engaged_ = false;
};

#endif  // VETREL_DNS_DNS_FALLBACK_H_
