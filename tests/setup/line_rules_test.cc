// The planning of the totals and IPv6 client rules from a chain's listing:
// what is missing is added, client numbers stay with their hardware
// addresses, and mask and address checks.
#include "setup/line_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kHeader =
    "Chain vt (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n";

std::string Text(const std::vector<CommandWords>& commands) {
  std::string text;
  for (const CommandWords& c : commands) {
    for (size_t i = 0; i < c.size(); ++i) text += (i ? " " : "") + c[i];
    text += "\n";
  }
  return text;
}

std::string Upload(const std::string& mac, const std::string& mark) {
  return "1 2 CONNMARK 0 -- br0 * ::/0 ::/0 MAC " + mac + " CONNMARK xset " + mark +
         "/0xff0000\n";
}
std::string Download(const std::string& mark) {
  return "1 2 0 -- * br0 ::/0 ::/0 connmark match  " + mark + "/0xff0000\n";
}

TEST(LineRulesTest, TotalsRulesThatAreMissingAreAdded) {
  LiveListing l;
  ReadLiveListing(std::string(kHeader) + "1 2 all -- * * 0.0.0.0/0 10.0.0.1\n", &l);
  EXPECT_EQ(Text(PlanTotalsRules(l, "iptables", "vt", "br0")),
            "iptables -A vt -o br0\niptables -A vt -i br0\n");
  ReadLiveListing(std::string(kHeader) + "1 2 all -- * br0 0.0.0.0/0 0.0.0.0/0\n", &l);
  EXPECT_EQ(Text(PlanTotalsRules(l, "iptables", "vt", "br0")), "iptables -A vt -i br0\n");
  // A pair for another interface is no pair for this one.
  ReadLive6Listing(std::string(kHeader) + "1 2 0 -- * br1 ::/0 ::/0\n1 2 0 -- br0 * ::/0 ::/0\n",
                   &l);
  EXPECT_EQ(Text(PlanTotalsRules(l, "ip6tables", "vt", "br0")), "ip6tables -A vt -o br0\n");
}

TEST(LineRulesTest, ClientsKeepTheirNumbersAndNewOnesTakeTheLowestFree) {
  LiveListing l;
  // Client 2 has its rules; number 1 is free; a lease with two hardware
  // addresses gets one number and one download rule.
  ReadLive6Listing(std::string(kHeader) + Upload("aa:bb:cc:dd:ee:02", "0x20000") +
                       Download("0x20000"),
                   &l);
  std::vector<Ipv6Client> clients = {
      {"192.168.1.2", {"aa:bb:cc:dd:ee:02"}},
      {"192.168.1.3", {"aa:bb:cc:dd:ee:03", "aa:bb:cc:dd:ee:33"}},
      {"192.168.1.4", {"aa:bb:cc:dd:ee:04"}},
  };
  Ipv6Plan plan = PlanIpv6Rules(l, clients, "vt", "br0", 0xff0000);
  ASSERT_EQ(plan.clients.size(), 3u);
  EXPECT_EQ(plan.clients[0].mark, 0x20000u);
  EXPECT_TRUE(plan.clients[0].commands.empty());
  EXPECT_EQ(plan.clients[1].mark, 0x10000u);
  EXPECT_EQ(Text(plan.clients[1].commands),
            "ip6tables -A vt -i br0 -m mac --mac-source aa:bb:cc:dd:ee:03 -j CONNMARK "
            "--set-xmark 0x10000/0xff0000\n"
            "ip6tables -A vt -i br0 -m mac --mac-source aa:bb:cc:dd:ee:33 -j CONNMARK "
            "--set-xmark 0x10000/0xff0000\n"
            "ip6tables -A vt -o br0 -m connmark --mark 0x10000/0xff0000\n");
  EXPECT_EQ(plan.clients[2].mark, 0x30000u);
  EXPECT_TRUE(plan.withoutNumber.empty());

  // A missing download rule alone is added; an upload rule of 1.4 (upper
  // case) is the same client.
  ReadLive6Listing(std::string(kHeader) + Upload("AA:BB:CC:DD:EE:02", "0x20000"), &l);
  plan = PlanIpv6Rules(l, {{"192.168.1.2", {"aa:bb:cc:dd:ee:02"}}}, "vt", "br0", 0xff0000);
  ASSERT_EQ(plan.clients.size(), 1u);
  EXPECT_EQ(Text(plan.clients[0].commands),
            "ip6tables -A vt -o br0 -m connmark --mark 0x20000/0xff0000\n");

  // A two-bit mask holds three clients.
  ReadLive6Listing(kHeader, &l);
  plan = PlanIpv6Rules(l,
                       {{"10.0.0.1", {"02:00:00:00:00:01"}},
                        {"10.0.0.2", {"02:00:00:00:00:02"}},
                        {"10.0.0.3", {"02:00:00:00:00:03"}},
                        {"10.0.0.4", {"02:00:00:00:00:04"}}},
                       "vt", "br0", 0x300);
  ASSERT_EQ(plan.clients.size(), 3u);
  EXPECT_EQ(plan.clients[2].mark, 0x300u);
  ASSERT_EQ(plan.withoutNumber.size(), 1u);
  EXPECT_EQ(plan.withoutNumber[0], "10.0.0.4");
}

TEST(LineRulesTest, MasksAndHardwareAddresses) {
  EXPECT_EQ(MarkMaskProblem(0xff0000), nullptr);
  EXPECT_EQ(MarkMaskProblem(0xff00), nullptr);
  EXPECT_NE(MarkMaskProblem(0), nullptr);
  EXPECT_NE(MarkMaskProblem(0xff), nullptr);  // QoS bits
  EXPECT_NE(MarkMaskProblem(0x7), nullptr);   // acceleration bits
  EXPECT_NE(MarkMaskProblem(0x10100), nullptr);

  const struct {
    const char* text;
    const char* mac;  // null: refused
  } cases[] = {
      {"AA:BB:cc:dd:ee:01", "aa:bb:cc:dd:ee:01"}, {"00:00:00:00:00:00", nullptr},
      {"01:00:5e:00:00:01", nullptr},              {"aa:bb:cc:dd:ee", nullptr},
      {"aa-bb-cc-dd-ee-01", nullptr},              {"aa:bb:cc:dd:ee:0g", nullptr},
      {"aa:bb:cc:dd:ee:01;x", nullptr},
  };
  for (const auto& c : cases) {
    std::string mac;
    EXPECT_EQ(CanonicalMac(c.text, &mac), c.mac != nullptr) << c.text;
    if (c.mac) {
      EXPECT_EQ(mac, c.mac);
    }
  }
  EXPECT_TRUE(IsSafeInterfaceName("br0"));
  EXPECT_TRUE(IsSafeInterfaceName("br-lan.10"));
  EXPECT_FALSE(IsSafeInterfaceName("-j"));
  EXPECT_FALSE(IsSafeInterfaceName("br0;x"));
  EXPECT_FALSE(IsSafeInterfaceName("abcdefghijklmnop"));
}

}  // namespace
