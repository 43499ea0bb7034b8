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

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/capture_notes.h"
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
#include "setup/static_leases.h"
#include "traffic/counter_delta.h"
#include "traffic/family_reading.h"
#include "traffic/iptables.h"
#include "traffic/line_amounts.h"
#include "traffic/line_check.h"
#include "traffic/live_listing.h"
#include "util/command.h"
#include "util/diag.h"
#include "util/output_sink.h"
#include "util/store_window.h"
#include "util/text.h"

namespace {

constexpr uint64_t kKiB = 1024;

const char* const kNothingTouched = "Nothing was listed or zeroed; the counters keep running\n";
// The default capture zeroes nothing, so whatever stops it loses nothing.
const char* const kNothingStored =
    "Nothing was stored and no counter was zeroed: the next capture stores this traffic\n";

// Rolls back what db (when open) holds and returns the failure with
// message; the run's connection closes the database.
Status StopCapture(sqlite3* db, std::string message) {
  if (db != nullptr) RollbackWriteTransaction(db);
  return Status::Failure(kExitFailure, std::move(message), Stream::kStdout);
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

// The IPv6 side of a capture: the chain's reading and its snapshot, the
// lease address of each mark and the clients' IPv6 addresses now.
struct Ipv6Side {
  FamilyReading family;
  StoredSnapshot snapshot;
  std::vector<std::string> hosts;  // per mark: the lease address, or empty
  std::vector<Ipv6Neighbour> neighbours;
};

// Lists the IPv6 chain. A router without ip6tables or without the chain
// has no IPv6 family: nothing is said unless an earlier capture read one.
// False with *why when the snapshot cannot be read.
bool ReadIpv6Side(sqlite3* db, const std::string& bootId,
                  const std::vector<DynamicLease>& dynamic, Ipv6Side* ipv6, std::string* why) {
  ListIpv6Chain(&ipv6->family.listing);
  char message[kTextBufferSize] = {0};
  if (!ReadCounterSnapshot(db, COUNTER_FAMILY_IPV6, &ipv6->snapshot, message, sizeof message)) {
    *why = std::string("the IPv6 counter snapshot cannot be read: ") + message;
    return false;
  }
  if (!ipv6->family.listing.header) {
    if (ipv6->snapshot.present) {
      std::printf("The IPv6 accounting chain cannot be listed (ip6tables -L %s -vnx); IPv6 "
                  "traffic is not stored: run command 6 to make it again\n",
                  DEFAULT_CHAIN_NAME);
    }
    return true;
  }
  CompareFamily(ipv6->snapshot.present ? &ipv6->snapshot.reading : nullptr, bootId,
                &ipv6->family);
  std::string staticList;
  if (!ReadStaticLeaseList(&staticList)) staticList.clear();
  const std::map<std::string, std::string> addresses = LeaseAddressesByMac(staticList, dynamic);
  ipv6->hosts = HostsOfMarks(ipv6->family.listing, addresses);
  // The clients' IPv6 addresses now, for the DNS import.
  for (auto& entry : ClientIpv6Addresses(addresses)) {
    ipv6->neighbours.push_back({std::move(entry.first), std::move(entry.second)});
  }
  return true;
}

// The WAN interface's counters with the snapshot of their own (family
// COUNTER_FAMILY_WAN) that the last capture stored.
struct WanSide {
  WanReading reading;
  StoredSnapshot snapshot;
};

// An interface that is unknown or not listed leaves the line unread; false
// with *why when the snapshot cannot be read.
bool ReadWan(sqlite3* db, const CaptureOptions& options, const std::string& bootId,
             WanSide* wan, std::string* why) {
  const std::string interface = WanInterface(options.wanInterface);
  if (!ReadWanCounters(interface, options.netDevPath ? options.netDevPath : PROC_NET_DEV_PATH,
                       bootId, &wan->reading)) {
    wan->reading.interface = interface;
    return true;
  }
  char message[kTextBufferSize] = {0};
  if (!ReadCounterSnapshot(db, COUNTER_FAMILY_WAN, &wan->snapshot, message, sizeof message)) {
    *why = std::string("the WAN counter snapshot cannot be read: ") + message;
    return false;
  }
  CompareWan(wan->snapshot.present ? &wan->snapshot.reading : nullptr, &wan->reading);
  return true;
}

// Everything a default capture read, and the rows it makes of it.
struct CounterCapture {
  FamilyReading ipv4;
  Ipv6Side ipv6;
  WanSide wan;
  FamilyTotals totals4;
  FamilyTotals totals6;
  std::vector<LineAmount> amounts;  // per client of both families
  std::vector<CaptureRow> rows;
  std::vector<Ipv6Share> shares;
};

// Lists the IPv4 chain into *listing without a shell; false with the text
// the capture stops with.
bool ListIpv4Chain(const std::string& listCommand, LiveListing* listing, std::string* failure) {
  const char* const words[] = {"iptables", "-L", DEFAULT_CHAIN_NAME, "-vnx", nullptr};
  CommandResult listed = RunProgram(words, kMaxListingBytes);
  if (!listed.started) {
    *failure = Printed("Can't open pipe for get stats command [%s]\n"
                       "Can't start it: %s (is iptables on the PATH of this job?)\n%s",
                       listCommand.c_str(), std::strerror(listed.startError), kNothingStored);
    return false;
  }
  ReadLiveListing(listed.output, listing);
  if (listed.status != 0 || !listing->header) {
    *failure = ListingFailure(listCommand, listed);
    return false;
  }
  // Rules past the cut would look new to the next capture and count twice.
  if (listed.cut) {
    *failure = Printed("The listing of [%s] is longer than %zu bytes: nothing was stored and no "
                       "counter was zeroed\n",
                       listCommand.c_str(), kMaxListingBytes);
    return false;
  }
  return true;
}

// With the IPv4 listing read: both families compared with their snapshots,
// the rows of the line, and the WAN counters. False with *why.
bool ReadCounterCapture(const CaptureRun& run, CounterCapture* capture, std::string* why) {
  const std::string bootId =
      ReadBootId(run.options.bootIdPath ? run.options.bootIdPath : BOOT_ID_PATH);
  const StoredSnapshot& snapshot = *run.snapshot;
  CompareFamily(snapshot.present ? &snapshot.reading : nullptr, bootId, &capture->ipv4);
  const std::vector<DynamicLease> dynamic = ReadLeaseFile(run.options.leaseFile.c_str());
  if (!ReadIpv6Side(run.db, bootId, dynamic, &capture->ipv6, why)) return false;
  const FamilyReading& ipv6 = capture->ipv6.family;
  capture->totals4 = TotalsOfChange(capture->ipv4.now, capture->ipv4.change);
  capture->totals6 = ipv6.read ? TotalsOfChange(ipv6.now, ipv6.change) : FamilyTotals();
  capture->amounts = LineAmounts(capture->ipv4.amounts, capture->totals4, ipv6.amounts,
                                 capture->ipv6.hosts, capture->totals6);
  capture->rows = RowsOfLine(capture->amounts, run.rowTime, run.options.importDailyOnly,
                             MacsOfAddresses(dynamic), &capture->shares);
  return ReadWan(run.db, run.options, bootId, &capture->wan, why);
}

// Stores the rows, the IPv6 shares and neighbours, the three snapshots and
// the line's interval, and commits; false with *why (the caller rolls
// back). *changes: the rows inserted.
bool StoreCounterCapture(const CaptureRun& run, const CounterCapture& capture, int* changes,
                         std::string* why) {
  sqlite3* db = run.db;
  char message[kTextBufferSize] = {0};
  const FamilyReading& ipv4 = capture.ipv4;
  const Ipv6Side& ipv6 = capture.ipv6;
  const WanSide& wan = capture.wan;
  const int64_t lastRowBefore = capture.shares.empty() ? 0 : LastRowid(db);
  LineInterval line;
  TrafficWriteResult written = StoreCaptureRows(db, capture.rows, run.sink);
  *changes = written.changes;
  if (written.failures > 0 || written.transactionLost) {
    *why = written.transactionLost ? "the transaction was rolled back"
                                   : "a row was refused, nothing was stored";
  } else if (!capture.shares.empty() &&
             (!EnsureIpv6Columns(db, run.databasePath, message, sizeof message) ||
              !StoreIpv6Shares(db, run.rowTime, run.options.importDailyOnly, capture.shares,
                               lastRowBefore, message, sizeof message))) {
    *why = std::string("the IPv6 amounts and hardware addresses cannot be stored: ") + message;
  } else if (!WriteCounterSnapshot(db, COUNTER_FAMILY_IPV4, *run.snapshot, ipv4.now,
                                   ipv4.change.matched, run.rowTime, message, sizeof message)) {
    *why = std::string("the counter snapshot cannot be written: ") + message;
  } else if (ipv6.family.read &&
             !WriteCounterSnapshot(db, COUNTER_FAMILY_IPV6, ipv6.snapshot, ipv6.family.now,
                                   ipv6.family.change.matched, run.rowTime, message,
                                   sizeof message)) {
    *why = std::string("the IPv6 counter snapshot cannot be written: ") + message;
  } else if (!StoreIpv6Neighbours(db, ipv6.neighbours, run.rowTime, message, sizeof message)) {
    *why = std::string("the IPv6 neighbours cannot be stored: ") + message;
  } else if (wan.reading.read &&
             !WriteCounterSnapshot(db, COUNTER_FAMILY_WAN, wan.snapshot, wan.reading.now,
                                   wan.reading.change.matched, run.rowTime, message,
                                   sizeof message)) {
    *why = std::string("the WAN counter snapshot cannot be written: ") + message;
  } else if (LineIntervalOf(wan.reading, AttributedBytes(capture.amounts), &line) &&
             !StoreLineInterval(db, run.rowTime, line, message, sizeof message)) {
    *why = std::string("the line's figures cannot be stored: ") + message;
  } else if (!CommitWriteTransaction(db, message, sizeof message)) {
    *why = message;
  }
  return why->empty();
}

// The lines and notes of a default capture once it is stored.
void ReportCounterCapture(const CaptureRun& run, const CounterCapture& capture, int changes) {
  const FamilyReading& ipv6 = capture.ipv6.family;
  if (run.keptStored > 0) std::printf("Rows stored from the kept amounts: %d\n", run.keptStored);
  ReportResets(capture.ipv4.change);
  if (ipv6.read) ReportResets(ipv6.change, "IPv6 ");
  std::printf("*NOTE: Total rows inserted = %d\n", changes);
  ReportListingNotes(capture.ipv4.listing);
  if (ipv6.read) ReportListingNotes(ipv6.listing);
  ReportUncountedRules(ipv6.read ? &capture.ipv6.hosts : nullptr,
                       capture.ipv4.inexact + ipv6.inexact);
  PrintSummary(capture.rows, run.runStart, DateOfRowTime(run.rowTime), run.options.amounts);
  ReportLine(run.options, capture.wan.reading, capture.amounts, capture.totals4,
             capture.totals6);
}

// The default capture: lists the chain without zeroing it and stores what
// the counters moved since the snapshot, with the new snapshot, in the one
// transaction. Every failure rolls back both.
Status CaptureCounterChange(const CaptureRun& run) {
  std::string listCommand = DefaultCommand(IPTABLES_LIST_CMD);
  std::printf("Executing get stats command [%s]\n", listCommand.c_str());
  std::fflush(stdout);
  StoreWindow window;
  CounterCapture capture;
  std::string failure;
  if (!ListIpv4Chain(listCommand, &capture.ipv4.listing, &failure)) {
    return StopCapture(run.db, failure);
  }
  std::string why;
  int changes = 0;
  if (!ReadCounterCapture(run, &capture, &why) ||
      !StoreCounterCapture(run, capture, &changes, &why)) {
    return StopCapture(run.db, Printed("Can't store the capture in database [%s]: %s\n%s",
                                       run.databasePath, why.c_str(), kNothingStored));
  }
  window.Close();
  ReportCounterCapture(run, capture, changes);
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

  std::vector<CaptureRow> rows = RowsOfListing(listing, run.rowTime, options.importDailyOnly);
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
