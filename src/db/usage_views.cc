// Exact per-client totals, per-day traffic and billing months from the
// bandwidthusage table.
#include "db/usage_views.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <utility>

#include "dates/billing.h"
#include "dates/civil.h"
#include "db/traffic_table.h"

namespace {

// The range condition. By day it compares days; by time it compares times,
// and also days so that the index on date(log_datetime) still narrows the
// search.
std::string RangeCondition(const QueryRange& range) {
  std::string sql = "date(log_datetime) BETWEEN date(?1) AND date(?2)";
  if (range.byTime) sql += " AND datetime(log_datetime) BETWEEN datetime(?1) AND datetime(?2)";
  return sql;
}

}  // namespace

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

bool HasIpv6Columns(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int found = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(bandwidthusage);", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string name = ColumnText(stmt, 1);
      if (name == "in6_bytes" || name == "out6_bytes") ++found;
    }
  }
  sqlite3_finalize(stmt);
  return found == 2;
}

std::string BuildHostTotalsStatement(const QueryRange& range, const char* ordering,
                                     const char* filter, bool ipv6) {
  // The reports compare by time with datetime() alone; so does this, so that
  // both select the same rows.
  std::string sql =
      "SELECT host, sum(CAST(in_mb AS INTEGER)) inMB, sum(CAST(out_mb AS INTEGER)) outMB, "
      "sum(CAST(in_mb AS INTEGER)) + sum(CAST(out_mb AS INTEGER)) totalMB";
  if (ipv6) {
    sql += ", sum(CAST(in6_bytes AS INTEGER)) in6, sum(CAST(out6_bytes AS INTEGER)) out6";
  }
  sql += " FROM ";
  sql += BANDWIDTH_TABLE;
  sql += range.byTime ? " WHERE datetime(log_datetime) BETWEEN datetime(?1) AND datetime(?2)"
                      : " WHERE date(log_datetime) BETWEEN date(?1) AND date(?2)";
  if (filter != nullptr) {
    sql += " AND ";
    sql += filter;
  }
  sql += " GROUP BY host ORDER BY ";
  sql += ordering != nullptr ? ordering : "log_datetime,host";
  sql += ";";
  return sql;
}

std::string BuildHostDaysStatement(const QueryRange& range, const char* filter) {
  std::string sql =
      "SELECT host, date(log_datetime) day, sum(CAST(in_mb AS INTEGER)), "
      "sum(CAST(out_mb AS INTEGER)) FROM ";
  sql += BANDWIDTH_TABLE;
  sql += " WHERE ";
  sql += RangeCondition(range);
  if (filter != nullptr) {
    sql += " AND (";
    sql += filter;
    sql += "\n)";  // a line end ends a trailing -- comment in the filter
  }
  sql += " GROUP BY day, host ORDER BY day, host;";
  return sql;
}

std::string BuildHostDayStatement(const QueryRange& range, const char* filter) {
  std::string sql =
      "SELECT host, sum(CAST(in_mb AS INTEGER)), sum(CAST(out_mb AS INTEGER)) FROM ";
  sql += BANDWIDTH_TABLE;
  sql += " WHERE date(log_datetime) = ?3";
  if (range.byTime) sql += " AND datetime(log_datetime) BETWEEN datetime(?1) AND datetime(?2)";
  if (filter != nullptr) {
    sql += " AND (";
    sql += filter;
    sql += "\n)";
  }
  sql += " GROUP BY host ORDER BY host;";
  return sql;
}

namespace {

// A range of more days than this is read in one statement.
constexpr long kMaxDaysOneByOne = 36600;

// The day numbers of the range's bounds; false when a bound is no real day.
bool RangeDays(const QueryRange& range, long* first, long* last) {
  CivilDay a;
  CivilDay b;
  if (range.first.size() < 10 || range.last.size() < 10 || !ParseCivilDay(range.first, &a) ||
      !ParseCivilDay(range.last, &b)) {
    return false;
  }
  *first = DaysFromCivil(a);
  *last = DaysFromCivil(b);
  return true;
}

}  // namespace

