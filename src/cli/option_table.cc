// The option table.
#include "cli/option_table.h"

#include <string_view>

#include "dates/billing.h"
#include "dns/dns_import.h"
#include "report/quota.h"
#include "report/top_sites_report.h"
#include "util/text.h"

namespace {

// The commands that share options.
constexpr CommandSet kViews = CommandSet::Span(12, 15);
// Every command that prints a report of clients, and so shows host names.
constexpr CommandSet kClientReports = CommandSet{-1, 0, 1, 3, 4, 9, 10} | kViews;
// Every command that reads a range of days.
constexpr CommandSet kRanges = CommandSet{0, 1, 3, 4, 5, 9, 10} | kViews;
constexpr CommandSet kListingReports = {0, 1};
constexpr CommandSet kDatabaseReports = {3, 4};
constexpr CommandSet kDnsReports = {9, 10};

// The longest purge age: a hundred years of days.
constexpr long kMaxPurgeDays = 36500;
// The live view's longest interval, and most rounds (a week of seconds).
constexpr long kMaxLiveInterval = 3600;
constexpr long kMaxLiveRounds = 604800;

constexpr OptionRow Switch(OptionId id, const char* text, CommandSet readBy, const char* help = nullptr) {
  OptionRow row = {id, text, ValueKind::kSwitch, readBy};
  row.help = help;
  return row;
}

constexpr OptionRow Text(OptionId id, const char* text, const char* placeholder, CommandSet readBy,
               const char* textDefault = nullptr) {
  OptionRow row = {id, text, ValueKind::kText, readBy, placeholder};
  row.textDefault = textDefault;
  return row;
}

constexpr OptionRow List(OptionId id, const char* text, const char* placeholder, size_t itemSize,
               CommandSet readBy) {
  OptionRow row = {id, text, ValueKind::kList, readBy, placeholder};
  row.maxValue = static_cast<long>(itemSize);
  return row;
}

// A number from min to max; meaning names it in the refusal.
constexpr OptionRow Number(OptionId id, const char* text, const char* placeholder, CommandSet readBy,
                 long min, long max, const char* meaning, const char* help = nullptr) {
  OptionRow row = {id, text, ValueKind::kNumber, readBy, placeholder, min, max, meaning};
  row.help = help;
  return row;
}

constexpr OptionRow WithDefault(OptionRow row, long value) {
  row.hasDefault = true;
  row.numberDefault = value;
  return row;
}

// A start or end of a range; meaning names it in the refusal.
constexpr OptionRow DateBound(OptionId id, const char* text, const char* meaning,
                              CommandSet readBy) {
  OptionRow row = {id, text, ValueKind::kDate, readBy, "DATE"};
  row.meaning = meaning;
  return row;
}

constexpr OptionRow OfKind(ValueKind kind, OptionId id, const char* text, const char* placeholder,
                 CommandSet readBy, const char* help = nullptr) {
  OptionRow row = {id, text, kind, readBy, placeholder};
  row.help = help;
  return row;
}

// The original options first, in the program's table order, then those
// beside them.
constexpr OptionRow kOptions[] = {
    Switch(OptionId::kMoreHostInfo, "flags=morehostinfo", kClientReports),
    Switch(OptionId::kMoreHostInfoAppend, "flags=morehostinfo_append", kClientReports),
    Switch(OptionId::kHostnameOnly, "flags=hostname_only", kClientReports),
    Switch(OptionId::kImportDailyOnly, "flags=importdailyonly", {2}),
    Text(OptionId::kImport, "flags=import=", "FILE", kListingReports),
    Number(OptionId::kPurgeOldRecords, "flags=purgeoldrecords=", "N", {2, 7, 8}, 0, kMaxPurgeDays,
           "the purge age in days"),
    Number(OptionId::kCommandType, "flags=commandtype=", "N", CommandSet::All(),
           kFirstCommandType, kLastCommandType, "the command type"),
    Text(OptionId::kUseHtmlTemplate, "flags=usehtmltemplate=", "FILE", {-1, 0, 1, 3, 4}),
    Text(OptionId::kDatabase, "flags=database=", "FILE",
         CommandSet{2, 3, 4, 5, 7, 8, 9, 10, 11} | kViews),
    DateBound(OptionId::kStartDate, "flags=startdate=", "the start date", kRanges),
    DateBound(OptionId::kEndDate, "flags=enddate=", "the end date", kRanges),
    List(OptionId::kDnsLogFile, "flags=dnslogfile=", "FILE,...", kTextBufferSize, {8}),
    Text(OptionId::kSortBy, "flags=sortby=", "SQL", kDatabaseReports | kDnsReports),
    Text(OptionId::kFilterBy, "flags=filterby=", "SQL", kDatabaseReports | kDnsReports | kViews),
    List(OptionId::kDnsIgnoreHosts, "flags=dnsignorehosts=", "LIST", DNS_HOST_SIZE, {8}),
    List(OptionId::kDnsIgnoreWebsites, "flags=dnsignorewebsites=", "LIST", DNS_WEBSITE_SIZE, {8}),
    List(OptionId::kDnsCombineWebsites, "flags=dnscombinewebsites=", "LIST", DNS_WEBSITE_SIZE,
         {8}),
    Text(OptionId::kIptablesGetStatsCmd, "flags=iptables-get-stats-cmd=", "CMD", {2}),
    Text(OptionId::kIptablesClearStatsCmd, "flags=iptables-clear-stats-cmd=", "CMD", {2}),
    Text(OptionId::kIptablesTrafficRuleName, "flags=iptables-trafficrule-name=", "CHAIN", {6}),
    Text(OptionId::kTestLogFile, "flags=test-logfile=", "FILE", {-1}),
    Text(OptionId::kLogFilePath, "flags=logfilepath=", "DIR", kListingReports, "./"),
    Text(OptionId::kLogFileIncomingPrefix, "flags=logfile-incomingprefix=", "PREFIX",
         kListingReports),
    Text(OptionId::kLogFileOutgoingPrefix, "flags=logfile-outgoingprefix=", "PREFIX",
         kListingReports),
    // The options beside the original ones, in the order of the extra help.
    Switch(OptionId::kHelpExtra, "flags=helpextra", CommandSet::BeforeAnyCommand(),
           "print this list of the options beyond the help screen and end"),
    OfKind(ValueKind::kForm, OptionId::kFormat, "flags=format=", "FORM",
           CommandSet{-1, 0, 1, 3, 4, 9, 10, 16} | kViews,
           "json or csv in place of the report: exact bytes, nothing else on\n"
           "standard output; views 12-15 also console (default) or html, view 12\n"
           "prometheus (metrics); the live view 16 takes json alone (one round)"),
    Switch(OptionId::kReadableUnits, "flags=readableunits",
           CommandSet{-1, 0, 1, 2, 3, 4} | CommandSet::Span(12, 14),
           "amounts in the largest unit that keeps the number at or above 1\n"
           "(KB, MB, GB, TB as powers of 1024) instead of megabytes"),
    Number(OptionId::kBillingDay, "flags=billingday=", "D", kViews, MIN_BILLING_DAY, MAX_BILLING_DAY,
           "the billing day (a day of the month)",
           "billing day 1 to 31 (a shorter month starts on its last day); with no\n"
           "start date the range begins with the current billing month"),
    OfKind(ValueKind::kLimit, OptionId::kQuota, "flags=quota=", "LIMIT", {14},
           "limit of all clients together: 500GB, 1.5TB, 750MB, 2048 (bytes)"),
    OfKind(ValueKind::kLimit, OptionId::kClientQuota, "flags=clientquota=", "LIMIT", {14},
           "limit of each client, as flags=quota="),
    WithDefault(Number(OptionId::kQuotaNear, "flags=quotanear=", "P", {14}, 1, 100,
                       "the near threshold (a percentage of the limit)",
                       "near from P percent of a limit (default 90)"),
                kDefaultQuotaNearPercent),
    WithDefault(Number(OptionId::kTop, "flags=top=", "N", {15}, 1, kMaxTopSites,
                       "the number of sites per client",
                       "sites per client, 1 to 1000 (default 10)"),
                kDefaultTopSites),
    // Where the reports take client names from.
    OfKind(ValueKind::kText, OptionId::kNameSources, "flags=namesources=", "LIST",
           kClientReports | CommandSet{16},
           "where client names come from, always in this order: static (the\n"
           "firmware's static leases), leases (the DHCP lease file), dns (at most\n"
           "about 1 s per run); default static,leases,dns; empty: no names"),
    OfKind(ValueKind::kText, OptionId::kLeaseFile, "flags=leasefile=", "FILE",
           kClientReports | CommandSet{2, 6, 16},
           "the DHCP server's lease file (default /var/lib/misc/dnsmasq.leases)"),
    Switch(OptionId::kDnsLookups, "flags=dnslookups", kDnsReports,
           "the DNS report shows each row's lookup count in a last column\n"
           "(\"unknown\" for rows stored before counts were kept)"),
    // The rules of the whole line and of IPv6 (command 6).
    OfKind(ValueKind::kText, OptionId::kLanInterface, "flags=lan-interface=", "NAME", {6},
           "the LAN interface of the totals and IPv6 rules (default: nvram get\n"
           "lan_ifname, usually br0)"),
    OfKind(ValueKind::kText, OptionId::kIpv6MarkMask, "flags=ipv6-mark-mask=", "MASK", {6},
           "the connection-mark bits of the IPv6 client numbers (default 0xff0000;\n"
           "never the QoS and acceleration bits 0xf)"),
    OfKind(ValueKind::kText, OptionId::kWanInterface, "flags=wan-interface=", "NAME", {2},
           "the WAN interface the capture holds the counted traffic against\n"
           "(default: nvram get wan_ifname)"),
    // The live view (command 16).
    WithDefault(Number(OptionId::kInterval, "flags=interval=", "SECONDS", {16}, 1,
                       kMaxLiveInterval, "the interval in seconds",
                       "seconds between two readings of the live view, 1 to 3600 (default 2)"),
                2),
    Number(OptionId::kRounds, "flags=rounds=", "N", {16}, 1, kMaxLiveRounds,
           "the number of rounds",
           "rounds of the live view, then it ends (default: until interrupted)"),
    Switch(OptionId::kVersion, "--version", CommandSet::BeforeAnyCommand()),
    Switch(OptionId::kHelp, "--help", CommandSet::BeforeAnyCommand()),
    // The whole argument, unlike every other option (see cli/dispatch.cc).
    Switch(OptionId::kShortHelp, "-h", CommandSet::BeforeAnyCommand(),
           "the help screen, as --help"),
};

constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

constexpr bool RowsInIdOrder() {
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (static_cast<size_t>(kOptions[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsInIdOrder(), "kOptions lists one row per OptionId, in the order of OptionId");
static_assert(kOptionCount == static_cast<size_t>(OptionId::kCount),
              "kOptions lists one row per OptionId");

}  // namespace

const OptionRow& Option(OptionId id) { return kOptions[static_cast<size_t>(id)]; }

const char* OptionText(OptionId id) { return Option(id).text; }

size_t OptionCount() { return kOptionCount; }

const OptionRow& OptionAt(size_t index) { return kOptions[index]; }

const OptionRow* OptionNamedBy(const char* argument) {
  for (const OptionRow& row : kOptions) {
    bool named = row.kind == ValueKind::kSwitch ? EqualsNoCase(argument, row.text)
                                                : StartsWithNoCase(argument, row.text);
    if (named) return &row;
  }
  return nullptr;
}

std::string CommandSetText(CommandSet set) {
  if (set.beforeAnyCommand()) return "any";
  // The commands of the help screen (up to 10) are listed one by one.
  constexpr int kLastHelpScreenType = 10;
  std::string text;
  for (int type = kFirstCommandType; type <= kLastCommandType; ++type) {
    if (!set.Has(type)) continue;
    int last = type;
    if (type > kLastHelpScreenType) {
      while (last + 1 <= kLastCommandType && set.Has(last + 1)) ++last;
      if (last - type < 2) last = type;
    }
    if (!text.empty()) text += ", ";
    text += std::to_string(type);
    if (last != type) text += "-" + std::to_string(last);
    type = last;
  }
  return text;
}
