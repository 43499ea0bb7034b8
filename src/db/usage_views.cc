// The one read of the bandwidthusage table behind every report, view and the
// compression: one statement that selects the rows of a range (and filter)
// as they are stored, summed here. No sort is asked of SQLite, so none is
// made, in memory or in a temporary file, however long the range; what is
// relied on is what SQLite documents: the rows a WHERE clause selects, and
// each column's value and type.
#include "db/usage_views.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "dates/billing.h"
#include "dates/civil.h"
#include "db/traffic_table.h"
#include "util/byte_units.h"

namespace {

// 2^63: the first double beyond int64.
constexpr double kInt64Limit = 9223372036854775808.0;

// A sum of stored amounts: the whole bytes, exactly, and the parts of a byte.
struct Sum {
  int64_t whole = 0;
  double part = 0.0;
};

// Adds a stored amount as SQL's CAST to INTEGER splits it: its whole bytes
// (toward zero) and the rest. An amount beyond int64 holds the sum at the
// limit.
void AddReal(Sum* sum, double v) {
  if (std::isnan(v)) return;
  if (v >= kInt64Limit) {
    sum->whole = SaturatingAdd(sum->whole, INT64_MAX);
  } else if (v < -kInt64Limit) {
    sum->whole = SaturatingAdd(sum->whole, INT64_MIN);
  } else {
    double whole = std::trunc(v);
    sum->whole = SaturatingAdd(sum->whole, static_cast<int64_t>(whole));
    sum->part += v - whole;
  }
}

// Adds column of the current row: NULL adds nothing, an integer adds
// exactly, anything else adds the number SQLite reads in it (a text's
// leading number, as sum() reads one).
void AddColumn(Sum* sum, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return;
    case SQLITE_INTEGER:
      sum->whole = SaturatingAdd(sum->whole, sqlite3_column_int64(stmt, column));
      return;
    default:
      AddReal(sum, sqlite3_column_double(stmt, column));
  }
}

// Moves the whole bytes of *part into *whole, leaving -0.5..0.5.
void Normalise(int64_t* whole, double* part) {
  double carried = std::round(*part);
  if (carried == 0.0) return;
  // Parts come from fewer rows than 2^62 ever hold, each below one byte.
  carried = std::max(-4.0e18, std::min(4.0e18, carried));
  *whole = SaturatingAdd(*whole, static_cast<int64_t>(carried));
  *part -= carried;
}

// A group of rows being summed.
struct Group {
  std::string host;
  std::string day;  // YYYY-MM-DD, per day only
  std::string firstTime;
  bool hasTime = false;
  Sum in;
  Sum out;
  Sum in6;  // with the IPv6 share only
  Sum out6;
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

UsageRow RowOf(Group* group, long day) {
  UsageRow row = {std::move(group->host), day, day, group->in.whole, group->out.whole};
  row.inPart = group->in.part;
  row.outPart = group->out.part;
  Normalise(&row.in, &row.inPart);
  Normalise(&row.out, &row.outPart);
  row.in6 = group->in6.whole;
  row.out6 = group->out6.whole;
  row.in6Part = group->in6.part;
  row.out6Part = group->out6.part;
  Normalise(&row.in6, &row.in6Part);
  Normalise(&row.out6, &row.out6Part);
  row.firstTime = std::move(group->firstTime);
  return row;
}

// The groups of one read, summed row by row. Groups by key: the day (per
// day), then the host's bytes, a NULL host apart from an empty one. (The
// host column holds texts; a blob of the same bytes as a text, which SQL
// would group apart, is summed with it.) With the IPv6 share its two
// columns follow the others.
class RangeSums {
 public:
  RangeSums(bool perDay, Ipv6Sums share)
      : perDay_(perDay), ipv6Column_(share == Ipv6Sums::kSummed ? (perDay ? 5 : 4) : -1) {}

