// Fuzz target: the outside text the capture and the rule setup read before
// they change anything: a live chain listing (per-client sums, the rules'
// exact counters and what a capture would store from them), FORWARD and
// chain listings (jumps, chain existence) and lease addresses (the canonical
// form), and the same text as an IPv6 listing (rules per mark, the MACs of
// the upload rules) with the rows a capture of both families makes of it.
// The first byte chooses the chain name the listings are read for.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "setup/chain_listing.h"
#include "setup/ipv4_address.h"
#include "traffic/counter_delta.h"
#include "traffic/line_amounts.h"
#include "traffic/live_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kChains[] = {"vetrel-traffic-all", "FORWARD", "x", ""};
  const char* chain = kChains[data[0] % 4];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  LiveListing listing;
  ReadLiveListing(text, &listing);
  if (listing.rows < 0 || listing.unreadLines < 0) __builtin_trap();
  for (const ClientCounters& c : listing.clients) {
    if (std::memchr(c.host, '\0', sizeof c.host) == nullptr || c.host[0] == '\0') __builtin_trap();
    if (std::isnan(c.in) || std::isnan(c.out) || c.in < 0 || c.out < 0) __builtin_trap();
    if (c.plainInRules < 0 || c.plainOutRules < 0) __builtin_trap();
  }
  for (const RuleCounters& r : listing.rules) {
    if (r.total ? r.clientIndex != NO_CLIENT : r.clientIndex >= listing.clients.size()) {
      __builtin_trap();
    }
  }
  // Read twice, the counters moved by nothing; read first, they count whole.
  int inexact = 0;
  CounterReading now = ReadingOfListing(listing, "boot", &inexact);
  if (inexact < 0 || now.rules.size() + static_cast<size_t>(inexact) != listing.rules.size()) {
    __builtin_trap();
  }
  CounterChange same = CompareCounters(&now, now);
  if (same.reset != CounterReset::kNone || same.newRules != 0 || same.lowerRules != 0) {
    __builtin_trap();
  }
  for (size_t i = 0; i < same.amounts.size(); ++i) {
    if (same.amounts[i] != 0 || same.matched[i] != static_cast<long>(i)) __builtin_trap();
  }
  CounterChange first = CompareCounters(nullptr, now);
  for (size_t i = 0; i < first.amounts.size(); ++i) {
    if (first.amounts[i] != now.rules[i].bytes) __builtin_trap();
  }
  std::vector<ClientAmount> amounts4 = AmountsPerClient(listing, now, first);
  if (amounts4.size() != listing.clients.size()) __builtin_trap();

  LiveListing listing6;
  ReadLive6Listing(text, &listing6);
  for (const RuleCounters& r : listing6.rules) {
    if (r.total ? r.clientIndex != NO_CLIENT : r.clientIndex >= listing6.clients.size()) {
      __builtin_trap();
    }
  }
  for (const MacMark& m : listing6.macMarks) {
    if (std::strlen(m.mac) != MAC_TEXT_SIZE - 1 || m.mark == 0) __builtin_trap();
  }
  CounterReading now6 = ReadingOfListing(listing6, "boot", &inexact);
  CounterChange first6 = CompareCounters(nullptr, now6);
  std::vector<ClientAmount> amounts6 = AmountsPerClient(listing6, now6, first6);
  std::map<std::string, std::string> addresses;
  for (const MacMark& m : listing6.macMarks) addresses.emplace(m.mac, "10.0.0.1");
  std::vector<std::string> hosts = HostsOfMarks(listing6, addresses);
  if (hosts.size() != listing6.clients.size()) __builtin_trap();
  FamilyTotals totals4 = TotalsOfChange(now, first);
  FamilyTotals totals6 = TotalsOfChange(now6, first6);
  for (const LineAmount& row : LineAmounts(amounts4, totals4, amounts6, hosts, totals6)) {
    if (row.in6 > row.in || row.out6 > row.out || row.host.empty()) __builtin_trap();
  }

  JumpCount jumps = CountJumps(text, chain);
  if (jumps.plainJumps > jumps.jumps || jumps.plainJumps < 0) __builtin_trap();
  ListsChain(text, chain);

  // Each line as a lease address: what is taken must read back as itself.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    char canonical[kIPv4TextSize];
    if (CanonicalIPv4Address(line, canonical, sizeof canonical) == IPv4Check::kCanonical) {
      char again[kIPv4TextSize];
      if (CanonicalIPv4Address(canonical, again, sizeof again) != IPv4Check::kCanonical ||
          std::strcmp(canonical, again) != 0 || std::strchr(canonical, '/') != nullptr) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
