// DNS query log import. Reads the DNS forwarder's "query[" lines
// from log files and keeps one dnsusage row per looked-up name (or combine
// entry), client and day, holding the time of the latest lookup.
//
// One log file is one transaction, committed when the file ends, so other
// runs see whole files and a large log costs one disk sync instead of one per
// line. Inside it the lookups go through the aggregating write
// (dns/dns_aggregate.h), which gives the rows and the progress lines of the
// per-line write (dns/dns_line_write.h) at a fraction of its cost.
#include "dns/dns_import.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ctime>

#include "dates/dates.h"
#include "db/sqlite_util.h"
#include "db/transaction.h"
#include "dns/dns_aggregate.h"
#include "dns/dns_line_write.h"
#include "dns/dns_log_cursor.h"
#include "dns/dns_names.h"
#include "util/output_sink.h"
#include "util/text.h"

const char* const DNS_TABLE = "dnsusage";

namespace {

// Lines are read 1022 characters at a time into a 1024-byte buffer.
constexpr size_t kLineBufferSize = 1024;
constexpr int kLineReadCount = 1023;

// Month and time items of the log prefix hold up to 9 characters.
constexpr size_t kPrefixItemSize = 10;

const char* const kQueryMarker = "query[";

// The lookup time as "%Y-%m-%d %T" and its day as "%Y-%m-%d 00:00:00";
// false when the local time cannot be had.
bool FormatLookupTimes(time_t timestamp, char* timeText, char* dayText, OutputSink* sink) {
  struct tm local;
  if (localtime_r(&timestamp, &local) == nullptr) {
    sink->Diagnostic("[%s] Invalid date conversion value specified, returned NULL for tm : [%ld]",
                     "insertDnsStatIntoSqlite", static_cast<long>(timestamp));
    return false;
  }
  size_t length = std::strftime(timeText, kTimeBufferSize, "%Y-%m-%d %T", &local);
  // The day is the date part of the time, at midnight.
  const char* blank = static_cast<const char*>(std::memchr(timeText, ' ', length));
  size_t dateLength = blank != nullptr ? static_cast<size_t>(blank - timeText) : length;
  size_t dayLength = 0;
  dayText[0] = '\0';
  AppendTextN(dayText, kTimeBufferSize, &dayLength, std::string_view(timeText, dateLength));
  AppendTextN(dayText, kTimeBufferSize, &dayLength, " 00:00:00");
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next white-space-separated item at *cursor: sets *start and *length and
// moves the cursor past it. False when the text has no further item.
bool NextItem(const char** cursor, const char** start, size_t* length) {
  const char* p = *cursor;
  while (*p != '\0' && IsBlank(*p)) ++p;
  if (*p == '\0') return false;
  const char* begin = p;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  *start = begin;
  *length = static_cast<size_t>(p - begin);
  *cursor = p;
  return true;
}

// A day item is a decimal number, optionally signed.
bool IsDayItem(const char* start, size_t length) {
  size_t i = (length > 0 && (start[0] == '-' || start[0] == '+')) ? 1 : 0;
  return i < length && start[i] >= '0' && start[i] <= '9';
}

enum LineVerdict { kLineStored, kLineSkipped, kLineTooLong };

// The log time of the last line read. Lookups come in bursts (A, AAAA and
// HTTPS of one name in the same second), and a repeated prefix converts to
// the same time; a prefix later in the same minute converts to that time
// and the seconds between (see MinuteLater). Only well-formed prefixes are
// kept, so that the diagnostics of a bad month or day still appear for
// every line.
struct PrefixMemo {
  char month[kPrefixItemSize];
  int day;
  char timeText[kPrefixItemSize];
  time_t value;
  bool valid;
};

const char* const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

bool IsWellFormedPrefix(const char* month, int day) {
  if (day < 1 || day > 31) return false;
  for (const char* name : kMonthNames) {
    if (EqualsNoCase(month, name)) return true;
  }
  return false;
}

// The prefix of a query line as read: month, day and time items.
struct LinePrefix {
  char month[kPrefixItemSize];
  int day;
  char timeText[kPrefixItemSize];
};

bool IsMemoFor(const PrefixMemo& memo, const LinePrefix& prefix) {
  return memo.valid && memo.day == prefix.day && std::strcmp(memo.month, prefix.month) == 0 &&
         std::strcmp(memo.timeText, prefix.timeText) == 0;
}

// The seconds of a time item HH:MM:SS (two digits each, a valid clock
// time), or -1 for any other form.
int ClockSeconds(const char* text) {
  auto two = [text](int at, int max) {
    char a = text[at];
    char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    int value = (a - '0') * 10 + (b - '0');
    return value <= max ? value : -1;
  };
  if (std::strlen(text) != 8 || text[2] != ':' || text[5] != ':') return -1;
  if (two(0, 23) < 0 || two(3, 59) < 0) return -1;
  return two(6, 59);
}

constexpr time_t kDay = 86400;

// Whether a lookup time lies well away from the moment at which the date
// conversion starts to date lines in the year before (a day after now):
// near it the conversion itself must decide.
bool FarFromYearChoice(time_t value) {
  const time_t turn = CurrentTime() + kDay;
  for (time_t shift : {time_t{0}, 365 * kDay, 366 * kDay}) {
    time_t distance = value + shift - turn;
    if (distance > -2 * kDay && distance < 2 * kDay) return false;
  }
  return true;
}

// The time of prefix from the memo's when both fall in the same minute of
// the same day: the seconds between are added, since no change of a zone's
// offset falls inside a minute. -1 when that does not apply.
time_t MinuteLater(const PrefixMemo& memo, const LinePrefix& prefix) {
  if (!memo.valid || memo.day != prefix.day || std::strcmp(memo.month, prefix.month) != 0 ||
      std::strncmp(memo.timeText, prefix.timeText, 6) != 0) {
    return -1;
  }
  const int from = ClockSeconds(memo.timeText);
  const int to = ClockSeconds(prefix.timeText);
  if (from < 0 || to < 0 || memo.value < 0 || !FarFromYearChoice(memo.value)) return -1;
  time_t value = memo.value + (to - from);
  return value >= 0 ? value : -1;
}

time_t LogTime(PrefixMemo* memo, const LinePrefix& prefix) {
  if (IsMemoFor(*memo, prefix)) return memo->value;
  time_t value = MinuteLater(*memo, prefix);
  if (value < 0) {
    value = getDateTimeValue(prefix.month, prefix.day, prefix.timeText);
    memo->valid = IsWellFormedPrefix(prefix.month, prefix.day);
    CopyText(memo->month, prefix.month);
    memo->day = prefix.day;
  }
  CopyText(memo->timeText, prefix.timeText);
  memo->value = value;
  return value;
}

// The time texts of timestamp from those of an earlier lookup in the same
// minute (formatted for "earlier"), by writing the seconds anew; false when
// the two are not in one minute or the texts are not of the usual form.
bool SameMinuteTimes(time_t earlier, time_t timestamp, char* timeText) {
  if (std::strlen(timeText) != 19) return false;
  const int seconds = ClockSeconds(timeText + 11);
  if (seconds < 0) return false;
  const time_t later = seconds + (timestamp - earlier);
  if (later < 0 || later > 59) return false;
  timeText[17] = static_cast<char>('0' + later / 10);
  timeText[18] = static_cast<char>('0' + later % 10);
  return true;
}

// Reads a log line into prefix and lookup: the month, day and time prefix,
// then the name and the client after "query[". kLineSkipped for a line that
// is not a query line, kLineTooLong for a query line with an item longer than
// its field: cutting a name could merge two different sites into one row,
// and a cut address could be another client's, so such a line is not stored.
LineVerdict ParseQueryLine(const char* line, LinePrefix* prefix, DnsLookup* lookup) {
  const char* marker = std::strstr(line, kQueryMarker);
  if (marker == nullptr) return kLineSkipped;

  const char* cursor = line;
  const char* start = nullptr;
  size_t length = 0;
  bool tooLong = false;

  if (!NextItem(&cursor, &start, &length)) return kLineSkipped;
  tooLong |= !CopyText(prefix->month, std::string_view(start, length));
  if (!NextItem(&cursor, &start, &length) || !IsDayItem(start, length)) return kLineSkipped;
  prefix->day = ClampToInt(ReadDecimal(std::string_view(start, length)));
  if (!NextItem(&cursor, &start, &length)) return kLineSkipped;
  tooLong |= !CopyText(prefix->timeText, std::string_view(start, length));

  cursor = marker;
  const char* website = nullptr;
  size_t websiteLength = 0;
  const char* host = nullptr;
  size_t hostLength = 0;
  if (!NextItem(&cursor, &start, &length)) return kLineSkipped;  // the query item
  if (!NextItem(&cursor, &website, &websiteLength)) return kLineSkipped;
  if (!NextItem(&cursor, &start, &length)) return kLineSkipped;  // "from"
  if (!NextItem(&cursor, &host, &hostLength)) return kLineSkipped;
  tooLong |= !CopyText(lookup->website, std::string_view(website, websiteLength));
  std::string_view client(host, hostLength);
  if (client.find(':') != std::string_view::npos) {
    tooLong |= !CopyText(lookup->address6, client);
  } else {
    tooLong |= !CopyText(lookup->host, client);
  }
  return tooLong ? kLineTooLong : kLineStored;
}

enum LineRead { kEndOfStream, kWholeLine, kFirstPiece, kLaterPiece };

// What a read leaves in the buffer after its terminating NUL, so that the
// length of what was read can be found even when the line holds NUL bytes.
constexpr char kUnread = '\x7f';

// Reads the next line of the stream into line (kLineBufferSize bytes), at
// most 1022 characters at a time, and sets *length to the characters read
// and *hasNul when a NUL byte is among them. A longer line arrives in
// pieces; no piece is a line of its own (a later piece could look like a
// query line that was never logged, a first piece could end in a cut name or
// address), so the caller passes every piece over. *midLine carries the
// state between reads.
LineRead ReadLogLine(FILE* stream, char* line, bool* midLine, size_t* length, bool* hasNul) {
  std::memset(line, kUnread, kLineBufferSize - 1);
  line[kLineBufferSize - 1] = '\0';
  if (std::fgets(line, kLineReadCount, stream) == nullptr) return kEndOfStream;
  // The read stops after a line end; without one, its terminator is the last
  // NUL before what it left as it was.
  const char* newline = static_cast<const char*>(std::memchr(line, '\n', kLineReadCount));
  size_t n = 0;
  if (newline != nullptr) {
    n = static_cast<size_t>(newline - line) + 1;
  } else {
    n = static_cast<size_t>(kLineReadCount) - 1;
    while (n > 0 && line[n] != '\0') --n;
  }
  *length = n;
  *hasNul = std::memchr(line, '\0', n) != nullptr;
  bool ended = newline != nullptr;
  if (!ended) {
    // A line of exactly 1022 characters is whole when its line end follows.
    int next = std::getc(stream);
    if (next == '\n' || next == EOF) {
      ended = true;
    } else {
      std::ungetc(next, stream);
    }
  }
  bool wasMidLine = *midLine;
  *midLine = !ended;
  if (wasMidLine) return kLaterPiece;
  return ended ? kWholeLine : kFirstPiece;
}

bool HoldsQueryMarker(const char* line, size_t length) {
  return std::string_view(line, length).find(kQueryMarker) != std::string_view::npos;
}

// The page cache of the import's connection, in KiB: room for the pages one
// day of a busy log touches, so that pages are written to the file about
// once instead of again and again (SQLite's default is 2000 KiB).
constexpr int kImportCacheKiB = 8192;

int PragmaValue(sqlite3* db, const char* pragma) {
  sqlite3_stmt* statement = nullptr;
  int value = 0;
  if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

void SetPragma(sqlite3* db, const char* name, int value) {
  char pragma[64];
  if (FormatText(pragma, sizeof pragma, "PRAGMA %s = %d;", name, value)) {
    sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
  }
}

// The connection's settings for the time of one file's import, as it had
// them afterwards: the larger page cache, and statement journals kept in
// memory (a batch of the aggregate's inserts journals more pages than
// SQLite keeps in memory before it writes them to a temporary file). Both
// must be set before the transaction begins.
class ImportSettings {
 public:
  explicit ImportSettings(sqlite3* db)
      : db_(db),
        cache_(PragmaValue(db, "PRAGMA cache_size;")),
        tempStore_(PragmaValue(db, "PRAGMA temp_store;")) {
    SetPragma(db_, "cache_size", -kImportCacheKiB);
    SetPragma(db_, "temp_store", kTempStoreMemory);
  }
  ~ImportSettings() {
    if (cache_ != 0) SetPragma(db_, "cache_size", cache_);
    SetPragma(db_, "temp_store", tempStore_);
  }
  ImportSettings(const ImportSettings&) = delete;
  ImportSettings& operator=(const ImportSettings&) = delete;

 private:
  static constexpr int kTempStoreMemory = 2;
  sqlite3* db_;
  int cache_;  // pages, or KiB when negative
  int tempStore_;
};

// The log stream as lines: the buffer of the line read and whether the
// read stands inside a line longer than the buffer.
struct LogLines {
  char line[kLineBufferSize];
  bool midLine = false;
};

// Reads up to the next query line that fits its fields, into *prefix and
// *lookup; counts the query lines passed over for not fitting in *unfitLines.
// False at the end of the stream.
bool NextQueryLine(FILE* stream, LogLines* lines, LinePrefix* prefix, DnsLookup* lookup,
                   int* unfitLines) {
  while (!std::feof(stream)) {
    size_t length = 0;
    bool hasNul = false;
    LineRead read = ReadLogLine(stream, lines->line, &lines->midLine, &length, &hasNul);
    if (read == kEndOfStream) return false;
    if (read != kWholeLine || hasNul) {
      // A NUL would cut the items short (an address 10.0.0.12 read as
      // 10.0.0.1): such a line is passed over like one that does not fit.
      if ((read == kFirstPiece || (read == kWholeLine && hasNul)) &&
          HoldsQueryMarker(lines->line, length)) {
        ++*unfitLines;
      }
      continue;
    }
    std::memset(prefix, 0, sizeof *prefix);
    std::memset(lookup, 0, sizeof *lookup);
    LineVerdict verdict = ParseQueryLine(lines->line, prefix, lookup);
    if (verdict == kLineTooLong) ++*unfitLines;
    if (verdict == kLineStored) return true;
  }
  return false;
}

// The time texts of the lookups, formatted once for all the lines logged in
// the same second; for a later second of the same minute only the seconds
// are written anew.
class LookupTimes {
 public:
  // Makes the texts those of timestamp; false when the local time cannot be
  // had (reported to sink).
  bool For(time_t timestamp, OutputSink* sink) {
    if (have_ && timestamp == formatted_) return true;
    if (!have_ || !SameMinuteTimes(formatted_, timestamp, timeText_)) {
      have_ = FormatLookupTimes(timestamp, timeText_, dayText_, sink);
      if (!have_) return false;
    }
    formatted_ = timestamp;
    return true;
  }
  const char* timeText() const { return timeText_; }
  const char* dayText() const { return dayText_; }

 private:
  time_t formatted_ = 0;
  bool have_ = false;
  char timeText_[kTimeBufferSize] = {0};
  char dayText_[kTimeBufferSize] = {0};
};

// The clients of IPv6 addresses, as the captures recorded them: looked up
// once per address and import. A database without the table (no capture
// of the IPv6 chain yet) has none.
class Ipv6Clients {
 public:
  explicit Ipv6Clients(sqlite3* db) : db_(db) {}
  ~Ipv6Clients() { sqlite3_finalize(stmt_); }
  Ipv6Clients(const Ipv6Clients&) = delete;
  Ipv6Clients& operator=(const Ipv6Clients&) = delete;

  // The lease address of address, or the unattributed row's host.
  const std::string& Of(const char* address) {
    auto found = known_.find(address);
    if (found != known_.end()) return found->second;
    std::string host = kUnattributedHost;
    if (!tried_) {
      tried_ = true;
      if (sqlite3_prepare_v2(db_, "SELECT host FROM ipv6_neighbours WHERE address = ?1;", -1,
                             &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
      }
    }
    if (stmt_ != nullptr) {
      sqlite3_bind_text(stmt_, 1, address, -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt_) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt_, 0);
        // Only an address that fits the row's host text stands for it.
        if (text != nullptr && std::strlen(reinterpret_cast<const char*>(text)) < DNS_HOST_SIZE) {
          host = reinterpret_cast<const char*>(text);
        }
      }
      sqlite3_reset(stmt_);
    }
    return known_.emplace(address, host).first->second;
  }

 private:
  // The host of traffic no client took, as the capture stores it.
  static constexpr const char* kUnattributedHost = "unattributed";
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool tried_ = false;
  std::map<std::string, std::string> known_;
};

// Reads the stream to its end, or until the transaction is lost, and hands
// every lookup the lists accept to the aggregate; returns the rows changed.
// Each lookup counts, unless the log is read again after it was rewritten
// and the lookup was counted before (start, when the log has a cursor).
int ImportLines(FILE* stream, const DnsImportFilters& filters, DnsAggregate* aggregate,
                Ipv6Clients* ipv6Clients, OutputSink* sink, int* unfitLines,
                DnsLogStart* start) {
  LogLines lines;
  if (start != nullptr) lines.midLine = start->midLine;
  PrefixMemo memo;
  std::memset(&memo, 0, sizeof memo);
  LookupTimes times;
  LinePrefix prefix;
  DnsLookup lookup;
  int total = 0;
  while (!aggregate->transactionLost() &&
         NextQueryLine(stream, &lines, &prefix, &lookup, unfitLines)) {
    if (!IsMemoFor(memo, prefix) && !IsWellFormedPrefix(prefix.month, prefix.day)) {
      // The date conversion is about to report on standard error: what the
      // lines before it printed comes first.
      total += aggregate->Flush();
    }
    lookup.timestamp = LogTime(&memo, prefix);
    if (lookup.address6[0] != '\0') {
      if (IsIgnoredDnsHost(lookup.address6, filters.ignoreHosts)) continue;
      CopyText(lookup.host, ipv6Clients->Of(lookup.address6));
    }
    if (IsIgnoredDnsHost(lookup.host, filters.ignoreHosts)) continue;
    if (IsIgnoredDnsWebsite(lookup.website, filters.ignoreWebsites)) continue;
    if (!times.For(lookup.timestamp, sink)) continue;
    const bool counted = start == nullptr || CountDnsLookup(start, lookup.timestamp);
    total += aggregate->Add(lookup.website, lookup.host, times.timeText(), times.dayText(),
                            counted);
  }
  return total + aggregate->Flush();
}

// Ends the file's transaction: commits it, or rolls it back when SQLite
// already undid it. Returns the rows changed that are kept: total, or 0.
int EndFileTransaction(sqlite3* db, bool lost, int total, DnsImportTally* tally,
                       OutputSink* sink) {
  if (lost) {
    RollbackWriteTransaction(db);
    ++tally->unstoredLookups;
    return 0;  // nothing of this file was kept
  }
  char message[kTextBufferSize] = {0};
  if (!CommitWriteTransaction(db, message, sizeof message)) {
    // A commit that fails rolls the file back.
    sink->Print("SQL error: %s\n", message);
    ++tally->unstoredLookups;
    return 0;
  }
  return total;
}

void PrintFileNotes(int total, int unfitLines, OutputSink* sink) {
  sink->Print("*NOTE: Total rows inserted = %d\n", total);
  if (unfitLines > 0) {
    sink->Print("*NOTE: Query lines passed over, longer than their fields = %d\n", unfitLines);
  }
  sink->Flush();
}

}  // namespace

int ProcessDNSQueryOutput(FILE* stream, sqlite3* db, const DnsImportFilters& filters,
                          DnsImportTally* tally, OutputSink* sink) {
  return ProcessDNSLog(stream, nullptr, db, filters, tally, sink);
}

int ProcessDNSLog(FILE* stream, const char* path, sqlite3* db, const DnsImportFilters& filters,
                  DnsImportTally* tally, OutputSink* sink) {
  ImportSettings settings(db);
  // The write lock is taken now, waiting for other runs like every
  // statement does, rather than failing half way through the file.
  char message[kTextBufferSize] = {0};
  if (!BeginWriteTransaction(db, message, sizeof message)) {
    sink->Print("SQL error: %s\n", message);
    PrintFileNotes(0, 0, sink);
    ++tally->unstoredLookups;  // the whole file is passed over
    return 0;
  }
  const bool counting = DnsCountsAvailable(db);
  DnsLogStart start;
  const bool tracked = counting && path != nullptr;
  std::string error;
  // A pipe is read as it comes (it has no cursor, and cannot seek).
  if (tracked && (!FindDnsLogStart(db, stream, path, &start, &error) ||
                  (start.offset > 0 &&
                   std::fseek(stream, static_cast<long>(start.offset), SEEK_SET) != 0))) {
    // Without its cursor the log would be counted again: it waits for a run
    // that can read it.
    sink->Print("SQL error: %s\n", error.empty() ? std::strerror(errno) : error.c_str());
    RollbackWriteTransaction(db);
    PrintFileNotes(0, 0, sink);
    ++tally->unstoredLookups;
    return 0;
  }
  int total = 0;
  int unfitLines = 0;
  bool lost = false;
  {
    DnsLineWriter writer(db, filters.combineWebsites, sink);
    writer.SetCounting(counting);
    DnsAggregate aggregate(db, filters.combineWebsites, &writer, sink);
    aggregate.SetCounting(counting);
    Ipv6Clients ipv6Clients(db);
    total = ImportLines(stream, filters, &aggregate, &ipv6Clients, sink, &unfitLines,
                        tracked ? &start : nullptr);
    lost = aggregate.transactionLost();
    const int refused = writer.refused() + aggregate.refused();
    tally->unstoredLookups += refused;
    // With a cursor, a log of which the database refused lookups (a full
    // disk) is taken back whole: kept, what fitted would be counted again by
    // the run that reads the rest, or the rest never read.
    if (refused > 0 && tracked && start.tracked) lost = true;
  }
  if (!lost && tracked && start.tracked) {
    // The cursor goes with the rows: both are kept, or neither.
    const long endOffset = std::ftell(stream);
    if (endOffset < 0 || !SaveDnsLogCursor(db, stream, path, start, endOffset, &error)) {
      sink->Print("SQL error: %s\n", error.empty() ? std::strerror(errno) : error.c_str());
      lost = true;
    }
  }
  total = EndFileTransaction(db, lost, total, tally, sink);
  PrintFileNotes(total, unfitLines, sink);
  return total;
}

int insertDnsStatIntoSqlite(sqlite3* db, DnsLookup lookup,
                            const std::vector<std::string>& combineWebsites, OutputSink* sink) {
  if (lookup.host[0] == '\0') return 0;
  char timeText[kTimeBufferSize] = {0};
  char dayText[kTimeBufferSize] = {0};
  // The record is the caller's: make sure its texts end inside their fields.
  lookup.website[sizeof lookup.website - 1] = '\0';
  lookup.host[sizeof lookup.host - 1] = '\0';
  if (!FormatLookupTimes(lookup.timestamp, timeText, dayText, sink)) return 0;
  DnsLineWriter writer(db, combineWebsites, sink);
  writer.SetCounting(DnsCountsAvailable(db));
  return writer.Store(lookup.website, lookup.host, timeText, dayText);
}
