// The options of each command, as the front end reads them from the command
// line once and checks them. Every text holds at most 1023 characters (the
// front end refuses longer values); lists hold items within the sizes their
// units document. The start and end of a range are resolved (no keyword is
// left): YYYYMMDD, maybe followed by a blank (or the 'T' typed) and HH:MM or
// HH:MM:SS, the start not after the end (see dates/range_bound.h); the
// commands that query the database get the range read once as well, the
// value every query takes (the texts stay for the lines that show them).
// Nothing here knows where a value came from.
#ifndef VETREL_COMMANDS_OPTIONS_H_
#define VETREL_COMMANDS_OPTIONS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dates/civil.h"
#include "dns/dns_import.h"
#include "report/client_names.h"
#include "report/host_name.h"
#include "report/machine_report.h"
#include "report/quota.h"
#include "report/top_sites_report.h"
#include "report/usage_view_report.h"
#include "util/byte_units.h"

// The text of an optional SQL fragment (filter, ordering) as the queries
// take it: null when the option was not given.
inline const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// "flags=purgeoldrecords=N": a purge of the rows older than N days, asked
// for when N is above 0; N days before today is 1970-01-01 or later.
struct PurgeOption {
  bool enabled = false;
  int days = 0;
};

// How a report of a loaded usage table is printed.
struct ReportOptions {
  // The command's console or HTML report; kTemplate when
  // "flags=usehtmltemplate=" is named (even empty); kJson or kCsv when
  // "flags=format=json" or "csv" asks for the machine-readable form in place
  // of the report.
  OutputForm form = OutputForm::kNone;
  std::string templateFile;
  HostInfoFlags hostInfo;
  // Where client names come from, when the report shows any.
  NameSources names;
  // The title shows the range asked for, not the range of the loaded data.
  bool showAskedRange = false;
  time_t runStart = 0;
  // "flags=readableunits": amounts in readable units.
  AmountStyle amounts = AmountStyle::kMegabytes;
};

// One listing file read as incoming and as outgoing traffic, dated now.
struct TestListingOptions {
  std::string listingFile;
  bool printRangeLine = false;
  ReportOptions report;
};

// A report of the saved listing files of a date range, maybe imported into
// a database.
struct SavedListingOptions {
  std::string startDate;
  std::string endDate;
  std::string logDirectory;
  std::string incomingPrefix;
  std::string outgoingPrefix;
  // Only a database named with "flags=import=" is written.
  std::optional<std::string> importDatabase;
  bool printRangeLine = false;
  ReportOptions report;
};

// A traffic report of the database over a date range.
struct DatabaseReportOptions {
  std::string startDate;
  std::string endDate;
  DayRange range;
  std::string database;
  std::optional<std::string> filter;
  std::optional<std::string> sort;
  bool printRangeLine = false;
  bool echoStatement = false;
  ReportOptions report;
};

// The live capture of the accounting chain's counters.
struct CaptureOptions {
  std::string programName;
  // Too few arguments for a capture: the usage line is printed.
  bool missingArguments = false;
  std::string database;
  // Named command lines (even empty ones) replace the default commands.
  std::optional<std::string> listCommand;
  std::optional<std::string> clearCommand;
  bool importDailyOnly = false;
  PurgeOption purge;
  AmountStyle amounts = AmountStyle::kMegabytes;
  // Where the kernel's boot id is read; null: the kernel's own file.
  const char* bootIdPath = nullptr;
  // The DHCP server's lease file ("flags=leasefile="; empty: none): the
  // hardware addresses of the clients without a static lease.
  std::string leaseFile;
  // "flags=wan-interface=": the WAN interface in place of the firmware's
  // wan_ifname.
  std::optional<std::string> wanInterface;
  // Where /proc/net/dev and /proc/modules are read; null: the kernel's.
  const char* netDevPath = nullptr;
  const char* modulesPath = nullptr;
};

// The live view of the current rates ("flags=interval=", "flags=rounds=").
struct LiveViewOptions {
  int intervalSeconds = 2;  // between two readings, 1 or more
  int rounds = 0;           // 0: until interrupted
  // The console view refreshed in place, or one JSON object (one round).
  OutputForm form = OutputForm::kConsole;
  // Where names come from; its lease file also gives the hardware
  // addresses that join a client's IPv6 rules to its row.
  NameSources names;
  // Where the kernel's boot id is read; null: the kernel's own file.
  const char* bootIdPath = nullptr;
};

// The daily compression of a date range.
struct CompressOptions {
  std::string startDate;
  std::string endDate;
  DayRange range;
  std::string database;
};

// The purge of old traffic rows and the file shrink.
struct PurgeShrinkOptions {
  std::string database;
  PurgeOption purge;
};

// The accounting-rule setup.
struct SetupOptions {
  std::string chain;
  // "flags=lan-interface=": the LAN interface in place of the firmware's
  // lan_ifname.
  std::optional<std::string> lanInterface;
  // "flags=ipv6-mark-mask=": the connection-mark bits of the IPv6 client
  // numbers.
  uint32_t markMask = 0xff0000;
  // The DHCP server's lease file ("flags=leasefile="; empty: none): its
  // clients without a static lease get rules too.
  std::string leaseFile;
};

// The database setup from the built-in schema.
struct DatabaseSetupOptions {
  std::string database;
};

// The DNS query log import.
struct DnsImportOptions {
  std::string programName;
  bool missingArguments = false;
  std::string database;
  // Empty when "flags=dnslogfile=" was named without a value: only the
  // purge runs.
  std::vector<std::string> logFiles;
  DnsImportFilters filters;
  PurgeOption purge;
};

// The DNS report of a date range.
struct DnsReportOptions {
  std::string startDate;
  std::string endDate;
  DayRange range;
  std::string database;
  std::optional<std::string> filter;
  std::optional<std::string> sort;
  HostInfoFlags hostInfo;
  NameSources names;
  // The command's console or HTML report, or kJson or kCsv.
  OutputForm form = OutputForm::kConsole;
  bool printRangeLine = false;
  bool showLookups = false;  // the console and HTML rows show their counts
  time_t runStart = 0;
};

// What every view of the database reads: the range (named options only; a
// billing day named without a start starts it on the first day of the
// current billing month), the database, the filter and how the result is
// shown.
struct ViewQueryOptions {
  std::string startDate;
  std::string endDate;
  DayRange range;
  std::string database;
  std::optional<std::string> filter;
  // Console, HTML, JSON or CSV ("flags=format=").
  OutputForm form = OutputForm::kConsole;
  HostInfoFlags hostInfo;
  NameSources names;
  time_t runStart = 0;
};

// The per-day and per-billing-month views.
struct PeriodViewCommandOptions {
  ViewQueryOptions view;
  UsagePeriod period = UsagePeriod::kDay;
  // The day each billing month starts on, 1..31 (the month view).
  int billingDay = 1;
  AmountStyle amounts = AmountStyle::kMegabytes;
};

// The quota check: limits in bytes, 0 for none.
struct QuotaCommandOptions {
  ViewQueryOptions view;
  int64_t lineLimit = 0;
  int64_t clientLimit = 0;
  int nearPercent = kDefaultQuotaNearPercent;
  AmountStyle amounts = AmountStyle::kMegabytes;
};

// Top sites per client.
struct TopSitesCommandOptions {
  ViewQueryOptions view;
  int perClient = kDefaultTopSites;
};

#endif  // VETREL_COMMANDS_OPTIONS_H_
