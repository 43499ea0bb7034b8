// Range queries of the bandwidthusage table. One aggregate SELECT per call,
// run on a connection that cannot write and as exactly one statement: the
// user's filter and ordering are SQL fragments that shape the report, never
// a way to change the database.
#include "db/range_query.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/range_sum.h"
#include "db/sqlite_util.h"
#include "db/traffic_table.h"
#include "util/diag.h"
#include "util/text.h"

namespace {

// The SELECT parts, up to the opening of the first bound; each is followed
// by the start literal, kBetween*, the end literal and ")".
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

double AmountOf(const char* text) {
  return text != nullptr ? ConvertBytesStringToNumber(text, 'M') : 0.0;
}

bool Usable(const char* host) { return host != nullptr && host[0] != '\0'; }

}  // namespace

int callbackSELECTTotals(void* context, int columnCount, char** values, char** /*names*/) {
  HostQueryContext* ctx = static_cast<HostQueryContext*>(context);
  // Slots are filled in result order; a row that is left out must not leave
  // an empty slot behind, since an empty slot ends the table for readers.
  int slot = ctx->rowCount - ctx->droppedRows;
  ctx->rowCount++;
  const char* host = columnCount > 0 ? values[0] : nullptr;
  if (slot >= MAX_HOSTS || !Usable(host)) {
    ctx->droppedRows++;
    return 0;
  }
  HostUsage& record = ctx->table->hosts[slot];
  CopyText(record.host, host);  // a text of more than 19 characters is shown cut
  record.inDaily[0] = AmountOf(columnCount > 1 ? values[1] : nullptr);
  record.outDaily[0] = AmountOf(columnCount > 2 ? values[2] : nullptr);
  return 0;
}

int callbackSELECTRange(void* context, int columnCount, char** values, char** /*names*/) {
  HostQueryContext* ctx = static_cast<HostQueryContext*>(context);
  const char* day = columnCount > 4 ? values[4] : nullptr;
  if (day == nullptr) {
    ctx->rowCount++;
    return 0;
  }
  DateValue rowDate = getDateValue(day);
  UsageRange& range = ctx->table->range;
  HostUsage* hosts = ctx->table->hosts;
  if (ctx->rowCount == 0 && rowDate < range.firstDay) range.firstDay = rowDate;
  double in = AmountOf(values[1]);
  double out = AmountOf(values[2]);

  const char* host = values[0];
  bool isNew = false;
  int slot = Usable(host) ? FindOrTakeHostSlot(hosts, MAX_HOSTS, host, &isNew) : -1;
  // A host that differs from a stored one only in letter case would
  // overwrite that host's amounts of the day.
  if (slot < 0 || std::strcmp(hosts[slot].host, host) != 0) {
    ctx->droppedRows++;
    ctx->rowCount++;
    return 0;
  }
  int d = 0;
  if (!isNew) {
    d = GetDayIndex(range.firstDay, rowDate);
    if (d < 0 || d >= MAX_DAYS) {
      ReportDiagnostic("In [%s] #1 Invalid iday_index value [%d]", "callbackSELECTRange", d);
    }
  } else {
    d = range.firstDay == 0 ? 0 : GetDayIndex(range.firstDay, rowDate);
    if (d < 0 || d >= MAX_DAYS) {
      ReportDiagnostic("In [%s] #2 Invalid iday_index value [%d]", "callbackSELECTRange", d);
    }
  }
  if (d >= 0 && d < MAX_DAYS) {
    hosts[slot].inDaily[d] = in;
    hosts[slot].outDaily[d] = out;
  } else {
    ctx->droppedRows++;  // nothing is written outside the day slots
  }
  ctx->rowCount++;
  return 0;
}

