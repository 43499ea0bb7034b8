// The aggregating write of the DNS import. A log holds many lookups of the
// same name by the same client on the same day; written one by one (see
// dns/dns_line_write.h) each costs an UPDATE and often an INSERT, and the
// pages they touch are written to the file again and again. The aggregate
// instead reads the rows of each client's day once, applies every lookup to
// them in memory exactly as the two statements would, and writes one UPDATE
// per row whose time moved and one INSERT per new row, in batches.
//
// It is made of three parts, each with its own promises: the day model
// (dns/dns_day_model.h: the rows and the lookups applied to them), the batch
// writer (dns/dns_batch_write.h: the write of what changed, and its undo) and
// the fallback (dns/dns_fallback.h: when and how the per-line write takes
// over). This unit holds the lookups until they are written and prints their
// progress lines.
//
// What a run shows does not change: the progress lines of every lookup
// (printed when its part of the aggregate has been written, so that they
// tell what the database holds), the rows changed per lookup and so the
// file's note, the rows themselves (new rows are inserted in the order the
// lookups created them, so they get the same row ids as well). Where the
// aggregate cannot promise that, the fallback takes over.
#ifndef VETREL_DNS_DNS_AGGREGATE_H_
#define VETREL_DNS_DNS_AGGREGATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dns/dns_batch_write.h"
#include "dns/dns_day_model.h"
#include "dns/dns_fallback.h"

struct sqlite3;
class DnsLineWriter;
class OutputSink;

// Rows held in memory (read from the database or added by the import) past
// which the aggregate is written out and the clients' days used longest ago
// are let go, down to three quarters of it. A row takes about 70 bytes with
// its name and index: 65536 rows keep the aggregate within 5 MB, and hold
// the busiest day of a busy household (40 000 to 50 000 rows) whole. One
// client's day is always held whole, even when it alone has more rows.
constexpr size_t kDnsAggregateMaxRows = 65536;
// Lookups whose progress lines wait for the write, 32 bytes each.
constexpr size_t kDnsAggregateMaxLookups = 16384;
// How the rows of a client's day that the table holds are read (see
// dns/dns_day_model.h). By cost: a day is not read when first met; a lookup
// that needs rows not held waits, with every lookup after it (the changes
// are made in the log's order), and before they are applied the day is read
// by name when the names they need are fewer than three quarters of its
// rows (reading a name costs about a third more than a row of a whole
// read), else whole. So a log that adds to a long day (an append read
// through the log's cursor) reads, and writes, only the rows it matches,
// and one that brings most of the day's names reads the day in one go.
// Whole, or by name whatever it costs, for the tests.
enum class DnsDayReads { kByCost, kWhole, kByName };

class DnsAggregate {
 public:
  // db must be inside the write transaction of the log file and stay so for
  // the aggregate's life; lineWriter works on the same connection with the
  // same combine list and prints to the same sink.
  DnsAggregate(sqlite3* db, const std::vector<std::string>& combine, DnsLineWriter* lineWriter,
               OutputSink* sink, size_t maxRows = kDnsAggregateMaxRows,
               size_t maxLookups = kDnsAggregateMaxLookups,
               DnsDayReads dayReads = DnsDayReads::kByCost);
  DnsAggregate(const DnsAggregate&) = delete;
  DnsAggregate& operator=(const DnsAggregate&) = delete;

  // Takes one accepted lookup (timeText "%Y-%m-%d %T", dayText
  // "%Y-%m-%d 00:00:00"). Returns the rows changed by the lookups whose
  // outcome became final during the call: those written and printed by a
  // flush that the call caused, or this lookup itself once the aggregate
  // has handed over to the per-line write.
  // counted tells whether the lookup adds to a stored row's count (see
  // dns/dns_day_model.h), when the aggregate counts.
  int Add(const char* website, const char* host, const char* timeText, const char* dayText,
          bool counted = true);

  // Counts lookups in the table's count column; set before the first Add.
  void SetCounting(bool counting) { model_.SetCounting(counting); }

  // Writes what is pending, prints the progress lines of its lookups and
  // returns the rows they changed. Call it before anything else is printed
  // and before the transaction ends.
  int Flush();

  // SQLite rolled the file's transaction back ("SQL error" printed), while
  // the aggregate read or wrote, or under the per-line write: nothing of the
  // file is kept and the caller stops reading it.
  bool transactionLost() const;
  // Lookups the aggregate lost with the transaction (the per-line writer
  // counts its own), for the run's failure status.
  int refused() const { return refused_; }
  // The aggregate has handed over to the per-line write for the rest of
  // the file.
  bool perLine() const { return fallback_.engaged(); }

  // Figures of the work done, for the tests and the benchmarks.
  struct Counts {
    size_t daysRead = 0;  // client's days read from the database
    size_t rowsRead = 0;  // rows those reads gave
    size_t namesRead = 0;  // names read, of days read by name
    size_t restsRead = 0;  // days read by name, then whole
    size_t updates = 0;   // rows whose moved time was written
    size_t inserts = 0;   // new rows written
    size_t flushes = 0;   // writes of the aggregate
    size_t releases = 0;  // times client's days were let go
    size_t failedWrites = 0;  // writes taken back and left to the per-line write
    size_t takenBack = 0;     // rows those had written before they failed
  };
  Counts counts() const;

 private:
  // A lookup that waits to be applied to the model, then for the write of
  // what it changed and for its progress lines.
  struct Pending {
    int64_t moment;
    int32_t day;
    int32_t website;  // offset of the name in texts_
    int32_t updated;  // rows the update changed
    int16_t entry;    // the combine entry, or -1
    int8_t inserted;  // rows the insert added
    int8_t counted;   // the lookup adds to a stored row's count
  };

  bool Prepare();
  bool ReadWhatPendingNeeds();
  void ApplyPending();
  void ApplyOne(Pending* lookup);
  int HandOver(const char* website, const char* host, const char* timeText,
               const char* dayText, bool counted);
  int LoseTransaction(size_t lookups);
  const char* WebsiteOf(const Pending& lookup) const;
  int PrintPending();
  int ReplayPending();
  void Clear();

  sqlite3* db_;
  const std::vector<std::string>& combine_;
  OutputSink* sink_;
  const size_t maxRows_;
  const size_t maxLookups_;
  const DnsDayReads dayReads_;
  DnsDayModel model_;
  DnsBatchWriter writer_;
  DnsFallback fallback_;
  bool prepared_ = false;
  bool transactionLost_ = false;
  int refused_ = 0;

  std::vector<Pending> pending_;
  size_t applied_ = 0;  // the first pending lookups, applied to the model
  std::string texts_;
  size_t flushes_ = 0;
  size_t releases_ = 0;
  size_t failedWrites_ = 0;
  size_t takenBack_ = 0;
};

#endif  // VETREL_DNS_DNS_AGGREGATE_H_
