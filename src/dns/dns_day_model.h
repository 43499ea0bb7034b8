// The day model of the DNS import's aggregating write (dns/dns_aggregate.h):
// for every client's day that a lookup touched, the rows the dnsusage table
// holds for it, each with its name and datetime(timestamp) as SQLite computes
// them, and the lookups of the log applied to them in memory.
//
// What it promises:
// - A client's day (its host and datestamp texts, as the statements compare
//   them) is read from the table once, whole, when a lookup first touches it
//   (FindOrReadDay()); or, when the caller chooses, by name (FindDay(), then
//   HoldNames()): the rows with a name, once, when the caller asks
//   for them before applying a lookup of it, and the rest of the day when
//   the caller asks (HoldRest(); a combined lookup needs it). So a log that
//   adds to a long day (an append read through the log's cursor) need read,
//   and later write, only the rows its lookups match. A read that fails, or
//   that meets a row the model cannot hold (a time that datetime() gives in
//   a form of its own, a name of 16 MiB or more), keeps nothing of what it
//   read.
// - Apply() changes the rows as the per-line write's conditional UPDATE and,
//   when that changed nothing, its conditional INSERT (dns/dns_line_write.h)
//   would change the table, and tells what each would have changed. A lookup
//   stored under its name updates the rows with exactly that name (text,
//   compared byte for byte as the statement's "=" does); a combined lookup
//   the rows whose name is LIKE the entry's pattern (sqlite3_strlike, the
//   operator itself, blobs included where this SQLite's LIKE reads them).
//   The update takes the rows whose time is earlier than the lookup's; the
//   insert follows only when no row matched at all.
// - With counting on, a counted lookup adds one to the count of one row: the
//   row it inserted, else the first of the rows it matched (the lowest row
//   id, rows not yet written coming after the stored ones in the order
//   made), as the per-line write's count statement does. The count of a new
//   row is its lookups, whether counted or not: a row of one's own is never
//   counted before.
// - What changed since the last EndSegment() is what a write must store: the
//   stored rows whose time moved (moved(), each with its time before and,
//   where the table holds it otherwise than datetime() writes it, the value
//   as stored), and the new rows in the order the lookups made them
//   (newRows()), which get their row ids once written (SetRowid()).
// - Release() lets go of every day but the latest; Clear() of everything.
#ifndef VETREL_DNS_DNS_DAY_MODEL_H_
#define VETREL_DNS_DNS_DAY_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Names a read by name takes at most.
constexpr size_t kDnsNamesPerRead = 32;

class DnsDayModel {
 public:
  enum NameKind : uint32_t { kText, kBlob, kNull };

  struct Row {  // a row of the table, stored or added
    int64_t rowid;   // 0 for a row this import adds and has not written
    int64_t moment;  // datetime(timestamp) (dns/dns_moment.h), or kNoDnsMoment for NULL
    uint32_t name;   // offset of the name in names_ (NUL-terminated)
    uint32_t nameLength : 24;
    uint32_t kind : 2;   // of the name: NameKind
    uint32_t dirty : 1;  // a stored row whose time moved since the last write
    int32_t day;
    int32_t nextSameName;  // the next row of the day with the same text name
    uint32_t added;        // lookups counted on the row since the last write
  };
  struct Day {  // the rows of one client's day
    std::string host;
    std::string dayText;
    std::string hostLine;  // "Processing host [host]\n"
    std::vector<int32_t> rows;
    // Rows whose name ends with a combine entry, per entry index, once asked.
    std::vector<std::pair<int, std::vector<int32_t>>> entryRows;
    uint64_t lastUse;
    // Every stored row of the day is held; otherwise only the rows of the
    // text names in the name index (all the rows of each such name).
    bool whole;
  };
  // A stored row whose time moved or whose count grew, with its time before
  // (the time moved when the row's moment is no longer before).
  struct Moved {
    int32_t row;
    int64_t before;
  };
  // A stored time that datetime() reads but writes otherwise: in another
  // form ("2026-12-20T10:30") or of another type (a blob, a number where the
  // column has no type).
  struct RawTime {
    int type;            // SQLITE_TEXT, SQLITE_BLOB, SQLITE_INTEGER or SQLITE_FLOAT
    std::string bytes;   // of a text or a blob
    int64_t integer = 0;
    double real = 0;
  };
  // What the two statements of the per-line write would change for a lookup.
  struct Effect {
    int32_t updated = 0;   // rows whose time moved forward
    bool inserted = false;  // the row added when none matched
    int32_t nameRow = -1;   // a row with the lookup's own name (stored under it)
  };

  // combine is the import's combine list; it and db outlive the model.
  DnsDayModel(sqlite3* db, const std::vector<std::string>& combine);
  ~DnsDayModel();
  DnsDayModel(const DnsDayModel&) = delete;
  DnsDayModel& operator=(const DnsDayModel&) = delete;

  // Prepares the read of a client's day; likeMatchesBlobs tells whether this
  // SQLite's LIKE reads blobs. False when SQLite refused the statement.
  bool Prepare(bool likeMatchesBlobs);

