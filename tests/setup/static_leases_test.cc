// The parse of the firmware's static lease list, which the accounting-rule
// setup (addresses) and the reports (names) share: entries of both firmware
// generations, entries that are no lease, the length limit and NUL bytes.
#include "setup/static_leases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Shown(const std::vector<StaticLease>& leases) {
  std::string text;
  for (const StaticLease& lease : leases) {
    text += lease.overlong ? "(overlong)" : "[" + lease.address + "|" + lease.name + "]";
  }
  return text;
}

TEST(StaticLeases, FieldsOfEachEntry) {
  struct Case {
    const char* list;
    const char* leases;
  } cases[] = {
      {"", ""},
      {"aa:bb:cc:dd:ee:ff<192.168.1.10<laptop>", "[192.168.1.10|laptop]"},
      // Newer firmware: a fourth field (ARP binding) after the name.
      {"aa:bb:cc:dd:ee:ff<192.168.1.10<laptop<1>", "[192.168.1.10|laptop]"},
      // Two hardware addresses for one client.
      {"aa:bb:cc:dd:ee:ff,aa:bb:cc:dd:ee:fe<192.168.1.10<nas<0>", "[192.168.1.10|nas]"},
      {"aa<192.168.1.10<>", "[192.168.1.10|]"},
      {"aa<<name>", "[|name]"},
      {"aa<192.168.1.10<a b&c\"d>", "[192.168.1.10|a b&c\"d]"},
      {"aa:bb<192.168.1.10<one>aa:cc<192.168.1.11<two>\n",
       "[192.168.1.10|one][192.168.1.11|two]"},
      // No lease: fewer than two '<', or no '>' at the end.
      {"aa<192.168.1.12>", ""},
      {"192.168.1.12>", ""},
      {"aa<192.168.1.13<name", ""},
      {"aa<192.168.1.12>bb<192.168.1.14<ok>", "[192.168.1.14|ok]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(ParseStaticLeases(c.list)), c.leases) << c.list;
  }
}

TEST(StaticLeases, LongEntriesAndNulBytes) {
  std::string head = "aa<192.168.1.10<";
  std::string fits = head + std::string(kMaxStaticLeaseEntry - head.size(), 'n') + ">";
  std::string over = head + std::string(kMaxStaticLeaseEntry - head.size() + 1, 'n') + ">";
  std::vector<StaticLease> leases = ParseStaticLeases(fits + over + "bb<192.168.1.11<after>");
  ASSERT_EQ(leases.size(), 3u);
  EXPECT_EQ(leases[0].name.size(), kMaxStaticLeaseEntry - head.size());
  EXPECT_TRUE(leases[1].overlong);
  EXPECT_EQ(Shown({leases[2]}), "[192.168.1.11|after]");

  std::string withNul("aa<192.168.1.1\0<x\0y>", 20);
  EXPECT_EQ(Shown(ParseStaticLeases(withNul)), "[192.168.1.1?|x?y]");
}

}  // namespace
