// Range queries of the bandwidthusage table. Every query runs on a
// connection that cannot write and as exactly one statement: the user's
// filter and ordering are SQL fragments that shape the report, never a way
// to change the database.
#include "db/range_query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "db/sqlite_util.h"
#include "db/statement.h"
#include "db/traffic_table.h"
#include "util/output_sink.h"
#include "util/text.h"

namespace {

// The SELECT parts, up to the opening of the first bound; each is followed
// by the start literal, ") AND date(" or ") AND datetime(", the end literal
// and ")".
const char* const kSelectDayTotals =
    "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM %s "
    "WHERE date(log_datetime) BETWEEN date(";
const char* const kSelectDayRange =
    "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
    "totalMB,date(log_datetime) FROM %s WHERE date(log_datetime) BETWEEN date(";
const char* const kSelectTimeTotals =
    "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM %s "
    "WHERE datetime(log_datetime) BETWEEN datetime(";
const char* const kSelectTimeRange =
    "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB, "
    "date(log_datetime) FROM %s WHERE date(log_datetime) BETWEEN date(";

std::string DoesNotFit() {
  return DoesNotFitText("the query with its filter and ordering", kQueryStatementSize);
}

// The totals of the report statement sql (BuildRangeStatement).
bool SelectTotalsOf(sqlite3* db, const DayRange& range, const std::string& sql,
                    const char* ordering, const char* filter, std::vector<UsageRow>* rows,
                    std::string* error) {
  Statement statement = PrepareOneStatement(db, sql, error);
  if (!statement.ok()) return false;
  const QueryRange query = MakeQueryRange(range);
  if (ordering == nullptr) {
    statement.Finalize();
    return ReadUsage(db, query, filter, FilterJoin::kPlainAnd, false, rows, error);
  }
  // The statement's own result gives the clients and their order, the read
  // their sums; one snapshot for both (unless the caller's transaction
  // already holds one).
  const bool own = sqlite3_get_autocommit(db) != 0;
  if (own && sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  std::vector<std::string> order;
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    order.push_back(ColumnText(statement.get(), 0));
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) *error = sqlite3_errmsg(db);
  statement.Finalize();
  std::vector<UsageRow> sums;
  ok = ok && ReadUsage(db, query, filter, FilterJoin::kPlainAnd, false, &sums, error);
  if (own) sqlite3_exec(db, ok ? "COMMIT;" : "ROLLBACK;", nullptr, nullptr, nullptr);
  if (!ok) return false;
  // Hosts of the same text in two storage classes (a text and a blob) are
  // two rows of both; they are taken in turn.
  std::unordered_multimap<std::string, size_t> byHost;
  for (size_t i = 0; i < sums.size(); ++i) byHost.emplace(sums[i].host, i);
  for (const std::string& host : order) {
    auto found = byHost.find(host);
    if (found == byHost.end()) continue;
    rows->push_back(std::move(sums[found->second]));
    byHost.erase(found);
  }
  return true;
}

// Prints "SQL error: %s\n" for a failed query and hands the reason on.
bool Failed(const std::string& reason, OutputSink* sink, std::string* why) {
  sink->Print("SQL error: %s\n", reason.c_str());
  sink->Flush();
  if (why != nullptr) *why = reason;
  return false;
}

void Echo(const std::string& sql, OutputSink* sink) {
  sink->Print("Selecting SQL [%s]\n", sql.c_str());
  sink->Flush();
}

void SetTableRange(const DayRange& range, UsageTable* table) {
  table->range.firstDay = DateDigitsOfDay(range.first.day);
  table->range.lastDay = DateDigitsOfDay(range.last.day);
}

}  // namespace

bool BuildRangeStatement(const DayRange& range, bool perDay, const char* ordering,
                         const char* filter, std::string* sql) {
  // Command 5 always compares whole days; the totals compare times in a
  // range by time, an end without a time standing for the whole of its day.
  const bool byTime = range.byTime() && !perDay;
  const std::string first = SqlDateText(range.first);
  const std::string last = byTime ? SqlEndText(range) : SqlDateText(range.last);
  const char* select = !range.byTime() ? (perDay ? kSelectDayRange : kSelectDayTotals)
                                       : (perDay ? kSelectTimeRange : kSelectTimeTotals);
  char text[kQueryStatementSize] = {0};
  size_t len = 0;
  bool ok = AppendFormat(text, sizeof text, &len, select, kBandwidthTable) &&
            AppendSqlLiteral(text, sizeof text, &len, first.c_str()) &&
            AppendTextN(text, sizeof text, &len, byTime ? ") AND datetime(" : ") AND date(") &&
            AppendSqlLiteral(text, sizeof text, &len, last.c_str()) &&
            AppendTextN(text, sizeof text, &len, ")");
  if (ok && filter != nullptr) {
    ok = AppendTextN(text, sizeof text, &len, " AND ") &&
         AppendTextN(text, sizeof text, &len, filter);
  }
  ok = ok && AppendTextN(text, sizeof text, &len, " GROUP BY ") &&
       AppendTextN(text, sizeof text, &len, perDay ? "date(log_datetime),host" : "host") &&
       AppendTextN(text, sizeof text, &len, " ORDER BY ") &&
       AppendTextN(text, sizeof text, &len, ordering != nullptr ? ordering : "log_datetime,host") &&
       AppendTextN(text, sizeof text, &len, ";");
  if (ok) sql->assign(text, len);
  return ok;
}

bool SelectHostTotals(sqlite3* db, const DayRange& range, const char* ordering,
                      const char* filter, std::vector<UsageRow>* rows, std::string* error) {
  std::string sql;
  if (!BuildRangeStatement(range, false, ordering, filter, &sql)) {
    *error = DoesNotFit();
    return false;
  }
  return SelectTotalsOf(db, range, sql, ordering, filter, rows, error);
}

