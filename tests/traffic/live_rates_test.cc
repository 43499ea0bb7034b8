// The live view's rates between two readings: a table of IPv4 reading pairs
// (counters that moved on, went down, a rule gone, a rule new, the chain
// made again, another boot) with the rates and unknown directions
// expected; the IPv6 family joined into its client's row and the
// unattributed remainder of both families; the interval refused when it is
// no time at all.
#include "traffic/live_rates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "traffic/line_amounts.h"

namespace {

const char* const kHeader =
    "Chain vetrel-traffic-all (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n";

// One target-less IPv4 rule row.
std::string Row(unsigned long long packets, unsigned long long bytes, const char* match) {
  char line[200];
  std::snprintf(line, sizeof line, "%8llu %10llu            %s\n", packets, bytes, match);
  return line;
}

const char* const kMarker = "all  --  lo     *       0.0.0.0              0.0.0.0";
const char* const kTotalIn = "all  --  *      br0     0.0.0.0/0            0.0.0.0/0";
const char* const kTotalOut = "all  --  br0    *       0.0.0.0/0            0.0.0.0/0";
const char* const kToA = "all  --  *      *       0.0.0.0/0            10.0.0.1";
const char* const kFromA = "all  --  *      *       10.0.0.1             0.0.0.0/0";
const char* const kToB = "all  --  *      *       0.0.0.0/0            10.0.0.2";
const char* const kFromB = "all  --  *      *       10.0.0.2             0.0.0.0/0";

ChainReading Ipv4(const std::string& rows, const char* bootId = "boot-1") {
  ChainReading reading;
  reading.read = true;
  ReadLiveListing(kHeader + rows, &reading.listing);
  int inexact = 0;
  reading.counters = ReadingOfListing(reading.listing, bootId, &inexact);
  EXPECT_EQ(inexact, 0);
  return reading;
}

// The chain with its marker (counters 1 and markerBytes), the totals and
// client A, with the bytes given.
std::string Chain(unsigned long long markerBytes, unsigned long long totalIn,
                  unsigned long long totalOut, unsigned long long toA, unsigned long long fromA) {
  return Row(1, markerBytes, kMarker) + Row(totalIn / 100, totalIn, kTotalIn) +
         Row(totalOut / 100, totalOut, kTotalOut) + Row(toA / 100, toA, kToA) +
         Row(fromA / 100, fromA, kFromA);
}

// "host in/out" per row, "?" for an unknown direction; "[v6 in/out]" when
// the row has IPv6 traffic.
std::string Shown(const LiveRates& rates) {
  std::string text;
  for (const ClientRate& c : rates.clients) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %s/%s", c.host.c_str(),
                  c.inKnown ? std::to_string(static_cast<long long>(c.in)).c_str() : "?",
                  c.outKnown ? std::to_string(static_cast<long long>(c.out)).c_str() : "?");
    text += line;
    if (c.in6 > 0 || c.out6 > 0) {
      text += " [v6 " + std::to_string(static_cast<long long>(c.in6)) + "/" +
              std::to_string(static_cast<long long>(c.out6)) + "]";
    }
    text += "; ";
  }
  return text;
}

