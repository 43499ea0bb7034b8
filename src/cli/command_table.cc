// The command table and the option readers of each command. Every reader
// reads all of its command's options (the option table lists them), checked,
// then stops on the first refusal or hands the filled options to its
// command unit.
#include "cli/command_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/view_options.h"
#include "commands/capture.h"
#include "commands/database_reports.h"
#include "commands/database_setup.h"
#include "commands/dns_import.h"
#include "commands/dns_report.h"
#include "commands/listing_reports.h"
#include "commands/setup.h"
#include "commands/upkeep.h"
#include "dates/range_bound.h"
#include "report/lease_names.h"
#include "traffic/iptables.h"

namespace {

// A 32-bit mask, in hexadecimal with 0x or in decimal.
bool ReadMarkMask(const std::string& text, uint32_t* mask) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || value > 0xffffffffULL) return false;
  *mask = static_cast<uint32_t>(value);
  return true;
}

// The run stops before its command when a value was refused.
Status Refused(const ArgumentReader& args) { return args.RefusalStatus(); }

// A value the command cannot run without is missing: the message names the
// option (and its position, when it has one).
Status Missing(const CommandRow& row, const char* what, OptionId option, int position) {
  std::string message = "vetrel: command " + std::to_string(row.type) + " (" + row.name +
                        ") needs " + what + ": name it with " + OptionText(option);
  if (position != kNoPosition) message += " or give it at position " + std::to_string(position);
  return FailureOnStderr(kExitFailure, message + "\n");
}

// The purge age of "flags=purgeoldrecords=": asked for with a value above
// 0. The last day purged is that many days before today, at the earliest
// the first day of the purge range.
PurgeOption ReadPurge(ArgumentReader* args) {
  PurgeOption purge;
  std::optional<long> days = args->Number(OptionId::kPurgeOldRecords);
  if (days && *days > 0 && *days > MaxDaysBack()) {
    args->Refuse("vetrel: " + std::string(OptionText(OptionId::kPurgeOldRecords)) +
                 std::to_string(*days) + ": " + std::to_string(*days) +
                 " days before today is before 1970-01-01, the first day a purge deletes\n");
    return purge;
  }
  if (days) {
    purge.days = static_cast<int>(*days);
    purge.enabled = *days > 0;
  }
  return purge;
}

// The report options; the template option is read after the rest, then the
// form and units.
ReportOptions ReadReport(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  ReportOptions report;
  report.form = row.form;
  report.showAskedRange = row.askedRangeTitle;
  report.runStart = runStart;
  report.hostInfo = ReadHostInfoFlags(args);
  report.names = ReadNameSources(args);
  report.templateFile =
      args->Text(OptionId::kUseHtmlTemplate, kNoPosition, &report.useTemplate);
  report.machine = ReadMachineFormat(args);
  report.amounts = ReadAmountStyle(args);
  return report;
}

Status RunTestListingRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  TestListingOptions options;
  options.listingFile = args->Text(OptionId::kTestLogFile, 2);
  options.report = ReadReport(args, row, runStart);
  options.printRangeLine = row.rangeLine && !options.report.machine;
  if (args->refused()) return Refused(*args);
  if (options.listingFile.empty()) {
    return Missing(row, "a listing file", OptionId::kTestLogFile, 2);
  }
  return RunTestListing(options);
}

Status RunSavedListingRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  SavedListingOptions options;
  ReadRange(args, 2, 3, &options.startDate, &options.endDate);
  options.logDirectory = args->Text(OptionId::kLogFilePath, 4);
  options.incomingPrefix = args->Text(OptionId::kLogFileIncomingPrefix, 5);
  options.outgoingPrefix = args->Text(OptionId::kLogFileOutgoingPrefix, 6);
  if (row.imports) {
    // The import database has a position too, but only a name given with
    // the option imports.
    bool named = false;
    std::string database = args->Text(OptionId::kImport, 7, &named);
    if (named) options.importDatabase = database;
  }
  options.report = ReadReport(args, row, runStart);
  options.printRangeLine = row.rangeLine && !options.report.machine;
  if (args->refused()) return Refused(*args);
  return RunSavedListingReport(options);
}

