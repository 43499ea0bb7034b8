// The lease address of each hardware address, from the static lease list
// and the lease file, and the hardware address of each lease-file address.
#include "setup/lease_addresses.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string Shown(const std::map<std::string, std::string>& map) {
  std::string text;
  for (const auto& entry : map) text += "[" + entry.first + "=" + entry.second + "]";
  return text;
}

TEST(LeaseAddresses, StaticLeasesFirstThenTheLeaseFile) {
  const std::vector<DynamicLease> none;
  struct Case {
    const char* list;
    const char* addresses;
  } cases[] = {
      {"", ""},
      // An upper-case hardware address comes out in lower case.
      {"AA:BB:CC:DD:EE:FF<192.168.1.10<laptop>", "[aa:bb:cc:dd:ee:ff=192.168.1.10]"},
      // A client with two adapters: both give its address.
      {"aa:bb:cc:dd:ee:01,aa:bb:cc:dd:ee:02<192.168.1.11<nas<0>",
       "[aa:bb:cc:dd:ee:01=192.168.1.11][aa:bb:cc:dd:ee:02=192.168.1.11]"},
      // An address iptables would read otherwise, the any-address, and a
      // malformed hardware address book nothing.
      {"aa:bb:cc:dd:ee:03<192.168.1.012<octal>aa:bb:cc:dd:ee:04<0.0.0.0<any>"
       "zz:bb<192.168.1.12<bad>",
       ""},
      // The first lease of a hardware address holds it.
      {"aa:bb:cc:dd:ee:05<192.168.1.13<one>aa:bb:cc:dd:ee:05<192.168.1.14<two>",
       "[aa:bb:cc:dd:ee:05=192.168.1.13]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(AddressesOfMacs(c.list, none)), c.addresses) << c.list;
  }
}

TEST(LeaseAddresses, DynamicLeasesFillInWithoutOverridingStaticOnes) {
  const std::vector<DynamicLease> dynamic = {
      {"aa:bb:cc:dd:ee:ff", "192.168.1.99", "old"},  // the static lease holds it
      {"AA:BB:CC:DD:EE:01", "192.168.1.50", "phone"},
      {"not-a-mac", "192.168.1.51", "odd"},
  };
  EXPECT_EQ(Shown(AddressesOfMacs("aa:bb:cc:dd:ee:ff<192.168.1.10<laptop>", dynamic)),
            "[aa:bb:cc:dd:ee:01=192.168.1.50][aa:bb:cc:dd:ee:ff=192.168.1.10]");
  EXPECT_EQ(Shown(MacsOfAddresses(dynamic)),
            "[192.168.1.50=aa:bb:cc:dd:ee:01][192.168.1.99=aa:bb:cc:dd:ee:ff]");
}

}  // namespace