  // Adds the current row of a statement of BuildUsageReadStatement.
  void Add(sqlite3_stmt* stmt) {
    key_.clear();
    if (perDay_) {
      const unsigned char* day = sqlite3_column_text(stmt, 4);
      if (day == nullptr) {
        ++notDays_;
        return;
      }
      key_.append(reinterpret_cast<const char*>(day),
                  static_cast<size_t>(sqlite3_column_bytes(stmt, 4)));
      key_ += '\0';
    }
    const unsigned char* host = sqlite3_column_text(stmt, 0);
    if (host == nullptr) {
      key_ += 'N';
    } else {
      key_ += 'T';
      key_.append(reinterpret_cast<const char*>(host),
                  static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    auto found = index_.find(key_);
    size_t at;
    if (found == index_.end()) {
      at = groups_.size();
      index_.emplace(key_, at);
      groups_.emplace_back();
      groups_.back().host = Text(stmt, 0);
      if (perDay_) groups_.back().day = Text(stmt, 4);
    } else {
      at = found->second;
    }
    Group& group = groups_[at];
    AddColumn(&group.in, stmt, 1);
    AddColumn(&group.out, stmt, 2);
    if (ipv6Column_ >= 0) {
      AddColumn(&group.in6, stmt, ipv6Column_);
      AddColumn(&group.out6, stmt, ipv6Column_ + 1);
    }
    // The earliest time, as min() finds it (NULL left out), bytewise.
    const unsigned char* time = sqlite3_column_text(stmt, 3);
    if (time != nullptr) {
      const size_t length = static_cast<size_t>(sqlite3_column_bytes(stmt, 3));
      const char* text = reinterpret_cast<const char*>(time);
      if (!group.hasTime || group.firstTime.compare(0, std::string::npos, text, length) > 0) {
        group.firstTime.assign(text, length);
        group.hasTime = true;
      }
    }
  }

  // Appends the sums in their order (per day: by day, then host; else by
  // firstTime, then host) to *rows; returns the rows left out because their
  // day is not a date.
  int Deliver(std::vector<UsageRow>* rows) {
    std::vector<size_t> order(groups_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::vector<Group>& groups = groups_;
    const bool perDay = perDay_;
    std::sort(order.begin(), order.end(), [&groups, perDay](size_t a, size_t b) {
      const Group& x = groups[a];
      const Group& y = groups[b];
      if (perDay && x.day != y.day) return x.day < y.day;
      if (!perDay && x.firstTime != y.firstTime) return x.firstTime < y.firstTime;
      return x.host != y.host ? x.host < y.host : a < b;
    });
    rows->reserve(rows->size() + order.size());
    for (size_t at : order) {
      long day = 0;
      if (perDay_) {
        CivilDay date;
        if (!ParseCivilDay(groups_[at].day, &date)) {
          ++notDays_;
          continue;
        }
        day = DaysFromCivil(date);
      }
      rows->push_back(RowOf(&groups_[at], day));
    }
    return notDays_;
  }

 private:
  bool perDay_;
  int ipv6Column_;  // the column of in6_bytes, out6_bytes after it; -1 for none
  std::vector<Group> groups_;
  std::unordered_map<std::string, size_t> index_;
  std::string key_;  // reused for every row
  int notDays_ = 0;
};

}  // namespace

std::string BuildUsageReadStatement(const QueryRange& range, const char* filter,
                                    FilterJoin join, bool perDay, const char* columns,
                                    Ipv6Sums share) {
  std::string sql = "SELECT host, ";
  sql += columns;
  sql += ", log_datetime";
  if (perDay) sql += ", date(log_datetime)";
  if (share == Ipv6Sums::kSummed) sql += ", in6_bytes, out6_bytes";
  sql += " FROM ";
  sql += kBandwidthTable;
  // By time the day condition follows from the time condition; it is there
  // for the day index. Either way a filter joined with a plain AND selects
  // what it selects beside the range condition as a whole.
  sql += " WHERE date(log_datetime) BETWEEN date(?1) AND date(?2)";
  if (range.byTime) sql += " AND datetime(log_datetime) BETWEEN datetime(?1) AND datetime(?2)";
  if (filter != nullptr) {
    bool parenthesized = join == FilterJoin::kParenthesized;
    sql += parenthesized ? " AND (" : " AND ";
    sql += filter;
    // A line end ends a trailing -- comment in the filter.
    sql += parenthesized ? "\n)" : "\n";
  }
  sql += ";";
  return sql;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

double InMegabytes(const UsageRow& row) {
  return (static_cast<double>(row.in) + row.inPart) / BYTES_PER_MB;
}

double OutMegabytes(const UsageRow& row) {
  return (static_cast<double>(row.out) + row.outPart) / BYTES_PER_MB;
}

bool ReadUsage(sqlite3* db, const QueryRange& range, const char* filter, FilterJoin join,
               bool perDay, std::vector<UsageRow>* rows, std::string* error, int* skipped,
               Ipv6Sums share) {
  Statement stmt = PrepareReportStatement(
      db, BuildUsageReadStatement(range, filter, join, perDay, "in_mb, out_mb", share), range,
      error);
  if (!stmt.ok()) return false;
  RangeSums sums(perDay, share);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) sums.Add(stmt.get());
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  stmt.Finalize();
  int notDays = sums.Deliver(rows);
  if (skipped != nullptr) *skipped += notDays;
  return true;
}

bool HasIpv6Columns(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int found = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(bandwidthusage);", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string name = Text(stmt, 1);
      if (name == "in6_bytes" || name == "out6_bytes") ++found;
    }
  }
  sqlite3_finalize(stmt);
  return found == 2;
}

bool AddIpv6Shares(sqlite3* db, const QueryRange& range, const char* filter, FilterJoin join,
                   std::vector<UsageRow>* rows, std::string* error) {
  if (rows->empty() || !HasIpv6Columns(db)) return true;
  Statement stmt = PrepareReportStatement(
      db, BuildUsageReadStatement(range, filter, join, false, "in6_bytes, out6_bytes"), range,
      error);
  if (!stmt.ok()) return false;
  RangeSums sums(false, Ipv6Sums::kLeftOut);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) sums.Add(stmt.get());
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  stmt.Finalize();
  std::vector<UsageRow> shares;
  sums.Deliver(&shares);
  std::unordered_map<std::string, size_t> byHost;
  for (size_t i = 0; i < shares.size(); ++i) byHost.emplace(shares[i].host, i);
  for (UsageRow& row : *rows) {
    auto found = byHost.find(row.host);
    if (found == byHost.end()) continue;
    row.in6 = shares[found->second].in;
    row.out6 = shares[found->second].out;
  }
  return true;
}

