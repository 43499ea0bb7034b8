// The free-space test (df) and the file shrink (VACUUM) run after deletes.
#include "db/shrink.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "db/connection.h"
#include "db/sqlite_util.h"
#include "db/transaction.h"
#include "util/output_sink.h"
#include "util/stream.h"
#include "util/text.h"

namespace {

// Room for "df " and a path of 1023 characters quoted for the shell, where
// every single quote becomes four characters.
constexpr size_t kDfCommandSize = 3 + 2 + 4 * kTextBufferSize;
constexpr size_t kDfTextSize = 300;
constexpr size_t kDfNumberSize = 50;

// Builds "df 'path'", each single quote of the path written as '\'' so that
// the whole path reaches df as one argument whatever it holds.
bool BuildDfCommand(char* command, size_t size, const char* path) {
  size_t len = 0;
  bool ok = AppendTextN(command, size, &len, "df '");
  for (const char* p = path; *p && ok; ++p) {
    // A quote ends the quoted piece, adds an escaped quote and opens a new piece: a'b becomes
    // 'a'\''b'. Other characters are literal inside single quotes.
    ok = AppendTextN(command, size, &len, *p == '\'' ? "'\\''" : std::string_view(p, 1));
  }
  // The closing quote is appended whatever happened before; && ok keeps an earlier failure from
  // being hidden by a last piece that fits.
  return AppendTextN(command, size, &len, "'") && ok;
}

}  // namespace

// Skips the output of df up to its header, takes the six columns that follow and compares the
// available space with the size stat reports. Every early return gives 0, so doubt means no
// shrink.
int CanShrinkDatabase(const char* databasePath, OutputSink* sink) {
  char command[kDfCommandSize] = {0};
  if (!BuildDfCommand(command, sizeof command, databasePath)) {
    sink->Print("Can't open pipe for command [%s]\n", command);
    sink->Flush();
    return 0;
  }
  // popen hands the text to a shell, hence the quoting. A shell that finds no df still gives a
  // pipe; that case ends at the missing header below.
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) {
    sink->Print("Can't open pipe for command [%s]\n", command);
    sink->Flush();
    return 0;
  }

  char line[kTextBufferSize] = {0};
  bool header = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::strstr(line, "Mounted on") != nullptr) {
      header = true;
      break;
    }
  }
  if (!header) {
    pclose(pipe);
    return 0;
  }

  char fileSystem[kDfTextSize] = {0};
  char blocksText[kDfNumberSize] = {0};
  char usedText[kDfNumberSize] = {0};
  char availableText[kDfNumberSize] = {0};
  char usePercent[kDfTextSize] = {0};
  char mountPoint[kDfTextSize] = {0};
  // The pipe now stands behind the header, and each call takes the next column, so the order must
  // stay that of df.
  ReadToken(pipe, fileSystem, sizeof fileSystem, nullptr);
  ReadToken(pipe, blocksText, sizeof blocksText, nullptr);
  ReadToken(pipe, usedText, sizeof usedText, nullptr);
  ReadToken(pipe, availableText, sizeof availableText, nullptr);
  ReadToken(pipe, usePercent, sizeof usePercent, nullptr);
  ReadToken(pipe, mountPoint, sizeof mountPoint, nullptr);

  // strtod gives 0 for a text without a number; with available at 0 only an empty file would pass
  // the test below.
  double blocks = std::strtod(blocksText, nullptr);
  double used = std::strtod(usedText, nullptr);
  double available = std::strtod(availableText, nullptr);
  double freeBytes = available * 1024.0;

  int answer = 0;
  struct stat info;
  if (stat(databasePath, &info) != 0) {
    sink->Print("ERROR: %s\n", std::strerror(errno));
  } else {
    sink->Write("Filesystem\t1K-blocks\tUsed\tAvailable\tUse%\tMounted on\tFILESIZE\tBYTES FREE\n");
    unsigned long fileSize = static_cast<unsigned long>(info.st_size);
    sink->Print("%s\t%.2f\t\t%.2f\t%.2f\t%s\t%s\t%lu\t%.2f\n", fileSystem, blocks, used, available,
                usePercent, mountPoint, fileSize, freeBytes);
    // Equality is enough: with 1024 blocks available (1048576 bytes) a file of 1048576 bytes gives
    // 1, one byte more gives 0.
    answer = static_cast<double>(fileSize) <= freeBytes ? 1 : 0;
  }
  sink->Flush();
  pclose(pipe);
  return answer;
}

