// The version banner and the help screen. Both are fixed texts filled with
// the option names, the version and the build time; the help screen also
// shows the program name exactly as it was invoked.
#include "cli/help.h"

#include <cstdio>

#include "cli/option_table.h"
#include "db/traffic_table.h"
#include "dates/dates.h"
#include "traffic/host_table.h"
#include "util/version.h"

namespace {

// Where the full documentation lives.
const char* const kDocumentationAddress = "README.md in the vetrel source folder";
// Ends the banner line.
const char* const kOwnerNotice = "(bandwidth and DNS usage monitor)";
// The two web site names of the DNS import example.
const char* const kExampleIgnoredSite = "ads.example.com";
const char* const kExampleCombinedSite = "example.org";

}  // namespace

void printAppVersion() {
  std::printf("vetrel v%s [%s %s] %s\n", VETREL_VERSION, __DATE__, __TIME__, kOwnerNotice);
}

void PrintHelpScreen(const char* programName) {
  const char* const ct = OptionText(OptionId::kCommandType);
  const char* const database = OptionText(OptionId::kDatabase);
  const char* const combineSites = OptionText(OptionId::kDnsCombineWebsites);
  const char* const ignoreHosts = OptionText(OptionId::kDnsIgnoreHosts);
  const char* const ignoreSites = OptionText(OptionId::kDnsIgnoreWebsites);
  const char* const dnsLog = OptionText(OptionId::kDnsLogFile);
  const char* const endDate = OptionText(OptionId::kEndDate);
  const char* const filterBy = OptionText(OptionId::kFilterBy);
  const char* const hostnameOnly = OptionText(OptionId::kHostnameOnly);
  const char* const import = OptionText(OptionId::kImport);
  const char* const dailyOnly = OptionText(OptionId::kImportDailyOnly);
  const char* const clearCmd = OptionText(OptionId::kIptablesClearStatsCmd);
  const char* const getCmd = OptionText(OptionId::kIptablesGetStatsCmd);
  const char* const inPrefix = OptionText(OptionId::kLogFileIncomingPrefix);
  const char* const outPrefix = OptionText(OptionId::kLogFileOutgoingPrefix);
  const char* const logPath = OptionText(OptionId::kLogFilePath);
  const char* const moreInfo = OptionText(OptionId::kMoreHostInfo);
  const char* const moreInfoAppend = OptionText(OptionId::kMoreHostInfoAppend);
  const char* const purge = OptionText(OptionId::kPurgeOldRecords);
  const char* const sortBy = OptionText(OptionId::kSortBy);
  const char* const startDate = OptionText(OptionId::kStartDate);
  const char* const htmlTemplate = OptionText(OptionId::kUseHtmlTemplate);
  const char* const p = programName;
  printAppVersion();
  std::printf("\n");
  std::printf("For detailed help please visit: %s\n\n", kDocumentationAddress);
  std::printf("Usage: %s <required-parameters> <flags=x>\n\n", ct);
  std::printf(": %svalue, where value is one of the following command types:\n", ct);
  std::printf(":                \t  %d : console report  [based on saved logfiles].\n", 0);
  std::printf(":                \t  %d : html    report  [based on saved logfiles].\n", 1);
  std::printf(":                \t  %d and %d required parameters: %s %s %s\n", 0, 1, startDate,
              endDate, logPath);
  std::printf(":                \t                               %s %s\n\n",
              inPrefix, outPrefix);
  std::printf(
      ":                \t  example: %s %s%d %s20090401 %s20090501 %susagelogs/ %straffic_in_ "
      "%straffic_out_\n\n",
      p, ct, 0, startDate, endDate, logPath, inPrefix,
      outPrefix);
  std::printf(
      ":                \t  %d : import data     [based on sqlite db] inserts records into "
      "sqlite DB from iptables output.\n",
      2);
  std::printf(":                \t  required parameters: %s %s %s\n", database,
              getCmd, clearCmd);
  std::printf(
      ":                \t  *NOTE: the parameters %s and %s are ONLY required if iptables was "
      "not\n",
      getCmd, clearCmd);
  std::printf(":                \t  previously configured using %s%d\n\n", ct, 6);
  std::printf(":                \t  example: %s %s%d %sBANDWIDTH %s %s60\n\n", p, ct, 2,
              database, dailyOnly, purge);
  std::printf(":                \t  %d : console report  [based on sqlite db].\n", 3);
  std::printf(":                \t  %d : html    report  [based on sqlite db].\n", 4);
  std::printf(
      ":                \t  %d : summarize data  [based on sqlite db] compresses intra-day "
      "record data into one record per day.\n",
      5);
  std::printf(":                \t  %d, %d and %d required parameters: %s %s\n", 3, 4, 5,
              startDate, endDate);
  std::printf(":                \t                                  %s\n\n", database);
  std::printf(":                \t  example: %s %s%d %s20090511 22:15 %s20090512 01:45 %sBANDWIDTH\n\n",
              p, ct, 3, startDate, endDate, database);
  std::printf(
      ":                \t  %d : Use this option to auto-discover static DHCP clients when "
      "running in the Tomato firmware.\n\n",
      6);
  std::printf(":                \t  example: %s %s%d\n\n", p, ct, 6);
  std::printf(
      ":                \t  %d : clean data      [based on sqlite db] shrink database by "
      "removing empty space.\n",
      7);
  std::printf(":                \t  required parameters: %s\n\n", database);
  std::printf(":                \t  example: %s %s%d %sBANDWIDTH %s60\n\n", p, ct, 7, database,
              purge);
  std::printf(
      ":                \t  %d : import DNS data [based on sqlite db] inserts records into "
      "sqlite DB from dns message logfile.\n",
      8);
  std::printf(":                \t  required parameters: %s %s\n\n", database, dnsLog);
  std::printf(
      ":                \t  example: %s %s%d %sBANDWIDTH %s60 %s/var/log/messages,/var/log/"
      "messages.0 %s127.0.0.1 %s*%s %s%s\n\n",
      p, ct, 8, database, purge, dnsLog, ignoreHosts,
      ignoreSites, kExampleIgnoredSite, combineSites, kExampleCombinedSite);
  std::printf(
      ":                \t  %d  : console report  [based on sqlite db] shows dns website lookup "
      "usage via console.\n",
      9);
  std::printf(
      ":                \t  %d : html    report  [based on sqlite db] shows dns website lookup "
      "usage via html.\n",
      10);
  std::printf(":                \t  required parameters: %s\n\n", database);
  std::printf(
      ":                \t  example: %s %s%d %sBANDWIDTH %s %stoday %stoday %shost,website "
      "%swebsite LIKE '%%ebay%%'\n\n",
      p, ct, 9, database, moreInfoAppend, startDate, endDate, sortBy,
      filterBy);
  std::printf(": Parameter details:\n");
  std::printf(": ------------------\n");
  std::printf(": %s\t: start date range:\n", startDate);
  std::printf(
      ":                    \t  example: %s20090425 and default is current date. You may also use "
      "the keyword '%s' like this: %s\n\n",
      startDate, DATE_KEYWORD_TODAY, DATE_KEYWORD_TODAY);
  std::printf(": %s  \t: end date range:\n", endDate);
  std::printf(
      ":                    \t  example: %s20090426 and default is current date. You may also use "
      "the keyword '%s' like this: %s-30\n",
      endDate, DATE_KEYWORD_TODAY, DATE_KEYWORD_TODAY);
  std::printf(
      ":                    \t  *NOTE: for %s %d and %d you may specify a date and time value "
      "using this format: 20090425 19:45\n\n",
      ct, 3, 4);
  std::printf(": %s    \t: optional path to search for the logfiles (default value is ./).\n\n",
              logPath);
  std::printf(
      ": %s\t: optional log filename prefix used to describe incoming data logs (example: "
      "traffic_in_).\n\n",
      inPrefix);
  std::printf(
      ": %s\t: optional log filename prefix used to describe outgoing data logs (example: "
      "traffic_out_).\n\n",
      outPrefix);
  std::printf(
      ": <flags=x>     \t: optional flags containing special values depending on the %s, possible "
      "values:\n",
      ct);
  std::printf(":               \t  For %s%d or %d you may import logfile data into sqlite using:\n",
              ct, 0, 1);
  std::printf(":               \t      %sBANDWIDTH\n", import);
  std::printf(
      ":               \t      where BANDWIDTH = the sqlite database filename to import into (the "
      "table must be named %s)\n",
      kBandwidthTable);
  std::printf(":               \t      %shtml_template_file\n", htmlTemplate);
  std::printf(
      ":               \t      where html_template_file = a custom HTML file with special TAGS to "
      "define where to substitue values for TAGS\n");
  std::printf(
      ":               \t  For %s%d, %d, %d, and %d you may output additional host information "
      "for each client using:\n",
      ct, 0, 1, 3, 4);
  std::printf(":               \t      %s (which displays the Hostname along with the IP Address)\n",
              moreInfo);
  std::printf(
      ":               \t      %s (same as above except when using %s%d or %d the HTML will append "
      "Hostname to IP Address)\n",
      moreInfoAppend, ct, 1, 4);
  std::printf(
      ":               \t      %s (will display ONLY the Hostname without references to the IP "
      "Address)\n",
      hostnameOnly);
  std::printf(
      ":               \t  For %s%d you may want to keep your database smaller and import "
      "statistic summarized by date:\n",
      ct, 2);
  std::printf(
      ":               \t      %s (this will allow you to frequently update your database but "
      "only store 1 record per Client per day)\n",
      dailyOnly);
  std::printf(":               \t      %sx (this flag will delete record older then x days)\n",
              purge);
  std::printf(":               \t      example: %s60 (would delete records older than 60 days)\n",
              purge);
  std::printf(
      "\n:               \t Special notes: There are some assumed limitations in this tool "
      "namely:\n");
  std::printf(
      ":               \t Maximum supported client IP's = %d, Maximum supported DateRange length "
      "= %d days\n",
      MAX_HOSTS, MAX_DAYS);
  std::printf(
      ":               \t These limits are hard coded but may be easily changed and a new binary "
      "produced.\n");
}
