// What the accounting rules counted between two readings of their chain.
// The capture never zeroes the counters: it keeps the reading it stored last
// (the snapshot) and stores, per rule, how far each counter moved since.
// Exports the reading of a chain (its rules' exact counters, the kernel's
// boot id, the marker rule's counters), the comparison of a reading with the
// snapshot, and the per-client sums of what it yields.
//
// A counter that cannot have moved on from the snapshot counts whole, as the
// traffic since it started again from 0: after a reboot (another boot id),
// when the chain was made again (its marker rule holds other counters, or is
// gone), for a rule the snapshot does not hold, and for a rule whose packets
// or bytes are below the snapshot's. No amount is ever negative or wraps.
#ifndef VETREL_TRAFFIC_COUNTER_DELTA_H_
#define VETREL_TRAFFIC_COUNTER_DELTA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "traffic/host_table.h"
#include "traffic/live_listing.h"

// Where the kernel tells its boot id, a text that changes with every boot.
extern const char* const BOOT_ID_PATH;  // "/proc/sys/kernel/random/boot_id"

// The kernel's boot id from path (its first line, at most 64 characters); an
// empty text when it cannot be read.
std::string ReadBootId(const char* path);

// One rule's counters. A rule is named by its match and its place among the
// rules of the chain with the same match (0 for the first).
struct RuleCount {
  std::string match;
  int occurrence;
  char client[HOST_TEXT_SIZE];
  int direction;  // 0 to the client, 1 from it
  bool total;     // a totals rule (client empty); not kept in a snapshot
  uint64_t packets;
  uint64_t bytes;
  size_t clientIndex;  // in the listing's clients; not kept in a snapshot
};

// One reading of the chain, or the snapshot of one.
struct CounterReading {
  std::string bootId;  // empty: not known
  bool hasMarker = false;
  uint64_t markerPackets = 0;
  uint64_t markerBytes = 0;
  std::vector<RuleCount> rules;
};

// The reading of a listing: its rules with exact counters, in listing order,
// and its marker. Rules whose counters are not exact are left out; *inexact
// gets their number.
CounterReading ReadingOfListing(const LiveListing& listing, const std::string& bootId,
                                int* inexact);

// Why every counter of a reading counts whole.
enum class CounterReset {
  kNone,        // counters are compared rule by rule
  kNoSnapshot,  // nothing was stored before
  kReboot,      // the boot id changed
  kNewChain,    // the marker rule's counters changed, or the marker is gone
};

struct CounterChange {
  CounterReset reset = CounterReset::kNone;
  std::vector<uint64_t> amounts;  // bytes per rule of the reading, in its order
  // Per rule of the reading: the index of the same rule in the snapshot's
  // rules, -1 when the snapshot does not hold it (whatever the reset).
  std::vector<long> matched;
  int newRules = 0;    // rules the snapshot does not hold
  int lowerRules = 0;  // rules whose packets or bytes went down
};

// Compares now with the snapshot (null when there is none). A boot id counts
// only when both are known; a marker only when the snapshot had one (a
// marker added to an older chain is no reset).
CounterChange CompareCounters(const CounterReading* snapshot, const CounterReading& now);

// Bytes to and from one client.
struct ClientAmount {
  char host[HOST_TEXT_SIZE];
  uint64_t in;
  uint64_t out;
};

// The amounts of change summed per client of listing (from which now was
// read), in the listing's order; a sum that would pass 2^64 - 1 stops there.
std::vector<ClientAmount> AmountsPerClient(const LiveListing& listing, const CounterReading& now,
                                           const CounterChange& change);

// What the totals rules of a reading counted: all forwarded traffic to the
// LAN (in) and from it (out). present is false for a chain without them.
struct FamilyTotals {
  bool present = false;
  uint64_t in = 0;
  uint64_t out = 0;
};
FamilyTotals TotalsOfChange(const CounterReading& now, const CounterChange& change);

#endif  // VETREL_TRAFFIC_COUNTER_DELTA_H_