Status RunDatabaseReportRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  DatabaseReportOptions options;
  // Only what the report uses is read, so that a value standing at the
  // position of a listing folder option is never measured against it.
  ReadRange(args, 2, 3, &options.startDate, &options.endDate, &options.range);
  options.filter = ReadClause(args, OptionId::kFilterBy);
  options.sort = ReadClause(args, OptionId::kSortBy);
  options.database = args->Text(OptionId::kDatabase, 4);
  options.report = ReadReport(args, row, runStart);
  options.printRangeLine = row.rangeLine && !options.report.machine;
  options.echoStatement = options.printRangeLine;
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) return Missing(row, "a database", OptionId::kDatabase, 4);
  return RunDatabaseReport(options);
}

Status RunCaptureRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  CaptureOptions options;
  options.programName = args->programName();
  options.database = args->Text(OptionId::kDatabase, 2);
  bool named = false;
  std::string command = args->Text(OptionId::kIptablesGetStatsCmd, kNoPosition, &named);
  if (named) options.listCommand = command;
  command = args->Text(OptionId::kIptablesClearStatsCmd, kNoPosition, &named);
  if (named) options.clearCommand = command;
  options.importDailyOnly = args->Has(OptionId::kImportDailyOnly);
  options.purge = ReadPurge(args);
  options.amounts = ReadAmountStyle(args);
  options.leaseFile = args->Text(OptionId::kLeaseFile, kNoPosition, &named);
  if (!named) options.leaseFile = DEFAULT_LEASE_FILE;
  std::string wan = args->Text(OptionId::kWanInterface, kNoPosition, &named);
  if (named) options.wanInterface = wan;
  if (args->refused()) return Refused(*args);
  // Too few arguments, or no database (position 2 holds an option): the
  // usage line tells.
  options.missingArguments = args->count() < 3 || options.database.empty();
  return RunCapture(options);
}

// The compression and the purge name their database: a folder such as
// "./" never opens as one.
Status RunCompressionRow(ArgumentReader* args, const CommandRow& row, time_t /*runStart*/) {
  CompressOptions options;
  ReadRange(args, 2, 3, &options.startDate, &options.endDate, &options.range);
  options.database = args->Text(OptionId::kDatabase, 4);
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) return Missing(row, "a database", OptionId::kDatabase, 4);
  return RunDailyCompression(options);
}

Status RunPurgeShrinkRow(ArgumentReader* args, const CommandRow& row, time_t /*runStart*/) {
  PurgeShrinkOptions options;
  options.database = args->Text(OptionId::kDatabase, 2);
  options.purge = ReadPurge(args);
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) return Missing(row, "a database", OptionId::kDatabase, 2);
  return RunPurgeAndShrink(options);
}

// The chain's position is read but only a named value replaces the default
// chain.
Status RunSetupRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  SetupOptions options;
  bool named = false;
  options.chain = args->Text(OptionId::kIptablesTrafficRuleName, 2, &named);
  if (!named) options.chain = DEFAULT_CHAIN_NAME;
  std::string lan = args->Text(OptionId::kLanInterface, kNoPosition, &named);
  if (named) options.lanInterface = lan;
  options.leaseFile = args->Text(OptionId::kLeaseFile, kNoPosition, &named);
  if (!named) options.leaseFile = DEFAULT_LEASE_FILE;
  std::string mask = args->Text(OptionId::kIpv6MarkMask, kNoPosition, &named);
  if (args->refused()) return Refused(*args);
  if (named && !ReadMarkMask(mask, &options.markMask)) {
    return FailureOnStderr(kExitFailure, "vetrel: flags=ipv6-mark-mask= takes a number such as "
                                         "0xff0000, not [" + mask + "]\n");
  }
  return RunAutoSetup(options);
}

Status RunDnsImportRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  DnsImportOptions options;
  options.programName = args->programName();
  options.database = args->Text(OptionId::kDatabase, 2);
  options.logFiles = args->List(OptionId::kDnsLogFile, 3);
  options.filters.ignoreHosts = args->List(OptionId::kDnsIgnoreHosts, kNoPosition);
  options.filters.ignoreWebsites = args->List(OptionId::kDnsIgnoreWebsites, kNoPosition);
  options.filters.combineWebsites = args->List(OptionId::kDnsCombineWebsites, kNoPosition);
  options.purge = ReadPurge(args);
  if (args->refused()) return Refused(*args);
  // "flags=dnslogfile=" named with no value is an empty list on purpose:
  // nothing to import, only the purge (the nightly purge line).
  bool purgeOnly = options.logFiles.empty() && args->NamedValue(OptionId::kDnsLogFile);
  // Too few arguments, or no database or log file (their positions hold
  // options): the usage line tells.
  options.missingArguments = args->count() < 3 || options.database.empty() ||
                             (options.logFiles.empty() && !purgeOnly);
  return RunDnsImport(options);
}

