// Traffic of the bandwidthusage table as exact byte counts: each client's
// totals over a range (the figures of the database reports, for the
// machine-readable forms), each client's traffic per day, and the days
// folded into billing months. Sums are read as 64-bit integers; the table
// stores whole bytes, so a stored amount with a fraction counts its whole
// bytes only.
#ifndef VETREL_DB_USAGE_VIEWS_H_
#define VETREL_DB_USAGE_VIEWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/statement.h"

struct sqlite3;

// A client's traffic over a span of days: one day (first == last), a billing
// month, or the whole range (first and last unused, 0).
struct UsageRow {
  std::string host;
  long first;  // day numbers (dates/civil.h)
  long last;
  int64_t in;   // bytes, download
  int64_t out;  // bytes, upload
  // Of which IPv6 (rows of the totals statement with the IPv6 columns).
  int64_t in6 = 0;
  int64_t out6 = 0;
};

// Whether the bandwidthusage table has the IPv6 columns (in6_bytes,
// out6_bytes): a database made before them has not, until command 11 or a
// capture that stores IPv6 traffic adds them.
bool HasIpv6Columns(sqlite3* db);

// The statement of the database reports with integer sums: the same rows,
// the same grouping, the same order. ordering and filter are the report's
// SQL fragments or null; the filter is joined with a plain AND, as the
// reports do, so that both see the same rows.
// With ipv6, two more columns: the IPv6 sums.
std::string BuildHostTotalsStatement(const QueryRange& range, const char* ordering,
                                     const char* filter, bool ipv6 = false);

// One row per client and day, ordered by day and then client. The filter,
// an SQL condition or null, is put in parentheses: a top-level OR in it
// cannot reach days outside the range.
std::string BuildHostDaysStatement(const QueryRange& range, const char* filter);

// The statement of one day of the range: the day bound to ?3 (YYYY-MM-DD),
// the range to ?1 and ?2 (for a range by time), the filter in parentheses.
std::string BuildHostDayStatement(const QueryRange& range, const char* filter);

// One row per client and day of the range, ordered by day and then client.
// A range of real days is read one day at a time (each day's rows grouped on
// their own, which sorts far less than grouping the whole range at once);
// other ranges through BuildHostDaysStatement. Returns false with *error set
// when SQLite refused or stopped a statement.
bool SelectHostDays(sqlite3* db, const QueryRange& range, const char* filter,
                    std::vector<UsageRow>* rows, std::string* error);

// Runs a statement of the two builders above on a report connection and
// appends its rows. For per-day statements first and last are the row's day;
// rows whose day is not a date are left out and counted in *skipped (when
// given). Returns false with *error set when SQLite refused or stopped the
// statement; rows delivered before stay.
bool SelectUsageRows(sqlite3* db, const std::string& statement, const QueryRange& range,
                     bool perDay, std::vector<UsageRow>* rows, std::string* error,
                     int* skipped = nullptr);

// Sums per-day rows into billing months starting on billingDay (1..31): one
// row per client and billing month, first and last the billing month's
// bounds (which may reach beyond the days that were read). Ordered by month,
// then by host text.
// Sums per-day rows into one row per client (first and last 0), ordered by
// host text.
std::vector<UsageRow> TotalsPerHost(const std::vector<UsageRow>& days);

// a + b, held at the int64 limits instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b);

std::vector<UsageRow> GroupByBillingMonth(const std::vector<UsageRow>& days, int billingDay);

#endif  // VETREL_DB_USAGE_VIEWS_H_