bool SelectStatsOnConnection(sqlite3* db, const char* startText, const char* endText, bool perDay,
                             bool echoStatement, const char* ordering, const char* filter,
                             HostQueryContext* context, std::string* why) {
  const bool byDay = std::strlen(startText) < 14 && std::strlen(endText) < 14;
  char startSql[SQL_DATE_TEXT_SIZE];
  char endSql[SQL_DATE_TEXT_SIZE];
  RangeBoundToSqlDate(startText, startSql, sizeof startSql);
  RangeEndToSqlDate(endText, !byDay && !perDay, endSql, sizeof endSql);

  context->table->range.firstDay = ReadLeadingDigits(startText);
  context->table->range.lastDay = ReadLeadingDigits(endText);

  const char* select = byDay ? (perDay ? kSelectDayRange : kSelectDayTotals)
                             : (perDay ? kSelectTimeRange : kSelectTimeTotals);
  const char* between = (!byDay && !perDay) ? ") AND datetime(" : ") AND date(";
  char sql[kQueryStatementSize] = {0};
  size_t len = 0;
  bool ok = AppendFormat(sql, sizeof sql, &len, select, kBandwidthTable) &&
            AppendSqlLiteral(sql, sizeof sql, &len, startSql) &&
            AppendTextN(sql, sizeof sql, &len, between) &&
            AppendSqlLiteral(sql, sizeof sql, &len, endSql) && AppendTextN(sql, sizeof sql, &len, ")");
  if (ok && filter != nullptr) {
    ok = AppendTextN(sql, sizeof sql, &len, " AND ") && AppendTextN(sql, sizeof sql, &len, filter);
  }
  const size_t conditionEnd = len;
  ok = ok && AppendTextN(sql, sizeof sql, &len, " GROUP BY ") &&
       AppendTextN(sql, sizeof sql, &len, perDay ? "date(log_datetime),host" : "host") &&
       AppendTextN(sql, sizeof sql, &len, " ORDER BY ") &&
       AppendTextN(sql, sizeof sql, &len, ordering != nullptr ? ordering : "log_datetime,host") &&
       AppendTextN(sql, sizeof sql, &len, ";");
  if (!ok) {
    char reason[kTextBufferSize] = {0};
    FormatText(reason, sizeof reason,
               "the query does not fit in %zu bytes (shorten the filter or the ordering); not run",
               kQueryStatementSize);
    std::printf("SQL error: %s\n", reason);
    std::fflush(stdout);
    if (why != nullptr) *why = reason;
    return false;
  }

  if (echoStatement) {
    std::printf("Selecting SQL [%s]\n", sql);
    std::fflush(stdout);
  }
  RowCallback callback = perDay ? callbackSELECTRange : callbackSELECTTotals;
  char* error = nullptr;
  int rc = kRangeSumsNotUsed;
  if (ordering == nullptr) {
    // The sums of the default ordering are made from an ordered read (see
    // db/range_sum.h), which needs no temporary file however long the
    // range; the printed statement is what they are the result of.
    const char* where = std::strstr(sql, " WHERE ");
    if (where == nullptr) where = sql + conditionEnd;
    std::string rows = std::string("SELECT host, in_mb, out_mb, log_datetime") +
                       (perDay ? ", date(log_datetime)" : "") + " FROM " + kBandwidthTable +
                       std::string(where, static_cast<size_t>(sql + conditionEnd - where)) + ";";
    rc = RunRangeSums(db, sql, rows.c_str(), perDay, callback, context, &error);
  }
  if (rc == kRangeSumsNotUsed) rc = ExecOneStatement(db, sql, callback, context, &error);
  if (rc != SQLITE_OK) {
    const char* reason = error ? error : sqlite3_errmsg(db);
    std::printf("SQL error: %s\n", reason);
    std::fflush(stdout);
    if (why != nullptr) *why = reason;
    sqlite3_free(error);
    return false;
  }
  return true;
}

Status mainSelectStatsByCriteria(const char* databasePath, const char* startText,
                                 const char* endText, UsageTable* current, bool echoStatement,
                                 const char* ordering, const char* filter) {
  Status status;
  sqlite3* db = OpenDatabaseForReportOrFail(databasePath, &status);
  if (db == nullptr) return status;
  HostQueryContext context = {current, 0};
  std::string why;
  if (!SelectStatsOnConnection(db, startText, endText, false, echoStatement, ordering, filter,
                               &context, &why)) {
    status = Status::Failure(kExitFailure, "vetrel: the report query failed: " + why + "\n",
                             Stream::kStderr);
  }
  if (context.droppedRows > 0) {
    // Standard error, so that an HTML report stays well-formed.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "*NOTE: %d result row(s) left out of the report: at most %d clients, each with a "
                 "host text\n",
                 context.droppedRows, MAX_HOSTS);
  }
  sqlite3_close(db);
  return status;
}
