// The totals rules of both families and the IPv6 client rules.
#include "setup/line_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "setup/chain_listing.h"
#include "setup/ipv4_address.h"
#include "traffic/line_check.h"
#include "util/command.h"
#include "util/output_sink.h"
#include "util/text.h"

const char* const IP6_MATCHES_PATH = "/proc/net/ip6_tables_matches";
const char* const IP6_TARGETS_PATH = "/proc/net/ip6_tables_targets";

namespace {

constexpr size_t kMaxListing = 4u << 20;
constexpr size_t kMaxInterfaceName = 15;
// The firmware's QoS classes (0xf) and acceleration flags (0x7).
constexpr uint32_t kFirmwareMarkBits = 0xf;
constexpr int kShellNotFound = 127;

std::string Hex(uint32_t value) {
  char text[16] = {0};
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

int LowestBit(uint32_t mask) {
  int shift = 0;
  while (shift < 32 && (mask & (1u << shift)) == 0) ++shift;
  return shift;
}

// The interfaces of a totals rule, from its match (prot opt in out ...).
bool TotalsInterfaces(const std::string& match, std::string* in, std::string* out) {
  std::string fields[4];
  size_t n = 0;
  size_t i = 0;
  while (n < 4 && i < match.size()) {
    size_t end = match.find(' ', i);
    if (end == std::string::npos) end = match.size();
    fields[n++] = match.substr(i, end - i);
    i = end + 1;
  }
  if (n < 4) return false;
  *in = fields[2];
  *out = fields[3];
  return true;
}

void Note(OutputSink* sink, const std::string& text) { sink->Error("%s", text.c_str()); }

// Runs words without a shell; false when it could not be started or ended
// with another status than 0 (*status then holds it).
bool RunWords(const CommandWords& words, CommandResult* result, OutputSink* sink,
              bool quiet = false) {
  std::vector<const char*> programWords;
  for (const std::string& w : words) programWords.push_back(w.c_str());
  programWords.push_back(nullptr);
  sink->Flush();
  *result = RunProgram(programWords.data(), kMaxListing, quiet);
  return result->started && result->status == 0;
}

std::string Joined(const CommandWords& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Runs a command that changes the firewall; a failure is said and false.
bool Change(const CommandWords& words, OutputSink* sink) {
  CommandResult result;
  if (RunWords(words, &result, sink)) return true;
  if (!result.started) {
    Note(sink, "Can't start [" + Joined(words) + "]\n");
  } else {
    Note(sink, words[0] + " failed (exit status " + std::to_string(result.status) + "): [" +
         Joined(words) + "]\n");
  }
  return false;
}

// The LAN interface: named, or the firmware's lan_ifname.
bool LanInterface(const LineRulesOptions& options, std::string* lan, OutputSink* sink) {
  if (options.lanInterface) {
    *lan = *options.lanInterface;
  } else {
    static const char* const kWords[] = {"nvram", "get", "lan_ifname", nullptr};
    CommandResult result = RunProgram(kWords, 256, true);
    if (result.started && result.status == 0) {
      *lan = result.output.substr(0, result.output.find('\n'));
    }
  }
  if (lan->empty()) {
    Note(sink, "The LAN interface is not known (nvram get lan_ifname printed none; name it with "
         "flags=lan-interface=NAME): no totals rules and no IPv6 rules were made\n");
    return false;
  }
  if (!IsSafeInterfaceName(*lan)) {
    Note(sink, "Refusing the LAN interface [" + *lan + "]: an interface name is 1 to 15 letters, "
         "digits, '.', '-' or '_': no totals rules and no IPv6 rules were made\n");
    return false;
  }
  return true;
}

// Lists chain with tool; false when the tool cannot run at all.
bool ListChain(const char* tool, const std::string& chain, bool* exists, LiveListing* listing,
               bool ipv6, int* status, OutputSink* sink) {
  CommandWords words = {tool, "-L", chain, "-vnx"};
  CommandResult result;
  // A chain not made yet is no error to show.
  RunWords(words, &result, sink, true);
  *status = result.started ? result.status : kShellNotFound;
  if (!result.started) return false;
  *exists = ListsChain(result.output, chain);
  if (ipv6) {
    ReadLive6Listing(result.output, listing);
  } else {
    ReadLiveListing(result.output, listing);
  }
  return true;
}

bool ListsName(const char* path, const char* name) {
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    found = text == name;
  }
  std::fclose(file);
  return found;
}

// What the kernel lacks for the client rules, for the message.
std::string MissingKernelSupport(const LineRulesOptions& options) {
  std::string missing;
  if (!ListsName(options.matchesPath, "mac")) missing += " the mac match,";
  if (!ListsName(options.matchesPath, "connmark")) missing += " the connmark match,";
  if (!ListsName(options.targetsPath, "CONNMARK")) missing += " the CONNMARK target,";
  if (!missing.empty()) missing.pop_back();
  return missing;
}

void MarkerGeneration(unsigned long long* packets, unsigned long long* bytes) {
  time_t now = std::time(nullptr);
  *packets = now > 0 ? static_cast<unsigned long long>(now) : 0;
  struct timespec since = {0, 0};
  if (clock_gettime(CLOCK_MONOTONIC, &since) != 0) clock_gettime(CLOCK_REALTIME, &since);
  *bytes = static_cast<unsigned long long>(since.tv_sec) * 1000000000ULL +
           static_cast<unsigned long long>(since.tv_nsec);
}

// The IPv6 chain, its marker and its jump from FORWARD.
bool MakeIpv6Chain(const std::string& chain, bool exists, const LiveListing& listing,
                   OutputSink* sink) {
  if (!exists && !Change({"ip6tables", "-N", chain}, sink)) return false;
  if (listing.marker.count == 0) {
    unsigned long long packets = 0;
    unsigned long long bytes = 0;
    MarkerGeneration(&packets, &bytes);
    if (!Change({"ip6tables", "-A", chain, "-i", "lo", "-s", "::/128", "-d", "::/128", "-c",
                 std::to_string(packets), std::to_string(bytes)}, sink)) {
      return false;
    }
  }
  CommandResult forward;
  RunWords({"ip6tables", "-L", "FORWARD", "-vn"}, &forward, sink, true);
  if (!ListsChain(forward.output, "FORWARD")) {
    Note(sink,
         "Can't list the IPv6 FORWARD chain, so its jump into the accounting chain is neither "
         "checked nor added\n");
    return false;
  }
  if (CountJumps(forward.output, chain).jumps > 0) return true;
  return Change({"ip6tables", "-I", "FORWARD", "1", "-j", chain}, sink);
}

std::vector<Ipv6Client> ClientsOfLeases(const std::vector<StaticLease>& leases,
                                        OutputSink* sink) {
  std::vector<Ipv6Client> clients;
  for (const StaticLease& lease : leases) {
    if (lease.overlong || clients.size() >= static_cast<size_t>(MAX_HOSTS)) continue;
    char address[kIPv4TextSize] = {0};
    if (CanonicalIPv4Address(lease.address, address, sizeof address) != IPv4Check::kCanonical) {
      continue;  // said by the IPv4 setup
    }
    Ipv6Client client;
    client.address = address;
    size_t start = 0;
    while (start <= lease.mac.size()) {
      size_t comma = lease.mac.find(',', start);
      if (comma == std::string::npos) comma = lease.mac.size();
      std::string mac;
      if (CanonicalMac(lease.mac.substr(start, comma - start), &mac)) client.macs.push_back(mac);
      start = comma + 1;
    }
    if (client.macs.empty()) {
      Note(sink, "No IPv6 rules for host [" + client.address +
           "]: its lease holds no hardware address\n");
      continue;
    }
    clients.push_back(client);
  }
  return clients;
}

}  // namespace

const char* MarkMaskProblem(uint32_t mask) {
  if (mask == 0) return "it has no bit set";
  if ((mask & kFirmwareMarkBits) != 0) {
    return "it shares bits with 0xf, which the firmware's QoS and acceleration use";
  }
  uint32_t bits = mask >> LowestBit(mask);
  if ((bits & (bits + 1)) != 0) return "its bits are not side by side";
  return nullptr;
}

bool IsSafeInterfaceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxInterfaceName || name[0] == '-') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool CanonicalMac(const std::string& text, std::string* mac) {
  if (text.size() != 17) return false;
  std::string lower;
  bool allZero = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
      lower += c;
      continue;
    }
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    if (c != '0') allZero = false;
    lower += c;
  }
  // A group address (its first octet odd) is no device's own.
  int first = std::stoi(lower.substr(0, 2), nullptr, 16);
  if (allZero || (first & 1) != 0) return false;
  *mac = lower;
  return true;
}

