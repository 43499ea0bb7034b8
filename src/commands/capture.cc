// Live capture: read the accounting chain's counters, store what each
// client's rules counted since the last capture, print a summary and maybe
// purge old rows.
//
// The default capture never zeroes a counter. It lists the chain (without a
// shell) inside an exclusive write transaction and stores, per rule, how far
// its counters moved since the reading the last capture stored (the counter
// snapshot, db/counter_snapshot), then replaces the snapshot in the same
// transaction as the rows. A capture that is killed, fails or is refused at
// any point leaves the counters and the snapshot as they were, so the next
// capture stores the same traffic exactly once. Counters that started again
// (a reboot, a chain made again, a rule new or lower than in the snapshot)
// count whole.
//
// Named commands (flags=iptables-get-stats-cmd=, flags=iptables-clear-stats-
// cmd=) run as given, the listing and then the zeroing, and the amounts read
// are stored as they are. Zeroed counters are gone, so everything that could
// stop the store is settled before the listing runs: the database is locked
// with BEGIN EXCLUSIVE (no reader can then hold up the commit), the table is
// checked, the file system must have room for the rows and their journal.
// If the store still fails after the zeroing, the amounts read are kept
// beside the database (db/kept_capture), and every later capture stores
// them first.
#include "commands/capture.h"

#include <signal.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/purge.h"
#include "db/capture_store.h"
#include "db/connection.h"
#include "db/counter_snapshot.h"
#include "db/free_space.h"
#include "db/kept_capture.h"
#include "db/line_usage.h"
#include "db/sqlite_util.h"
#include "db/traffic_table.h"
#include "db/transaction.h"
#include "db/upkeep.h"
#include "setup/lease_names.h"
#include "report/report.h"
#include "setup/ipv4_address.h"
#include "setup/line_rules.h"
#include "setup/static_leases.h"
#include "traffic/counter_delta.h"
#include "traffic/iptables.h"
#include "traffic/line_amounts.h"
#include "traffic/line_check.h"
#include "traffic/live_listing.h"
#include "util/command.h"
#include "util/diag.h"
#include "util/output_sink.h"
#include "util/text.h"

namespace {

constexpr double kBytesToMegabytes = 9.5367431640625e-7;  // 1 / 1048576
// A listing of thousands of clients is some hundreds of kilobytes.
constexpr size_t kMaxListingBytes = 8u << 20;
constexpr uint64_t kKiB = 1024;

const char* const kNothingTouched = "Nothing was listed or zeroed; the counters keep running\n";
// The default capture zeroes nothing, so whatever stops it loses nothing.
const char* const kNothingStored =
    "Nothing was stored and no counter was zeroed: the next capture stores this traffic\n";

// Holds off the signals that end a run (interrupt, terminate, hang-up,
// quit) and ignores a closed standard output, from the listing to the
// commit: a capture with named commands stopped there would have zeroed
// counters it never stored, and a capture whose output goes to a reader
// that quit early would never reach its commit.
// Blocked signals arrive once the store is done.
class StoreWindow {
 public:
  StoreWindow() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGQUIT);
    sigprocmask(SIG_BLOCK, &block, &savedMask_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &savedPipe_);
  }
  ~StoreWindow() { Close(); }
  void Close() {
    if (closed_) return;
    closed_ = true;
    std::fflush(stdout);
    sigaction(SIGPIPE, &savedPipe_, nullptr);
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  StoreWindow(const StoreWindow&) = delete;
  StoreWindow& operator=(const StoreWindow&) = delete;

 private:
  sigset_t savedMask_;
  struct sigaction savedPipe_;
  bool closed_ = false;
};

