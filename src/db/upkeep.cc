// Traffic upkeep: the purge of a day range and the daily compression. The
// compression reads, deletes and re-inserts a range inside one write
// transaction, so a run that fails or stops half-way leaves the range as it
// was; the shrink check runs only after the commit.
#include "db/upkeep.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "db/connection.h"
#include "db/kept_sums.h"
#include "db/line_usage.h"
#include "db/range_query.h"
#include "db/shrink.h"
#include "db/sqlite_util.h"
#include "db/traffic_table.h"
#include "db/transaction.h"
#include "db/usage_views.h"
#include "util/output_sink.h"
#include "util/text.h"

namespace {

// Rolls back what db (when open) holds and returns 0 with the failure in
// *status; the caller's connection closes the database.
int AbortCompression(sqlite3* db, const char* reason, Status* status) {
  if (db != nullptr) RollbackWriteTransaction(db);
  *status = Status::FailureF(kExitFailure, Stream::kStdout, "Compression stopped: %s; nothing was changed\n",
                             reason);
  return 0;
}

}  // namespace

namespace {

// The IPv6 share of the compressed days, per client and day, kept in a
// temporary table from before the delete to after the re-insert (the
// re-insert writes the totals alone).
const char* const kKeepSharesSql =
    "CREATE TEMP TABLE vetrel_ipv6_share AS SELECT host, date(log_datetime) AS day, "
    "sum(in6_bytes) AS in6, sum(out6_bytes) AS out6 FROM bandwidthusage WHERE "
    "date(log_datetime) BETWEEN ?1 AND ?2 GROUP BY host, day HAVING in6 != 0 OR out6 != 0;";
// (Subqueries rather than UPDATE ... FROM, which older SQLite lacks.)
const char* const kPutSharesBackSql =
    "UPDATE bandwidthusage SET "
    "in6_bytes = (SELECT s.in6 FROM temp.vetrel_ipv6_share AS s WHERE s.host = "
    "bandwidthusage.host AND s.day = date(bandwidthusage.log_datetime)), "
    "out6_bytes = (SELECT s.out6 FROM temp.vetrel_ipv6_share AS s WHERE s.host = "
    "bandwidthusage.host AND s.day = date(bandwidthusage.log_datetime)) "
    "WHERE date(log_datetime) BETWEEN ?1 AND ?2 AND EXISTS (SELECT 1 FROM "
    "temp.vetrel_ipv6_share AS s WHERE s.host = bandwidthusage.host AND "
    "s.day = date(bandwidthusage.log_datetime));";
// Each new row finds its share by host and day.
const char* const kIndexSharesSql =
    "CREATE INDEX temp.vetrel_ipv6_share_key ON vetrel_ipv6_share (host, day);";
const char* const kDropSharesSql = "DROP TABLE IF EXISTS temp.vetrel_ipv6_share;";

// Runs sql with the day range (YYYY-MM-DD texts) bound to ?1 and ?2.
bool RunForDays(sqlite3* db, const char* sql, const char* first, const char* last) {
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
  if (ok && sqlite3_bind_parameter_count(stmt) >= 2) {
    sqlite3_bind_text(stmt, 1, first, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, last, -1, SQLITE_STATIC);
  }
  ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return ok;
}

// The purge keeps the sums of the rows it deletes, and takes the line's
// figures of those days with them (their sums kept too), all in the
// delete's transaction.
bool KeepDeletedSums(sqlite3* db, const char* firstDay, const char* lastDay, std::string* why) {
  return KeepSumsOfDays(db, firstDay, lastDay, 1, why) &&
         KeepAndDeleteLineIntervals(db, firstDay, lastDay, why) >= 0;
}

void IsoDay(DateValue day, char (&text)[11]) {
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02llu", (day / 10000) % 10000,
                (day / 100) % 100, day % 100);
}

}  // namespace

int deleteStatsFromSqlite(Connection* connection, const char* databasePath, DateValue first,
                          DateValue last, Status* status, OutputSink* sink) {
  return DeleteDayRange(connection, databasePath, kBandwidthTable, "log_datetime", first, last,
                        status, sink, KeepDeletedSums);
}

