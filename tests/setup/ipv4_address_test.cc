// Canonical client addresses: what is taken (and how it is written back),
// the addresses no client has, and each kind of text that is refused.
#include "setup/ipv4_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IPv4AddressTest, CanonicalAddressesAreTakenWithoutTheirSlash32) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"192.168.1.10", "192.168.1.10"},
      {"192.168.1.11/32", "192.168.1.11"},
      {"10.0.0.0", "10.0.0.0"},
      {"1.2.3.4", "1.2.3.4"},
      // The neighbours of the addresses no client has.
      {"0.0.0.1", "0.0.0.1"},
      {"1.0.0.0", "1.0.0.0"},
      {"126.255.255.255", "126.255.255.255"},
      {"128.0.0.0", "128.0.0.0"},
      {"223.255.255.255", "223.255.255.255"},
      {"240.0.0.1", "240.0.0.1"},
      {"255.255.255.254", "255.255.255.254"},
      {"255.255.255.254/32", "255.255.255.254"},
  };
  for (const auto& c : cases) {
    char out[kIPv4TextSize] = "stale";
    EXPECT_EQ(CanonicalIPv4Address(c.text, out, sizeof out), IPv4Check::kCanonical) << c.text;
    EXPECT_STREQ(out, c.canonical) << c.text;
  }
}

TEST(IPv4AddressTest, AddressesThatNoClientHasAreRefusedWithTheirReason) {
  const struct {
    const char* text;
    IPv4Check check;
  } cases[] = {
      {"0.0.0.0", IPv4Check::kAnyAddress},
      {"0.0.0.0/32", IPv4Check::kAnyAddress},
      {"255.255.255.255", IPv4Check::kBroadcast},
      {"255.255.255.255/32", IPv4Check::kBroadcast},
      {"224.0.0.0", IPv4Check::kMulticast},
      {"224.0.0.251", IPv4Check::kMulticast},
      {"239.255.255.255", IPv4Check::kMulticast},
      {"230.1.2.3/32", IPv4Check::kMulticast},
      {"127.0.0.0", IPv4Check::kLoopback},
      {"127.0.0.1", IPv4Check::kLoopback},
      {"127.255.255.255/32", IPv4Check::kLoopback},
      // The form is checked first.
      {"0.0.0.0/0", IPv4Check::kNotOneHost},
      {"127.0.0.01", IPv4Check::kLeadingZero},
  };
  for (const auto& c : cases) {
    char out[kIPv4TextSize] = "stale";
    EXPECT_EQ(CanonicalIPv4Address(c.text, out, sizeof out), c.check) << "[" << c.text << "]";
    EXPECT_STREQ(out, "") << c.text;
  }
  EXPECT_STREQ(IPv4CheckText(IPv4Check::kAnyAddress),
               "0.0.0.0 is no client address: iptables reads it as every address");
  EXPECT_STREQ(IPv4CheckText(IPv4Check::kBroadcast),
               "255.255.255.255 is the broadcast address, no client address");
  EXPECT_STREQ(IPv4CheckText(IPv4Check::kMulticast),
               "a multicast address (224.0.0.0 to 239.255.255.255) is no client address");
  EXPECT_STREQ(IPv4CheckText(IPv4Check::kLoopback),
               "a loopback address (127.x.x.x) is the router itself, no client address");
}

TEST(IPv4AddressTest, OtherFormsAreRefusedWithTheirReason) {
  const struct {
    const char* text;
    IPv4Check check;
  } cases[] = {
      {"192.168.1.010", IPv4Check::kLeadingZero},  // iptables: 192.168.1.8
      {"192.168.01.1", IPv4Check::kLeadingZero},
      {"00.1.2.3", IPv4Check::kLeadingZero},
      {"192.168.1.010/32", IPv4Check::kLeadingZero},
      {"192.168.1.0/24", IPv4Check::kNotOneHost},
      {"192.168.1.10/0", IPv4Check::kNotOneHost},
      {"192.168.1.10/08", IPv4Check::kNotOneHost},
      {"192.168.1.10/33", IPv4Check::kNotAnAddress},
      {"192.168.1.10/032", IPv4Check::kNotAnAddress},
      {"192.168.1.10/", IPv4Check::kNotAnAddress},
      {"192.168.1.10/3a", IPv4Check::kNotAnAddress},
      {"192.168.1.256", IPv4Check::kNotAnAddress},
      {"192.168.1.1000", IPv4Check::kNotAnAddress},
      {"192.168.1", IPv4Check::kNotAnAddress},      // iptables: 192.168.0.1
      {"10.1", IPv4Check::kNotAnAddress},
      {"192.168.1.10.", IPv4Check::kNotAnAddress},
      {"192.168.1.10.5", IPv4Check::kNotAnAddress},
      {"192..1.10", IPv4Check::kNotAnAddress},
      {".192.168.1.10", IPv4Check::kNotAnAddress},
      {" 192.168.1.10", IPv4Check::kNotAnAddress},
      {"192.168.1.10 ", IPv4Check::kNotAnAddress},
      {"+1.2.3.4", IPv4Check::kNotAnAddress},
      {"0x7f.0.0.1", IPv4Check::kNotAnAddress},
      {"1.2.3.4;reboot", IPv4Check::kNotAnAddress},
      {"$(reboot)", IPv4Check::kNotAnAddress},
      {"host.lan", IPv4Check::kNotAnAddress},
      {"fe80::1", IPv4Check::kNotAnAddress},
      {"", IPv4Check::kNotAnAddress},
  };
  for (const auto& c : cases) {
    char out[kIPv4TextSize] = "stale";
    EXPECT_EQ(CanonicalIPv4Address(c.text, out, sizeof out), c.check) << "[" << c.text << "]";
    EXPECT_STREQ(out, "") << c.text;
    EXPECT_STRNE(IPv4CheckText(c.check), "") << c.text;
  }
  // A NUL inside the text ends no check early.
  char out[kIPv4TextSize];
  EXPECT_EQ(CanonicalIPv4Address(std::string_view("1.2.3.4\0x", 9), out, sizeof out),
            IPv4Check::kNotAnAddress);
}

TEST(IPv4AddressTest, ABufferTooSmallForEveryAddressIsRefused) {
  char out[8] = "stale";
  EXPECT_EQ(CanonicalIPv4Address("1.2.3.4", out, sizeof out), IPv4Check::kNotAnAddress);
  EXPECT_STREQ(out, "");
}

}  // namespace