// Rolls back what db (when open) holds and returns the failure with
// message; the run's connection closes the database.
Status StopCapture(sqlite3* db, std::string message) {
  if (db != nullptr) RollbackWriteTransaction(db);
  return Status::Failure(kExitFailure, std::move(message), Stream::kStdout);
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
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

std::string DefaultCommand(const char* format) {
  char command[kTextBufferSize] = {0};
  FormatText(command, sizeof command, format, DEFAULT_CHAIN_NAME);
  return command;
}

// Makes sure a capture can be stored before any counter is touched: the
// database is locked for this run alone and the table takes rows.
bool PrepareToStore(sqlite3* db, char* message, size_t size) {
  if (!BeginExclusiveWriteTransaction(db, message, size)) return false;
  sqlite3_stmt* probe = nullptr;
  if (sqlite3_prepare_v2(db, kTrafficInsertSql, -1, &probe, nullptr) != SQLITE_OK) {
    CopyTextN(message, size, sqlite3_errmsg(db));
    sqlite3_finalize(probe);
    RollbackWriteTransaction(db);
    return false;
  }
  sqlite3_finalize(probe);
  return true;
}

// Refuses a file system without room for this capture's rows and journal.
bool HasRoom(sqlite3* db, const char* databasePath, std::string* why) {
  uint64_t free = 0;
  uint64_t needed = CaptureSpaceNeeded(db);
  // A file system that cannot be asked is left to the writes themselves.
  if (needed == 0 || !FreeBytesAt(databasePath, &free) || free >= needed) return true;
  *why = Printed("the disk is full (%" PRIu64 " KiB free on its file system, a capture needs %" PRIu64
                 " KiB)",
                 free / kKiB, (needed + kKiB - 1) / kKiB);
  return false;
}

// Stores the amounts an earlier capture kept, inside this capture's
// transaction, and deletes them there: they go in with this commit or stay
// kept. Returns false with the reason.
bool StoreKeptAmounts(sqlite3* db, const char* keptPath, int* stored, std::string* why,
                      OutputSink* sink) {
  char message[kTextBufferSize] = {0};
  std::vector<CaptureRow> kept;
  if (!ReadKeptCaptures(db, &kept, message, sizeof message)) {
    *why = Printed("the amounts kept in [%s] cannot be read: %s", keptPath, message);
    return false;
  }
  if (kept.empty()) return true;
  std::printf("Storing the amounts an earlier capture kept in [%s]\n", keptPath);
  TrafficWriteResult r = StoreCaptureRows(db, kept, sink);
  if (r.failures > 0 || r.transactionLost) {
    *why = Printed("the amounts kept in [%s] were refused", keptPath);
    return false;
  }
  if (!ClearKeptCaptures(db, message, sizeof message)) {
    *why = Printed("the amounts kept in [%s] cannot be cleared: %s", keptPath, message);
    return false;
  }
  *stored = r.changes;
  return true;
}

// What to tell the owner when the chain could not be listed.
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

// macs: the hardware address of each address the DHCP server's lease file
// names.
std::vector<CaptureRow> RowsOfLine(const std::vector<LineAmount>& amounts, const char* rowTime,
                                   bool dailyOnly, const std::map<std::string, std::string>& macs,
                                   std::vector<Ipv6Share>* shares) {
  std::vector<CaptureRow> rows;
  rows.reserve(amounts.size());
  for (const LineAmount& a : amounts) {
    rows.push_back(CaptureRow{rowTime, a.host, static_cast<double>(a.in),
                              static_cast<double>(a.out), dailyOnly});
    auto mac = macs.find(a.host);
    if (a.in6 > 0 || a.out6 > 0 || mac != macs.end()) {
      shares->push_back(Ipv6Share{a.host, static_cast<double>(a.in6),
                                  static_cast<double>(a.out6),
                                  mac != macs.end() ? mac->second : std::string()});
    }
  }
  return rows;
}

std::vector<CaptureRow> RowsOf(const LiveListing& listing, const char* rowTime, bool dailyOnly) {
  std::vector<CaptureRow> rows;
  rows.reserve(listing.clients.size());
  for (const ClientCounters& c : listing.clients) {
    rows.push_back(CaptureRow{rowTime, c.host, c.in, c.out, dailyOnly});
  }
  return rows;
}

// The store failed after the zeroing: the amounts read go to the kept file,
// or, when even that fails, into the run's output.
std::string KeepAfterFailure(const char* databasePath, const char* keptPath,
                             const std::vector<CaptureRow>& rows, const std::string& why) {
  std::string text = Printed("Can't store the capture in database [%s]: %s\n", databasePath,
                             why.c_str());
  char message[kTextBufferSize] = {0};
  if (KeepCaptureRows(keptPath, rows, message, sizeof message)) {
    text += Printed("The amounts read (the counters were zeroed) are kept in [%s]; the next "
                    "capture stores them first (vetrel flags=commandtype=2 flags=database=%s)\n",
                    keptPath, databasePath);
    return text;
  }
  text += Printed("Can't keep the amounts read in [%s] either: %s\n", keptPath, message);
  text += "The counters were zeroed; the amounts read, in bytes (host, in, out, capture time):\n";
  for (const CaptureRow& r : rows) {
    text += Printed("%s\t%.0f\t%.0f\t%s\n", r.host.c_str(), r.in, r.out, r.rowTime.c_str());
  }
  // Also on standard error, which a scheduler mails even when the report
  // output is thrown away.
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return text;
}

// Notes on standard error about rules that count nothing or count twice.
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

// The console summary of the first MAX_HOSTS clients, in megabytes as every
// other report shows.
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

// What a capture has settled before its listing runs.
struct CaptureRun {
  const CaptureOptions& options;
  Connection* connection;  // the run's, open
  sqlite3* db;  // inside its exclusive write transaction
  OutputSink* sink;  // the writer's lines
  const char* databasePath;
  const char* keptPath;
  const char* rowTime;
  int keptStored;  // rows stored from the kept file in this transaction
  time_t runStart;
  const StoredSnapshot* snapshot;  // of the default capture, read in this transaction
};

// Reads the counter snapshot in the capture's transaction. A database made
// before the snapshot existed gets its tables here: the scheduler's capture
// goes on after an upgrade without a step by hand. False with the reason.
bool ReadSnapshot(sqlite3* db, StoredSnapshot* snapshot, std::string* why) {
  char message[kTextBufferSize] = {0};
  if (ReadCounterSnapshot(db, COUNTER_FAMILY_IPV4, snapshot, message, sizeof message)) return true;
  std::string readError = message;
  bool created = false;
  if (!EnsureCounterSnapshotTables(db, &created, message, sizeof message)) {
    *why = Printed("the counter snapshot tables cannot be made: %s", message);
    return false;
  }
  if (!created || !ReadCounterSnapshot(db, COUNTER_FAMILY_IPV4, snapshot, message,
                                       sizeof message)) {
    *why = Printed("the counter snapshot cannot be read: %s",
                   created ? message : readError.c_str());
    return false;
  }
  return true;
}

// Says why every counter of this capture counts whole, when it is not the
// usual reading of counters that moved on.
void ReportResets(const CounterChange& change, const char* family = "") {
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

// The IPv6 side of a capture: the chain's listing, its snapshot and what
// its counters moved since.
struct Ipv6Family {
  bool read = false;  // the IPv6 chain was listed
  LiveListing listing;
  StoredSnapshot snapshot;
  CounterReading now;
  CounterChange change;
  std::vector<ClientAmount> amounts;  // per mark
  std::vector<std::string> hosts;     // per mark: the lease address, or empty
  int inexact = 0;
  std::vector<Ipv6Neighbour> neighbours;  // the clients' IPv6 addresses now
};

// The lease addresses by hardware address, from the firmware's static
// leases (nvram; none off the router), then the DHCP server's lease file
// (its dynamic leases) for addresses no static lease holds.
std::map<std::string, std::string> AddressesOfMacs(const std::vector<DynamicLease>& dynamic) {
  std::string list;
  if (!ReadStaticLeaseList(&list)) list.clear();
  return LeaseAddressesByMac(list, dynamic);
}

// The hardware address of each address of the lease file.
std::map<std::string, std::string> MacsOfAddresses(const std::vector<DynamicLease>& dynamic) {
  std::map<std::string, std::string> macs;
  for (const DynamicLease& lease : dynamic) {
    std::string mac;
    if (CanonicalMac(lease.mac, &mac)) macs.emplace(lease.address, mac);
  }
  return macs;
}

// Lists the IPv6 chain. A router without ip6tables or without the chain
// has no IPv6 family: nothing is said unless an earlier capture read one.
// False with *why when the snapshot cannot be read.
bool ReadIpv6Family(sqlite3* db, const std::string& bootId,
                    const std::vector<DynamicLease>& dynamic, Ipv6Family* family,
                    std::string* why) {
  const char* const words[] = {"ip6tables", "-L", DEFAULT_CHAIN_NAME, "-vnx", nullptr};
  CommandResult listed = RunProgram(words, kMaxListingBytes, true);
  char message[kTextBufferSize] = {0};
  if (!ReadCounterSnapshot(db, COUNTER_FAMILY_IPV6, &family->snapshot, message,
                           sizeof message)) {
    *why = std::string("the IPv6 counter snapshot cannot be read: ") + message;
    return false;
  }
  if (listed.started && listed.status == 0 && !listed.cut) {
    ReadLive6Listing(listed.output, &family->listing);
  }
  if (!family->listing.header) {
    if (family->snapshot.present) {
      std::printf("The IPv6 accounting chain cannot be listed (ip6tables -L %s -vnx); IPv6 "
                  "traffic is not stored: run command 6 to make it again\n",
                  DEFAULT_CHAIN_NAME);
    }
    return true;
  }
  family->read = true;
  family->now = ReadingOfListing(family->listing, bootId, &family->inexact);
  family->change = CompareCounters(
      family->snapshot.present ? &family->snapshot.reading : nullptr, family->now);
  family->amounts = AmountsPerClient(family->listing, family->now, family->change);
  std::map<std::string, std::string> addresses = AddressesOfMacs(dynamic);
  family->hosts = HostsOfMarks(family->listing, addresses);
  // The clients' IPv6 addresses now, for the DNS import.
  static const char* const kNeighWords[] = {"ip", "-6", "neigh", "show", nullptr};
  CommandResult neigh = RunProgram(kNeighWords, kMaxListingBytes, true);
  if (neigh.started && neigh.status == 0) {
    for (const auto& entry : ReadNeighbours(neigh.output)) {
      auto host = addresses.find(entry.second);
      if (host != addresses.end()) family->neighbours.push_back({entry.first, host->second});
    }
  }
  return true;
}

// The WAN interface's counters, kept with the capture as a snapshot of
// their own (family COUNTER_FAMILY_WAN), so that each capture knows what
// crossed the line since the last one.
struct WanReading {
  bool read = false;
  std::string interface;
  StoredSnapshot snapshot;
  CounterReading now;
  CounterChange change;
  bool compared = false;  // the line's bytes since the last capture are known
  uint64_t bytes = 0;
};

bool ReadWan(sqlite3* db, const CaptureOptions& options, const std::string& bootId,
             WanReading* wan, std::string* why) {
  if (options.wanInterface) {
    wan->interface = *options.wanInterface;
  } else {
    static const char* const kWords[] = {"nvram", "get", "wan_ifname", nullptr};
    CommandResult result = RunProgram(kWords, 256, true);
    if (result.started && result.status == 0) {
      wan->interface = result.output.substr(0, result.output.find('\n'));
    }
  }
  uint64_t received = 0;
  uint64_t sent = 0;
  if (wan->interface.empty() ||
      !ReadInterfaceBytes(options.netDevPath ? options.netDevPath : PROC_NET_DEV_PATH,
                          wan->interface, &received, &sent)) {
    return true;
  }
  char message[kTextBufferSize] = {0};
  if (!ReadCounterSnapshot(db, COUNTER_FAMILY_WAN, &wan->snapshot, message, sizeof message)) {
    *why = std::string("the WAN counter snapshot cannot be read: ") + message;
    return false;
  }
  wan->read = true;
  wan->now.bootId = bootId;
  const uint64_t counters[2] = {received, sent};
  for (int direction = 0; direction < 2; ++direction) {
    RuleCount rule = {};
    rule.match = "wan " + wan->interface + (direction == 0 ? " rx" : " tx");
    CopyText(rule.client, wan->interface);
    rule.direction = direction;
    rule.bytes = counters[direction];
    wan->now.rules.push_back(rule);
  }
  wan->change = CompareCounters(wan->snapshot.present ? &wan->snapshot.reading : nullptr, wan->now);
  wan->compared = wan->change.reset == CounterReset::kNone && wan->change.newRules == 0 &&
                  wan->change.lowerRules == 0;
  for (uint64_t amount : wan->change.amounts) wan->bytes += amount;
  return true;
}

uint64_t Add64(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The bytes of both directions the clients' rules counted in this capture
// (the unattributed row left out).
uint64_t AttributedBytes(const std::vector<LineAmount>& amounts) {
  uint64_t attributed = 0;
  for (const LineAmount& a : amounts) {
    if (a.host != UNATTRIBUTED_HOST) attributed = Add64(attributed, Add64(a.in, a.out));
  }
  return attributed;
}

// The interval of the line this capture holds against its clients, for
// line_usage: only when the WAN counters moved on from the capture before
// (false otherwise).
bool LineIntervalOf(const WanReading& wan, uint64_t attributed, LineInterval* interval) {
  if (!wan.compared || wan.change.amounts.size() != 2) return false;
  interval->interface = wan.interface;
  interval->in = wan.change.amounts[0];
  interval->out = wan.change.amounts[1];
  interval->attributed = attributed;
  return interval->in > 0 || interval->out > 0 || attributed > 0;
}

// After the summary: the share of the line the clients took, and the
// warnings of acceleration and of a chain that counted far less than the
// line.
void ReportLine(const CaptureOptions& options, const WanReading& wan,
                const std::vector<LineAmount>& amounts, const FamilyTotals& totals4,
                const FamilyTotals& totals6) {
  const uint64_t attributed = AttributedBytes(amounts);
  uint64_t counted = 0;
  for (const LineAmount& a : amounts) counted = Add64(counted, Add64(a.in, a.out));
  if (totals4.present || totals6.present) {
    counted = Add64(Add64(totals4.in, totals4.out), Add64(totals6.in, totals6.out));
  }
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

// The default capture: lists the chain without zeroing it and stores what
// the counters moved since the snapshot, with the new snapshot, in the one
// transaction. Every failure rolls back both.
Status CaptureCounterChange(const CaptureRun& run) {
  sqlite3* db = run.db;
  std::string listCommand = DefaultCommand(IPTABLES_LIST_CMD);
  std::printf("Executing get stats command [%s]\n", listCommand.c_str());
  std::fflush(stdout);
  StoreWindow window;
  const char* const words[] = {"iptables", "-L", DEFAULT_CHAIN_NAME, "-vnx", nullptr};
  CommandResult listed = RunProgram(words, kMaxListingBytes);
  if (!listed.started) {
    return StopCapture(db, Printed("Can't open pipe for get stats command [%s]\n"
                                   "Can't start it: %s (is iptables on the PATH of this job?)\n%s",
                                   listCommand.c_str(), std::strerror(listed.startError),
                                   kNothingStored));
  }
  LiveListing listing;
  ReadLiveListing(listed.output, &listing);
  if (listed.status != 0 || !listing.header) {
    return StopCapture(db, ListingFailure(listCommand, listed));
  }
  // Rules past the cut would look new to the next capture and count twice.
  if (listed.cut) {
    return StopCapture(db, Printed("The listing of [%s] is longer than %zu bytes: nothing was "
                                   "stored and no counter was zeroed\n",
                                   listCommand.c_str(), kMaxListingBytes));
  }

  int inexact = 0;
  const std::string bootId =
      ReadBootId(run.options.bootIdPath ? run.options.bootIdPath : BOOT_ID_PATH);
  CounterReading now = ReadingOfListing(listing, bootId, &inexact);
  char message[kTextBufferSize] = {0};
  const StoredSnapshot& snapshot = *run.snapshot;
  CounterChange change =
      CompareCounters(snapshot.present ? &snapshot.reading : nullptr, now);
  std::string why;
  Ipv6Family ipv6;
  const std::vector<DynamicLease> dynamic = ReadLeaseFile(run.options.leaseFile.c_str());
  if (!ReadIpv6Family(db, bootId, dynamic, &ipv6, &why)) {
    return StopCapture(db, Printed("Can't store the capture in database [%s]: %s\n%s",
                                   run.databasePath, why.c_str(), kNothingStored));
  }
  std::vector<Ipv6Share> shares;
  const FamilyTotals totals4 = TotalsOfChange(now, change);
  const FamilyTotals totals6 = ipv6.read ? TotalsOfChange(ipv6.now, ipv6.change) : FamilyTotals();
  std::vector<LineAmount> amounts = LineAmounts(AmountsPerClient(listing, now, change), totals4,
                                                ipv6.amounts, ipv6.hosts, totals6);
  std::vector<CaptureRow> rows = RowsOfLine(amounts, run.rowTime, run.options.importDailyOnly,
                                            MacsOfAddresses(dynamic), &shares);
  WanReading wan;
  if (!ReadWan(db, run.options, bootId, &wan, &why)) {
    return StopCapture(db, Printed("Can't store the capture in database [%s]: %s\n%s",
                                   run.databasePath, why.c_str(), kNothingStored));
  }

  const int64_t lastRowBefore = shares.empty() ? 0 : LastRowid(db);
  LineInterval line;
  TrafficWriteResult written = StoreCaptureRows(db, rows, run.sink);
  if (written.failures > 0 || written.transactionLost) {
    why = written.transactionLost ? "the transaction was rolled back"
                                  : "a row was refused, nothing was stored";
  } else if (!shares.empty() &&
             (!EnsureIpv6Columns(db, run.databasePath, message, sizeof message) ||
              !StoreIpv6Shares(db, run.rowTime, run.options.importDailyOnly, shares,
                               lastRowBefore, message, sizeof message))) {
    why = std::string("the IPv6 amounts and hardware addresses cannot be stored: ") + message;
  } else if (!WriteCounterSnapshot(db, COUNTER_FAMILY_IPV4, snapshot, now, change.matched,
                                   run.rowTime, message, sizeof message)) {
    why = std::string("the counter snapshot cannot be written: ") + message;
  } else if (ipv6.read &&
             !WriteCounterSnapshot(db, COUNTER_FAMILY_IPV6, ipv6.snapshot, ipv6.now,
                                   ipv6.change.matched, run.rowTime, message, sizeof message)) {
    why = std::string("the IPv6 counter snapshot cannot be written: ") + message;
  } else if (!StoreIpv6Neighbours(db, ipv6.neighbours, run.rowTime, message, sizeof message)) {
    why = std::string("the IPv6 neighbours cannot be stored: ") + message;
  } else if (wan.read && !WriteCounterSnapshot(db, COUNTER_FAMILY_WAN, wan.snapshot, wan.now,
                                               wan.change.matched, run.rowTime, message,
                                               sizeof message)) {
    why = std::string("the WAN counter snapshot cannot be written: ") + message;
  } else if (LineIntervalOf(wan, AttributedBytes(amounts), &line) &&
             !StoreLineInterval(db, run.rowTime, line, message, sizeof message)) {
    why = std::string("the line's figures cannot be stored: ") + message;
  } else if (!CommitWriteTransaction(db, message, sizeof message)) {
    why = message;
  }
  if (!why.empty()) {
    return StopCapture(db, Printed("Can't store the capture in database [%s]: %s\n%s",
                                   run.databasePath, why.c_str(), kNothingStored));
  }
  window.Close();

  if (run.keptStored > 0) std::printf("Rows stored from the kept amounts: %d\n", run.keptStored);
  ReportResets(change);
  if (ipv6.read) ReportResets(ipv6.change, "IPv6 ");
  std::printf("*NOTE: Total rows inserted = %d\n", written.changes);
  ReportListingNotes(listing);
  if (ipv6.read) {
    ReportListingNotes(ipv6.listing);
    inexact += ipv6.inexact;
    int unknown = 0;
    for (const std::string& host : ipv6.hosts) unknown += host.empty() ? 1 : 0;
    if (unknown > 0) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "IPv6 clients of the chain whose hardware address no static lease holds: "
                   "%d; their traffic is stored as [%s]\n",
                   unknown, UNATTRIBUTED_HOST);
      std::fflush(stderr);
    }
  }
  if (inexact > 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Rules whose counters are not whole numbers, not stored: %d\n", inexact);
    std::fflush(stderr);
  }
  PrintSummary(rows, run.runStart, DateOfRowTime(run.rowTime), run.options.amounts);
  ReportLine(run.options, wan, amounts, totals4, totals6);
  return Status::Ok();
}

// A capture with named commands: the listing, then the zeroing, then the
// store of the amounts read.
Status CaptureWithNamedCommands(const CaptureRun& run) {
  const CaptureOptions& options = run.options;
  sqlite3* db = run.db;
  const char* databasePath = run.databasePath;
  const char* keptPath = run.keptPath;
  char message[kTextBufferSize] = {0};
  std::string listCommand =
      options.listCommand ? *options.listCommand : DefaultCommand(IPTABLES_LIST_CMD);
  std::printf("Executing get stats command [%s]\n", listCommand.c_str());
  std::fflush(stdout);

  StoreWindow window;
  CommandResult listed = RunCommand(listCommand.c_str(), kMaxListingBytes);
  if (!listed.started) {
    return StopCapture(db, Printed("Can't open pipe for get stats command [%s]\n"
                                   "Can't start it: %s\n",
                                   listCommand.c_str(), std::strerror(listed.startError)));
  }
  LiveListing listing;
  ReadLiveListing(listed.output, &listing);
  if (listed.status != 0 || !listing.header) {
    return StopCapture(db, ListingFailure(listCommand, listed));
  }

  std::string clearCommand =
      options.clearCommand ? *options.clearCommand : DefaultCommand(IPTABLES_ZERO_CMD);
  std::printf("Executing clear stats command [%s]\n", clearCommand.c_str());
  std::fflush(stdout);
  CommandResult cleared = RunCommand(clearCommand.c_str(), kTextBufferSize);
  if (!cleared.started) {
    return StopCapture(db, Printed("Can't open pipe for clear stats command [%s]\n",
                                   clearCommand.c_str()));
  }
  int clearStatus = cleared.status;

  std::vector<CaptureRow> rows = RowsOf(listing, run.rowTime, options.importDailyOnly);
  TrafficWriteResult written = StoreCaptureRows(db, rows, run.sink);
  if (written.failures > 0 || written.transactionLost) {
    RollbackWriteTransaction(db);
    run.connection->Close();  // the kept file is written on a connection of its own
    std::string reason = written.transactionLost ? "the transaction was rolled back"
                                                 : "a row was refused, nothing was stored";
    return Status::Failure(kExitFailure, KeepAfterFailure(databasePath, keptPath, rows, reason),
                           Stream::kStdout);
  }
  if (!CommitWriteTransaction(db, message, sizeof message)) {
    run.connection->Close();
    return Status::Failure(kExitFailure, KeepAfterFailure(databasePath, keptPath, rows, message),
                           Stream::kStdout);
  }
  window.Close();

  if (run.keptStored > 0) std::printf("Rows stored from the kept amounts: %d\n", run.keptStored);
  if (listed.cut) {
    std::printf("The listing was longer than %zu bytes; clients after that were not read\n",
                kMaxListingBytes);
  }
  std::printf("*NOTE: Total rows inserted = %d\n", written.changes);
  ReportListingNotes(listing);
  PrintSummary(rows, run.runStart, DateOfRowTime(run.rowTime), options.amounts);
  if (clearStatus != 0) {
    // Stored, so nothing is lost; but counters still running would be
    // stored again by the next capture.
    return Status::PartFailure(
        kExitFailure,
        Printed("The clear stats command [%s] failed (exit status %d): the counters may not "
                "have been zeroed, and the next capture may store these amounts again\n",
                clearCommand.c_str(), clearStatus),
        Stream::kStdout);
  }
  return listed.cut ? Status::Done(kExitListingCut) : Status::Ok();
}

// The capture proper; mainInsertLatestStats keeps the name its messages use.
// Opens the database into *connection, the run's, which stays open for the
// purge after it.
Status mainInsertLatestStats(const CaptureOptions& options, Connection* connection,
                             OutputSink* sink) {
  if (options.missingArguments) {
    return Status::Failure(kExitFailure,
                           Printed("Usage: %s 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD\n",
                                   options.programName.c_str()),
                           Stream::kStdout);
  }
  time_t runStart = CurrentTime();
  // With neither command named, the counters are read and never zeroed.
  const bool counterChange = !options.listCommand && !options.clearCommand;
  const char* const nothingDone = counterChange ? kNothingStored : kNothingTouched;

  const char* databasePath = options.database.c_str();
  Status status;
  if (!OpenDatabaseOnce(connection, databasePath, &status)) return status;
  sqlite3* db = connection->get();
  char keptPath[kTextBufferSize + 16] = {0};
  KeptCapturePath(databasePath, keptPath, sizeof keptPath);
  char message[kTextBufferSize] = {0};
  KeptFile kept = AttachKeptCaptures(db, keptPath, message, sizeof message);
  if (kept == KeptFile::kFailed) {
    return StopCapture(db, Printed("Can't store a capture in database [%s]: the amounts kept in "
                                   "[%s] cannot be read: %s\n%s",
                                   databasePath, keptPath, message, nothingDone));
  }
  if (!PrepareToStore(db, message, sizeof message)) {
    return StopCapture(db, Printed("Can't store a capture in database [%s]: %s\n%s",
                                   databasePath, message, nothingDone));
  }
  std::string why;
  int keptStored = 0;
  if (!HasRoom(db, databasePath, &why) ||
      (kept == KeptFile::kAttached &&
       !StoreKeptAmounts(db, keptPath, &keptStored, &why, sink))) {
    return StopCapture(db, Printed("Can't store a capture in database [%s]: %s\n%s", databasePath,
                                   why.c_str(), nothingDone));
  }
  StoredSnapshot snapshot;
  if (counterChange && !ReadSnapshot(db, &snapshot, &why)) {
    return StopCapture(db, Printed("Can't store a capture in database [%s]: %s\n%s", databasePath,
                                   why.c_str(), nothingDone));
  }

  // Without a local time the rows cannot be dated: stop before the listing.
  time_t now = CurrentTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    ReportDiagnostic(
        "#2 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "mainInsertLatestStats", static_cast<long>(now));
    return StopCapture(db, counterChange
                               ? Printed("Capture stopped: the local time is unknown\n%s",
                                         kNothingStored)
                               : std::string("Capture stopped: the local time is unknown; "
                                             "nothing was listed, zeroed or stored\n"));
  }
  char rowTime[kTimeBufferSize] = {0};
  std::strftime(rowTime, sizeof rowTime, "%Y-%m-%d %H:%M:%S", &local);

  CaptureRun run = {options,  connection, db,       sink,     databasePath,
                    keptPath, rowTime,    keptStored, runStart, &snapshot};
  return counterChange ? CaptureCounterChange(run) : CaptureWithNamedCommands(run);
}

}  // namespace

Status RunCapture(const CaptureOptions& options) {
  // One connection for the capture and the purge after it.
  Connection connection;
  OutputSink sink(stdout, stderr);
  Status status = mainInsertLatestStats(options, &connection, &sink);
  // A capture that stored its rows is followed by the purge, also when a
  // part of it failed.
  if (status.stopped() || !options.purge.enabled) return status;
  DateValue first = 0;
  DateValue last = 0;
  ComputePurgeRange(options.purge.days, &first, &last);
  AnnouncePurge("deleteStatsFromSqlite", first, last);
  Status purged;
  int deleted =
      deleteStatsFromSqlite(&connection, options.database.c_str(), first, last, &purged, &sink);
  if (!purged.ok()) return purged;
  PrintPurgeTotal(deleted);
  return status;
}
