// The lines and notes of a live capture.
#include "commands/capture_notes.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "report/report.h"
#include "traffic/host_table.h"
#include "util/text.h"

namespace {

constexpr double kBytesToMegabytes = 9.5367431640625e-7;  // 1 / 1048576

}  // namespace

std::string Printed(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char buffer[4 * kTextBufferSize];
  int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  if (n < 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n)
                                                                     : sizeof buffer - 1);
}

std::string ListingFailure(const std::string& command, const CommandResult& result) {
  std::string text;
  if (result.status != 0) {
    text = Printed("The get stats command [%s] failed (exit status %d): nothing was zeroed or "
                   "stored\n",
                   command.c_str(), result.status);
  } else {
    text = Printed("The get stats command [%s] printed no chain listing: nothing was stored\n",
                   command.c_str());
  }
  text += Printed("If the accounting chain is gone (a firewall restart drops it), run command 6 "
                  "(vetrel flags=commandtype=6) to make it again, and run it from the firewall "
                  "script so that it comes back by itself (\"The firewall\" in docs/router.md)\n");
  return text;
}

void ReportListingNotes(const LiveListing& listing) {
  std::fflush(stdout);
  if (listing.unreadLines > 0) {
    std::fprintf(stderr,
                 "Lines of the listing not read as accounting rules: %d (the first: [%s])\n",
                 listing.unreadLines, listing.firstUnreadLine.c_str());
  }
  for (const ClientCounters& c : listing.clients) {
    if (c.plainInRules > 1 || c.plainOutRules > 1) {
      std::fprintf(stderr,
                   "Host [%s] has %d rules for its downloads and %d for its uploads: each counts "
                   "the same packets, so its traffic is stored that many times; remove the "
                   "extra ones (iptables -D CHAIN -d ADDRESS, or -s ADDRESS)\n",
                   c.host, c.plainInRules, c.plainOutRules);
    }
  }
  std::fflush(stderr);
}

void PrintSummary(const std::vector<CaptureRow>& rows, time_t runStart, DateValue today,
                  AmountStyle amounts) {
  // The summary holds megabytes, as the report prints them.
  std::unique_ptr<UsageTable> summary = NewUsageTable('M');
  summary->range.firstDay = summary->range.lastDay = today;
  size_t shown = rows.size() < static_cast<size_t>(MAX_HOSTS) ? rows.size()
                                                               : static_cast<size_t>(MAX_HOSTS);
  for (size_t i = 0; i < shown; ++i) {
    HostUsage& h = summary->hosts[i];
    CopyText(h.host, rows[i].host);
    h.inDaily[0] = rows[i].in * kBytesToMegabytes;
    h.outDaily[0] = rows[i].out * kBytesToMegabytes;
  }
  DisplayResults(OutputForm::kConsole, *summary, nullptr, runStart, nullptr, nullptr, nullptr,
                 nullptr, amounts);
  if (rows.size() > shown) {
    std::printf("Clients stored but not in this summary (it shows the first %d): %zu\n",
                MAX_HOSTS, rows.size() - shown);
    std::fflush(stdout);
  }
}

void ReportResets(const CounterChange& change, const char* family) {
  switch (change.reset) {
    case CounterReset::kNoSnapshot:
      std::printf("No earlier %scounter reading in this database: the counters are stored as "
                  "they stand\n",
                  family);
      break;
    case CounterReset::kReboot:
      // Said once, for both families.
      if (family[0] == '\0') {
        std::printf("The router was restarted since the last capture (its boot id changed): the "
                    "counters are stored whole\n");
      }
      break;
    case CounterReset::kNewChain:
      std::printf("The %saccounting chain was made again since the last capture (its marker rule "
                  "changed): the counters are stored whole\n",
                  family);
      break;
    case CounterReset::kNone:
      break;
  }
  if (change.lowerRules > 0) {
    std::printf("%sRules whose counters went down since the last capture (made again): %d; "
                "their counters are stored whole\n",
                family, change.lowerRules);
  }
}

void ReportLine(const CaptureOptions& options, const WanReading& wan,
                const std::vector<LineAmount>& amounts, const FamilyTotals& totals4,
                const FamilyTotals& totals6) {
  const uint64_t attributed = AttributedBytes(amounts);
  const uint64_t counted = CountedBytes(amounts, totals4, totals6);
  if (wan.compared && wan.bytes > 0) {
    std::printf("Share of the line's traffic attributed to clients: %.1f %% (%llu of %llu bytes "
                "on the WAN interface [%s])\n",
                100.0 * static_cast<double>(attributed) / static_cast<double>(wan.bytes),
                static_cast<unsigned long long>(attributed),
                static_cast<unsigned long long>(wan.bytes), wan.interface.c_str());
    std::fflush(stdout);
  }
  std::string module =
      LoadedAccelerationModule(options.modulesPath ? options.modulesPath : PROC_MODULES_PATH);
  std::string warnings;
  if (!module.empty()) warnings += AccelerationWarning(module);
  if (wan.compared && CountedTooLittle(wan.bytes, counted)) {
    warnings += Printed("Warning: the accounting rules counted %llu bytes of the %llu that crossed "
                        "the WAN interface [%s] since the last capture: most of the line passes "
                        "them by (forwarding acceleration: Advanced > Miscellaneous > CTF off, or "
                        "nvram set ctf_disable=1; nvram commit; reboot)\n",
                        static_cast<unsigned long long>(counted),
                        static_cast<unsigned long long>(wan.bytes), wan.interface.c_str());
  }
  if (!warnings.empty()) {
    std::fflush(stdout);
    std::fputs(warnings.c_str(), stderr);
    std::fflush(stderr);
  }
}

void ReportUncountedRules(const std::vector<std::string>* ipv6Hosts, int inexact) {
  int unknown = 0;
  if (ipv6Hosts != nullptr) {
    for (const std::string& host : *ipv6Hosts) unknown += host.empty() ? 1 : 0;
  }
  if (unknown > 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "IPv6 clients of the chain whose hardware address no static lease holds: "
                 "%d; their traffic is stored as [%s]\n",
                 unknown, UNATTRIBUTED_HOST);
    std::fflush(stderr);
  }
  if (inexact > 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Rules whose counters are not whole numbers, not stored: %d\n", inexact);
    std::fflush(stderr);
  }
}