int compressDataIntoDailyStats(const char* startText, const char* endText, const DayRange& range,
                               const char* databasePath, UsageTable* table, Status* status,
                               OutputSink* sink) {
  // The delete covers the days of the bounds; the re-insert can hold only
  // 91 days. A longer range is refused before a row is touched.
  char reason[kTextBufferSize];
  long days = range.first.day <= range.last.day ? range.last.day - range.first.day + 1 : 0;
  if (days > MAX_DAYS) {
    FormatText(reason, sizeof reason,
               "the range [%s] - [%s] spans %ld days, more than the %d days one compression holds",
               startText, endText, days, MAX_DAYS);
    return AbortCompression(nullptr, reason, status);
  }

  Connection connection = OpenDatabaseOrFail(databasePath, status);
  if (!connection.is_open()) return 0;
  sqlite3* db = connection.get();
  char message[kTextBufferSize] = {0};
  if (!BeginWriteTransaction(db, message, sizeof message)) {
    sink->Print("SQL error: %s\n", message);
    FormatText(reason, sizeof reason, "the database could not be locked for writing (%s)",
               message);
    return AbortCompression(db, reason, status);
  }

  HostQueryContext context = {table, 0};
  if (!SelectDaysOnConnection(db, range, true, &context, sink)) {
    return AbortCompression(db, "the range could not be read", status);
  }
  if (context.droppedRows > 0) {
    FormatText(reason, sizeof reason,
               "%d row(s) of the range cannot be held in memory (at most %d clients, host texts "
               "of 1 to 19 characters, no two differing only in letter case)",
               context.droppedRows, MAX_HOSTS);
    return AbortCompression(db, reason, status);
  }

  const UsageRange& loaded = table->range;
  sink->Print("About to delete records for date-range [%llu] - [%llu]\n", loaded.firstDay,
              loaded.lastDay);
  sink->Flush();
  // The IPv6 share goes back into the day's new row after the re-insert.
  char firstDay[11];
  char lastDay[11];
  IsoDay(loaded.firstDay, firstDay);
  IsoDay(loaded.lastDay, lastDay);
  const bool shares = HasIpv6Columns(db);
  if (shares && (!RunForDays(db, kDropSharesSql, firstDay, lastDay) ||
                 !RunForDays(db, kKeepSharesSql, firstDay, lastDay) ||
                 !RunForDays(db, kIndexSharesSql, firstDay, lastDay))) {
    return AbortCompression(db, "the IPv6 share of the range could not be read", status);
  }
  // The kept sums take what the delete removes and give back what the
  // re-insert writes, so that the counters since the first row stay as they
  // were whatever the compressed rows round to.
  std::string why;
  if (!KeepSumsOfDays(db, firstDay, lastDay, 1, &why)) {
    sink->Print("SQL error: %s\n", why.c_str());
    return AbortCompression(db, "the sums of the range could not be kept", status);
  }
  char sql[DELETE_STATEMENT_SIZE];
  bool built = BuildDayRangeDelete(kBandwidthTable, "log_datetime", loaded.firstDay,
                                    loaded.lastDay, sql, sizeof sql, sink);
  int deleted = RunDayRangeDelete(db, sql, built, sink);
  if (deleted < 0) return AbortCompression(db, "the old rows could not be deleted", status);

  sink->Print("About to insert compressed records for date-range [%llu] - [%llu]\n",
              loaded.firstDay, loaded.lastDay);
  sink->Flush();
  // The rows read hold megabytes, whatever unit the caller's table had.
  table->range.unit = 'M';
  TrafficWriteResult written = WriteStatsInTransaction(nullptr, db, *table, nullptr, false, sink);
  if (written.failures > 0 || written.transactionLost) {
    return AbortCompression(db, "the compressed rows could not be written", status);
  }
  if (shares && (!RunForDays(db, kPutSharesBackSql, firstDay, lastDay) ||
                 !RunForDays(db, kDropSharesSql, firstDay, lastDay))) {
    return AbortCompression(db, "the IPv6 share of the range could not be written", status);
  }
  if (!KeepSumsOfDays(db, firstDay, lastDay, -1, &why)) {
    sink->Print("SQL error: %s\n", why.c_str());
    return AbortCompression(db, "the sums of the range could not be kept", status);
  }
  sink->Print("*NOTE: Total rows inserted = %d\n", written.changes);
  if (!CommitWriteTransaction(db, message, sizeof message)) {
    sink->Print("SQL error: %s\n", message);
    return AbortCompression(db, "the compression could not be committed", status);
  }
  sink->Print("Closing database...\n");
  sink->Flush();
  // The shrink runs on the same connection, outside the committed
  // transaction.
  ShrinkAfterDelete(db, databasePath, deleted, status, sink);
  if (!status->ok()) return written.changes;

  sink->Print("Total old rows deleted: [%d]\n", deleted);
  sink->Print("Total new rows added:   [%d]\n", written.changes);
  sink->Flush();
  return written.changes;
}
