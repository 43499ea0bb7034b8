// Live capture (command 2): read the accounting chain's counters, zero them,
// store the amounts and print a summary.
//
// Zeroing the counters throws their amounts away unless they are stored, so
// the write transaction is taken, and the table checked, before the listing
// runs: a capture that cannot store leaves the counters running for the next
// run. All rows of one capture are committed together.
#include "db/capture.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/params.h"
#include "db/sqlite_util.h"
#include "db/traffic_table.h"
#include "db/transaction.h"
#include "report/report.h"
#include "traffic/iptables.h"
#include "traffic/listing.h"
#include "util/diag.h"
#include "util/text.h"

namespace {

constexpr int kExitFailure = 1;
constexpr double kBytesToMegabytes = 9.5367431640625e-7;  // 1 / 1048576

// The capture's own tables (far too large for the stack of a small router),
// and the summary copy converted to megabytes.
HostUsageTable captureTable;
HostUsageTable captureBaseline;
HostUsageTable summaryTable;

[[noreturn]] void StopCapture(sqlite3* db) {
  if (db != nullptr) {
    RollbackWriteTransaction(db);
    sqlite3_close(db);
  }
  std::fflush(stdout);
  std::exit(kExitFailure);
}

// The command line of a counter command: the option's value, even an empty
// one, when the option is named, else the default for the default chain.
void ChooseCommand(const char* option, const char* defaultFormat, int argc, char** argv,
                   char* command, size_t size) {
  char value[kTextBufferSize] = {0};
  if (CheckForParameter(option, argc, argv, value, kNoPosition) > 0) {
    CopyTextN(command, size, value);
  } else {
    FormatText(command, size, defaultFormat, DEFAULT_CHAIN_NAME);
  }
}

// Makes sure a capture can be stored before any counter is touched: the
// write lock is held and the table takes rows.
bool PrepareToStore(sqlite3* db, char* message, size_t size) {
  if (!BeginWriteTransaction(db, message, size)) return false;
  sqlite3_stmt* probe = nullptr;
  if (sqlite3_prepare_v2(db, TRAFFIC_INSERT_SQL, -1, &probe, nullptr) != SQLITE_OK) {
    CopyTextN(message, size, sqlite3_errmsg(db));
    sqlite3_finalize(probe);
    RollbackWriteTransaction(db);
    return false;
  }
  sqlite3_finalize(probe);
  return true;
}

// The summary reports in megabytes, as every other report does; the
// capture itself holds bytes.
void CopyInMegabytes(const HostUsage* from, HostUsage* to) {
  for (int i = 0; i < MAX_HOSTS; ++i) {
    to[i] = from[i];
    for (int d = 0; d < MAX_DAYS; ++d) {
      to[i].inDaily[d] = from[i].inDaily[d] * kBytesToMegabytes;
      to[i].outDaily[d] = from[i].outDaily[d] * kBytesToMegabytes;
    }
  }
}

}  // namespace

int mainInsertLatestStats(int argc, char** argv) {
  if (argc < 3) {
    std::printf("Usage: %s 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD\n",
                argc > 0 && argv[0] != nullptr ? argv[0] : "vetrel");
    std::fflush(stdout);
    std::exit(kExitFailure);
  }
  time_t runStart = CurrentTime();

  char databasePath[kTextBufferSize] = {0};
  CheckForParameter(OPT_DATABASE, argc, argv, databasePath, 2);
  sqlite3* db = OpenDatabaseOrExit(databasePath);
  char message[kTextBufferSize] = {0};
  if (!PrepareToStore(db, message, sizeof message)) {
    std::printf("Can't store a capture in database [%s]: %s\n", databasePath, message);
    std::printf("Nothing was listed or zeroed; the counters keep running\n");
    StopCapture(db);
  }

  char listCommand[kTextBufferSize] = {0};
  ChooseCommand(OPT_IPTABLES_GET_STATS_CMD, IPTABLES_LIST_CMD, argc, argv, listCommand,
                sizeof listCommand);
  std::printf("Executing get stats command [%s]\n", listCommand);
  std::fflush(stdout);

  // Without a local time the rows cannot be dated: stop before the listing
  // and the zeroing run.
  time_t now = CurrentTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    ReportDiagnostic(
        "#2 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "mainInsertLatestStats", static_cast<long>(now));
    std::printf("Capture stopped: the local time is unknown; nothing was listed, zeroed or "
                "stored\n");
    StopCapture(db);
  }

  FILE* pipe = popen(listCommand, "r");
  if (pipe == nullptr) {
    std::printf("Can't open pipe for get stats command [%s]\n", listCommand);
    StopCapture(db);
  }
  resetHostTable(captureTable, MAX_HOSTS);
  resetHostTable(captureBaseline, MAX_HOSTS);
  char listingDate[kTimeBufferSize] = {0};
  std::strftime(listingDate, sizeof listingDate, "%Y%m%d%H%M%S", &local);

  // This capture's rows all belong to today.
  firstDateValue = 0;
  lastDateValue = 0;
  ProcessIPTablesOutput(pipe, listingDate, captureTable, DIRECTION_DETECT, 0);
  pclose(pipe);

  char clearCommand[kTextBufferSize] = {0};
  ChooseCommand(OPT_IPTABLES_CLEAR_STATS_CMD, IPTABLES_ZERO_CMD, argc, argv, clearCommand,
                sizeof clearCommand);
  std::printf("Executing clear stats command [%s]\n", clearCommand);
  std::fflush(stdout);
  pipe = popen(clearCommand, "r");
  if (pipe == nullptr) {
    std::printf("Can't open pipe for clear stats command [%s]\n", clearCommand);
    StopCapture(db);
  }
  pclose(pipe);

  char rowTime[kTimeBufferSize] = {0};
  std::strftime(rowTime, sizeof rowTime, "%Y-%m-%d %H:%M:%S", &local);
  int importDailyOnly = IsParameterEnabled(OPT_IMPORTDAILYONLY, argc, argv);

  TrafficWriteResult written =
      WriteStatsInTransaction(rowTime, db, captureTable, captureBaseline, importDailyOnly);
  if (written.transactionLost) {
    std::printf("Can't store the capture in database [%s]: the transaction was rolled back\n",
                databasePath);
    std::printf("The amounts of this capture are lost\n");
    StopCapture(db);
  }
  if (!CommitWriteTransaction(db, message, sizeof message)) {
    std::printf("Can't commit the capture to database [%s]: %s\n", databasePath, message);
    std::printf("The amounts of this capture are lost\n");
    StopCapture(db);
  }
  sqlite3_close(db);

  std::printf("*NOTE: Total rows inserted = %d\n", written.changes);
  CopyInMegabytes(captureTable, summaryTable);
  DisplayResults(2, summaryTable, captureBaseline, runStart, nullptr, nullptr, nullptr);
  return 0;
}
