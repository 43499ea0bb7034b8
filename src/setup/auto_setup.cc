// Automatic accounting-rule setup: reads the firmware's static
// DHCP lease list, makes sure the accounting chain exists and is entered from
// FORWARD, and appends one target-less rule pair per leased address that has
// no rules yet. Exports AutoSetupBandwidthMonitoring only.
//
// It runs after every firewall rebuild, so a run over rules it made before
// must add nothing: the chain is created only when its listing shows it
// missing, the jump only when the FORWARD listing shows none, and a rule only
// for a direction the chain does not count yet (a second rule or jump would
// count every packet twice). Listings are read rather than "iptables -C",
// which the iptables of older firmware does not know.
//
// A chain without its marker rule (a new one, one flushed by a firewall
// rebuild, one an older version made) gets one, with counters no chain of
// this boot had before: the capture tells by them that the rules' counters
// started again.
//
// Lease addresses come from the firmware's settings, which a web page can
// change, and the chain name comes from the command line. Both are pasted
// into shell command lines, so neither reaches a shell unless it is one plain
// word: the chain name must pass IsSafeChainName (else the run ends before
// any command starts) and an address must be a canonical dotted IPv4 address
// (else that lease gets no rule): a leading zero would make iptables read an
// octal number, and only the canonical form matches what listings show. It
// must also be an address a client can have: 0.0.0.0 would be a rule for
// every address (listed as "0.0.0.0/0", so a new pair on every run), and a
// broadcast, multicast or loopback address is no client's.
//
// A command that cannot be started stops the setup: the functions below
// return false and leave the failure in the run's Status. So does a lease
// list that cannot be read (no nvram to run) or that holds no lease, before
// the firewall is touched: with no lease to make rules for, the setup has
// done nothing it was run for.
#include "setup/auto_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dates/dates.h"
#include "setup/chain_listing.h"
#include "setup/ipv4_address.h"
#include "setup/static_leases.h"
#include "setup/lease_names.h"
#include "traffic/iptables.h"
#include "traffic/live_listing.h"
#include "util/command.h"
#include "util/output_sink.h"
#include "util/text.h"