namespace {

// SQLite's temporary directory set to the folder of the connection's
// database for as long as it lives: VACUUM builds its copy of the whole
// database there, on the file system the shrink check measured, instead of
// in /var/tmp or /tmp, which on a router are RAM.
class TemporaryFilesBesideDatabase {
 public:
  // sqlite3_temp_directory is one variable for the whole process, so no other thread may be using
  // it while this object lives.
  explicit TemporaryFilesBesideDatabase(sqlite3* db) : saved_(sqlite3_temp_directory) {
    const char* file = sqlite3_db_filename(db, "main");
    const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
    if (slash == nullptr) return;  // a database without a file of its own
    // For /data/x.db the slash is at offset 5 and the folder is /data; for /x.db offset 0 would
    // give an empty text, hence its own case. The text comes from SQLite's allocator, as SQLite
    // expects of this variable.
    folder_ = slash == file ? sqlite3_mprintf("/")
                            : sqlite3_mprintf("%.*s", static_cast<int>(slash - file), file);
    if (folder_ != nullptr) sqlite3_temp_directory = folder_;
  }
  ~TemporaryFilesBesideDatabase() {
    if (folder_ == nullptr) return;
    // Restored before the text is freed, so that the variable does not point to released memory.
    sqlite3_temp_directory = saved_;
    sqlite3_free(folder_);
  }
  TemporaryFilesBesideDatabase(const TemporaryFilesBesideDatabase&) = delete;
  TemporaryFilesBesideDatabase& operator=(const TemporaryFilesBesideDatabase&) = delete;

 private:
  char* saved_;
  // Owned here, unlike saved_, which is only put back. Null also tells the destructor that nothing
  // was changed.
  char* folder_ = nullptr;
};

}  // namespace

bool VacuumOnConnection(sqlite3* db, OutputSink* sink, std::string* why) {
  char* error = nullptr;
  bool ok = true;
  TemporaryFilesBesideDatabase beside(db);
  // SQLite refuses VACUUM inside an open transaction, so callers must have ended theirs.
  if (sqlite3_exec(db, "VACUUM;", nullptr, nullptr, &error) != SQLITE_OK) {
    const char* reason = error ? error : sqlite3_errmsg(db);
    sink->Print("VACUUM SQL error: %s\n", reason);
    sink->Flush();
    if (why != nullptr) *why = reason;
    sqlite3_free(error);
    ok = false;
  }
  sink->Print("Closing after shrink database...\n");
  sink->Flush();
  return ok;
}

namespace {

Status ShrinkFailure(const char* databasePath, const std::string& why) {
  return Status::Failure(
      kExitFailure,
      std::string("vetrel: the database [") + databasePath + "] could not be shrunk: " + why + "\n",
      Stream::kStderr);
}

}  // namespace

void vacuumDB(Connection* connection, const char* databasePath, Status* status,
              OutputSink* sink) {
  // On a false return *status already holds the reason. No free-space check is made on this path,
  // unlike in ShrinkAfterDelete.
  if (!OpenDatabaseOnce(connection, databasePath, status)) return;
  std::string why;
  if (!VacuumOnConnection(connection->get(), sink, &why)) {
    *status = ShrinkFailure(databasePath, why);
  }
}

namespace {

// YYYY-MM-DD of a date value (normalised by the calendar).
void DateText(DateValue value, char* out, size_t size) {
  struct tm day = modifyDateValueByDays(value, 0);
  // The buffer's content is undefined when strftime returns 0, so it is made an empty text.
  if (std::strftime(out, size, "%Y-%m-%d", &day) == 0) out[0] = '\0';
}

}  // namespace

// date() drops the time of day, so a row of 23:59 on the last day is still in the range; a first
// day after the last matches nothing. table and dayColumn go in unquoted and must be plain SQL
// names.
bool BuildDayRangeDelete(const char* table, const char* dayColumn, DateValue first,
                         DateValue last, char* sql, size_t size, OutputSink* sink) {
  char firstText[kTimeBufferSize];
  char lastText[kTimeBufferSize];
  DateText(first, firstText, sizeof firstText);
  DateText(last, lastText, sizeof lastText);
  size_t len = 0;
  sql[0] = '\0';
  bool ok = AppendFormat(sql, size, &len, "DELETE FROM %s WHERE date(%s) BETWEEN date(", table,
                         dayColumn) &&
            AppendSqlLiteral(sql, size, &len, firstText) &&
            AppendTextN(sql, size, &len, ") AND date(") &&
            AppendSqlLiteral(sql, size, &len, lastText) && AppendTextN(sql, size, &len, ");");
  sink->Print("Delete SQL [%s]\n", sql);
  sink->Flush();
  return ok;
}

