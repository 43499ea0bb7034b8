// Range queries of the bandwidthusage table: each client's totals over a
// range (the figures of the database reports, in every form) and the
// per-client daily amounts of the compression, loaded into a host usage
// table. The statement the reports print is the one SQLite checks; the
// amounts are the exact sums of db/usage_views.h.
#ifndef VETREL_DB_RANGE_QUERY_H_
#define VETREL_DB_RANGE_QUERY_H_

#include <cstddef>
#include <string>
#include <vector>

#include "dates/civil.h"
#include "db/usage_views.h"
#include "traffic/host_table.h"
#include "util/status.h"

class OutputSink;
struct sqlite3;

// The IPv6 share of each client and day of a compression's read, by the
// slot and day index of the table the read filled: in bytes, as the
// in6_bytes and out6_bytes columns hold them. Some 150 KB: on the heap.
struct HostDayShares {
  double in6[MAX_HOSTS][MAX_DAYS];
  double out6[MAX_HOSTS][MAX_DAYS];
};

struct HostQueryContext {
  UsageTable* table;
  int rowCount;
  // Result rows that could not be stored in the table (more clients than
  // slots, a host text that is absent or does not fit, a day outside the
  // 91 day slots, a host that differs from a stored one only in case).
  int droppedRows = 0;
  // Where the callbacks' diagnostics go; the queries below set it to theirs.
  OutputSink* sink = nullptr;
  // When set (zeroed, and only for a table with the IPv6 columns), the days
  // read also fill each client's IPv6 share of every day, in the same pass.
  HostDayShares* shares = nullptr;
};

// Size of the buffer a query statement is built in; a statement that does
// not fit is refused, never cut.
constexpr size_t kQueryStatementSize = 4096;

// The statement of a range query as the reports print it: the sums per host
// (perDay false) or per day and host over range, the filter joined with a
// plain AND, the ordering or "log_datetime,host". False when it does not fit
// in kQueryStatementSize.
bool BuildRangeStatement(const DayRange& range, bool perDay, const char* ordering,
                         const char* filter, std::string* sql);

// Each client's totals over range: the clients the report statement
// (BuildRangeStatement) gives, with their exact sums (ReadUsage with the
// filter joined as the statement joins it), in the statement's order. With
// an ordering that is the order of SQLite's result rows; without one, the
// clients by their earliest row in the range, then by host text (the
// statement's "ORDER BY log_datetime,host" leaves SQLite to take a client's
// log_datetime from any of its rows). SQLite checks the statement first, so
// a filter or ordering it refuses fails here as it would there. Returns
// false with *error set (also when the statement does not fit).
bool SelectHostTotals(sqlite3* db, const DayRange& range, const char* ordering,
                      const char* filter, std::vector<UsageRow>* rows, std::string* error);

// The per-host totals of range into current (megabytes, day index 0), the
// table's range set from the bounds, on the caller's report connection db.
// ordering and filter are SQL fragments or null; echoStatement prints the
// statement before it runs. Fails when the query fails ("SQL error: %s\n" on
// sink's output, the reason in the status); rows the table cannot hold are
// told in a note on sink's error stream.
Status mainSelectStatsByCriteria(sqlite3* db, const DayRange& range, UsageTable* current,
                                 bool echoStatement, const char* ordering, const char* filter,
                                 OutputSink* sink);

// The totals query on a connection the caller owns, into the context's
// table. Prints the statement to sink when echoStatement is set. Returns
// true when the query ran to its end; on failure it has printed "SQL error:
// %s\n" with the reason, which *why (when given) receives too.
bool SelectStatsOnConnection(sqlite3* db, const DayRange& range, bool echoStatement,
                             const char* ordering, const char* filter, HostQueryContext* context,
                             OutputSink* sink, std::string* why = nullptr);

// The compression's read on a connection the caller owns: each client's
// amount of every day of range (whole days, whatever times the bounds
// carry) at that day's index, the clients in the order of their earliest
// row, and their IPv6 share when the context has shares. Prints the
// statement when echoStatement is set; fails as SelectStatsOnConnection
// does.
bool SelectDaysOnConnection(sqlite3* db, const DayRange& range, bool echoStatement,
                            HostQueryContext* context, OutputSink* sink,
                            std::string* why = nullptr);

// Stores one client's totals in the next slot of the context's table (the
// rows come in report order).
void callbackSELECTTotals(HostQueryContext* context, const UsageRow& row);

// Stores one client's amount of one day (row.first) at that day's index
// from the table's first day, the client's slot found or taken by the slot
// assignment rule, and its IPv6 share there when the context has shares. A
// day index outside 0..90 is told on the context's sink.
void callbackSELECTRange(HostQueryContext* context, const UsageRow& row);

#endif  // VETREL_DB_RANGE_QUERY_H_
