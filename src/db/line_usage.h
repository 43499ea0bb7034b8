// The line's own figures beside the clients' rows: per capture interval the
// bytes the WAN interface received and sent, and the bytes the clients'
// rules counted over the same interval (the unattributed row left out), so
// that a report can say what share of the line its clients account for.
// One row per capture whose WAN counters moved on from the capture before
// (table line_usage of schema.sql), written in the capture's transaction.
#ifndef VETREL_DB_LINE_USAGE_H_
#define VETREL_DB_LINE_USAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dates/dates.h"

struct sqlite3;
struct QueryRange;

// The tables and the index, exactly as schema.sql has them: line_kept holds
// per interface the sums of the intervals the purge deleted.
extern const char* const LINE_USAGE_TABLE_SQL;
extern const char* const LINE_USAGE_INDEX_SQL;
extern const char* const LINE_KEPT_TABLE_SQL;

// One capture interval of the line.
struct LineInterval {
  std::string interface;
  uint64_t in = 0;          // received by the WAN interface
  uint64_t out = 0;         // sent by it
  uint64_t attributed = 0;  // both directions, counted by the clients' rules
};

// Inside the capture's transaction: makes the table when it is missing and
// adds the interval, taken at the capture time taken (YYYY-MM-DD HH:MM:SS).
// False with SQLite's message; the caller then rolls back.
bool StoreLineInterval(sqlite3* db, const char* taken, const LineInterval& interval,
                       char* message, size_t size);

// The line over a report's range: the sums of the intervals captured in it.
// known is false when no interval of the range moved a byte on the line (or
// the database has no such table): the share is then unknown.
struct LineTotals {
  bool known = false;
  int64_t in = 0;
  int64_t out = 0;
  int64_t attributed = 0;
};

// Reads the totals of range (by day, or by time when the range carries
// times, as the traffic reports select). False with SQLite's message.
bool SelectLineTotals(sqlite3* db, const QueryRange& range, LineTotals* totals,
                      std::string* error);

// Inside the purge's write transaction: adds the sums per interface of the
// intervals of the days firstDay..lastDay (YYYY-MM-DD, both included) to
// line_kept (made when missing), then deletes those intervals, as the purge
// deletes the traffic rows of those days; a database without line_usage has
// none. Returns the rows deleted, or -1 with SQLite's message.
int KeepAndDeleteLineIntervals(sqlite3* db, const char* firstDay, const char* lastDay,
                               std::string* error);

// The line of one WAN interface since the database's first row: the rows of
// line_usage added to the kept sums of the deleted ones.
struct LineCounter {
  std::string interface;
  int64_t in = 0;
  int64_t out = 0;
  int64_t attributed = 0;
};

// Every interface of line_usage and line_kept (either may be missing),
// ordered by its text. False with SQLite's message.
bool SelectLineCounters(sqlite3* db, std::vector<LineCounter>* lines, std::string* error);

#endif  // VETREL_DB_LINE_USAGE_H_
