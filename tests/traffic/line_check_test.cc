// The WAN interface's counters as a reading of their own: read from a
// /proc/net/dev fixture and compared with the reading stored before, as a
// capture does to learn what crossed the line since the last one.
#include "traffic/line_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/test_util.h"

namespace {

using testing_util::TempDir;
using testing_util::WriteFile;

// Two header lines, the loopback and the WAN interface: received bytes in
// the first field after the colon, sent bytes in the ninth.
std::string NetDev(uint64_t received, uint64_t sent) {
  return "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
         "errs drop fifo colls carrier compressed\n"
         "    lo:    1000      10    0    0    0     0          0         0     1000      10 "
         "   0    0    0     0       0          0\n"
         "  vlan2:" +
         std::to_string(received) + " 5 0 0 0 0 0 0 " + std::to_string(sent) +
         " 4 0 0 0 0 0 0\n";
}

TEST(WanReading, ReadsTheInterfaceAsTwoRules) {
  TempDir dir;
  const std::string path = dir.File("dev");
  WriteFile(path, NetDev(123456789012, 42));
  WanReading wan;
  ASSERT_TRUE(ReadWanCounters("vlan2", path.c_str(), "boot-1", &wan));
  EXPECT_TRUE(wan.read);
  EXPECT_EQ(wan.interface, "vlan2");
  EXPECT_EQ(wan.now.bootId, "boot-1");
  ASSERT_EQ(wan.now.rules.size(), 2u);
  EXPECT_EQ(wan.now.rules[0].match, "wan vlan2 rx");
  EXPECT_EQ(wan.now.rules[0].bytes, 123456789012u);
  EXPECT_EQ(wan.now.rules[1].match, "wan vlan2 tx");
  EXPECT_EQ(wan.now.rules[1].direction, 1);
  EXPECT_EQ(wan.now.rules[1].bytes, 42u);

  // No interface, one the file does not list, and a file that is not there
  // leave the line unread.
  for (const char* name : {"", "eth9", "vlan"}) {
    WanReading none;
    EXPECT_FALSE(ReadWanCounters(name, path.c_str(), "boot-1", &none)) << name;
    EXPECT_FALSE(none.read) << name;
  }
  WanReading missing;
  EXPECT_FALSE(ReadWanCounters("vlan2", dir.File("gone").c_str(), "boot-1", &missing));
}

TEST(WanReading, BytesAreKnownOnlyWhenBothCountersMovedOn) {
  TempDir dir;
  const std::string path = dir.File("dev");
  struct Case {
    const char* what;
    bool stored;        // a reading was stored before
    const char* bootBefore;
    uint64_t rxBefore, txBefore;
    uint64_t rxNow, txNow;
    bool compared;
    uint64_t bytes;
  } cases[] = {
      {"moved on", true, "boot-1", 1000, 500, 4000, 700, true, 3200},
      {"first capture", false, "", 0, 0, 4000, 700, false, 0},
      {"restart", true, "boot-0", 1000, 500, 4000, 700, false, 0},
      // The interface was brought up again: its counters started anew.
      {"counter went down", true, "boot-1", 9000, 500, 4000, 700, false, 0},
      {"idle", true, "boot-1", 4000, 700, 4000, 700, true, 0},
  };
  for (const Case& c : cases) {
    WriteFile(path, NetDev(c.rxBefore, c.txBefore));
    WanReading before;
    ASSERT_TRUE(ReadWanCounters("vlan2", path.c_str(), c.bootBefore, &before)) << c.what;
    WriteFile(path, NetDev(c.rxNow, c.txNow));
    WanReading wan;
    ASSERT_TRUE(ReadWanCounters("vlan2", path.c_str(), "boot-1", &wan)) << c.what;
    CompareWan(c.stored ? &before.now : nullptr, &wan);
    EXPECT_EQ(wan.compared, c.compared) << c.what;
    if (c.compared) {
      EXPECT_EQ(wan.bytes, c.bytes) << c.what;
    }
  }
}

TEST(WanReading, ChosenInterfaceIsTakenAsGiven) {
  EXPECT_EQ(WanInterface(std::string("ppp0")), "ppp0");
}

}  // namespace
