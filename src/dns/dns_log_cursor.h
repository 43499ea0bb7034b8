// How far each DNS log was read, so that an import reads only what is new
// and counts every query line once, however often a log is read and across
// its rotation (messages renamed to messages.0, a new messages begun).
//
// A log is known by its content, not its name: its identity is the hash of
// its first bytes (up to kDnsLogHeadBytes), and the cursor also holds the
// hash of the bytes just before the offset read, which must still be there.
// The cursors live in the dns_log_cursor table and are written in the
// transaction of the rows they tell about, so a run stopped at any point
// leaves rows and cursors in step.
//
// Where an import starts (FindDnsLogStart):
// - a cursor of the log's own name that the file still matches (the same
//   first bytes, at least as long as the offset, the bytes before the
//   offset unchanged): read on from the offset;
// - else a cursor of another name that the file matches, when the file of
//   that name no longer does (it was renamed away, or replaced): the log is
//   that one under its new name (messages.0 is the old messages): read on
//   from its offset;
// - else a cursor of its own name whose first line the file still begins
//   with, the rest not held (a log that shrank, or was rewritten): read from
//   the start, counting only the lookups after the last one counted (by log
//   time, and at that second by number: a log runs in time order);
// - else a new log (its first line changed): read from the start, every
//   lookup counted.
// A cursor whose file was replaced under its name is kept (up to
// kDnsLogCursorsPerName a name), so that the renamed file finds it even when
// it is read after the new one.
#ifndef VETREL_DNS_DNS_LOG_CURSOR_H_
#define VETREL_DNS_DNS_LOG_CURSOR_H_

#include <cstdint>
#include <cstdio>
#include <string>

struct sqlite3;

constexpr int64_t kDnsLogHeadBytes = 4096;
constexpr int64_t kDnsLogTailBytes = 256;
constexpr int kDnsLogCursorsPerName = 4;

// Whether the database counts lookups: dnsusage has its lookups column and
// the dns_log_cursor table exists (a database brought up to date by the
// database setup).
bool DnsCountsAvailable(sqlite3* db);

// Where the import of one log starts, and how its lookups count.
struct DnsLogStart {
  bool tracked = false;  // a regular file whose cursor is kept
  int64_t offset = 0;    // the byte to read from
  bool midLine = false;  // the offset stands inside a line (its rest is passed over)
  int64_t resumedFrom = 0;  // the row id of the cursor read on from, or 0
  // A rewritten log read again: only lookups after this one are counted.
  bool rewritten = false;
  int64_t countedTime = 0;
  int64_t countedAtTime = 0;
  int64_t seenAtCountedTime = 0;
  // The last lookup read from the log so far (its log time and how many of
  // that second), carried on as the import reads.
  int64_t lastTime = INT64_MIN;
  int64_t lastCount = 0;
};

// Decides where the import of stream (opened from path) starts, from the
// cursors of db; a stream that is not a regular file is read whole and not
// tracked. False when the cursors cannot be read (SQLite's message in
// *error).
bool FindDnsLogStart(sqlite3* db, FILE* stream, const char* path, DnsLogStart* start,
                     std::string* error);

// Follows the lookups of a log as they are read: whether the one at
// logTime counts, and the last lookup read.
bool CountDnsLookup(DnsLogStart* start, int64_t logTime);

// Stores the cursor of the log read up to endOffset, in db's open
// transaction: the cursor read on from gives way to it. False when SQLite
// refused (its message in *error).
bool SaveDnsLogCursor(sqlite3* db, FILE* stream, const char* path, const DnsLogStart& start,
                      int64_t endOffset, std::string* error);

#endif  // VETREL_DNS_DNS_LOG_CURSOR_H_