TEST(RatesBetween, Ipv4ReadingPairs) {
  const ChainReading none;
  const struct {
    const char* name;
    ChainReading before;
    ChainReading after;
    const char* shown;  // over 2 seconds
    int unknown;
  } cases[] = {
      {"counters moved on: rates, the rest of the totals unattributed",
       Ipv4(Chain(7, 10000, 4000, 3000, 1000)), Ipv4(Chain(7, 16000, 5000, 7000, 1600)),
       "10.0.0.1 2000/300; unattributed 1000/200; ", 0},
      {"nothing moved: no unattributed row", Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Chain(7, 10000, 4000, 3000, 1000)), "10.0.0.1 0/0; ", 0},
      // A capture with named commands zeroed the chain in between.
      {"download counter lower: that direction and the remainder unknown",
       Ipv4(Chain(7, 10000, 4000, 3000, 1000)), Ipv4(Chain(7, 16000, 5000, 500, 1600)),
       "10.0.0.1 ?/300; unattributed ?/200; ", 2},
      {"the whole chain zeroed", Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Chain(7, 600, 200, 400, 100)), "10.0.0.1 ?/?; unattributed ?/?; ", 4},
      {"packets lower with bytes higher", Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Row(1, 7, kMarker) + Row(160, 16000, kTotalIn) + Row(50, 5000, kTotalOut) +
            Row(1, 7000, kToA) + Row(16, 1600, kFromA)),
       "10.0.0.1 ?/300; unattributed ?/200; ", 2},
      {"a client's download rule gone", Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Row(1, 7, kMarker) + Row(160, 16000, kTotalIn) + Row(50, 5000, kTotalOut) +
            Row(16, 1600, kFromA)),
       "10.0.0.1 ?/300; unattributed ?/200; ", 2},
      {"a new client: its rates unknown, the old client's known",
       Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Chain(7, 16000, 5000, 7000, 1600) + Row(9, 900, kToB) + Row(3, 300, kFromB)),
       "10.0.0.1 2000/300; 10.0.0.2 ?/?; unattributed ?/?; ", 4},
      {"a client gone: not shown, the remainder unknown",
       Ipv4(Chain(7, 10000, 4000, 3000, 1000) + Row(9, 900, kToB) + Row(3, 300, kFromB)),
       Ipv4(Row(1, 7, kMarker) + Row(160, 16000, kTotalIn) + Row(50, 5000, kTotalOut)),
       "unattributed ?/?; ", 2},
      {"a totals rule gone", Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Row(1, 7, kMarker) + Row(160, 16000, kTotalIn) + Row(70, 7000, kToA) +
            Row(16, 1600, kFromA)),
       "10.0.0.1 2000/300; unattributed 1000/?; ", 1},
      // Command 6 after a firewall restart: the counters are past the
      // earlier ones already, only the marker tells.
      {"the chain made again", Ipv4(Chain(7, 10000, 4000, 3000, 1000)),
       Ipv4(Chain(9, 16000, 5000, 7000, 1600)), "10.0.0.1 ?/?; unattributed ?/?; ", 4},
      {"another boot", Ipv4(Chain(7, 10000, 4000, 3000, 1000), "boot-1"),
       Ipv4(Chain(7, 16000, 5000, 7000, 1600), "boot-2"), "10.0.0.1 ?/?; unattributed ?/?; ", 4},
      {"a chain without totals rules: clients only",
       Ipv4(Row(30, 3000, kToA) + Row(10, 1000, kFromA)),
       Ipv4(Row(70, 7000, kToA) + Row(16, 1600, kFromA)), "10.0.0.1 2000/300; ", 0},
  };
  for (const auto& c : cases) {
    LiveRates rates;
    ASSERT_TRUE(RatesBetween(c.before, c.after, none, none, {}, 2.0, &rates)) << c.name;
    EXPECT_EQ(Shown(rates), c.shown) << c.name;
    EXPECT_EQ(rates.unknown, c.unknown) << c.name;
    EXPECT_FALSE(rates.ipv6) << c.name;
    EXPECT_DOUBLE_EQ(rates.seconds, 2.0) << c.name;
  }
}

TEST(RatesBetween, NoTimeBetweenTheReadingsIsRefused) {
  const ChainReading before = Ipv4(Chain(7, 10000, 4000, 3000, 1000));
  const ChainReading after = Ipv4(Chain(7, 16000, 5000, 7000, 1600));
  for (double seconds : {0.0, -1.0, -0.0}) {
    LiveRates rates;
    rates.clients.resize(3);
    EXPECT_FALSE(RatesBetween(before, after, ChainReading(), ChainReading(), {}, seconds, &rates))
        << seconds;
    EXPECT_TRUE(rates.clients.empty()) << seconds;
  }
}