// The database file is named or the second argument.
Status RunDatabaseSetupRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  DatabaseSetupOptions options;
  options.database = args->Text(OptionId::kDatabase, 2);
  if (args->refused()) return Refused(*args);
  return RunDatabaseSetup(options);
}

// Every value of a DNS report is named.
Status RunDnsReportRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  DnsReportOptions options;
  ReadRange(args, kNoPosition, kNoPosition, &options.startDate, &options.endDate,
            &options.range);
  options.database = args->Text(OptionId::kDatabase, kNoPosition);
  options.filter = ReadClause(args, OptionId::kFilterBy);
  options.sort = ReadClause(args, OptionId::kSortBy);
  options.hostInfo = ReadHostInfoFlags(args);
  options.form = row.form;
  options.runStart = runStart;
  options.names = ReadNameSources(args);
  options.machine = ReadMachineFormat(args);
  options.printRangeLine = row.rangeLine && !options.machine;
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) {
    return Missing(row, "a database", OptionId::kDatabase, kNoPosition);
  }
  return RunDnsReport(options);
}

// type, name, banner, lead, range line, form, asked-range title, imports, run,
// machine-readable forms
const CommandRow kCommands[] = {
    {-1, "listing file report", true, nullptr, true, REPORT_CONSOLE, true, false,
     RunTestListingRow, true},
    {0, "saved listings, console", true, nullptr, true, REPORT_CONSOLE, false, true,
     RunSavedListingRow, true},
    {1, "saved listings, HTML", false, nullptr, false, REPORT_HTML, false, true,
     RunSavedListingRow, true},
    {2, "live capture", true, "calling mainInsertLatestStats...\n", false, REPORT_CONSOLE, false,
     false, RunCaptureRow, false},
    {3, "database report, console", true, nullptr, true, REPORT_CONSOLE, true, false,
     RunDatabaseReportRow, true},
    {4, "database report, HTML", false, nullptr, false, REPORT_HTML, true, false,
     RunDatabaseReportRow, true},
    // The compression prints its own range line.
    {5, "daily compression", true, nullptr, false, REPORT_NONE, false, false, RunCompressionRow,
     false},
    {6, "accounting-rule setup", false, nullptr, false, REPORT_NONE, false, false, RunSetupRow,
     false},
    {7, "purge and shrink", true, nullptr, false, REPORT_NONE, false, false, RunPurgeShrinkRow,
     false},
    {8, "DNS import", true, "calling mainInsertDnsQueries...\n", false, REPORT_NONE, false, false,
     RunDnsImportRow, false},
    {9, "DNS report, console", true, nullptr, true, REPORT_CONSOLE, false, false,
     RunDnsReportRow, true},
    {10, "DNS report, HTML", false, nullptr, false, REPORT_HTML, false, false, RunDnsReportRow,
     true},
    // Beside the original commands: the database from the built-in schema.
    {11, "database setup", true, nullptr, false, REPORT_NONE, false, false, RunDatabaseSetupRow,
     false},
    // The views choose their form with "flags=format=" and print no banner.
    {12, "per-day view", false, nullptr, false, REPORT_NONE, false, false, RunDailyViewRow, true},
    {13, "billing-month view", false, nullptr, false, REPORT_NONE, false, false,
     RunBillingMonthViewRow, true},
    {14, "quota check", false, nullptr, false, REPORT_NONE, false, false, RunQuotaRow, true},
    {15, "top sites", false, nullptr, false, REPORT_NONE, false, false, RunTopSitesRow, true},
};

}  // namespace

const CommandRow* FindCommand(int type) {
  for (const CommandRow& row : kCommands) {
    if (row.type == type) return &row;
  }
  return nullptr;
}