void callbackSELECTTotals(HostQueryContext* ctx, const UsageRow& row) {
  // Slots are filled in result order; a row that is left out must not leave
  // an empty slot behind, since an empty slot ends the table for readers.
  int slot = ctx->rowCount - ctx->droppedRows;
  ctx->rowCount++;
  if (slot >= MAX_HOSTS || row.host.empty() || row.host[0] == '\0') {
    ctx->droppedRows++;
    return;
  }
  HostUsage& record = ctx->table->hosts[slot];
  CopyText(record.host, row.host);  // a text of more than 19 characters is shown cut
  record.inDaily[0] = InMegabytes(row);
  record.outDaily[0] = OutMegabytes(row);
}

void callbackSELECTRange(HostQueryContext* ctx, const UsageRow& row) {
  DateValue rowDate = DateDigitsOfDay(row.first);
  UsageRange& range = ctx->table->range;
  HostUsage* hosts = ctx->table->hosts;
  if (ctx->rowCount == 0 && rowDate < range.firstDay) range.firstDay = rowDate;

  const char* host = row.host.c_str();
  bool isNew = false;
  int slot = host[0] != '\0' ? FindOrTakeHostSlot(hosts, MAX_HOSTS, host, &isNew) : -1;
  // A host that differs from a stored one only in letter case would
  // overwrite that host's amounts of the day.
  if (slot < 0 || std::strcmp(hosts[slot].host, host) != 0) {
    ctx->droppedRows++;
    ctx->rowCount++;
    return;
  }
  int d = 0;
  if (!isNew) {
    d = GetDayIndex(range.firstDay, rowDate);
    if (d < 0 || d >= MAX_DAYS) {
      ctx->sink->Diagnostic("In [%s] #1 Invalid iday_index value [%d]", "callbackSELECTRange", d);
    }
  } else {
    d = range.firstDay == 0 ? 0 : GetDayIndex(range.firstDay, rowDate);
    if (d < 0 || d >= MAX_DAYS) {
      ctx->sink->Diagnostic("In [%s] #2 Invalid iday_index value [%d]", "callbackSELECTRange", d);
    }
  }
  if (d >= 0 && d < MAX_DAYS) {
    hosts[slot].inDaily[d] = InMegabytes(row);
    hosts[slot].outDaily[d] = OutMegabytes(row);
    if (ctx->shares != nullptr) {
      ctx->shares->in6[slot][d] = static_cast<double>(row.in6) + row.in6Part;
      ctx->shares->out6[slot][d] = static_cast<double>(row.out6) + row.out6Part;
    }
  } else {
    ctx->droppedRows++;  // nothing is written outside the day slots
  }
  ctx->rowCount++;
}

bool SelectStatsOnConnection(sqlite3* db, const DayRange& range, bool echoStatement,
                             const char* ordering, const char* filter, HostQueryContext* context,
                             OutputSink* sink, std::string* why) {
  context->sink = sink;
  SetTableRange(range, context->table);
  std::string sql;
  if (!BuildRangeStatement(range, false, ordering, filter, &sql)) {
    return Failed(DoesNotFit(), sink, why);
  }
  if (echoStatement) Echo(sql, sink);
  std::vector<UsageRow> rows;
  std::string error;
  if (!SelectTotalsOf(db, range, sql, ordering, filter, &rows, &error)) {
    return Failed(error, sink, why);
  }
  for (const UsageRow& row : rows) callbackSELECTTotals(context, row);
  return true;
}

bool SelectDaysOnConnection(sqlite3* db, const DayRange& range, bool echoStatement,
                            HostQueryContext* context, OutputSink* sink, std::string* why) {
  context->sink = sink;
  SetTableRange(range, context->table);
  std::string sql;
  if (!BuildRangeStatement(range, true, nullptr, nullptr, &sql)) {
    return Failed(DoesNotFit(), sink, why);
  }
  if (echoStatement) Echo(sql, sink);
  DayRange days = range;
  days.first.hasTime = days.last.hasTime = false;
  std::vector<UsageRow> rows;
  std::string error;
  const Ipv6Sums share = context->shares != nullptr ? Ipv6Sums::kSummed : Ipv6Sums::kLeftOut;
  if (!ReadUsage(db, MakeQueryRange(days), nullptr, FilterJoin::kPlainAnd, true, &rows, &error,
                 nullptr, share)) {
    return Failed(error, sink, why);
  }
  // The statement's order: by each client-day's earliest row, then host.
  std::stable_sort(rows.begin(), rows.end(), [](const UsageRow& a, const UsageRow& b) {
    if (a.firstTime != b.firstTime) return a.firstTime < b.firstTime;
    return a.host < b.host;
  });
  for (const UsageRow& row : rows) callbackSELECTRange(context, row);
  return true;
}

Status mainSelectStatsByCriteria(sqlite3* db, const DayRange& range, UsageTable* current,
                                 bool echoStatement, const char* ordering, const char* filter,
                                 OutputSink* sink) {
  Status status;
  HostQueryContext context = {current, 0};
  std::string why;
  if (!SelectStatsOnConnection(db, range, echoStatement, ordering, filter, &context, sink,
                               &why)) {
    status = Status::Failure(kExitFailure, "vetrel: the report query failed: " + why + "\n", Stream::kStderr);
  }
  if (context.droppedRows > 0) {
    // Standard error, so that an HTML report stays well-formed.
    sink->Error("*NOTE: %d result row(s) left out of the report: at most %d clients, each with a "
                "host text\n",
                context.droppedRows, MAX_HOSTS);
  }
  return status;
}
