// Traffic upkeep: the purge of a day range and the daily compression. The
// compression reads, deletes and re-inserts a range inside one write
// transaction, so a run that fails or stops half-way leaves the range as it
// was; the shrink check runs only after the commit.
#include "db/upkeep.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/range_query.h"
#include "db/shrink.h"
#include "db/sqlite_util.h"
#include "db/traffic_table.h"
#include "db/transaction.h"
#include "util/text.h"

namespace {

constexpr int kExitFailure = 1;

// True when text begins with a real calendar date YYYYMMDD.
bool IsCalendarDate(const char* text) {
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  char sqlDate[kTimeBufferSize];
  FormatText(sqlDate, sizeof sqlDate, "%.4s-%.2s-%.2s", text, text + 4, text + 6);
  return getDateValue(sqlDate) == ReadLeadingDigits(std::string_view(text, 8));
}

[[noreturn]] void AbortCompression(sqlite3* db, const char* reason) {
  if (db != nullptr) {
    RollbackWriteTransaction(db);
    sqlite3_close(db);
  }
  std::printf("Compression stopped: %s; nothing was changed\n", reason);
  std::fflush(stdout);
  std::exit(kExitFailure);
}

}  // namespace

int deleteStatsFromSqlite(const char* databasePath, DateValue first, DateValue last) {
  return DeleteDayRange(databasePath, BANDWIDTH_TABLE, "log_datetime", first, last);
}

int compressDataIntoDailyStats(const char* startText, const char* endText, const char* databasePath,
                               HostUsage* current, HostUsage* /*baseline*/,
                               int /*commandType*/) {
  std::printf("Using filter date-range [%s] - [%s]\n", startText, endText);
  std::fflush(stdout);

  // The delete covers the days of the bounds; the re-insert can hold only
  // 91 real days. Anything else is refused before a row is touched.
  char reason[kTextBufferSize];
  if (!IsCalendarDate(startText) || !IsCalendarDate(endText)) {
    FormatText(reason, sizeof reason, "the range [%s] - [%s] does not name two calendar dates",
               startText, endText);
    AbortCompression(nullptr, reason);
  }
  DateValue first = ReadLeadingDigits(startText);
  DateValue last = ReadLeadingDigits(endText);
  int days = first <= last ? GetDayIndex(first, last) + 1 : 0;
  if (days > MAX_DAYS) {
    FormatText(reason, sizeof reason,
               "the range [%s] - [%s] spans %d days, more than the %d days one compression holds",
               startText, endText, days, MAX_DAYS);
    AbortCompression(nullptr, reason);
  }

  sqlite3* db = OpenDatabaseOrExit(databasePath);
  char message[kTextBufferSize] = {0};
  if (!BeginWriteTransaction(db, message, sizeof message)) {
    std::printf("SQL error: %s\n", message);
    AbortCompression(db, "the database could not be locked for writing");
  }

  HostQueryContext context = {current, 0};
  // Always the per-day read: anything else would put a range's traffic on
  // its first day.
  if (!SelectStatsOnConnection(db, startText, endText, 5, nullptr, nullptr, &context)) {
    AbortCompression(db, "the range could not be read");
  }
  if (context.droppedRows > 0) {
    FormatText(reason, sizeof reason,
               "%d row(s) of the range cannot be held in memory (at most %d clients, host texts "
               "of 1 to 19 characters, no two differing only in letter case)",
               context.droppedRows, MAX_HOSTS);
    AbortCompression(db, reason);
  }

  std::printf("About to delete records for date-range [%llu] - [%llu]\n", firstDateValue,
              lastDateValue);
  std::fflush(stdout);
  char sql[DELETE_STATEMENT_SIZE];
  bool built = BuildDayRangeDelete(BANDWIDTH_TABLE, "log_datetime", firstDateValue,
                                    lastDateValue, sql, sizeof sql);
  int deleted = RunDayRangeDelete(db, sql, built);
  if (deleted < 0) AbortCompression(db, "the old rows could not be deleted");

  std::printf("About to insert compressed records for date-range [%llu] - [%llu]\n",
              firstDateValue, lastDateValue);
  std::fflush(stdout);
  // The table holds megabytes, whatever unit an earlier step of the process
  // parsed counters in.
  const char savedUnit = byteUnit;
  byteUnit = 'M';
  TrafficWriteResult written = WriteStatsInTransaction(nullptr, db, current, nullptr, 0);
  byteUnit = savedUnit;
  if (written.failures > 0 || written.transactionLost) {
    AbortCompression(db, "the compressed rows could not be written");
  }
  std::printf("*NOTE: Total rows inserted = %d\n", written.changes);
  if (!CommitWriteTransaction(db, message, sizeof message)) {
    std::printf("SQL error: %s\n", message);
    AbortCompression(db, "the compression could not be committed");
  }
  std::printf("Closing database...\n");
  std::fflush(stdout);
  sqlite3_close(db);
  ShrinkAfterDelete(databasePath, deleted);

  std::printf("Total old rows deleted: [%d]\n", deleted);
  std::printf("Total new rows added:   [%d]\n", written.changes);
  std::fflush(stdout);
  return written.changes;
}
