// The live listing reader: real listings of both backends (with the line
// that zeroing adds), rows of one client summed, any number of clients,
// and texts that are no listing.
#include "traffic/live_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace {

const char* const kHeader =
    "Chain vetrel-traffic-all (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n";

std::string Row(long long bytes, const std::string& source, const std::string& destination,
                const std::string& prot = "all") {
  char line[200];
  std::snprintf(line, sizeof line, "%8d %10lld            %-4s --  *      *       %-20s %s\n", 3,
                bytes, prot.c_str(), source.c_str(), destination.c_str());
  return line;
}

std::string Clients(const LiveListing& l) {
  std::string text;
  for (const ClientCounters& c : l.clients) {
    text += std::string(c.host) + " " + std::to_string(static_cast<long long>(c.in)) + " " +
            std::to_string(static_cast<long long>(c.out)) + "\n";
  }
  return text;
}

TEST(LiveListingTest, RealListingsOfBothBackendsAndTheZeroingLine) {
  LiveListing l;
  // nf_tables prints protocol numbers, legacy names; -Z adds a last line.
  std::string fixture =
      testing_util::ReadFile(testing_util::SourceDir() + "/tests/fixtures/listings/real_vnx.txt");
  ReadLiveListing(fixture + "Zeroing chain `vtl-acct'\n", &l);
  EXPECT_TRUE(l.header);
  EXPECT_EQ(l.rows, 6);
  EXPECT_EQ(l.unreadLines, 0) << l.firstUnreadLine;
  EXPECT_EQ(Clients(l),
            "192.168.1.10 900 300\n192.168.1.11 5123456 1234567\n127.0.0.1 2500000000 420\n");

  ReadLiveListing(std::string(kHeader) + Row(100, "0.0.0.0/0", "10.0.0.1") +
                      Row(40, "10.0.0.1", "0.0.0.0/0") + "Zeroing chain `vetrel-traffic-all'\n",
                  &l);
  EXPECT_EQ(Clients(l), "10.0.0.1 100 40\n");
  EXPECT_EQ(l.unreadLines, 0);
}

TEST(LiveListingTest, RowsOfOneClientAreSummedWhateverTheirOrder) {
  const struct {
    long long first, second;
  } cases[] = {{100, 300}, {900, 200}, {0, 5}, {5, 0}, {7, 7}};
  for (const auto& c : cases) {
    LiveListing l;
    ReadLiveListing(std::string(kHeader) + Row(c.first, "0.0.0.0/0", "10.0.0.1", "icmp") +
                        Row(1, "10.0.0.1", "0.0.0.0/0") +
                        Row(c.second, "0.0.0.0/0", "10.0.0.1", "udp") +
                        Row(2, "10.0.0.1", "0.0.0.0/0"),
                    &l);
    EXPECT_EQ(Clients(l), "10.0.0.1 " + std::to_string(c.first + c.second) + " 3\n")
        << c.first << " + " << c.second;
    EXPECT_EQ(l.rows, 4);
  }
  // Only the rules of all protocols count as the client's own pair.
  LiveListing pair;
  ReadLiveListing(std::string(kHeader) + Row(1, "0.0.0.0/0", "10.0.0.1", "icmp") +
                      Row(1, "0.0.0.0/0", "10.0.0.1") + Row(1, "0.0.0.0/0", "10.0.0.1", "0") +
                      Row(1, "10.0.0.1", "0.0.0.0/0"),
                  &pair);
  ASSERT_EQ(pair.clients.size(), 1u);
  EXPECT_EQ(pair.clients[0].plainInRules, 2);
  EXPECT_EQ(pair.clients[0].plainOutRules, 1);

  // Letter case of a name does not make two clients.
  LiveListing l;
  ReadLiveListing(std::string(kHeader) + Row(1, "anywhere", "Laptop") + Row(2, "anywhere", "laptop"),
                  &l);
  EXPECT_EQ(Clients(l), "Laptop 3 0\n");
}

