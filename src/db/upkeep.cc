// Traffic upkeep: the purge of a day range and the daily compression. The
// compression reads, deletes and re-inserts a range inside one write
// transaction, so a run that fails or stops half-way leaves the range as it
// was; the shrink check runs only after the commit.
#include "db/upkeep.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <memory>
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

// The IPv6 share of a compressed day goes into the day's one new row (the
// re-insert writes the totals alone), found through the (host, day) index.
const char* const kPutShareSql =
    "UPDATE bandwidthusage SET in6_bytes = ?1, out6_bytes = ?2 WHERE host = ?3 AND "
    "date(log_datetime) = ?4;";

// Writes the IPv6 share of every client and day of table that has one into
// the rows the re-insert just wrote: one statement, one row each. False when
// a statement fails or a day's row is not there to take its share.
bool PutSharesBack(sqlite3* db, const UsageTable& table, const HostDayShares& shares) {
  const HostUsage* hosts = table.hosts;
  if (hosts[0].host[0] == '\0') return true;
  int dayCount = GetDayIndex(table.range.firstDay, table.range.lastDay) + 1;
  if (dayCount > MAX_DAYS) dayCount = MAX_DAYS;
  sqlite3_stmt* stmt = nullptr;
  bool ok = true;
  for (int d = 0; d < dayCount && ok; ++d) {
    char day[kTimeBufferSize];
    struct tm date = modifyDateValueByDays(table.range.firstDay, d);
    bool dated = std::strftime(day, sizeof day, "%Y-%m-%d", &date) != 0;
    for (int slot = 0; slot < MAX_HOSTS && ok && hosts[slot].host[0] != '\0'; ++slot) {
      const double in6 = shares.in6[slot][d];
      const double out6 = shares.out6[slot][d];
      if (in6 == 0.0 && out6 == 0.0) continue;
      ok = dated && (stmt != nullptr ||
                     sqlite3_prepare_v2(db, kPutShareSql, -1, &stmt, nullptr) == SQLITE_OK);
      if (!ok) break;
      sqlite3_reset(stmt);
      sqlite3_bind_double(stmt, 1, in6);
      sqlite3_bind_double(stmt, 2, out6);
      sqlite3_bind_text(stmt, 3, hosts[slot].host, -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 4, day, -1, SQLITE_STATIC);
      ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
  }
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

namespace {

// Reads the range into *table, and each client's IPv6 share per day into
// *shares when there is one; false with the reason in reason.
bool ReadRangeToCompress(sqlite3* db, const DayRange& range, UsageTable* table,
                         HostDayShares* shares, char (&reason)[kTextBufferSize], OutputSink* sink) {
  HostQueryContext context = {table, 0};
  context.shares = shares;
  if (!SelectDaysOnConnection(db, range, true, &context, sink)) {
    FormatText(reason, sizeof reason, "%s", "the range could not be read");
    return false;
  }
  if (context.droppedRows > 0) {
    FormatText(reason, sizeof reason,
               "%d row(s) of the range cannot be held in memory (at most %d clients, host texts "
               "of 1 to 19 characters, no two differing only in letter case)",
               context.droppedRows, MAX_HOSTS);
    return false;
  }
  return true;
}

// Deletes the rows of the range read into *table and writes its compressed
// rows (with their IPv6 shares when shares is there), all inside the open
// transaction. The kept sums take what the delete removes and give back
// what the re-insert writes, so that the counters since the first row stay
// as they were whatever the compressed rows round to. Returns the reason of
// a failure, or nullptr.
const char* ReplaceRangeRows(sqlite3* db, UsageTable* table, const HostDayShares* shares,
                             int* deleted, TrafficWriteResult* written, OutputSink* sink) {
  const UsageRange& loaded = table->range;
  sink->Print("About to delete records for date-range [%llu] - [%llu]\n", loaded.firstDay,
              loaded.lastDay);
  sink->Flush();
  char firstDay[11];
  char lastDay[11];
  IsoDay(loaded.firstDay, firstDay);
  IsoDay(loaded.lastDay, lastDay);
  // The read placed every row of the range in the table, so its hosts are
  // all the range holds: summed host by host, the range is never sorted.
  const char* hostTexts[MAX_HOSTS];
  int hostCount = 0;
  while (hostCount < MAX_HOSTS && table->hosts[hostCount].host[0] != '\0') {
    hostTexts[hostCount] = table->hosts[hostCount].host;
    ++hostCount;
  }
  std::string why;
  if (!KeepSumsOfHostDays(db, firstDay, lastDay, 1, hostTexts, hostCount, &why)) {
    sink->Print("SQL error: %s\n", why.c_str());
    return "the sums of the range could not be kept";
  }
  char sql[DELETE_STATEMENT_SIZE];
  bool built = BuildDayRangeDelete(kBandwidthTable, "log_datetime", loaded.firstDay,
                                    loaded.lastDay, sql, sizeof sql, sink);
  *deleted = RunDayRangeDelete(db, sql, built, sink);
  if (*deleted < 0) return "the old rows could not be deleted";

  sink->Print("About to insert compressed records for date-range [%llu] - [%llu]\n",
              loaded.firstDay, loaded.lastDay);
  sink->Flush();
  // The rows read hold megabytes, whatever unit the caller's table had.
  table->range.unit = 'M';
  *written = WriteStatsInTransaction(nullptr, db, *table, nullptr, false, sink);
  if (written->failures > 0 || written->transactionLost) {
    return "the compressed rows could not be written";
  }
  if (shares != nullptr && !PutSharesBack(db, *table, *shares)) {
    return "the IPv6 share of the range could not be written";
  }
  if (!KeepSumsOfHostDays(db, firstDay, lastDay, -1, hostTexts, hostCount, &why)) {
    sink->Print("SQL error: %s\n", why.c_str());
    return "the sums of the range could not be kept";
  }
  return nullptr;
}

}  // namespace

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

  // The IPv6 share of each client and day is read in the same pass as the
  // totals and held beside the table, so nothing that grows with the range
  // is kept in SQLite's temporary storage (RAM or flash on a router).
  std::unique_ptr<HostDayShares> shares;
  if (HasIpv6Columns(db)) shares.reset(new HostDayShares());
  if (!ReadRangeToCompress(db, range, table, shares.get(), reason, sink)) {
    return AbortCompression(db, reason, status);
  }
  int deleted = 0;
  TrafficWriteResult written = {0, 0, false};
  const char* failure = ReplaceRangeRows(db, table, shares.get(), &deleted, &written, sink);
  if (failure != nullptr) return AbortCompression(db, failure, status);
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
