// Names from the DHCP service: lines of the lease file (good, malformed and
// passed over), a whole file with its odd corners, and the names of the
// static lease list, by canonical address.
#include "setup/lease_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/test_util.h"

namespace {

std::string Shown(const LeaseNameTable& names) {
  std::string text;
  for (const auto& entry : names) text += "[" + entry.first + "=" + entry.second + "]";
  return text;
}

TEST(LeaseNames, LeaseFileLines) {
  struct Case {
    const char* line;
    const char* address;  // null: the line gives no name
    const char* name;
  } cases[] = {
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.23 laptop 01:aa:bb:cc:dd:ee:ff\n", "192.168.1.23",
       "laptop"},
      {"0 aa:bb:cc:dd:ee:ff 192.168.1.24 nas *", "192.168.1.24", "nas"},
      {"1715012345\taa:bb:cc:dd:ee:ff\t192.168.1.25\tphone.lan\t*\r\n", "192.168.1.25",
       "phone.lan"},
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.26 a&b<c>\"' *", "192.168.1.26", "a&b<c>\"'"},
      // Four fields are enough: the client id is not needed.
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.27 tv", "192.168.1.27", "tv"},
      // No name given.
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.30 * *", nullptr, nullptr},
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.31", nullptr, nullptr},
      // IPv6 leases and the DUID line.
      {"duid 00:01:00:01:2c:5d:6e:7f:aa:bb:cc:dd:ee:ff", nullptr, nullptr},
      {"1715012345 1234567 fd00::23 laptop 00:01:00:01", nullptr, nullptr},
      // Malformed: no expiry, an address that is no single IPv4 address.
      {"never aa:bb:cc:dd:ee:ff 192.168.1.32 x *", nullptr, nullptr},
      {"-1 aa:bb:cc:dd:ee:ff 192.168.1.33 x *", nullptr, nullptr},
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.001.34 x *", nullptr, nullptr},
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.0/24 x *", nullptr, nullptr},
      {"1715012345 aa:bb:cc:dd:ee:ff 300.1.1.1 x *", nullptr, nullptr},
      // A name with a control character would garble a console line.
      {"1715012345 aa:bb:cc:dd:ee:ff 192.168.1.35 bad\x1b[2J *", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"   \n", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string address = "unchanged";
    std::string name = "unchanged";
    bool found = ParseLeaseFileLine(c.line, &address, &name);
    EXPECT_EQ(found, c.address != nullptr) << c.line;
    if (found && c.address != nullptr) {
      EXPECT_EQ(address, c.address) << c.line;
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

TEST(LeaseNames, LeaseFileAsAWhole) {
  testing_util::TempDir dir;
  std::string path = dir.File("dnsmasq.leases");
  std::string longLine = "0 aa 192.168.1.40 " + std::string(2000, 'x') + " *\n";
  testing_util::WriteFile(path,
                          "0 aa 192.168.1.10 first *\n"
                          "0 bb 192.168.1.10 second *\n"  // the first name of an address stays
                          "garbage\n" +
                              longLine +
                              "0 cc 192.168.1.41 after-long *\n" +
                              "0 dd 192.168.1.42 nul" + std::string(1, '\0') + "byte *\n" +
                              "0 ee 192.168.1.43 after-nul *\n"
                              "0 ff 192.168.1.44 half-writ");
  LeaseNameTable names;
  AddLeaseFileNames(path.c_str(), &names);
  // The line being written (no line end yet) is not read.
  EXPECT_EQ(Shown(names),
            "[192.168.1.10=first][192.168.1.41=after-long][192.168.1.43=after-nul]");

  // Nothing from what is no readable regular file.
  LeaseNameTable none;
  AddLeaseFileNames(dir.File("missing").c_str(), &none);
  AddLeaseFileNames(dir.path().c_str(), &none);
  AddLeaseFileNames("", &none);
  AddLeaseFileNames(nullptr, &none);
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  AddLeaseFileNames(fifo.c_str(), &none);  // would block for ever if opened for reading
  EXPECT_TRUE(none.empty());
}

TEST(LeaseNames, StaticLeaseNames) {
  LeaseNameTable names;
  AddStaticLeaseNames(
      "aa<192.168.1.10<laptop>"
      "ab<192.168.1.10<other>"          // the first name of an address stays
      "bb<192.168.1.11<phone<1>"
      "cc<192.168.1.12<>"               // no name
      "dd<<printer>"                    // no address: a name-only reservation
      "ee<192.168.1.013<octal>"         // not canonical: no address of a listing
      "ff<192.168.1.14<tab\there>"      // a control character
      "gg<192.168.1.15<R&D \"lab\">"
      "hh<192.168.1.16/32<slash32>",
      &names);
  EXPECT_EQ(Shown(names),
            "[192.168.1.10=laptop][192.168.1.11=phone][192.168.1.15=R&D \"lab\"]"
            "[192.168.1.16=slash32]");
}

TEST(LeaseNames, UsableNames) {
  EXPECT_TRUE(IsUsableLeaseName("laptop"));
  EXPECT_TRUE(IsUsableLeaseName("caf\xC3\xA9"));
  EXPECT_FALSE(IsUsableLeaseName(""));
  EXPECT_FALSE(IsUsableLeaseName("*"));
  EXPECT_TRUE(IsUsableLeaseName("**"));
  EXPECT_FALSE(IsUsableLeaseName("a\nb"));
  EXPECT_FALSE(IsUsableLeaseName("a\x7f"));
}

}  // namespace
