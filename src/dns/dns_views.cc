// DNS lookups grouped per client and day, and top sites per client.
#include "dns/dns_views.h"

#include <sqlite3.h>

#include <utility>

#include "dns/dns_import.h"

namespace {

// Builds the SQL for two DNS queries, the lookups per client and day and the top sites per client,
// and runs it into records. The two table probes answer what withCounts needs to know before a
// statement is built. The selects read columns by position, so a builder's column order and its
// reader's indexes must change together; without counts a NULL column holds the place of the
// count.
void AppendFilter(std::string* sql, const char* filter, bool parenthesised) {
  if (filter == nullptr) return;
  *sql += parenthesised ? " AND (" : " AND ";
  *sql += filter;
  if (parenthesised) *sql += "\n)";  // a line end ends a trailing -- comment
}

// sqlite3_column_int64 reads NULL as 0, so the type is tested first to keep an unknown count apart
// from a count of zero.
std::optional<int64_t> CountColumn(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt, column);
}

}  // namespace

bool DnsTableExists(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  // Preparing the statement resolves the table name without running anything, so no row is read;
  // any other failure to prepare also gives false.
  const bool exists =
      sqlite3_prepare_v2(db, "SELECT 1 FROM dnsusage LIMIT 0;", -1, &stmt, nullptr) == SQLITE_OK;
  sqlite3_finalize(stmt);
  return exists;
}

bool DnsTableHasCounts(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  const bool has =
      sqlite3_prepare_v2(db, "SELECT lookups FROM dnsusage LIMIT 0;", -1, &stmt, nullptr) ==
      SQLITE_OK;
  sqlite3_finalize(stmt);
  return has;
}

std::string BuildDnsLookupsStatement(const QueryRange& range, const char* ordering,
                                     const char* filter, bool withCounts) {
  std::string sql = "SELECT host, coalesce(date(datestamp), datestamp), website, timestamp, ";
  sql += withCounts ? "lookups FROM " : "NULL FROM ";
  sql += DNS_TABLE;
  sql += range.byTime ? " WHERE datetime(timestamp) BETWEEN datetime(?1) AND datetime(?2)"
                      : " WHERE date(datestamp) BETWEEN date(?1) AND date(?2)";
  AppendFilter(&sql, filter, false);
  sql += " ORDER BY host, date(datestamp), ";
  sql += ordering != nullptr ? ordering : "timestamp";
  sql += ";";
  return sql;
}

std::string BuildTopSitesStatement(const QueryRange& range, const char* filter,
                                   bool withCounts) {
  // count(lookups) skips NULLs and count(*) does not: three rows with one uncounted give 2 against
  // 3, and the CASE yields NULL instead of a sum that is too low.
  std::string sql =
      "SELECT host, website, COUNT(DISTINCT date(datestamp)) days, max(timestamp) latest, ";
  // A site's count is known when every row of it in the range has one.
  sql += withCounts ? "CASE WHEN count(lookups) = count(*) THEN sum(lookups) END counted FROM "
                    : "NULL counted FROM ";
  sql += DNS_TABLE;
  // The day condition stays in a range by time, where the time condition narrows it further; the
  // report statement uses one or the other.
  sql += " WHERE date(datestamp) BETWEEN date(?1) AND date(?2)";
  if (range.byTime) sql += " AND datetime(timestamp) BETWEEN datetime(?1) AND datetime(?2)";
  AppendFilter(&sql, filter, true);
  // Descending, unknown counts (NULL) come last.
  sql += " GROUP BY host, website ORDER BY host, counted DESC, days DESC, latest DESC, website;";
  return sql;
}

bool SelectDnsLookups(sqlite3* db, const std::string& statement, const QueryRange& range,
                      std::vector<DnsLookupRow>* rows, std::string* error) {
  Statement prepared = PrepareReportStatement(db, statement, range, error);
  if (!prepared.ok()) return false;
  sqlite3_stmt* stmt = prepared.get();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string host = ColumnText(stmt, 0);
    if (host.empty()) continue;  // the report shows no row for these either
    rows->push_back({std::move(host), ColumnText(stmt, 1), ColumnText(stmt, 2),
                     ColumnText(stmt, 3), CountColumn(stmt, 4)});
  }
  // The loop ends on any code but a row, and only SQLITE_DONE means all rows were read. Rows
  // appended before an error stay in *rows.
  bool ok = rc == SQLITE_DONE;
  if (!ok) *error = sqlite3_errmsg(db);
  return ok;
}

bool SelectTopSites(sqlite3* db, const std::string& statement, const QueryRange& range,
                    int perClient, std::vector<TopSite>* sites, std::string* error) {
  Statement prepared = PrepareReportStatement(db, statement, range, error);
  if (!prepared.ok()) return false;
  sqlite3_stmt* stmt = prepared.get();
  int rc;
  std::string current;
  int kept = 0;
  bool first = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string host = ColumnText(stmt, 0);
    if (host.empty()) continue;
    // The statement orders by host, so a changed host starts the next client and its count of kept
    // sites.
    if (first || host != current) {
      current = host;
      kept = 0;
      first = false;
    }
    // Sites come best first within a client, so the rows past perClient are stepped over until the
    // host changes.
    if (kept >= perClient) continue;
    ++kept;
    sites->push_back({std::move(host), ColumnText(stmt, 1), sqlite3_column_int(stmt, 2),
                      ColumnText(stmt, 3), CountColumn(stmt, 4)});
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) *error = sqlite3_errmsg(db);
  return ok;
}
