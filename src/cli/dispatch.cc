// Command dispatch: the help and version tests, the command type, and the
// one flow each command runs, with the defaults, messages and exit statuses
// of the front end. Every flow's own work lives in its unit; this file only
// reads the parameters a flow is handed and calls it in the right order.
#include "cli/dispatch.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/help.h"
#include "cli/params.h"
#include "dates/dates.h"
#include "db/capture.h"
#include "db/range_query.h"
#include "db/shrink.h"
#include "db/traffic_table.h"
#include "db/upkeep.h"
#include "dns/dns_import.h"
#include "dns/dns_report.h"
#include "report/report.h"
#include "report/template.h"
#include "setup/auto_setup.h"
#include "traffic/host_table.h"
#include "traffic/iptables.h"
#include "traffic/saved_files.h"
#include "util/diag.h"
#include "util/text.h"

namespace {

// The two tables of a run: some 300 KB each, so they live in static storage
// rather than on the stack.
HostUsageTable currentTable;
HostUsageTable baselineTable;

const char* const kDefaultDirectory = "./";
const char* const kPurgeFirstDay = "1970-01-01";
const char* const kRangeLine = "Using filter date-range [%s] - [%s]\n";
const char* const kTotalDeletedLine = "Total old rows deleted: [%d]\n";

// Everything a run reads from the command line, in caller-owned buffers that
// start empty.
struct RunState {
  int argc;
  char** argv;
  int commandType;
  time_t runStart;
  char startDate[kTextBufferSize];
  char endDate[kTextBufferSize];
  char database[kTextBufferSize];
  char testLogfile[kTextBufferSize];
  char logDirectory[kTextBufferSize];
  char incomingPrefix[kTextBufferSize];
  char outgoingPrefix[kTextBufferSize];
  char importDatabase[kTextBufferSize];
  int importNamed;
};

// Reads a text option into buf (emptied first); returns the position of the
// named option or -1.
int ReadText(const RunState& run, const char* option, char* buf, int fallback) {
  return CheckForParameter(option, run.argc, run.argv, buf, fallback, kTextBufferSize);
}

HostInfoFlags ReadHostInfoFlags(const RunState& run) {
  HostInfoFlags flags;
  flags.morehostinfo = IsParameterEnabled(OPT_MOREHOSTINFO, run.argc, run.argv);
  flags.morehostinfo_append = IsParameterEnabled(OPT_MOREHOSTINFO_APPEND, run.argc, run.argv);
  flags.hostname_only = IsParameterEnabled(OPT_HOSTNAME_ONLY, run.argc, run.argv);
  return flags;
}

// Reads an SQL fragment option into buf. The fragment is handed on only
// when the option is named with a value; otherwise the report gets none.
const char* ReadClause(const RunState& run, const char* option, char* buf) {
  int index = ReadText(run, option, buf, kNoPosition);
  return index >= 0 && buf[0] != '\0' ? buf : nullptr;
}

// The purge age N of "flags=purgeoldrecords=": 1 with *days set when the
// option is named with a value above 0, else 0.
int ReadPurgeAge(const RunState& run, int* days) {
  *days = -1;
  int index = CheckForParameterAsInteger(OPT_PURGEOLDRECORDS, run.argc, run.argv, days,
                                         kNoPosition);
  return index >= 0 && *days > 0 ? 1 : 0;
}

// The purge range for an age of days: from 1 January 1970 through the day
// days before today, both included.
void ComputePurgeRange(int days, DateValue* first, DateValue* last) {
  char firstText[kTextBufferSize] = {0};
  char lastText[kTextBufferSize] = {0};
  CopyText(firstText, kPurgeFirstDay);
  FormatText(lastText, sizeof lastText, "%s-%d", DATE_KEYWORD_TODAY, days);
  ProcessSpecialDateParameter(lastText, 1);
  *first = getDateValue(firstText);
  *last = getDateValue(lastText);
}

// The purge that ends commands 2 and 8: deleteLabel names the delete
// function in the message, remove runs it.
void RunPurgeAfterImport(const RunState& run, const char* deleteLabel,
                         int (*remove)(const char*, DateValue, DateValue)) {
  int days = 0;
  if (!ReadPurgeAge(run, &days)) return;
  DateValue first = 0;
  DateValue last = 0;
  ComputePurgeRange(days, &first, &last);
  std::printf("calling %s to PURGE old records with date range [%llu] - [%llu]\n", deleteLabel,
              first, last);
  std::fflush(stdout);
  char database[kTextBufferSize] = {0};
  ReadText(run, OPT_DATABASE, database, 2);
  int deleted = remove(database, first, last);
  std::printf(kTotalDeletedLine, deleted);
  std::fflush(stdout);
}

void ResolveRange(RunState* run) {
  ProcessSpecialDateParameter(run->startDate, 0);
  ProcessSpecialDateParameter(run->endDate, 0);
}

// Prints the report of the loaded tables: template report when
// "flags=usehtmltemplate=" is named (even empty), else the built-in one.
int RunReportTail(const RunState& run) {
  HostInfoFlags flags = ReadHostInfoFlags(run);
  char templateFile[kTextBufferSize] = {0};
  int templateIndex = ReadText(run, OPT_USEHTMLTEMPLATE, templateFile, kNoPosition);
  // Saved-listing reports show the range of the data actually loaded.
  int handsRange = run.commandType == 3 || run.commandType == 4 || run.commandType == -1;
  const char* fromText = handsRange ? run.startDate : nullptr;
  const char* toText = handsRange ? run.endDate : nullptr;
  if (templateIndex >= 0) {
    DisplayResultsUsingTemplateFile(templateFile, currentTable, baselineTable, run.runStart,
                                    fromText, toText, &flags);
  } else {
    DisplayResults(run.commandType, currentTable, baselineTable, run.runStart, fromText, toText,
                   &flags);
  }
  return 0;
}

// Command -1: one listing file read once as incoming and once as outgoing
// traffic, dated now.
int RunTestListing(RunState* run) {
  ReadText(*run, OPT_TEST_LOGFILE, run->testLogfile, 2);
  CopyText(run->startDate, DATE_KEYWORD_TODAY);
  CopyText(run->endDate, DATE_KEYWORD_TODAY);
  ResolveRange(run);
  std::printf(kRangeLine, run->startDate, run->endDate);

  char stamp[kTimeBufferSize] = {0};
  time_t now = CurrentTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    ReportDiagnostic(
        "#1 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "main", static_cast<long>(now));
    // Without a time stamp the rows cannot be dated: nothing is read.
    return 1;
  }
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  ProcessLogFile("", stamp, currentTable, 0, 0, run->testLogfile);
  ProcessLogFile("", stamp, currentTable, 1, 0, run->testLogfile);
  return RunReportTail(*run);
}

// Command 7.
int RunPurgeAndShrink(RunState* run) {
  ReadText(*run, OPT_DATABASE, run->database, 2);
  if (run->database[0] == '\0') CopyText(run->database, kDefaultDirectory);
  int days = 0;
  if (ReadPurgeAge(*run, &days)) {
    DateValue first = 0;
    DateValue last = 0;
    ComputePurgeRange(days, &first, &last);
    std::printf(
        "calling deleteStatsFromSqlite to PURGE old records with date range [%llu] - [%llu]\n",
        first, last);
    std::fflush(stdout);
    int deleted = deleteStatsFromSqlite(run->database, first, last);
    std::printf(kTotalDeletedLine, deleted);
    std::fflush(stdout);
  }
  vacuumDB(run->database);
  return 0;
}

// Command 5.
int RunDailyCompression(RunState* run) {
  run->database[0] = '\0';
  ReadText(*run, OPT_DATABASE, run->database, 4);
  if (run->database[0] == '\0') CopyText(run->database, kDefaultDirectory);
  return compressDataIntoDailyStats(run->startDate, run->endDate, run->database, currentTable,
                                    baselineTable, run->commandType);
}

// Commands 3 and 4.
int RunDatabaseReport(RunState* run) {
  if (run->commandType == 3) std::printf(kRangeLine, run->startDate, run->endDate);
  char filter[kTextBufferSize] = {0};
  char sort[kTextBufferSize] = {0};
  const char* filterClause = ReadClause(*run, OPT_FILTERBY, filter);
  const char* sortClause = ReadClause(*run, OPT_SORTBY, sort);
  ReadText(*run, OPT_DATABASE, run->database, 4);
  mainSelectStatsByCriteria(run->database, run->startDate, run->endDate, currentTable,
                            baselineTable, run->commandType, sortClause, filterClause);
  return RunReportTail(*run);
}

// Commands 0, 1 and values outside -1..10.
int RunSavedListingReport(RunState* run) {
  ProcessTrafficByDirectionFlow(run->logDirectory, run->incomingPrefix, 0, run->startDate,
                                run->endDate, currentTable, baselineTable);
  ProcessTrafficByDirectionFlow(run->logDirectory, run->outgoingPrefix, 1, run->startDate,
                                run->endDate, currentTable, baselineTable);
  // The import database has a position too, but a bare positional command
  // line must never write into a database by accident: only a name given
  // with "flags=import=" imports.
  if ((run->commandType == 0 || run->commandType == 1) && run->importNamed &&
      run->importDatabase[0] != '\0') {
    importLogfileDataIntoSqlite(run->importDatabase, currentTable, baselineTable);
  }
  return RunReportTail(*run);
}

// Commands -1, 0, 1, 3, 4, 5, 7 and values outside -1..10.
int RunSharedPreparation(RunState* run) {
  run->testLogfile[0] = '\0';
  run->logDirectory[0] = '\0';
  run->incomingPrefix[0] = '\0';
  run->outgoingPrefix[0] = '\0';
  run->importDatabase[0] = '\0';
  run->importNamed = 0;

  if (run->commandType == -1) return RunTestListing(run);
  if (run->commandType == 7) return RunPurgeAndShrink(run);

  ReadText(*run, OPT_STARTDATE, run->startDate, 2);
  ReadText(*run, OPT_ENDDATE, run->endDate, 3);
  ResolveRange(run);

  if (run->commandType == 5) return RunDailyCompression(run);

  ReadText(*run, OPT_LOGFILEPATH, run->logDirectory, 4);
  if (run->logDirectory[0] == '\0') CopyText(run->logDirectory, kDefaultDirectory);
  ReadText(*run, OPT_LOGFILE_INCOMINGPREFIX, run->incomingPrefix, 5);
  ReadText(*run, OPT_LOGFILE_OUTGOINGPREFIX, run->outgoingPrefix, 6);
  if (run->commandType == 0 || run->commandType == 1) {
    run->importNamed = ReadText(*run, OPT_IMPORT, run->importDatabase, 7) >= 0 ? 1 : 0;
  }

  if (run->commandType == 0) std::printf(kRangeLine, run->startDate, run->endDate);

  if (run->commandType == 3 || run->commandType == 4) return RunDatabaseReport(run);
  return RunSavedListingReport(run);
}

// Command 2.
int RunLiveCapture(const RunState& run) {
  printAppVersion();
  byteUnit = 'B';
  std::printf("calling mainInsertLatestStats...\n");
  int result = mainInsertLatestStats(run.argc, run.argv);
  RunPurgeAfterImport(run, "deleteStatsFromSqlite", deleteStatsFromSqlite);
  return result;
}

// Command 6. The chain's position is read but only a named value replaces
// the default chain.
int RunAutoSetup(const RunState& run) {
  char chain[kTextBufferSize] = {0};
  int index = ReadText(run, OPT_IPTABLES_TRAFFICRULE_NAME, chain, 2);
  if (index < 0) CopyText(chain, DEFAULT_CHAIN_NAME);
  return AutoSetupBandwidthMonitoring(currentTable, chain);
}

// Command 8.
int RunDnsImport(const RunState& run) {
  printAppVersion();
  std::printf("calling mainInsertDnsQueries...\n");
  int result = mainInsertDnsQueries(run.argc, run.argv);
  RunPurgeAfterImport(run, "deleteDnsStatsFromSqlite", deleteDnsStatsFromSqlite);
  return result;
}

// Commands 9 and 10: every value is named.
int RunDnsReport(RunState* run) {
  if (run->commandType == 9) printAppVersion();
  ReadText(*run, OPT_STARTDATE, run->startDate, kNoPosition);
  ReadText(*run, OPT_ENDDATE, run->endDate, kNoPosition);
  ReadText(*run, OPT_DATABASE, run->database, kNoPosition);
  ResolveRange(run);
  if (run->commandType == 9) std::printf(kRangeLine, run->startDate, run->endDate);
  char filter[kTextBufferSize] = {0};
  char sort[kTextBufferSize] = {0};
  const char* filterClause = ReadClause(*run, OPT_FILTERBY, filter);
  const char* sortClause = ReadClause(*run, OPT_SORTBY, sort);
  HostInfoFlags flags = ReadHostInfoFlags(*run);
  mainSelectDnsStatsByCriteria(run->database, run->startDate, run->endDate, run->commandType,
                               &flags, run->runStart, sortClause, filterClause);
  return 0;
}

// Static for the same reason as the tables: a dozen 1 KB buffers.
RunState runState;

}  // namespace