TEST(LiveListingTest, EveryClientIsKeptBeyondTheTableSize) {
  std::string text = kHeader;
  for (int k = 0; k < 300; ++k) {
    std::string a = "10.1." + std::to_string(k / 250) + "." + std::to_string(k % 250);
    text += Row(k, "0.0.0.0/0", a) + Row(2 * k, a, "0.0.0.0/0");
  }
  LiveListing l;
  ReadLiveListing(text, &l);
  ASSERT_EQ(l.clients.size(), 300u);
  EXPECT_EQ(l.rows, 600);
  EXPECT_STREQ(l.clients[299].host, "10.1.1.49");
  EXPECT_EQ(l.clients[299].in, 299);
  EXPECT_EQ(l.clients[299].out, 598);
}

TEST(LiveListingTest, AnEmptyChainHasAHeaderAndNoRows) {
  LiveListing l;
  ReadLiveListing(kHeader, &l);
  EXPECT_TRUE(l.header);
  EXPECT_EQ(l.rows, 0);
  EXPECT_TRUE(l.clients.empty());
}

TEST(LiveListingTest, TextsWithoutAColumnHeaderAreNoListing) {
  const char* const cases[] = {
      "",
      "iptables: No chain/target/match by that name.\n",
      "iptables v1.8.9 (nf_tables): chain `x' in table `filter' is incompatible, use 'nft' tool.\n",
      "Chain vetrel-traffic-all (1 references)\n",
      "12 900 all -- * * 0.0.0.0/0 192.168.1.10\n",
  };
  for (const char* text : cases) {
    LiveListing l;
    ReadLiveListing(text, &l);
    EXPECT_FALSE(l.header) << text;
    EXPECT_TRUE(l.clients.empty()) << text;
  }
}

TEST(LiveListingTest, LinesThatAreNoTargetlessRuleAreCountedNotBooked) {
  static const char kNulLine[] = "1 800 all -- * * 0.0.0.0/0 10.0.0.4\0x\n";
  const std::string kNulInAddress(kNulLine, sizeof kNulLine - 1);
  LiveListing l;
  ReadLiveListing(std::string(kHeader) +
                      "       1      500 ACCEPT     all  --  *      *       0.0.0.0/0            "
                      "10.0.0.2\n" +
                      "       1      600            udp  --  *      *       0.0.0.0/0            "
                      "10.0.0.3    udp dpt:53\n" +
                      Row(5, "0.0.0.0/0", "10.0.0.4") + "       1      abc  all -- * * 0.0.0.0/0 10.0.0.5\n" +
                      "       1      700  all -- * * 0.0.0.0/0 1234567890.1234567890.12\n" +
                      "\n   \n" + Row(9, "0.0.0.0/0", "0.0.0.0/0") +
                      kNulInAddress,
                  &l);
  EXPECT_EQ(Clients(l), "10.0.0.4 5 0\n");
  EXPECT_EQ(l.unreadLines, 5);
  EXPECT_NE(l.firstUnreadLine.find("ACCEPT"), std::string::npos);
  // Rows of the any-address belong to no client and are no fault.
  EXPECT_EQ(l.rows, 4);
}

TEST(LiveListingTest, ALastLineWithoutALineEndIsRead) {
  LiveListing l;
  std::string row = Row(77, "0.0.0.0/0", "10.0.0.9");
  row.pop_back();
  ReadLiveListing(std::string(kHeader) + row, &l);
  EXPECT_EQ(Clients(l), "10.0.0.9 77 0\n");
}

TEST(LiveListingTest, TotalsRulesAreBookedUnderNoClient) {
  LiveListing l;
  ReadLiveListing(std::string(kHeader) + Row(5, "0.0.0.0/0", "10.0.0.1") +
                      "      10     7000            0    --  *      br0     0.0.0.0/0            "
                      "0.0.0.0/0\n"
                      "       4     3000            all  --  br0    *       0.0.0.0/0            "
                      "0.0.0.0/0\n",
                  &l);
  EXPECT_EQ(Clients(l), "10.0.0.1 5 0\n");
  EXPECT_EQ(l.unreadLines, 0);
  ASSERT_EQ(l.rules.size(), 3u);
  EXPECT_TRUE(l.rules[1].total);
  EXPECT_TRUE(l.rules[1].incoming);
  EXPECT_EQ(l.rules[1].bytes, 7000u);
  EXPECT_EQ(l.rules[1].clientIndex, NO_CLIENT);
  EXPECT_TRUE(l.rules[2].total);
  EXPECT_FALSE(l.rules[2].incoming);
}

