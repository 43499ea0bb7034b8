// The rules that count the whole line beside the IPv4 client rules: a
// totals pair in each family (everything forwarded to the LAN interface,
// "-o LAN", and from it, "-i LAN"), and the IPv6 accounting chain.
//
// IPv6 clients take new privacy addresses every day, so their rules follow
// the lease's hardware address, not an address: per client an upload rule
// "-i LAN -m mac --mac-source MAC -j CONNMARK --set-xmark N/MASK" that counts
// what the client sends and marks its connections with its number N, and a
// download rule "-o LAN -m connmark --mark N/MASK" that counts what comes
// back on them. The chain has the name of the IPv4 chain, is entered from
// FORWARD and carries a marker rule as the IPv4 chain does. Only what a
// listing shows missing is added (never "ip6tables -C", which some releases
// answer wrongly for the mac and connmark matches). A client keeps the
// number its upload rule has; a new client takes the lowest free one.
#ifndef VETREL_SETUP_LINE_RULES_H_
#define VETREL_SETUP_LINE_RULES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/static_leases.h"
#include "traffic/live_listing.h"
#include "util/status.h"

class OutputSink;

// The connection-mark bits of the client numbers: clear of the bits the
// firmware's QoS (0xf) and its forwarding acceleration (0x7) keep in the
// mark, and of the 0xff00 some firmware uses; up to 255 clients.
constexpr uint32_t DEFAULT_IPV6_MARK_MASK = 0xff0000;

extern const char* const IP6_MATCHES_PATH;  // "/proc/net/ip6_tables_matches"
extern const char* const IP6_TARGETS_PATH;  // "/proc/net/ip6_tables_targets"

struct LineRulesOptions {
  std::string chain;
  // Named: replaces what "nvram get lan_ifname" says.
  std::optional<std::string> lanInterface;
  uint32_t markMask = DEFAULT_IPV6_MARK_MASK;
  const char* matchesPath = IP6_MATCHES_PATH;
  const char* targetsPath = IP6_TARGETS_PATH;
  const char* modulesPath = nullptr;  // /proc/modules, for the acceleration warning
};

// Why mask cannot hold client numbers (zero, bits not side by side, or
// bits of 0xf), or null when it can.
const char* MarkMaskProblem(uint32_t mask);

// True for an interface name that can stand as one word of a command: 1 to
// 15 letters, digits, '.', '-' or '_', not beginning with '-'.
bool IsSafeInterfaceName(const std::string& name);

// A hardware address of a lease in lower case, or false for one that is no
// single unicast address (a lease field may hold several, comma-separated).
bool CanonicalMac(const std::string& text, std::string* mac);

// One client of the IPv6 rules: its lease address and hardware addresses.
struct Ipv6Client {
  std::string address;
  std::vector<std::string> macs;
};

// One command: the program and its arguments.
typedef std::vector<std::string> CommandWords;

// What the IPv6 chain lacks for clients, given its listing: per client the
// commands, and the clients no number was free for.
struct Ipv6Plan {
  struct Client {
    std::string address;
    uint32_t mark = 0;
    std::vector<CommandWords> commands;  // empty: all its rules are there
  };
  std::vector<Client> clients;
  std::vector<std::string> withoutNumber;
};
Ipv6Plan PlanIpv6Rules(const LiveListing& listing, const std::vector<Ipv6Client>& clients,
                       const std::string& chain, const std::string& lan, uint32_t mask);

// The totals rules a listing of either family lacks ("-o LAN", "-i LAN").
std::vector<CommandWords> PlanTotalsRules(const LiveListing& listing, const char* tool,
                                          const std::string& chain, const std::string& lan);

// After the IPv4 setup: the totals pair of the IPv4 chain and the IPv6
// chain for the leases. A router without a known LAN interface, without
// ip6tables or without the kernel's mac, connmark or CONNMARK gets what it
// can, said on standard error; the IPv4 accounting is never undone.
Status SetupLineRules(const LineRulesOptions& options, const std::vector<StaticLease>& leases,
                      OutputSink* sink);

#endif  // VETREL_SETUP_LINE_RULES_H_