  // The index of the client's day, marked as used last. A day met for the
  // first time is read whole when readWhole; else it is only asked whether
  // it holds rows: one that holds none is whole at once, one that does is
  // read by name (HoldNames(), HoldRest()). -1 when the read failed (nothing
  // of the day kept).
  int32_t FindDay(const char* host, const char* dayText, bool readWhole);
  int32_t FindOrReadDay(const char* host, const char* dayText) {
    return FindDay(host, dayText, true);
  }

  // For a day read by name: reads the rows with the text names given
  // (NUL-terminated), but for the names held; reads the rest of the day, but for
  // the names held. Both do nothing for a day held whole, and return false
  // when the read failed (nothing of it kept; the day stays as it was).
  // HoldNames() takes up to kDnsNamesPerRead names, read in one statement.
  bool HoldNames(int32_t day, const char* const* names, size_t count);
  bool HoldName(int32_t day, const char* name) { return HoldNames(day, &name, 1); }
  bool HoldRest(int32_t day);
  // Whether every row a lookup of website (entry -1) or of combine entry
  // number entry can match is held.
  bool Holds(int32_t day, const char* website, int entry) const {
    return days_[day].whole || (entry < 0 && FindName(day, website, std::strlen(website)) >= 0);
  }
  // The rows the table holds of day, counted up to limit (from the index
  // alone); false when the count failed.
  bool CountStoredRows(int32_t day, size_t limit, size_t* count);

  // Applies a lookup at moment (kNoDnsMoment is not one) of day: stored
  // under website when entry is -1, else under combine entry number entry;
  // counted tells whether it adds to a stored row's count.
  Effect Apply(int32_t day, const char* website, int entry, int64_t moment,
               bool counted = true);

  // Whether lookups are counted (the table has its count column).
  void SetCounting(bool counting) { counting_ = counting; }
  bool counting() const { return counting_; }

  const Row& row(int32_t index) const { return rows_[index]; }
  const char* NameOf(const Row& row) const { return names_.data() + row.name; }
  const Day& day(int32_t index) const { return days_[index]; }
  size_t dayCount() const { return days_.size(); }
  size_t rowCount() const { return rows_.size(); }

  // The stored rows whose time moved or whose count grew since the last
  // EndSegment().
  const std::vector<Moved>& moved() const { return moved_; }
  // Puts moved() in row id order, so that a write meets the table's pages in
  // order.
  void SortMovedByRowid();
  // How a moved row's time was stored, when otherwise than datetime()
  // writes it; null when it was stored as datetime() writes it.
  const RawTime* RawTimeOf(int32_t row) const;
  // The rows added since the last EndSegment(), in the order made.
  const std::vector<int32_t>& newRows() const { return newRows_; }
  void SetRowid(int32_t row, int64_t rowid) { rows_[row].rowid = rowid; }

  // What changed is stored: the changes start anew.
  void EndSegment();
  // Lets go of the days of every day but the latest used (a log runs in time
  // order, so those are done with). When the latest day alone holds more
  // than keepRows rows, lets go of everything and returns false. Call it
  // right after EndSegment().
  bool Release(size_t keepRows);
  // Lets go of everything.
  void Clear();

  size_t daysRead() const { return daysRead_; }
  size_t rowsRead() const { return rowsRead_; }
  // Names read by name, and days read by name then read whole.
  size_t namesRead() const { return namesRead_; }
  size_t restsRead() const { return restsRead_; }

 private:
  int ReadRows(sqlite3_stmt* statement, int32_t day, bool skipHeldNames);
  bool TakeRow(sqlite3_stmt* statement, int32_t day, int* rc);
  void KeepRawTime(sqlite3_stmt* statement, int32_t row, const char* moment,
                   size_t momentLength);
  void UndoRead(int32_t day, size_t firstRow);
  void MoveForward(int32_t index, int64_t moment, Effect* effect);
  void MarkChanged(int32_t index);
  void Count(int32_t index);
  int64_t OrderKey(int32_t index) const;
  int32_t FindName(int32_t day, const char* name, size_t length) const;
  void IndexName(int32_t row);
  void RebuildNameIndex();
  const std::vector<int32_t>& EntryRows(int32_t day, int entry);
  int32_t AddRow(int32_t day, const char* website, int64_t moment);
  void CompactRows(const std::vector<int32_t>& newDay);

  sqlite3* db_;
  const std::vector<std::string>& combine_;
  std::vector<std::string> patterns_;
  sqlite3_stmt* read_ = nullptr;
  sqlite3_stmt* readNames_ = nullptr;
  sqlite3_stmt* countDay_ = nullptr;
  sqlite3_stmt* anyRow_ = nullptr;
  bool likeMatchesBlobs_ = false;
  bool counting_ = false;

  std::vector<Row> rows_;
  std::string names_;
  std::vector<int32_t> nameSlots_;  // open addressing over (day, name): head rows
  std::vector<Day> days_;
  std::unordered_map<std::string, int32_t> dayIndex_;  // host '\n' day
  std::string dayKey_;
  std::unordered_map<int32_t, RawTime> rawTimes_;
  std::vector<Moved> moved_;
  std::vector<int32_t> newRows_;
  uint64_t clock_ = 0;
  size_t daysRead_ = 0;
  size_t rowsRead_ = 0;
  size_t namesRead_ = 0;
  size_t restsRead_ = 0;
};

#endif  // VETREL_DNS_DNS_DAY_MODEL_H_
