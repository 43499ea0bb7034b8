// The command table and the option readers of each command. Every reader
// reads its options in the order the command has always read them, so that
// an overlong value is refused under the same option name, and hands the
// filled options to its command unit.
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
#include "traffic/iptables.h"

namespace {

const char* const kDefaultDirectory = "./";

// A 32-bit mask, in hexadecimal with 0x or in decimal.
bool ReadMarkMask(const std::string& text, uint32_t* mask) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || text[0] == '-' || value > 0xffffffffULL) {
    return false;
  }
  *mask = static_cast<uint32_t>(value);
  return true;
}

// The run stops before its command when a value was refused.
Status Refused(const ArgumentReader& args) {
  return FailureOnStderr(kExitValueTooLong, args.refusal());
}

// A value the command cannot run without is missing: the message names the
// option (and its position, when it has one).
Status Missing(const CommandRow& row, const char* what, const char* option, int position) {
  std::string message = "vetrel: command " + std::to_string(row.type) + " (" + row.name +
                        ") needs " + what + ": name it with " + option;
  if (position != kNoPosition) message += " or give it at position " + std::to_string(position);
  return FailureOnStderr(kExitFailure, message + "\n");
}

// A text option with a default for an empty value.
std::string TextOr(ArgumentReader* args, const char* option, int fallback, const char* empty) {
  std::string value = args->Text(option, fallback);
  return value.empty() ? std::string(empty) : value;
}

// The purge age of "flags=purgeoldrecords=": asked for when named with a
// value above 0.
PurgeOption ReadPurge(ArgumentReader* args) {
  PurgeOption purge;
  bool named = false;
  purge.days = args->Integer(OPT_PURGEOLDRECORDS, kNoPosition, -1, &named);
  purge.enabled = named && purge.days > 0;
  return purge;
}

// The report options; the template option is read after the rest, then the
// form and units. A form that does not read sets *problem.
ReportOptions ReadReport(ArgumentReader* args, const CommandRow& row, time_t runStart,
                         std::string* problem) {
  ReportOptions report;
  report.form = row.form;
  report.showAskedRange = row.askedRangeTitle;
  report.runStart = runStart;
  report.hostInfo = ReadHostInfoFlags(args);
  report.names = ReadNameSources(args, problem);
  report.templateFile = args->Text(OPT_USEHTMLTEMPLATE, kNoPosition, &report.useTemplate);
  report.machine = ReadMachineFormat(args, problem);
  report.amounts = ReadAmountStyle(args);
  return report;
}

Status RunTestListingRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  TestListingOptions options;
  options.listingFile = args->Text(OPT_TEST_LOGFILE, 2);
  std::string problem;
  options.report = ReadReport(args, row, runStart, &problem);
  options.printRangeLine = row.rangeLine && !options.report.machine;
  if (args->refused()) return Refused(*args);
  if (!problem.empty()) return BadValue(problem);
  if (options.listingFile.empty()) return Missing(row, "a listing file", OPT_TEST_LOGFILE, 2);
  return RunTestListing(options);
}

// The range and the listing folder options that the listing and database
// reports share, at their positions.
struct ListingPlace {
  std::string startDate;
  std::string endDate;
  std::string logDirectory;
  std::string incomingPrefix;
  std::string outgoingPrefix;
};

ListingPlace ReadListingPlace(ArgumentReader* args) {
  ListingPlace place;
  place.startDate = args->Text(OPT_STARTDATE, 2);
  place.endDate = args->Text(OPT_ENDDATE, 3);
  place.logDirectory = TextOr(args, OPT_LOGFILEPATH, 4, kDefaultDirectory);
  place.incomingPrefix = args->Text(OPT_LOGFILE_INCOMINGPREFIX, 5);
  place.outgoingPrefix = args->Text(OPT_LOGFILE_OUTGOINGPREFIX, 6);
  return place;
}

