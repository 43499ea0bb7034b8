// Counter readings and their comparison with the snapshot.
#include "traffic/counter_delta.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "util/text.h"

// Turns a parsed chain listing into a reading, and two readings into the bytes each rule moved
// between them. ReadingOfListing comes first, CompareCounters sets its result against the
// snapshot, and AmountsPerClient and TotalsOfChange sum what that yields. Position ties the steps
// together: amounts[r] belongs to now.rules[r], and clientIndex points into the clients of the
// listing that was read, so the three must be passed on together and unsorted.
const char* const BOOT_ID_PATH = "/proc/sys/kernel/random/boot_id";

namespace {

// A boot id is a UUID of 36 characters; anything longer is cut.
constexpr size_t kMaxBootId = 64;

// Counters, client and direction stay out of the test, so a rule is still found after its counts
// have moved.
bool SameRule(const RuleCount& a, const RuleCount& b) {
  return a.occurrence == b.occurrence && a.match == b.match;
}

// Finds rule in the snapshot's rules, starting at *cursor and going round:
// listings keep their order, so the next rule is nearly always the one after
// the last found. Returns the index or -1.
long FindRule(const std::vector<RuleCount>& rules, const RuleCount& rule, size_t* cursor) {
  const size_t n = rules.size();
  for (size_t step = 0; step < n; ++step) {
    // With n = 4 and the cursor at 3 this tries 3, 0, 1, 2; a miss costs the full round and leaves
    // the cursor where it was.
    size_t i = (*cursor + step) % n;
    if (SameRule(rules[i], rule)) {
      *cursor = i + 1 == n ? 0 : i + 1;
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Compares b with the room left above a, because a + b would already have wrapped.
uint64_t AddUpTo64Bits(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

std::string ReadBootId(const char* path) {
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return std::string();
  // Holds 64 characters, the line end and the closing NUL; a longer line arrives as 65 characters
  // and is cut below.
  char line[kMaxBootId + 2] = {0};
  std::string id;
  if (std::fgets(line, sizeof line, file) != nullptr) {
    id = line;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) {
      id.pop_back();
    }
    if (id.size() > kMaxBootId) id.resize(kMaxBootId);
  }
  std::fclose(file);
  return id;
}

CounterReading ReadingOfListing(const LiveListing& listing, const std::string& bootId,
                                int* inexact) {
  CounterReading reading;
  reading.bootId = bootId;
  reading.hasMarker = listing.marker.count > 0;
  reading.markerPackets = listing.marker.packets;
  reading.markerBytes = listing.marker.bytes;
  reading.rules.reserve(listing.rules.size());
  *inexact = 0;
  // Rules of one match are told apart by their order.
  std::unordered_map<std::string_view, int> seen;
  seen.reserve(listing.rules.size());
  for (const RuleCounters& r : listing.rules) {
    if (!r.exact) {
      ++*inexact;
      continue;
    }
    RuleCount count;
    count.match = r.match;
    // Three rules of one match get 0, 1 and 2. The key views r.match in the listing, which
    // outlives the map; a view of count.match would dangle after this pass.
    count.occurrence = seen[std::string_view(r.match)]++;
    CopyText(count.client, r.host);
    count.direction = r.incoming ? 0 : 1;
    count.total = r.total;
    count.packets = r.packets;
    count.bytes = r.bytes;
    count.clientIndex = r.clientIndex;
    reading.rules.push_back(std::move(count));
  }
  return reading;
}

CounterChange CompareCounters(const CounterReading* snapshot, const CounterReading& now) {
  CounterChange change;
  change.amounts.reserve(now.rules.size());
  change.matched.reserve(now.rules.size());
  // The null test must come first, as the other branches read the snapshot. A changed boot id wins
  // over a changed marker.
  if (snapshot == nullptr) {
    change.reset = CounterReset::kNoSnapshot;
  } else if (!snapshot->bootId.empty() && !now.bootId.empty() && snapshot->bootId != now.bootId) {
    change.reset = CounterReset::kReboot;
  } else if (snapshot->hasMarker &&
             (!now.hasMarker || now.markerPackets != snapshot->markerPackets ||
              now.markerBytes != snapshot->markerBytes)) {
    change.reset = CounterReset::kNewChain;
  }
  size_t cursor = 0;
  for (const RuleCount& rule : now.rules) {
    // Looked up before the reset test, so matched gets an entry for every rule; after a reset
    // newRules and lowerRules stay 0.
    long at = snapshot != nullptr ? FindRule(snapshot->rules, rule, &cursor) : -1;
    change.matched.push_back(at);
    if (change.reset != CounterReset::kNone) {
      change.amounts.push_back(rule.bytes);
      continue;
    }
    if (at < 0) {
      ++change.newRules;
      change.amounts.push_back(rule.bytes);
      continue;
    }
    const RuleCount& before = snapshot->rules[static_cast<size_t>(at)];
    // One lower counter is enough: from 10 packets and 9000 bytes to 3 packets and 9500 bytes
    // counts 9500, not 500. Past this test the subtraction cannot wrap.
    if (rule.packets < before.packets || rule.bytes < before.bytes) {
      ++change.lowerRules;
      change.amounts.push_back(rule.bytes);
      continue;
    }
    change.amounts.push_back(rule.bytes - before.bytes);
  }
  return change;
}

std::vector<ClientAmount> AmountsPerClient(const LiveListing& listing, const CounterReading& now,
                                           const CounterChange& change) {
  // One row per listed client, so a client without counted traffic still appears, with zeros.
  std::vector<ClientAmount> amounts(listing.clients.size());
  for (size_t i = 0; i < listing.clients.size(); ++i) {
    CopyText(amounts[i].host, listing.clients[i].host);
    amounts[i].in = 0;
    amounts[i].out = 0;
  }
  for (size_t r = 0; r < now.rules.size() && r < change.amounts.size(); ++r) {
    const RuleCount& rule = now.rules[r];
    if (rule.clientIndex >= amounts.size()) continue;
    uint64_t& sum = rule.direction == 0 ? amounts[rule.clientIndex].in
                                        : amounts[rule.clientIndex].out;
    sum = AddUpTo64Bits(sum, change.amounts[r]);
  }
  return amounts;
}

FamilyTotals TotalsOfChange(const CounterReading& now, const CounterChange& change) {
  FamilyTotals totals;
  for (size_t r = 0; r < now.rules.size() && r < change.amounts.size(); ++r) {
    if (!now.rules[r].total) continue;
    // Set even when the amount is 0, which tells an idle line from a chain without totals rules.
    totals.present = true;
    uint64_t& sum = now.rules[r].direction == 0 ? totals.in : totals.out;
    sum = AddUpTo64Bits(sum, change.amounts[r]);
  }
  return totals;
}