bool SelectHostDays(sqlite3* db, const QueryRange& range, const char* filter,
                    std::vector<UsageRow>* rows, std::string* error) {
  long first = 0;
  long last = 0;
  if (!RangeDays(range, &first, &last) || last - first > kMaxDaysOneByOne) {
    return SelectUsageRows(db, BuildHostDaysStatement(range, filter), range, true, rows, error);
  }
  sqlite3_stmt* stmt = PrepareReportStatement(db, BuildHostDayStatement(range, filter), range,
                                              error);
  if (stmt == nullptr) return false;
  bool ok = true;
  for (long day = first; ok && day <= last; ++day) {
    char iso[ISO_DAY_SIZE];
    FormatIsoDay(day, iso, sizeof iso);
    if (sqlite3_bind_text(stmt, 3, iso, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
      *error = sqlite3_errmsg(db);
      ok = false;
      break;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      rows->push_back({ColumnText(stmt, 0), day, day, sqlite3_column_int64(stmt, 1),
                       sqlite3_column_int64(stmt, 2)});
    }
    if (rc != SQLITE_DONE) {
      *error = sqlite3_errmsg(db);
      ok = false;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return ok;
}

bool SelectUsageRows(sqlite3* db, const std::string& statement, const QueryRange& range,
                     bool perDay, std::vector<UsageRow>* rows, std::string* error, int* skipped) {
  sqlite3_stmt* stmt = PrepareReportStatement(db, statement, range, error);
  if (stmt == nullptr) return false;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    UsageRow row = {ColumnText(stmt, 0), 0, 0, 0, 0};
    if (perDay) {
      CivilDay day;
      if (!ParseCivilDay(ColumnText(stmt, 1), &day)) {
        if (skipped != nullptr) ++*skipped;
        continue;
      }
      row.first = row.last = DaysFromCivil(day);
      row.in = sqlite3_column_int64(stmt, 2);
      row.out = sqlite3_column_int64(stmt, 3);
    } else {
      row.in = sqlite3_column_int64(stmt, 1);
      row.out = sqlite3_column_int64(stmt, 2);
      if (sqlite3_column_count(stmt) >= 6) {
        row.in6 = sqlite3_column_int64(stmt, 4);
        row.out6 = sqlite3_column_int64(stmt, 5);
      }
    }
    rows->push_back(std::move(row));
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) *error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return ok;
}

std::vector<UsageRow> GroupByBillingMonth(const std::vector<UsageRow>& days, int billingDay) {
  // (month start, client) -> row: ordered by month, then by client.
  std::map<std::pair<long, std::string>, UsageRow> months;
  for (const UsageRow& row : days) {
    BillingMonth month = BillingMonthOf(row.first, billingDay);
    auto key = std::make_pair(month.first, row.host);
    auto found = months.find(key);
    if (found == months.end()) {
      months.emplace(key, UsageRow{row.host, month.first, month.last, row.in, row.out});
    } else {
      found->second.in = SaturatingAdd(found->second.in, row.in);
      found->second.out = SaturatingAdd(found->second.out, row.out);
    }
  }
  std::vector<UsageRow> result;
  result.reserve(months.size());
  for (auto& entry : months) result.push_back(std::move(entry.second));
  return result;
}

std::vector<UsageRow> TotalsPerHost(const std::vector<UsageRow>& days) {
  std::map<std::string, UsageRow> hosts;
  for (const UsageRow& row : days) {
    auto found = hosts.find(row.host);
    if (found == hosts.end()) {
      hosts.emplace(row.host, UsageRow{row.host, 0, 0, row.in, row.out});
    } else {
      found->second.in = SaturatingAdd(found->second.in, row.in);
      found->second.out = SaturatingAdd(found->second.out, row.out);
    }
  }
  std::vector<UsageRow> result;
  result.reserve(hosts.size());
  for (auto& entry : hosts) result.push_back(std::move(entry.second));
  return result;
}
