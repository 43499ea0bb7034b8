// What a capture stores from a reading and the snapshot before it: a table
// of snapshots, readings and their boot ids and markers, with the amount
// stored per rule; the naming of identical rules; the sums per client; the
// boot id file.
#include "traffic/counter_delta.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace {

constexpr uint64_t kMax = UINT64_MAX;

RuleCount Rule(const char* match, uint64_t packets, uint64_t bytes, int occurrence = 0) {
  RuleCount r = {};
  r.match = match;
  r.occurrence = occurrence;
  r.direction = 0;
  r.packets = packets;
  r.bytes = bytes;
  r.clientIndex = 0;
  return r;
}

CounterReading Reading(const char* bootId, bool marker, uint64_t markerPackets,
                       uint64_t markerBytes, std::vector<RuleCount> rules) {
  CounterReading r;
  r.bootId = bootId;
  r.hasMarker = marker;
  r.markerPackets = markerPackets;
  r.markerBytes = markerBytes;
  r.rules = std::move(rules);
  return r;
}

const char* const kA = "0 -- * * 0.0.0.0/0 10.0.0.1";
const char* const kB = "0 -- * * 10.0.0.1 0.0.0.0/0";

std::string Amounts(const CounterChange& c) {
  std::string text;
  for (uint64_t a : c.amounts) text += std::to_string(a) + " ";
  return text;
}

TEST(CompareCounters, AmountsStoredPerRule) {
  const struct {
    const char* name;
    bool hasSnapshot;
    CounterReading snapshot;
    CounterReading now;
    CounterReset reset;
    const char* amounts;  // per rule of now
    int newRules;
    int lowerRules;
    const char* matched;  // per rule of now: its index in the snapshot's rules
  } cases[] = {
      {"no snapshot: the counters as they stand", false, {},
       Reading("b1", true, 7, 8, {Rule(kA, 10, 1000), Rule(kB, 5, 300)}),
       CounterReset::kNoSnapshot, "1000 300 ", 0, 0, "-1 -1 "},
      {"counters moved on", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000), Rule(kB, 5, 300)}),
       Reading("b1", true, 7, 8, {Rule(kA, 15, 1600), Rule(kB, 5, 300)}), CounterReset::kNone,
       "600 0 ", 0, 0, "0 1 "},
      {"rules in another order", true,
       Reading("b1", false, 0, 0, {Rule(kA, 1, 100), Rule(kB, 1, 50)}),
       Reading("b1", false, 0, 0, {Rule(kB, 2, 80), Rule(kA, 2, 130)}), CounterReset::kNone,
       "30 30 ", 0, 0, "1 0 "},
      {"bytes below the snapshot", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 7, 8, {Rule(kA, 11, 999)}), CounterReset::kNone, "999 ", 0, 1, "0 "},
      {"packets below the snapshot", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 7, 8, {Rule(kA, 9, 5000)}), CounterReset::kNone, "5000 ", 0, 1, "0 "},
      {"a new rule", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 7, 8, {Rule(kA, 10, 1000), Rule(kB, 3, 90)}), CounterReset::kNone,
       "0 90 ", 1, 0, "0 -1 "},
      {"a rule gone", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000), Rule(kB, 3, 90)}),
       Reading("b1", true, 7, 8, {Rule(kB, 4, 95)}), CounterReset::kNone, "5 ", 0, 0, "1 "},
      {"another boot", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b2", true, 7, 8, {Rule(kA, 20, 2000)}), CounterReset::kReboot, "2000 ", 0, 0, "0 "},
      {"a boot id unknown then", true, Reading("", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b2", true, 7, 8, {Rule(kA, 20, 2000)}), CounterReset::kNone, "1000 ", 0, 0, "0 "},
      {"a boot id unknown now", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("", true, 7, 8, {Rule(kA, 20, 2000)}), CounterReset::kNone, "1000 ", 0, 0, "0 "},
      // The chain made again right after the snapshot, on a busy line: the
      // counters are past the snapshot's already; only the marker tells.
      {"another marker, counters past the snapshot", true,
       Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 7, 9, {Rule(kA, 50, 90000)}), CounterReset::kNewChain, "90000 ", 0, 0, "0 "},
      {"another marker packet count", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 6, 8, {Rule(kA, 50, 90000)}), CounterReset::kNewChain, "90000 ", 0, 0, "0 "},
      {"the marker zeroed with the chain", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 0, 0, {Rule(kA, 50, 90000)}), CounterReset::kNewChain, "90000 ", 0, 0, "0 "},
      {"the marker gone", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", false, 0, 0, {Rule(kA, 50, 90000)}), CounterReset::kNewChain, "90000 ", 0, 0, "0 "},
      {"a marker where there was none", true, Reading("b1", false, 0, 0, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 7, 8, {Rule(kA, 50, 90000)}), CounterReset::kNone, "89000 ", 0, 0, "0 "},
      {"counters at the top of 64 bits", true, Reading("b1", true, 7, 8, {Rule(kA, 1, kMax - 10)}),
       Reading("b1", true, 7, 8, {Rule(kA, 2, kMax)}), CounterReset::kNone, "10 ", 0, 0, "0 "},
      {"a counter that wrapped", true, Reading("b1", true, 7, 8, {Rule(kA, 1, kMax - 10)}),
       Reading("b1", true, 7, 8, {Rule(kA, 2, 5)}), CounterReset::kNone, "5 ", 0, 1, "0 "},
      {"identical rules, each its own", true,
       Reading("b1", true, 7, 8, {Rule(kA, 10, 1000, 0), Rule(kA, 2, 200, 1)}),
       Reading("b1", true, 7, 8, {Rule(kA, 12, 1500, 0), Rule(kA, 3, 260, 1)}), CounterReset::kNone,
       "500 60 ", 0, 0, "0 1 "},
      {"an empty chain", true, Reading("b1", true, 7, 8, {Rule(kA, 10, 1000)}),
       Reading("b1", true, 7, 8, {}), CounterReset::kNone, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CounterChange change = CompareCounters(c.hasSnapshot ? &c.snapshot : nullptr, c.now);
    EXPECT_EQ(change.reset, c.reset);
    EXPECT_EQ(Amounts(change), c.amounts);
    EXPECT_EQ(change.newRules, c.newRules);
    EXPECT_EQ(change.lowerRules, c.lowerRules);
    std::string matched;
    for (long m : change.matched) matched += std::to_string(m) + " ";
    EXPECT_EQ(matched, c.matched);
    // Never more than the counter holds.
    for (size_t i = 0; i < change.amounts.size(); ++i) {
      EXPECT_LE(change.amounts[i], c.now.rules[i].bytes);
    }
  }
}