// Both forms of ip6tables listings: 1.8 prints "--" in the opt column, 1.4
// leaves it blank, prints protocol names and hardware addresses in upper
// case. They read alike, rule names included.
TEST(LiveListingTest, Ip6ListingsOfBothFormsReadAlike) {
  LiveListing forms[2];
  const char* const files[2] = {"ip6_vnx.txt", "ip6_old_vnx.txt"};
  for (int i = 0; i < 2; ++i) {
    LiveListing& l = forms[i];
    ReadLive6Listing(testing_util::ReadFile(testing_util::SourceDir() +
                                            "/tests/fixtures/listings/" + files[i]),
                     &l);
    SCOPED_TRACE(files[i]);
    EXPECT_TRUE(l.header);
    EXPECT_EQ(l.unreadLines, 0) << l.firstUnreadLine;
    EXPECT_EQ(l.rows, 7);
    EXPECT_EQ(l.marker.count, 1);
    EXPECT_EQ(l.marker.packets, 1u);
    EXPECT_EQ(Clients(l), "0x10000 4933416 1008116\n0x20000 99000 90000\n");
    ASSERT_EQ(l.macMarks.size(), 2u);
    EXPECT_STREQ(l.macMarks[0].mac, "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(l.macMarks[0].mark, 0x10000u);
    EXPECT_EQ(l.macMarks[1].mark, 0x20000u);
    ASSERT_EQ(l.rules.size(), 6u);
    EXPECT_TRUE(l.rules[0].total && l.rules[0].incoming);
    EXPECT_EQ(l.rules[0].bytes, 5033416u);
    EXPECT_TRUE(l.rules[1].total && !l.rules[1].incoming);
  }
  // The protocol column differs (0 or all); the rest of each name is alike.
  for (size_t r = 0; r < forms[0].rules.size(); ++r) {
    std::string a = forms[0].rules[r].match;
    std::string b = forms[1].rules[r].match;
    EXPECT_EQ(a.substr(a.find("-- ")), b.substr(b.find("-- ")));
  }
}

TEST(LiveListingTest, Ip6RowsOfOtherShapesAreUnread) {
  const char* const header =
      "Chain x (1 references)\n"
      "    pkts      bytes target     prot opt in     out     source               destination\n";
  const char* const cases[] = {
      // another target, an address match, an inverted mark, a marker that
      // is not one, a MAC that is no MAC, a mark of 0
      "1 2 ACCEPT 0 -- br0 * ::/0 ::/0\n",
      "1 2 0 -- * br0 ::/0 fd00::5\n",
      "1 2 0 -- * br0 ::/0 ::/0 connmark match ! 0x10000/0xff0000\n",
      "1 2 0 -- lo * ::/0 ::\n",
      "1 2 CONNMARK 0 -- br0 * ::/0 ::/0 MAC aa:bb:cc:dd:ee CONNMARK xset 0x1/0xff\n",
      "1 2 0 -- * br0 ::/0 ::/0 connmark match 0x0/0xff0000\n",
      "1 x 0 -- * br0 ::/0 ::/0\n",
  };
  for (const char* line : cases) {
    LiveListing l;
    ReadLive6Listing(std::string(header) + line, &l);
    EXPECT_EQ(l.unreadLines, 1) << line;
    EXPECT_TRUE(l.rules.empty()) << line;
    EXPECT_EQ(l.rows, 0) << line;
  }
  // The shorter prints of --set-xmark are read too.
  LiveListing l;
  ReadLive6Listing(std::string(header) +
                       "1 20 CONNMARK all br0 * ::/0 ::/0 MAC aa:bb:cc:dd:ee:03 CONNMARK or 0xff\n",
                   &l);
  EXPECT_EQ(Clients(l), "0xff 0 20\n");
}

}  // namespace