int RunDayRangeDelete(sqlite3* db, const char* sql, bool built, OutputSink* sink,
                      std::string* why) {
  char* error = nullptr;
  // With built false the exec is skipped and error stays null. The reason must then come from the
  // first branch, since sqlite3_errmsg would tell of some earlier call.
  if (!built || sqlite3_exec(db, sql, callbackPrintRow, sink, &error) != SQLITE_OK) {
    const std::string reason = !built  ? DoesNotFitText("the statement", DELETE_STATEMENT_SIZE)
                               : error ? error
                                       : sqlite3_errmsg(db);
    sink->Print("DELETE SQL error: %s\n", reason.c_str());
    sink->Flush();
    if (why != nullptr) *why = reason;
    sqlite3_free(error);
    // -1 keeps a failure apart from 0, a delete that matched no row.
    return -1;
  }
  // Counts the rows of the latest completed INSERT, UPDATE or DELETE on this connection, so it is
  // read before another one runs.
  return sqlite3_changes(db);
}

void ShrinkAfterDelete(sqlite3* db, const char* databasePath, int count, Status* status,
                       OutputSink* sink) {
  int answer = CanShrinkDatabase(databasePath, sink);
  sink->Print("Records Deleted [%d] check to shrink database = [%d]...\n", count, answer);
  sink->Flush();
  // Lack of room is no failure: *status stays as it was. count is only printed, so the file is
  // rebuilt even after a delete of 0 rows.
  if (answer == 0) return;
  std::string why;
  if (!VacuumOnConnection(db, sink, &why) && status != nullptr) {
    *status = ShrinkFailure(databasePath, why);
  }
}

int DeleteDayRange(Connection* connection, const char* databasePath, const char* table,
                   const char* dayColumn, DateValue first, DateValue last, Status* status,
                   OutputSink* sink, KeepBeforeDelete keep) {
  char sql[DELETE_STATEMENT_SIZE];
  bool built = BuildDayRangeDelete(table, dayColumn, first, last, sql, sizeof sql, sink);
  if (!OpenDatabaseOnce(connection, databasePath, status)) return 0;
  sqlite3* db = connection->get();
  std::string why;
  int deleted = -1;
  if (keep == nullptr) {
    deleted = RunDayRangeDelete(db, sql, built, sink, &why);
  } else {
    // What keep writes and the delete reach the database together or not
    // at all.
    char firstText[kTimeBufferSize];
    char lastText[kTimeBufferSize];
    DateText(first, firstText, sizeof firstText);
    DateText(last, lastText, sizeof lastText);
    char message[kTextBufferSize] = {0};
    bool ok = BeginWriteTransaction(db, message, sizeof message);
    if (!ok || !keep(db, firstText, lastText, &why)) {
      // Only a transaction that was begun is rolled back. After a failed begin keep did not run,
      // so the reason is in message; otherwise keep is the one to fill why.
      if (ok) RollbackWriteTransaction(db);
      if (!ok) why = message;
      sink->Print("SQL error: %s\n", why.c_str());
      sink->Flush();
    } else {
      deleted = RunDayRangeDelete(db, sql, built, sink, &why);
      if (deleted < 0) {
        RollbackWriteTransaction(db);
      } else if (!CommitWriteTransaction(db, message, sizeof message)) {
        why = message;
        sink->Print("SQL error: %s\n", message);
        // deleted held the row count of a delete that was not committed, so it is set back to
        // failure.
        deleted = -1;
      }
    }
  }
  sink->Print("Closing database...\n");
  sink->Flush();
  // The shrink check runs also after a failed delete; the delete's failure
  // is the one the run ends with.
  ShrinkAfterDelete(db, databasePath, deleted >= 0 ? deleted : 0, status, sink);
  if (deleted >= 0) return deleted;
  *status = Status::Failure(kExitFailure, std::string("vetrel: the purge of old rows in [") +
                                              databasePath + "] failed: " + why + "\n", Stream::kStderr);
  return 0;
}
