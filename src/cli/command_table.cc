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
#include "commands/live_view.h"
#include "commands/listing_reports.h"
#include "commands/setup.h"
#include "commands/upkeep.h"
#include "dates/range_bound.h"
#include "setup/lease_names.h"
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
  return Status::Failure(kExitFailure, message + "\n", Stream::kStderr);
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
  report.showAskedRange = row.title == Title::kAskedRange;
  report.runStart = runStart;
  report.hostInfo = ReadHostInfoFlags(args);
  report.names = ReadNameSources(args);
  bool useTemplate = false;
  report.templateFile = args->Text(OptionId::kUseHtmlTemplate, kNoPosition, &useTemplate);
  // A document asked for replaces the template page, which replaces the
  // command's own report.
  report.form = ReadReportForm(args, useTemplate ? OutputForm::kTemplate : row.form);
  report.amounts = ReadAmountStyle(args);
  return report;
}

Status RunTestListingRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  TestListingOptions options;
  options.listingFile = args->Text(OptionId::kTestLogFile, 2);
  options.report = ReadReport(args, row, runStart);
  options.printRangeLine =
      row.rangeLine == RangeLine::kShown && !IsDocumentForm(options.report.form);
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
  if (row.import == Import::kNamedDatabase) {
    // The import database has a position too, but only a name given with
    // the option imports.
    bool named = false;
    std::string database = args->Text(OptionId::kImport, 7, &named);
    if (named) options.importDatabase = database;
  }
  options.report = ReadReport(args, row, runStart);
  options.printRangeLine =
      row.rangeLine == RangeLine::kShown && !IsDocumentForm(options.report.form);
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
  options.printRangeLine =
      row.rangeLine == RangeLine::kShown && !IsDocumentForm(options.report.form);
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
    return Status::Failure(kExitFailure, "vetrel: flags=ipv6-mark-mask= takes a number such as "
                                         "0xff0000, not [" + mask + "]\n", Stream::kStderr);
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
  options.runStart = runStart;
  options.names = ReadNameSources(args);
  options.form = ReadReportForm(args, row.form);
  options.printRangeLine = row.rangeLine == RangeLine::kShown && !IsDocumentForm(options.form);
  options.showLookups = args->Has(OptionId::kDnsLookups);
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) {
    return Missing(row, "a database", OptionId::kDatabase, kNoPosition);
  }
  return RunDnsReport(options);
}

// The live view: the interval, the rounds (json: one), the names.
Status RunLiveViewRow(ArgumentReader* args, const CommandRow& row, time_t /*runStart*/) {
  LiveViewOptions options;
  options.intervalSeconds = static_cast<int>(args->Number(OptionId::kInterval).value_or(2));
  std::optional<long> rounds = args->Number(OptionId::kRounds);
  options.rounds = static_cast<int>(rounds.value_or(0));
  options.form = ReadReportForm(args, row.form);
  options.names = ReadNameSources(args);
  if (args->refused()) return Refused(*args);
  if (options.form == OutputForm::kCsv || (options.form == OutputForm::kJson && rounds &&
                                           *rounds != 1)) {
    return Status::Failure(kExitFailure,
                           "vetrel: command 16 (live view) prints its console view, or with " +
                               std::string(OptionText(OptionId::kFormat)) +
                               "json one JSON object of one round\n",
                           Stream::kStderr);
  }
  return RunLiveView(options);
}

// Each row: type, name, runner, banner, lead line, range line, form, which
// forms "flags=format=" chooses, title range, import.
const CommandRow kCommands[] = {
    {-1, "listing file report", RunTestListingRow, Banner::kVersion, kNoLead, RangeLine::kShown,
     OutputForm::kConsole, FormChoice::kOwnOrDocument, Title::kAskedRange, Import::kNone},
    {0, "saved listings, console", RunSavedListingRow, Banner::kVersion, kNoLead, RangeLine::kShown,
     OutputForm::kConsole, FormChoice::kOwnOrDocument, Title::kDataRange, Import::kNamedDatabase},
    {1, "saved listings, HTML", RunSavedListingRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kHtml, FormChoice::kOwnOrDocument, Title::kDataRange, Import::kNamedDatabase},
    {2, "live capture", RunCaptureRow, Banner::kVersion, "calling mainInsertLatestStats...\n",
     RangeLine::kNone, OutputForm::kConsole, FormChoice::kOwn, Title::kDataRange, Import::kNone},
    {3, "database report, console", RunDatabaseReportRow, Banner::kVersion, kNoLead,
     RangeLine::kShown, OutputForm::kConsole, FormChoice::kOwnOrDocument, Title::kAskedRange,
     Import::kNone},
    {4, "database report, HTML", RunDatabaseReportRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kHtml, FormChoice::kOwnOrDocument, Title::kAskedRange, Import::kNone},
    // The compression prints its own range line.
    {5, "daily compression", RunCompressionRow, Banner::kVersion, kNoLead, RangeLine::kNone,
     OutputForm::kNone, FormChoice::kOwn, Title::kDataRange, Import::kNone},
    {6, "accounting-rule setup", RunSetupRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kNone, FormChoice::kOwn, Title::kDataRange, Import::kNone},
    {7, "purge and shrink", RunPurgeShrinkRow, Banner::kVersion, kNoLead, RangeLine::kNone,
     OutputForm::kNone, FormChoice::kOwn, Title::kDataRange, Import::kNone},
    {8, "DNS import", RunDnsImportRow, Banner::kVersion, "calling mainInsertDnsQueries...\n",
     RangeLine::kNone, OutputForm::kNone, FormChoice::kOwn, Title::kDataRange, Import::kNone},
    {9, "DNS report, console", RunDnsReportRow, Banner::kVersion, kNoLead, RangeLine::kShown,
     OutputForm::kConsole, FormChoice::kOwnOrDocument, Title::kDataRange, Import::kNone},
    {10, "DNS report, HTML", RunDnsReportRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kHtml, FormChoice::kOwnOrDocument, Title::kDataRange, Import::kNone},
    // Beside the original commands: the database from the built-in schema.
    {11, "database setup", RunDatabaseSetupRow, Banner::kVersion, kNoLead, RangeLine::kNone,
     OutputForm::kNone, FormChoice::kOwn, Title::kDataRange, Import::kNone},
    // The views choose their form with "flags=format=" and print no banner.
    {12, "per-day view", RunDailyViewRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kConsole, FormChoice::kAnyOrMetrics, Title::kAskedRange, Import::kNone},
    {13, "billing-month view", RunBillingMonthViewRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kConsole, FormChoice::kAny, Title::kAskedRange, Import::kNone},
    {14, "quota check", RunQuotaRow, Banner::kNone, kNoLead, RangeLine::kNone, OutputForm::kConsole,
     FormChoice::kAny, Title::kAskedRange, Import::kNone},
    {15, "top sites", RunTopSitesRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kConsole, FormChoice::kAny, Title::kAskedRange, Import::kNone},
    // Reads the firewall's counters, writes nothing.
    {16, "live view", RunLiveViewRow, Banner::kNone, kNoLead, RangeLine::kNone,
     OutputForm::kConsole, FormChoice::kOwnOrDocument, Title::kDataRange, Import::kNone},
};

}  // namespace

const CommandRow* FindCommand(int type) {
  for (const CommandRow& row : kCommands) {
    if (row.type == type) return &row;
  }
  return nullptr;
}