Ipv6Plan PlanIpv6Rules(const LiveListing& listing, const std::vector<Ipv6Client>& clients,
                       const std::string& chain, const std::string& lan, uint32_t mask) {
  Ipv6Plan plan;
  const int shift = LowestBit(mask);
  const uint32_t highest = mask >> shift;
  // A few hundred rules at most: plain vectors searched in order.
  std::vector<MacMark> markOfMac;
  std::vector<uint32_t> used;
  std::vector<uint32_t> counted;  // marks with a download rule
  auto has = [](const std::vector<uint32_t>& marks, uint32_t mark) {
    return std::find(marks.begin(), marks.end(), mark) != marks.end();
  };
  auto markOf = [&markOfMac](const std::string& mac) -> uint32_t {
    for (const MacMark& m : markOfMac) {
      if (mac == m.mac) return m.mark;
    }
    return 0;
  };
  for (const MacMark& m : listing.macMarks) {
    if ((m.mark & ~mask) != 0 || markOf(m.mac) != 0) continue;  // another mask: not ours
    markOfMac.push_back(m);
    used.push_back(m.mark);
  }
  for (const RuleCounters& r : listing.rules) {
    if (r.total || !r.incoming || r.clientIndex == NO_CLIENT) continue;
    uint32_t mark = static_cast<uint32_t>(std::strtoul(r.host, nullptr, 16));
    if ((mark & ~mask) != 0) continue;
    used.push_back(mark);
    counted.push_back(mark);
  }
  uint32_t next = 1;
  const std::string maskText = Hex(mask);
  for (const Ipv6Client& client : clients) {
    uint32_t mark = 0;
    for (const std::string& mac : client.macs) {
      mark = markOf(mac);
      if (mark != 0) break;
    }
    if (mark == 0) {
      while (next <= highest && has(used, next << shift)) ++next;
      if (next > highest) {
        plan.withoutNumber.push_back(client.address);
        continue;
      }
      mark = next << shift;
      used.push_back(mark);
    }
    Ipv6Plan::Client entry;
    entry.address = client.address;
    entry.mark = mark;
    const std::string value = Hex(mark) + "/" + maskText;
    for (const std::string& mac : client.macs) {
      if (markOf(mac) != 0) continue;
      MacMark added = {};
      CopyText(added.mac, mac);
      added.mark = mark;
      markOfMac.push_back(added);
      entry.commands.push_back({"ip6tables", "-A", chain, "-i", lan, "-m", "mac",
                                "--mac-source", mac, "-j", "CONNMARK", "--set-xmark", value});
    }
    if (!has(counted, mark)) {
      counted.push_back(mark);
      entry.commands.push_back(
          {"ip6tables", "-A", chain, "-o", lan, "-m", "connmark", "--mark", value});
    }
    plan.clients.push_back(entry);
  }
  return plan;
}