std::string Row(const char* packets, const char* bytes, const char* prot, const char* in,
                const char* source, const char* destination) {
  return std::string(packets) + " " + bytes + " " + prot + " -- " + in + " * " + source + " " +
         destination + "\n";
}

const char* const kHeader =
    "Chain vetrel-traffic-all (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n";

TEST(ReadingOfListing, RulesWithExactCountersTheirPlacesAndTheMarker) {
  LiveListing listing;
  ReadLiveListing(std::string(kHeader) + Row("1", "100", "0", "*", "0.0.0.0/0", "10.0.0.1") +
                      Row("1240660800", "987654321", "0", "lo", "0.0.0.0", "0.0.0.0") +
                      Row("2", "18446744073709551615", "0", "*", "0.0.0.0/0", "10.0.0.1") +
                      Row("3", "300", "udp", "*", "0.0.0.0/0", "10.0.0.1") +
                      Row("4", "5K", "0", "*", "10.0.0.1", "0.0.0.0/0") +
                      Row("5", "18446744073709551616", "0", "*", "10.0.0.1", "0.0.0.0/0") +
                      Row("6", "600", "0", "*", "10.0.0.2", "0.0.0.0/0"),
                  &listing);
  int inexact = -1;
  CounterReading r = ReadingOfListing(listing, "boot", &inexact);
  EXPECT_EQ(r.bootId, "boot");
  EXPECT_TRUE(r.hasMarker);
  EXPECT_EQ(r.markerPackets, 1240660800u);
  EXPECT_EQ(r.markerBytes, 987654321u);
  EXPECT_EQ(inexact, 2);
  ASSERT_EQ(r.rules.size(), 4u);
  EXPECT_EQ(r.rules[0].match, "0 -- * * 0.0.0.0/0 10.0.0.1");
  EXPECT_EQ(r.rules[0].occurrence, 0);
  EXPECT_EQ(r.rules[1].match, r.rules[0].match);
  EXPECT_EQ(r.rules[1].occurrence, 1);
  EXPECT_EQ(r.rules[1].bytes, kMax);
  EXPECT_EQ(r.rules[2].match, "udp -- * * 0.0.0.0/0 10.0.0.1");
  EXPECT_EQ(r.rules[2].occurrence, 0);
  EXPECT_EQ(r.rules[3].direction, 1);
  EXPECT_STREQ(r.rules[3].client, "10.0.0.2");
  // The marker is no client.
  ASSERT_EQ(listing.clients.size(), 2u);

  // Sums per client, in the listing's order, up to 2^64 - 1.
  CounterChange change = CompareCounters(nullptr, r);
  std::vector<ClientAmount> sums = AmountsPerClient(listing, r, change);
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_STREQ(sums[0].host, "10.0.0.1");
  EXPECT_EQ(sums[0].in, kMax);
  EXPECT_EQ(sums[0].out, 0u);
  EXPECT_STREQ(sums[1].host, "10.0.0.2");
  EXPECT_EQ(sums[1].in, 0u);
  EXPECT_EQ(sums[1].out, 600u);
}

TEST(ReadBootId, TheFirstLineOrNothing) {
  testing_util::TempDir dir;
  const struct {
    std::string text;
    std::string id;
  } cases[] = {
      {"6c0f9a63-2d40-4e2c-9d44-4a2f6b0c1e01\n", "6c0f9a63-2d40-4e2c-9d44-4a2f6b0c1e01"},
      {"abc", "abc"},
      {"", ""},
      {std::string(100, 'x') + "\n", std::string(64, 'x')},
  };
  for (const auto& c : cases) {
    testing_util::WriteFile(dir.File("id"), c.text);
    EXPECT_EQ(ReadBootId(dir.File("id").c_str()), c.id) << c.text;
  }
  EXPECT_EQ(ReadBootId(dir.File("missing").c_str()), "");
  EXPECT_EQ(ReadBootId(nullptr), "");
}

}  // namespace