int VetrelMain(int argc, char** argv) {
  if (argc < 2 || IsParameterEnabled(OPT_HELP, argc, argv)) {
    PrintHelpScreen(argc > 0 && argv[0] != nullptr ? argv[0] : "vetrel");
    std::fflush(stdout);
    return kExitHelp;
  }
  if (IsParameterEnabled(OPT_VERSION, argc, argv)) {
    printAppVersion();
    std::fflush(stdout);
    return 0;
  }

  RunState* run = &runState;
  std::memset(run, 0, sizeof *run);
  run->argc = argc;
  run->argv = argv;
  run->runStart = CurrentTime();
  run->commandType = 0;
  CheckForParameterAsInteger(OPT_COMMANDTYPE, argc, argv, &run->commandType, 1);

  resetHostTable(currentTable, MAX_HOSTS);
  resetHostTable(baselineTable, MAX_HOSTS);

  int status = 0;
  switch (run->commandType) {
    case 8:
      status = RunDnsImport(*run);
      break;
    case 9:
    case 10:
      status = RunDnsReport(run);
      break;
    case 6:
      status = RunAutoSetup(*run);
      break;
    case 2:
      status = RunLiveCapture(*run);
      break;
    case -1:
    case 0:
    case 3:
    case 5:
    case 7:
      printAppVersion();
      status = RunSharedPreparation(run);
      break;
    default:
      status = RunSharedPreparation(run);
      break;
  }
  std::fflush(stdout);
  return status;
}
