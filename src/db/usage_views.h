// Traffic of the bandwidthusage table as exact byte counts: the one read of
// a range that every report, view and the compression sum from. The rows of
// the range are read as they are stored and summed here, per client or per
// client and day: whole bytes as 64-bit integers, exactly, whatever their
// size; the parts of a byte that rows not written by this program may hold,
// apart. Also the days folded into billing months and into client totals.
#ifndef VETREL_DB_USAGE_VIEWS_H_
#define VETREL_DB_USAGE_VIEWS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/statement.h"

struct sqlite3;

// A client's traffic over a span of days: one day (first == last), a billing
// month, or the whole range (first and last unused, 0).
struct UsageRow {
  UsageRow() = default;
  UsageRow(std::string client, long firstDay, long lastDay, int64_t inBytes, int64_t outBytes)
      : host(std::move(client)), first(firstDay), last(lastDay), in(inBytes), out(outBytes) {}

  std::string host;
  long first = 0;  // day numbers (dates/civil.h)
  long last = 0;
  int64_t in = 0;   // bytes, download: the sum of the stored amounts, to the nearest byte
  int64_t out = 0;  // bytes, upload
  // What the sums hold beyond in and out, -0.5..0.5: parts of a byte, which
  // only rows not written by this program have.
  double inPart = 0.0;
  double outPart = 0.0;
  // The earliest log_datetime of the rows summed, as stored (for the order
  // of the clients of a report).
  std::string firstTime;
  // Of in and out, the IPv6 share (AddIpv6Shares, or a read with
  // Ipv6Sums::kSummed), and its parts of a byte as inPart and outPart.
  int64_t in6 = 0;
  int64_t out6 = 0;
  double in6Part = 0.0;
  double out6Part = 0.0;
};

// Whether the bandwidthusage table has the IPv6 columns (in6_bytes,
// out6_bytes): a database made before them has not, until command 11 or a
// capture that stores IPv6 traffic adds them.
bool HasIpv6Columns(sqlite3* db);


// A row's amounts in megabytes of 1,048,576 bytes, parts of a byte included:
// what the console and HTML reports show.
double InMegabytes(const UsageRow& row);
double OutMegabytes(const UsageRow& row);

// How a read joins the user's filter (an SQL condition) to the range.
enum class FilterJoin {
  // " AND " and the filter as it stands, as the database reports join it: a
  // top-level OR in the filter reaches rows outside the range.
  kPlainAnd,
  // In parentheses, as the views join it: the filter narrows the range and
  // cannot reach beyond it.
  kParenthesized,
};

// Whether a read sums the IPv6 share of the rows beside their totals. Only
// a table with the IPv6 columns (HasIpv6Columns) can be read with it.
enum class Ipv6Sums {
  kLeftOut,
  kSummed,  // in6 and out6 of each row summed from in6_bytes and out6_bytes
};

// The statement ReadUsage runs: the rows of the range and filter as they
// are stored (host, in_mb, out_mb, log_datetime, per day the day, and with
// the IPv6 share in6_bytes and out6_bytes), nothing summed, grouped or sorted
// by SQLite; the range bound to ?1, ?2. columns: the two amounts read, in_mb
// and out_mb unless named.
std::string BuildUsageReadStatement(const QueryRange& range, const char* filter,
                                    FilterJoin join, bool perDay,
                                    const char* columns = "in_mb, out_mb",
                                    Ipv6Sums share = Ipv6Sums::kLeftOut);

// Reads the rows of the range (and of the filter, when not null) in one
// statement and sums them per client (perDay false: first and last 0; rows
// ordered by their firstTime, then by host text, bytewise) or per client and
// day (first and last the day; ordered by day, then host text). A range by
// time compares times, and days too so that the day index narrows the read.
// Rows whose day is not a date are left out of the per-day sums and counted
// in *skipped (when given). Sums beyond the range of int64 are held at its
// limits. With Ipv6Sums::kSummed the same pass sums the IPv6 share of each
// row into in6 and out6. Returns false with *error set, and *rows as it was,
// when SQLite refused or stopped the statement (a second statement is
// refused).
bool ReadUsage(sqlite3* db, const QueryRange& range, const char* filter, FilterJoin join,
               bool perDay, std::vector<UsageRow>* rows, std::string* error,
               int* skipped = nullptr, Ipv6Sums share = Ipv6Sums::kLeftOut);

// One row per client and day of the range, ordered by day and then client,
// the filter in parentheses (ReadUsage).
bool SelectHostDays(sqlite3* db, const QueryRange& range, const char* filter,
                    std::vector<UsageRow>* rows, std::string* error);

// Adds row's amounts to *sum (held at the int64 limits), parts included;
// sum->firstTime becomes the earlier of both.
void AddUsage(UsageRow* sum, const UsageRow& row);

// Sums per-day rows into billing months starting on billingDay (1..31): one
// row per client and billing month, first and last the billing month's
// bounds (which may reach beyond the days that were read). Ordered by month,
// then by host text.
std::vector<UsageRow> GroupByBillingMonth(const std::vector<UsageRow>& days, int billingDay);

// Sums per-day rows into one row per client (first and last 0), ordered by
// host text.
std::vector<UsageRow> TotalsPerHost(const std::vector<UsageRow>& days);

// Sets in6 and out6 of each of rows (client totals) to the IPv6 sums of the
// same range, filter and join, by host. A table without the IPv6 columns
// leaves them 0. False with *error when SQLite refused the read.
bool AddIpv6Shares(sqlite3* db, const QueryRange& range, const char* filter, FilterJoin join,
                   std::vector<UsageRow>* rows, std::string* error);

// a + b, held at the int64 limits instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b);

#endif  // VETREL_DB_USAGE_VIEWS_H_