Status RunSavedListingRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  SavedListingOptions options;
  ListingPlace place = ReadListingPlace(args);
  options.startDate = place.startDate;
  options.endDate = place.endDate;
  options.logDirectory = place.logDirectory;
  options.incomingPrefix = place.incomingPrefix;
  options.outgoingPrefix = place.outgoingPrefix;
  if (row.imports) {
    // The import database has a position too, but only a name given with
    // the option imports.
    bool named = false;
    std::string database = args->Text(OPT_IMPORT, 7, &named);
    if (named) options.importDatabase = database;
  }
  std::string problem;
  options.report = ReadReport(args, row, runStart, &problem);
  options.printRangeLine = row.rangeLine && !options.report.machine;
  if (args->refused()) return Refused(*args);
  if (!problem.empty()) return BadValue(problem);
  return RunSavedListingReport(options);
}

Status RunDatabaseReportRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  DatabaseReportOptions options;
  // Only what the report uses is read, so that a value standing at the
  // position of a listing folder option is never measured against it.
  options.startDate = args->Text(OPT_STARTDATE, 2);
  options.endDate = args->Text(OPT_ENDDATE, 3);
  options.filter = ReadClause(args, OPT_FILTERBY);
  options.sort = ReadClause(args, OPT_SORTBY);
  options.database = args->Text(OPT_DATABASE, 4);
  std::string problem;
  options.report = ReadReport(args, row, runStart, &problem);
  options.printRangeLine = row.rangeLine && !options.report.machine;
  options.echoStatement = options.printRangeLine;
  if (args->refused()) return Refused(*args);
  if (!problem.empty()) return BadValue(problem);
  if (options.database.empty()) return Missing(row, "a database", OPT_DATABASE, 4);
  return RunDatabaseReport(options);
}

Status RunCaptureRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  CaptureOptions options;
  options.programName = args->programName();
  if (args->count() < 3) {
    options.missingArguments = true;
    return RunCapture(options);
  }
  options.database = args->Text(OPT_DATABASE, 2);
  // Without a database (position 2 holds an option) the usage line tells.
  if (options.database.empty() && !args->refused()) {
    options.missingArguments = true;
    return RunCapture(options);
  }
  bool named = false;
  std::string command = args->Text(OPT_IPTABLES_GET_STATS_CMD, kNoPosition, &named);
  if (named) options.listCommand = command;
  command = args->Text(OPT_IPTABLES_CLEAR_STATS_CMD, kNoPosition, &named);
  if (named) options.clearCommand = command;
  options.importDailyOnly = args->Has(OPT_IMPORTDAILYONLY);
  options.purge = ReadPurge(args);
  options.amounts = ReadAmountStyle(args);
  if (args->refused()) return Refused(*args);
  return RunCapture(options);
}

// The compression and the purge name their database: a folder such as
// "./" never opens as one.
Status RunCompressionRow(ArgumentReader* args, const CommandRow& row, time_t /*runStart*/) {
  CompressOptions options;
  options.startDate = args->Text(OPT_STARTDATE, 2);
  options.endDate = args->Text(OPT_ENDDATE, 3);
  options.database = args->Text(OPT_DATABASE, 4);
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) return Missing(row, "a database", OPT_DATABASE, 4);
  return RunDailyCompression(options);
}

Status RunPurgeShrinkRow(ArgumentReader* args, const CommandRow& row, time_t /*runStart*/) {
  PurgeShrinkOptions options;
  options.database = args->Text(OPT_DATABASE, 2);
  options.purge = ReadPurge(args);
  if (args->refused()) return Refused(*args);
  if (options.database.empty()) return Missing(row, "a database", OPT_DATABASE, 2);
  return RunPurgeAndShrink(options);
}