std::vector<CommandWords> PlanTotalsRules(const LiveListing& listing, const char* tool,
                                          const std::string& chain, const std::string& lan) {
  bool to = false;
  bool from = false;
  for (const RuleCounters& r : listing.rules) {
    std::string in;
    std::string out;
    if (!r.total || !TotalsInterfaces(r.match, &in, &out)) continue;
    if (out == lan) to = true;
    if (in == lan) from = true;
  }
  std::vector<CommandWords> commands;
  if (!to) commands.push_back({tool, "-A", chain, "-o", lan});
  if (!from) commands.push_back({tool, "-A", chain, "-i", lan});
  return commands;
}

Status SetupLineRules(const LineRulesOptions& options, const std::vector<StaticLease>& leases,
                      OutputSink* sink) {
  if (const char* problem = MarkMaskProblem(options.markMask)) {
    return Status::Failure(kExitFailure,
                           "Refusing the mark mask " + Hex(options.markMask) +
                               " of flags=ipv6-mark-mask=: " + problem + "\n",
                           Stream::kStderr);
  }
  // Accelerated packets pass every rule by: said first, whatever follows.
  std::string module = LoadedAccelerationModule(options.modulesPath ? options.modulesPath
                                                                    : PROC_MODULES_PATH);
  if (!module.empty()) Note(sink, AccelerationWarning(module));
  std::string lan;
  if (!LanInterface(options, &lan, sink)) return Status::Ok();
  const std::string& chain = options.chain;

  // The IPv4 chain exists: the IPv4 setup made it.
  bool exists = false;
  int status = 0;
  LiveListing listing;
  if (ListChain("iptables", chain, &exists, &listing, false, &status, sink) && exists) {
    for (const CommandWords& c : PlanTotalsRules(listing, "iptables", chain, lan)) {
      sink->Print("Adding the IPv4 totals rule [%s]\n", Joined(c).c_str());
      Change(c, sink);
    }
  }

  if (!ListChain("ip6tables", chain, &exists, &listing, true, &status, sink) ||
      status == kShellNotFound) {
    Note(sink, "ip6tables cannot be run here: IPv6 traffic is not counted (the IPv4 accounting is "
         "set up)\n");
    return Status::Ok();
  }
  if (!MakeIpv6Chain(chain, exists, listing, sink)) {
    Note(sink, "The IPv6 accounting chain could not be made: IPv6 traffic is not counted (the IPv4 "
         "accounting is set up)\n");
    return Status::Ok();
  }
  for (const CommandWords& c : PlanTotalsRules(listing, "ip6tables", chain, lan)) {
    sink->Print("Adding the IPv6 totals rule [%s]\n", Joined(c).c_str());
    Change(c, sink);
  }
  Ipv6Plan plan =
      PlanIpv6Rules(listing, ClientsOfLeases(leases, sink), chain, lan, options.markMask);
  for (const Ipv6Plan::Client& client : plan.clients) {
    if (client.commands.empty()) continue;
    sink->Print("Adding IPv6 rules for host [%s] (connection mark %s)\n", client.address.c_str(),
                Hex(client.mark).c_str());
    for (const CommandWords& c : client.commands) {
      if (Change(c, sink)) continue;
      std::string missing = MissingKernelSupport(options);
      Note(sink, missing.empty()
               ? std::string("ip6tables refused an IPv6 client rule: IPv6 traffic is counted "
                             "in the totals only (the IPv4 accounting is set up)\n")
               : "The kernel lacks" + missing + " for ip6tables (" + options.matchesPath + ", " +
                     options.targetsPath +
                     "): IPv6 traffic cannot be counted per client on this firmware and is "
                     "counted in the totals only; the IPv4 accounting works\n");
      return Status::Ok();
    }
  }
  for (const std::string& address : plan.withoutNumber) {
    Note(sink, "No IPv6 rules for host [" + address + "]: the mark mask " + Hex(options.markMask) +
         " has no free client number left\n");
  }
  sink->Flush();
  return Status::Ok();
}