ChainReading Ipv6(unsigned long long totalIn, unsigned long long totalOut,
                  unsigned long long toA, unsigned long long fromA, unsigned long long toX,
                  unsigned long long fromX) {
  std::string text = kHeader;
  char line[400];
  auto add = [&](unsigned long long bytes, const char* rest) {
    std::snprintf(line, sizeof line, "%8llu %10llu %s\n", bytes / 100, bytes, rest);
    text += line;
  };
  add(0, "           0    --  lo     *       ::                   ::");
  add(totalIn, "           0    --  *      br0     ::/0                 ::/0");
  add(totalOut, "           0    --  br0    *       ::/0                 ::/0");
  add(fromA, "CONNMARK   0    --  br0    *       ::/0                 ::/0    "
             "             MAC aa:bb:cc:dd:ee:01 CONNMARK xset 0x10000/0xff0000");
  add(toA, "           0    --  *      br0     ::/0                 ::/0    "
           "             connmark match  0x10000/0xff0000");
  // A device no lease names.
  add(fromX, "CONNMARK   0    --  br0    *       ::/0                 ::/0    "
             "             MAC aa:bb:cc:dd:ee:09 CONNMARK xset 0x20000/0xff0000");
  add(toX, "           0    --  *      br0     ::/0                 ::/0    "
           "             connmark match  0x20000/0xff0000");
  ChainReading reading;
  reading.read = true;
  ReadLive6Listing(text, &reading.listing);
  int inexact = 0;
  reading.counters = ReadingOfListing(reading.listing, "boot-1", &inexact);
  EXPECT_EQ(reading.listing.clients.size(), 2u);
  EXPECT_EQ(reading.listing.unreadLines, 0) << reading.listing.firstUnreadLine;
  return reading;
}

TEST(RatesBetween, Ipv6JoinsItsClientAndTheRemainder) {
  const std::map<std::string, std::string> leases = {{"aa:bb:cc:dd:ee:01", "10.0.0.1"}};
  const ChainReading before4 = Ipv4(Chain(7, 10000, 4000, 3000, 1000));
  const ChainReading after4 = Ipv4(Chain(7, 16000, 5000, 7000, 1600));
  const ChainReading before6 = Ipv6(50000, 9000, 20000, 4000, 1000, 1000);
  // IPv6 over 2 s: A 10000 down, 2000 up; the unleased device 6000, 400;
  // the totals 20000, 3000 (4000, 600 more than both devices).
  const ChainReading after6 = Ipv6(90000, 15000, 40000, 8000, 13000, 1800);
  std::vector<std::string> hosts = HostsOfMarks(after6.listing, leases);
  ASSERT_EQ(hosts, (std::vector<std::string>{"10.0.0.1", ""}));

  LiveRates rates;
  ASSERT_TRUE(RatesBetween(before4, after4, before6, after6, hosts, 2.0, &rates));
  EXPECT_TRUE(rates.ipv6);
  // The unleased device is the remainder's: 1000 + 20000 - 10000 down.
  EXPECT_EQ(Shown(rates), "10.0.0.1 12000/2300 [v6 10000/2000]; "
                          "unattributed 11000/1200 [v6 10000/1000]; ");
  EXPECT_EQ(rates.unknown, 0);

  // The IPv6 chain made again between the readings (without its marker's
  // old counters): the IPv6 side of every row is unknown, so the joined
  // rows are too; the IPv4-only view is unchanged when IPv6 was read once.
  ChainReading remade6 = after6;
  remade6.counters.markerBytes = 99;
  ASSERT_TRUE(RatesBetween(before4, after4, before6, remade6, hosts, 2.0, &rates));
  EXPECT_EQ(Shown(rates), "10.0.0.1 ?/?; unattributed ?/?; ");
  ASSERT_TRUE(RatesBetween(before4, after4, ChainReading(), after6, hosts, 2.0, &rates));
  EXPECT_FALSE(rates.ipv6);
  EXPECT_EQ(Shown(rates), "10.0.0.1 2000/300; unattributed 1000/200; ");
}

TEST(RatesBetween, RatesAreBytesPerSecondOfTheTimeMeasured) {
  LiveRates rates;
  ASSERT_TRUE(RatesBetween(Ipv4(Row(0, 0, kToA) + Row(0, 0, kFromA)),
                           Ipv4(Row(10, 1000, kToA) + Row(3, 333, kFromA)), ChainReading(),
                           ChainReading(), {}, 0.5, &rates));
  ASSERT_EQ(rates.clients.size(), 1u);
  EXPECT_DOUBLE_EQ(rates.clients[0].in, 2000.0);
  EXPECT_DOUBLE_EQ(rates.clients[0].out, 666.0);
  EXPECT_EQ(rates.clients[0].in6, 0.0);
}

}  // namespace