// The chain's position is read but only a named value replaces the default
// chain.
Status RunSetupRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  SetupOptions options;
  bool named = false;
  options.chain = args->Text(OPT_IPTABLES_TRAFFICRULE_NAME, 2, &named);
  if (!named) options.chain = DEFAULT_CHAIN_NAME;
  std::string lan = args->Text(OPT_LAN_INTERFACE, kNoPosition, &named);
  if (named) options.lanInterface = lan;
  std::string mask = args->Text(OPT_IPV6_MARK_MASK, kNoPosition, &named);
  if (args->refused()) return Refused(*args);
  if (named && !ReadMarkMask(mask, &options.markMask)) {
    return BadValue("vetrel: flags=ipv6-mark-mask= takes a number such as 0xff0000, not [" +
                    mask + "]\n");
  }
  return RunAutoSetup(options);
}

Status RunDnsImportRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  DnsImportOptions options;
  options.programName = args->programName();
  if (args->count() < 3) {
    options.missingArguments = true;
    return RunDnsImport(options);
  }
  options.database = args->Text(OPT_DATABASE, 2);
  options.logFiles = args->List(OPT_DNSLOGFILE, ',', kTextBufferSize, 3);
  // "flags=dnslogfile=" named with no value is an empty list on purpose:
  // nothing to import, only the purge (the nightly purge line).
  bool purgeOnly = options.logFiles.empty() && args->Has(OPT_DNSLOGFILE);
  // Without a database or a log file (their positions hold options) the
  // usage line tells.
  if ((options.database.empty() || (options.logFiles.empty() && !purgeOnly)) &&
      !args->refused()) {
    options.missingArguments = true;
    return RunDnsImport(options);
  }
  options.filters.ignoreHosts = args->List(OPT_DNSIGNOREHOSTS, ',', DNS_HOST_SIZE, kNoPosition);
  options.filters.ignoreWebsites =
      args->List(OPT_DNSIGNOREWEBSITES, ',', DNS_WEBSITE_SIZE, kNoPosition);
  options.filters.combineWebsites =
      args->List(OPT_DNSCOMBINEWEBSITES, ',', DNS_WEBSITE_SIZE, kNoPosition);
  options.purge = ReadPurge(args);
  if (args->refused()) return Refused(*args);
  return RunDnsImport(options);
}

// The database file is named or the second argument.
Status RunDatabaseSetupRow(ArgumentReader* args, const CommandRow& /*row*/, time_t /*runStart*/) {
  DatabaseSetupOptions options;
  options.database = args->Text(OPT_DATABASE, 2);
  if (args->refused()) return Refused(*args);
  return RunDatabaseSetup(options);
}

// Every value of a DNS report is named.
Status RunDnsReportRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  DnsReportOptions options;
  options.startDate = args->Text(OPT_STARTDATE, kNoPosition);
  options.endDate = args->Text(OPT_ENDDATE, kNoPosition);
  options.database = args->Text(OPT_DATABASE, kNoPosition);
  options.filter = ReadClause(args, OPT_FILTERBY);
  options.sort = ReadClause(args, OPT_SORTBY);
  options.hostInfo = ReadHostInfoFlags(args);
  options.form = row.form;
  options.runStart = runStart;
  std::string problem;
  options.names = ReadNameSources(args, &problem);
  options.machine = ReadMachineFormat(args, &problem);
  options.printRangeLine = row.rangeLine && !options.machine;
  if (args->refused()) return Refused(*args);
  if (!problem.empty()) return BadValue(problem);
  if (options.database.empty()) return Missing(row, "a database", OPT_DATABASE, kNoPosition);
  return RunDnsReport(options);
}

constexpr int kOtherTypes = -1000;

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

// Any other type reads saved listings and prints no report.
const CommandRow kOtherCommand = {kOtherTypes, "saved listings, no report", false, nullptr, false,
                                  REPORT_NONE, false, false, RunSavedListingRow, false};

}  // namespace

const CommandRow& FindCommand(int type) {
  for (const CommandRow& row : kCommands) {
    if (row.type == type) return row;
  }
  return kOtherCommand;
}