namespace {

const char* const kStaticLeasesCommand = "nvram get dhcpd_static";
// Listings of a chain and the short answers of iptables fit in far less.
constexpr size_t kMaxCommandOutput = 4u << 20;

// Runs a command and reads all it prints (for iptables its error text
// included, by the 2>&1 of the command). False, with the failure in
// *status, when it cannot be started.
bool Run(const char* command, CommandResult* result, Status* status, OutputSink* sink) {
  sink->Flush();
  *result = RunCommand(command, kMaxCommandOutput);
  if (!result->started) {
    *status = Status::FailureF(kExitFailure, Stream::kStdout,
                               "Can't open pipe for get static hosts command [%s]\n", command);
    return false;
  }
  return true;
}

// The first line of a command's output, for a message.
std::string FirstLine(const std::string& output) { return output.substr(0, output.find('\n')); }

// Runs a command that changes the firewall; a failure is reported with what
// iptables said, and the setup goes on.
bool Change(const char* command, Status* status, OutputSink* sink) {
  CommandResult result;
  if (!Run(command, &result, status, sink)) return false;
  if (result.status != 0) {
    sink->Error("iptables failed (exit status %d): [%s]: %s\n", result.status, command,
                FirstLine(result.output).c_str());
  }
  return true;
}


// Takes in one lease of the list: its address goes into the next slot of
// table. Returns 1 when the entry counts as a lease.
int TakeEntry(const StaticLease& lease, HostUsage* table, int leaseCount, OutputSink* sink) {
  if (lease.overlong) {
    sink->Error("Static DHCP entry passed over: longer than %s characters\n", "1023");
    return 0;
  }
  const char* address = lease.address.c_str();
  if (leaseCount < MAX_HOSTS) {
    // An address of more than 19 characters keeps its first 19. No dotted
    // IPv4 address is that long, so the cut text can never pass as one and
    // the lease is refused when its rules are considered.
    CopyText(table[leaseCount].host, address);
  }
  sink->Print("Found host [%s]\n", address);
  if (leaseCount >= MAX_HOSTS) {
    sink->Error("No rules considered for host [%s]: only the first 101 static hosts get rules\n",
                address);
  }
  return 1;
}

// The shell's exit statuses for a command it did not find and for one it
// found but could not execute (a shell searching PATH may give either).
constexpr int kShellNotFound = 127;
constexpr int kShellNotExecutable = 126;

// What the firmware's lease list gave: the leases found and how the list
// command ended.
struct LeaseList {
  int count = 0;
  int commandStatus = 0;
};

// Reads the lease list from the firmware into the host texts of table.
// False, with the failure in *status, when the list could not be read: the
// command could not be started, or the shell found no nvram to run (off the
// router, or not on PATH).
bool ReadStaticLeases(HostUsage* table, LeaseList* list, Status* status,
                      std::vector<StaticLease>* entries, OutputSink* sink) {
  CommandResult result;
  if (!Run(kStaticLeasesCommand, &result, status, sink)) return false;
  list->commandStatus = result.status;
  if (result.status == kShellNotFound || result.status == kShellNotExecutable) {
    std::string message = "Can't read the static DHCP leases: the shell could not run [";
    message += kStaticLeasesCommand;
    message += "] (exit status " + std::to_string(result.status) +
               ": nvram not found or not executable). Command 6 reads the leases with the "
               "firmware's nvram command: run it on the router, with the folder that holds "
               "nvram on PATH\n";
    *status = Status::Failure(kExitFailure, message, Stream::kStderr);
    return false;
  }
  std::vector<StaticLease> parsed = ParseStaticLeases(result.output);
  for (const StaticLease& lease : parsed) {
    list->count += TakeEntry(lease, table, list->count, sink);
  }
  if (entries != nullptr) *entries = std::move(parsed);
  return true;
}

// A list without a single lease: nothing to make rules for, and most likely
// a router whose clients have no static lease yet.
Status NoLeaseFailure(const LeaseList& list) {
  std::string message = "No static DHCP lease in what [";
  message += kStaticLeasesCommand;
  message += "] printed";
  if (list.commandStatus != 0) {
    message += " (it ended with exit status " + std::to_string(list.commandStatus) + ")";
  }
  message += ", so no accounting rule was made: command 6 makes one rule pair per static "
             "lease. Add the clients on the firmware's static DHCP page (Basic > Static "
             "DHCP), then run command 6 again\n";
  return Status::Failure(kExitFailure, message, Stream::kStderr);
}

// The chain as it stands: whether it exists, and per client the rules of
// the form this setup makes.
struct ChainState {
  bool exists = false;
  LiveListing rules;
};

bool ReadChain(const char* chainName, ChainState* chain, Status* status, OutputSink* sink) {
  char command[kTextBufferSize] = {0};
  FormatText(command, sizeof command, IPTABLES_LIST_ALL_CMD, chainName);
  CommandResult result;
  if (!Run(command, &result, status, sink)) return false;
  chain->exists = ListsChain(result.output, chainName);
  ReadLiveListing(result.output, &chain->rules);
  return true;
}

// Creates the chain when it is missing.
bool MakeChain(const char* chainName, const ChainState& chain, Status* status,
               OutputSink* sink) {
  if (chain.exists) return true;
  char command[kTextBufferSize] = {0};
  FormatText(command, sizeof command, IPTABLES_NEW_CHAIN_CMD, chainName);
  return Change(command, status, sink);
}

// The marker's counters: the time in seconds, and the nanoseconds since the
// boot, which no earlier marker of this boot can have.
void MarkerGeneration(unsigned long long* packets, unsigned long long* bytes) {
  time_t now = CurrentTime();
  *packets = now > 0 ? static_cast<unsigned long long>(now) : 0;
  struct timespec since = {0, 0};
  if (clock_gettime(CLOCK_MONOTONIC, &since) != 0) clock_gettime(CLOCK_REALTIME, &since);
  *bytes = static_cast<unsigned long long>(since.tv_sec) * 1000000000ULL +
           static_cast<unsigned long long>(since.tv_nsec);
}

// Appends the marker rule when the chain's listing shows none.
bool AddMarker(const char* chainName, const ChainState& chain, Status* status,
               OutputSink* sink) {
  if (chain.rules.marker.count > 0) return true;
  unsigned long long packets = 0;
  unsigned long long bytes = 0;
  MarkerGeneration(&packets, &bytes);
  char command[kTextBufferSize] = {0};
  FormatText(command, sizeof command, IPTABLES_MARKER_CMD, chainName, packets, bytes);
  return Change(command, status, sink);
}

// Enters the chain from the first position of FORWARD unless a jump into it
// is there already. A FORWARD that cannot be listed gets no jump: one more
// would count every packet twice.
bool EnterChain(const char* chainName, Status* status, OutputSink* sink) {
  CommandResult result;
  if (!Run(IPTABLES_LIST_FORWARD_CMD, &result, status, sink)) return false;
  if (!ListsChain(result.output, "FORWARD")) {
    sink->Error("Can't list the FORWARD chain, so its jump into the accounting chain is "
                "neither checked nor added: %s\n",
                FirstLine(result.output).c_str());
    return true;
  }
  JumpCount jumps = CountJumps(result.output, chainName);
  if (jumps.plainJumps > 1) {
    sink->Error("FORWARD jumps into [%s] %d times: every packet is counted %d times; remove "
                "the extra jumps with: iptables -D FORWARD -j %s\n",
                chainName, jumps.plainJumps, jumps.plainJumps, chainName);
  }
  if (jumps.jumps > 0) return true;
  char command[kTextBufferSize] = {0};
  FormatText(command, sizeof command, IPTABLES_JUMP_CMD, chainName);
  return Change(command, status, sink);
}

const ClientCounters* RulesOf(const LiveListing& rules, const char* address) {
  for (const ClientCounters& c : rules.clients) {
    if (EqualsNoCase(c.host, address)) return &c;
  }
  return nullptr;
}

void ReportExtraRules(const char* chainName, const char* address, int count, const char* what,
                      const char* option, OutputSink* sink) {
  sink->Error("Host [%s] has %d rules for traffic %s it in [%s]: that traffic is counted %d "
              "times; remove the extra ones with: iptables -D %s %s %s\n",
              address, count, what, chainName, count, chainName, option, address);
}

// Adds the rules the client at address is missing (the address is
// canonical) and books them in the chain's state.
bool AddMissingRules(const char* chainName, const char* address, ChainState* chain,
                     Status* status, OutputSink* sink) {
  const ClientCounters* have = RulesOf(chain->rules, address);
  int to = have ? have->plainInRules : 0;
  int from = have ? have->plainOutRules : 0;
  if (to > 1) ReportExtraRules(chainName, address, to, "to", "-d", sink);
  if (from > 1) ReportExtraRules(chainName, address, from, "from", "-s", sink);
  if (to > 0 && from > 0) return true;

  sink->Print("Adding new bandwidth capture rule for host [%s]\n", address);
  char command[kTextBufferSize] = {0};
  if (to == 0) {
    FormatText(command, sizeof command, IPTABLES_RULE_TO_CMD, chainName, address);
    if (!Change(command, status, sink)) return false;
  }
  if (from == 0) {
    FormatText(command, sizeof command, IPTABLES_RULE_FROM_CMD, chainName, address);
    if (!Change(command, status, sink)) return false;
  }
  // A lease listed twice gets its rules once.
  ClientCounters added = {};
  CopyText(added.host, address);
  added.plainInRules = 1;
  added.plainOutRules = 1;
  chain->rules.clients.push_back(added);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Adds the lease file's IPv4 leases that no static lease covers (by address
// or hardware address) to table after the static ones; returns how many.
int TakeDynamicLeases(const char* leaseFile, HostUsage* table, int used,
                      std::vector<StaticLease>* entries, OutputSink* sink) {
  std::vector<DynamicLease> dynamic = ReadLeaseFile(leaseFile);
  int taken = 0;
  for (const DynamicLease& lease : dynamic) {
    bool covered = false;
    for (int i = 0; i < used + taken && i < MAX_HOSTS && !covered; ++i) {
      covered = EqualsNoCase(table[i].host, lease.address);
    }
    std::string mac = Lower(lease.mac);
    for (size_t i = 0; entries != nullptr && i < entries->size() && !covered; ++i) {
      covered = !mac.empty() && Lower((*entries)[i].mac).find(mac) != std::string::npos;
    }
    if (covered) continue;
    if (used + taken >= MAX_HOSTS) {
      sink->Error("No rules considered for dynamic host [%s]: only 101 hosts get rules\n",
                  lease.address.c_str());
      continue;
    }
    CopyText(table[used + taken].host, lease.address);
    sink->Print("Found dynamic host [%s]\n", lease.address.c_str());
    if (entries != nullptr) {
      StaticLease entry;
      entry.mac = lease.mac;
      entry.address = lease.address;
      entry.name = lease.name;
      entries->push_back(entry);
    }
    ++taken;
  }
  return taken;
}

}  // namespace

Status AutoSetupBandwidthMonitoring(HostUsage* table, const char* chainName,
                                    std::vector<StaticLease>* entries, const char* leaseFile,
                                    OutputSink* sink) {
  if (chainName == nullptr || !IsSafeChainName(chainName)) {
    std::string message = "Refusing the iptables chain name [";
    message += chainName ? chainName : "";
    message += "]: a chain name is 1 to 28 letters, digits, '-', '_' or '.' and does not begin "
               "with '-'\n";
    return Status::Failure(kExitFailure, message, Stream::kStderr);
  }

  Status status;
  sink->Print("Executing get static hosts command [%s]\n", kStaticLeasesCommand);
  LeaseList leases;
  if (!ReadStaticLeases(table, &leases, &status, entries, sink)) return status;
  sink->Print("Total Static DHCP hosts found in firmware [%d]\n", leases.count);
  int dynamicCount = 0;
  if (leaseFile != nullptr && leaseFile[0] != '\0') {
    dynamicCount = TakeDynamicLeases(leaseFile, table,
                                     leases.count < MAX_HOSTS ? leases.count : MAX_HOSTS, entries,
                                     sink);
    if (dynamicCount > 0) {
      sink->Print("Dynamic DHCP leases without a static one in [%s]: %d\n", leaseFile,
                  dynamicCount);
    }
  }
  const int leaseCount =
      (leases.count < MAX_HOSTS ? leases.count : MAX_HOSTS) + dynamicCount;
  // Without a lease the firewall is not touched.
  if (leases.count == 0 && dynamicCount == 0) return NoLeaseFailure(leases);

  ChainState chain;
  if (!ReadChain(chainName, &chain, &status, sink) || !MakeChain(chainName, chain, &status, sink) ||
      !AddMarker(chainName, chain, &status, sink) || !EnterChain(chainName, &status, sink)) {
    return status;
  }

  for (int i = 0; i < leaseCount && i < MAX_HOSTS && table[i].host[0] != '\0'; ++i) {
    char address[kIPv4TextSize] = {0};
    IPv4Check check = CanonicalIPv4Address(table[i].host, address, sizeof address);
    if (check != IPv4Check::kCanonical) {
      sink->Error("No rules added for host [%s]: %s\n", table[i].host, IPv4CheckText(check));
      continue;
    }
    if (!AddMissingRules(chainName, address, &chain, &status, sink)) return status;
  }
  sink->Flush();
  return Status::Ok();
}