bool SelectHostDays(sqlite3* db, const QueryRange& range, const char* filter,
                    std::vector<UsageRow>* rows, std::string* error) {
  return ReadUsage(db, range, filter, FilterJoin::kParenthesized, true, rows, error);
}

void AddUsage(UsageRow* sum, const UsageRow& row) {
  sum->in = SaturatingAdd(sum->in, row.in);
  sum->out = SaturatingAdd(sum->out, row.out);
  sum->inPart += row.inPart;
  sum->outPart += row.outPart;
  Normalise(&sum->in, &sum->inPart);
  Normalise(&sum->out, &sum->outPart);
  if (row.firstTime < sum->firstTime) sum->firstTime = row.firstTime;
}

std::vector<UsageRow> GroupByBillingMonth(const std::vector<UsageRow>& days, int billingDay) {
  // (month start, client) -> row: ordered by month, then by client.
  std::map<std::pair<long, std::string>, UsageRow> months;
  for (const UsageRow& row : days) {
    BillingMonth month = BillingMonthOf(row.first, billingDay);
    auto key = std::make_pair(month.first, row.host);
    auto found = months.find(key);
    if (found == months.end()) {
      UsageRow first = row;
      first.first = month.first;
      first.last = month.last;
      months.emplace(key, std::move(first));
    } else {
      AddUsage(&found->second, row);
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
      UsageRow first = row;
      first.first = first.last = 0;
      hosts.emplace(row.host, std::move(first));
    } else {
      AddUsage(&found->second, row);
    }
  }
  std::vector<UsageRow> result;
  result.reserve(hosts.size());
  for (auto& entry : hosts) result.push_back(std::move(entry.second));
  return result;
}
