// The auto-setup against stand-ins for nvram and iptables (first on PATH,
// recording their calls): lease list reading, which commands run in which
// order, which leases get rules, and refusal of texts that must not reach a
// shell, and the marker rule that names the chain's generation.
#include "setup/auto_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "testing/test_util.h"
#include "traffic/host_table.h"
#include "util/output_sink.h"

namespace {

using testing_util::ReadFile;
using testing_util::WriteFile;

// 2009-04-25 12:00:00 UTC.
constexpr time_t kNow = 1240660800;

// The tests mostly spell this name out in the calls they expect, while MarkerCall(kChain) takes it
// from here, so a new name has to be put in both. Its 18 characters are within the limit of 28
// that the refusal message states.
const char* const kChain = "vetrel-traffic-all";

// Every line gets its line end, the last one too, so the result can be compared whole with the
// output or with Calls(). One extra, absent or reordered line then fails the test.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::string RuleRow(const std::string& source, const std::string& destination,
                    const std::string& prot = "all") {
  // The columns before the destination take 74 characters, so dotted addresses fit easily.
  // snprintf would cut a longer row, and with it the line end that separates it from the next one.
  char row[200];
  std::snprintf(row, sizeof row, "%8d %8d            %-4s --  *      *       %-20s %s\n", 5, 300,
                prot.c_str(), source.c_str(), destination.c_str());
  return row;
}

// The marker rule as the stand-in lists it, with the counters it was made with.
const char* const kMarkerRow =
    "1240660800 123456789            all  --  lo     *       0.0.0.0              0.0.0.0\n";

// The call that makes the marker of chain, as Calls() shows it: the packet
// counter is the time, the byte counter (nanoseconds since the boot) "NS".
std::string MarkerCall(const std::string& chain, const std::string& time = "1240660800") {
  // "NS" is no real argument: Calls() puts the same two letters in place of the byte counter,
  // which differs on each run. The default time is kNow written out, as in kMarkerRow, so the
  // three must be changed together.
  return "iptables -A " + chain + " -i lo -s 0.0.0.0/32 -d 0.0.0.0/32 -c " + time + " NS";
}

// Tests and fake commands share the files leases, chain, forward and calls in dir_. These files
// and the host table keep their contents from one Run() to the next within a test, so a test that
// runs the setup again first calls ClearCalls() and resetHostTable() for whatever it wants to
// start afresh.
class AutoSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv gives null for an unset variable, which must not go into a std::string. The text is
    // copied because the setenv below may invalidate the pointer.
    const char* path = getenv("PATH");
    savedPath_ = path ? path : "";
    std::string fakes = testing_util::SourceDir() + "/tests/fixtures/setup";
    // The fakes' folder comes first so that its iptables and nvram win over the system's. The old
    // PATH stays behind it for the other tools that shell commands need.
    setenv("PATH", (fakes + ":" + savedPath_).c_str(), 1);
    setenv("VETREL_FAKE_DIR", dir_.path().c_str(), 1);
    resetHostTable(table_, MAX_HOSTS);
    // The marker's packet counter is the current time, so the time is pinned for MarkerCall() to
    // predict it.
    SetCurrentTimeForTesting(kNow);
    // Never let a test reach the real packet filter.
    FILE* which = popen("command -v iptables; command -v nvram", "r");
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so the
    // environment is put back in that case too.
    ASSERT_NE(which, nullptr);
    char line[512] = {0};
    std::string found;
    while (std::fgets(line, sizeof line, which) != nullptr) found += line;
    pclose(which);
    // "command -v" prints the path the shell would run, in the order asked: iptables, then nvram.
    // Anything but the two fakes stops the test before the setup can run a command.
    ASSERT_EQ(found, fakes + "/iptables\n" + fakes + "/nvram\n");
  }
  // The environment belongs to the whole process. A test may leave its failure switches or its own
  // PATH set, also when an ASSERT ends it early, and the next test relies on their being cleared
  // here.
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("VETREL_FAKE_DIR");
    unsetenv("VETREL_FAKE_FAIL");
    unsetenv("VETREL_FAKE_NVRAM_STATUS");
    SetCurrentTimeForTesting(0);
  }

  void SetLeases(const std::string& leases) { WriteFile(dir_.File("leases"), leases); }
  // A chain this setup made: its marker, then rows.
  void SetChain(const std::string& rows) { WriteFile(dir_.File("chain"), kMarkerRow + rows); }
  // A chain an older version made, without a marker.
  void SetOlderChain(const std::string& rows) { WriteFile(dir_.File("chain"), rows); }
  // FORWARD's rules: each text is the target, maybe followed by the
  // protocol, option and input interface columns.
  void SetJumps(const std::vector<std::string>& jumps) {
    // No jumps give an empty file, which stands for a FORWARD chain without rules.
    std::string rows;
    for (const auto& j : jumps) {
      // A text without a space is a bare target and gets the columns of an unconditional rule.
      // "vetrel-traffic-all  all  --  br0" has spaces, so it keeps its own columns and becomes a
      // jump for input from br0 only.
      rows += "    9   900 " + j + (j.find(' ') == std::string::npos ? "  all  --  *" : "") +
              "      *       0.0.0.0/0            0.0.0.0/0\n";
    }
    WriteFile(dir_.File("forward"), rows);
  }
  // The calls so far, the marker's byte counter shown as "NS".
  std::string Calls() {
    // Only the second number after -c is replaced: " -c 1240660800 123456789" becomes " -c
    // 1240660800 NS". The time stays in the text, so a wrong packet counter still fails a
    // comparison.
    static const std::regex kMarkerBytes("( -c [0-9]+) [0-9]+\n");
    return std::regex_replace(ReadFile(dir_.File("calls")), kMarkerBytes, "$1 NS\n");
  }
  // The file is removed, not emptied, so tests can take its absence as proof that no fake command
  // ran. A file that isn't there is no error here.
  void ClearCalls() { unlink(dir_.File("calls").c_str()); }

  // Runs the setup; returns its status code, standard output in out_ and
  // standard error in err_ (the message of a setup that stopped included).
  int Run(const char* chain = kChain, const char* leaseFile = nullptr) {
    // Both captures must start before the setup writes anything and end after the sink is flushed
    // and the status message printed. Otherwise part of the text would escape to the test's own
    // output.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Only the entries are emptied here. table_ keeps the hosts of the previous run until the test
    // resets it.
    entries_.clear();
    OutputSink sink(stdout, stderr);
    status_ = AutoSetupBandwidthMonitoring(table_, chain, &entries_, leaseFile, &sink);
    // Flushing before the status message keeps the order a user sees: the diagnostics first, then
    // the reason the setup stopped.
    sink.Flush();
    PrintStatusMessage(status_);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status_.code();
  }

  testing_util::TempDir dir_;
  std::string savedPath_;
  std::unique_ptr<UsageTable> usage_ = NewUsageTable();
  // Points into the table that usage_ owns. Members are initialised in the order they are
  // declared, so usage_ must stay above this one.
  HostUsage* table_ = usage_->hosts;
  Status status_;
  std::vector<StaticLease> entries_;
  std::string out_;
  std::string err_;
};

// The line that reports the number of leases found.
std::string Total(int count) {
  // The count covers every entry that was read, including those whose address is refused later.
  return "Total Static DHCP hosts found in firmware [" + std::to_string(count) + "]\n";
}

// This is the whole of standard error when nvram printed no lease and ended with status 0. Another
// status adds a part in brackets, so the test for that case spells its text out.
const std::string kNoLeaseMessage =
    "No static DHCP lease in what [nvram get dhcpd_static] printed, so no accounting rule was "
    "made: command 6 makes one rule pair per static lease. Add the clients on the firmware's "
    "static DHCP page (Basic > Static DHCP), then run command 6 again\n";

// The hardware addresses matter as well: DynamicLeasesGetRulesToo repeats the first one in
// capitals to show that the comparison ignores case.
const std::string kTwoLeases =
    "aa:bb:cc:dd:ee:ff<192.168.1.10<laptop>aa:bb:cc:dd:ee:00<192.168.1.11<phone>\n";

// No chain or forward file exists yet, so the setup has to make everything itself.
TEST_F(AutoSetupTest, FirstRunCreatesTheChainAndARulePairPerLease) {
  SetLeases(kTwoLeases);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(out_, Lines({
                      "Executing get static hosts command [nvram get dhcpd_static]",
                      "Found host [192.168.1.10]",
                      "Found host [192.168.1.11]",
                      "Total Static DHCP hosts found in firmware [2]",
                      "Adding new bandwidth capture rule for host [192.168.1.10]",
                      "Adding new bandwidth capture rule for host [192.168.1.11]",
                  }));
  // The marker follows directly on the making of the chain, before any jump or client rule. The
  // jump goes in at position 1 of FORWARD, because an earlier rule that accepts or drops a packet
  // would keep it from being counted.
  EXPECT_EQ(Calls(), Lines({
                         "nvram get dhcpd_static",
                         "iptables -L vetrel-traffic-all -vnx",
                         "iptables -N vetrel-traffic-all",
                         MarkerCall(kChain),
                         "iptables -L FORWARD -vn",
                         "iptables -I FORWARD 1 -j vetrel-traffic-all",
                         "iptables -A vetrel-traffic-all -d 192.168.1.10",
                         "iptables -A vetrel-traffic-all -s 192.168.1.10",
                         "iptables -A vetrel-traffic-all -d 192.168.1.11",
                         "iptables -A vetrel-traffic-all -s 192.168.1.11",
                     }));
  EXPECT_STREQ(table_[0].host, "192.168.1.10");
  EXPECT_STREQ(table_[1].host, "192.168.1.11");
  // An empty host text marks the end of the used part of the table.
  EXPECT_STREQ(table_[2].host, "");
  EXPECT_EQ(err_, "");

  // Later runs find everything in place and change nothing.
  const std::string chain = ReadFile(dir_.File("chain"));
  const std::string forward = ReadFile(dir_.File("forward"));
  for (int run = 2; run <= 3; ++run) {
    ClearCalls();
    resetHostTable(table_, MAX_HOSTS);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Calls(), Lines({"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx",
                              "iptables -L FORWARD -vn"}));
    EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;
    EXPECT_EQ(ReadFile(dir_.File("chain")), chain);
    EXPECT_EQ(ReadFile(dir_.File("forward")), forward);
  }
}

// The lease file's clients without a static lease get rules after the
// static ones; a lease file client that has one (by address or hardware
// address) gets none twice. Without a static lease they are enough.
TEST_F(AutoSetupTest, DynamicLeasesGetRulesToo) {
  SetLeases(kTwoLeases);
  std::string leaseFile = dir_.File("dnsmasq.leases");
  WriteFile(leaseFile,
            "1715012345 AA:BB:CC:DD:EE:FF 192.168.1.50 laptop-again *\n"  // static by MAC
            "1715012345 02:00:00:00:00:20 192.168.1.11 phone *\n"         // static by address
            "1715012345 02:00:00:00:00:21 192.168.1.21 guest *\n"
            "1715012345 02:00:00:00:00:22 fd00::5 v6 *\n"
            "0 02:00:00:00:00:23 192.168.1.23 * 01:02\n");
  EXPECT_EQ(Run(kChain, leaseFile.c_str()), 0) << err_;
  EXPECT_NE(out_.find("Found dynamic host [192.168.1.21]\nFound dynamic host [192.168.1.23]\n"
                      "Dynamic DHCP leases without a static one in [" +
                      leaseFile + "]: 2\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(Calls().find("iptables -A vetrel-traffic-all -d 192.168.1.21\n"
                         "iptables -A vetrel-traffic-all -s 192.168.1.21\n"
                         "iptables -A vetrel-traffic-all -d 192.168.1.23\n"),
            std::string::npos)
      << Calls();
  // Two static leases and two from the file. The static ones come first, so indexes 2 and 3 are
  // the file's clients in the file's order.
  ASSERT_EQ(entries_.size(), 4u);
  EXPECT_EQ(entries_[2].mac, "02:00:00:00:00:21");
  EXPECT_EQ(entries_[3].address, "192.168.1.23");

  SetLeases("");
  ClearCalls();
  resetHostTable(table_, MAX_HOSTS);
  EXPECT_EQ(Run(kChain, leaseFile.c_str()), 0) << err_;
  EXPECT_STREQ(table_[0].host, "192.168.1.50");
}

// Two clients need four rules. One of them is there and the udp rule does not count, so three are
// added. The chain and its marker exist, so neither is made.
TEST_F(AutoSetupTest, OnlyTheMissingRulesAreAdded) {
  SetLeases(kTwoLeases);
  SetJumps({"Custom.chain_1"});
  // The rule for traffic from 192.168.1.10 is missing; one for some of the
  // traffic to 192.168.1.11 is no rule of the pair.
  SetChain(RuleRow("0.0.0.0/0", "192.168.1.10") + RuleRow("0.0.0.0/0", "192.168.1.11", "udp"));
  // The name also shows that capitals, '.' and '_' pass the check of the chain name.
  EXPECT_EQ(Run("Custom.chain_1"), 0);
  EXPECT_EQ(Calls(), Lines({
                         "nvram get dhcpd_static",
                         "iptables -L Custom.chain_1 -vnx",
                         "iptables -L FORWARD -vn",
                         "iptables -A Custom.chain_1 -s 192.168.1.10",
                         "iptables -A Custom.chain_1 -d 192.168.1.11",
                         "iptables -A Custom.chain_1 -s 192.168.1.11",
                     }));
}

TEST_F(AutoSetupTest, AnExistingChainIsNotMadeAgainNorEnteredTwice) {
  const struct {
    const char* name;
    bool chain;
    std::vector<std::string> jumps;
    // When chain is false, the first entry must be the call that makes the chain, because the loop
    // below places it before the marker and the listing of FORWARD.
    std::vector<std::string> changes;  // the calls after the listings
  } cases[] = {
      {"chain and jump, no rules", true, {"vetrel-traffic-all"}, {}},
      {"chain without a jump", true, {}, {"iptables -I FORWARD 1 -j vetrel-traffic-all"}},
      {"a jump with a condition counts", true, {"vetrel-traffic-all  all  --  br0"}, {}},
      {"a jump into another chain does not", true, {"vetrel-traffic-all2"},
       {"iptables -I FORWARD 1 -j vetrel-traffic-all"}},
      {"jump left from a chain that is gone", false, {"vetrel-traffic-all"},
       {"iptables -N vetrel-traffic-all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    // The run before has added rules to this file. Without the removal, a case that wants no chain
    // would find one.
    unlink(dir_.File("chain").c_str());
    resetHostTable(table_, MAX_HOSTS);
    SetLeases("m<192.168.1.10<x>");
    // An empty text still writes the marker row, so the chain counts as one this setup made and no
    // marker call is expected.
    if (c.chain) SetChain("");
    SetJumps(c.jumps);
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> calls = {"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx"};
    // A chain that must be made moves the first change ahead of the marker. For "jump left from a
    // chain that is gone" that is -N, and the later loop starts at 1 and adds nothing. For "chain
    // without a jump" the loop starts at 0 and puts -I after the listing of FORWARD.
    bool made = !c.chain;
    if (made) calls.push_back(c.changes[0]);
    if (made) calls.push_back(MarkerCall(kChain));
    calls.push_back("iptables -L FORWARD -vn");
    for (size_t i = made ? 1 : 0; i < c.changes.size(); ++i) calls.push_back(c.changes[i]);
    calls.push_back("iptables -A vetrel-traffic-all -d 192.168.1.10");
    calls.push_back("iptables -A vetrel-traffic-all -s 192.168.1.10");
    std::string expected;
    for (const auto& line : calls) expected += line + "\n";
    EXPECT_EQ(Calls(), expected);
  }
}

// Every chain without a marker gets one: a new chain, a chain emptied by a
// firewall rebuild, and one with the rules of an older version; each new
// marker's counters differ from every earlier one's.
TEST_F(AutoSetupTest, AChainWithoutAMarkerGetsOneWithCountersOfItsOwn) {
  SetLeases(kTwoLeases);
  SetJumps({"vetrel-traffic-all"});
  // All four client rules are in place, so the marker is the only thing the first run has to add.
  SetOlderChain(RuleRow("0.0.0.0/0", "192.168.1.10") + RuleRow("192.168.1.10", "0.0.0.0/0") +
                RuleRow("0.0.0.0/0", "192.168.1.11") + RuleRow("192.168.1.11", "0.0.0.0/0"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Calls(), Lines({"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx",
                            MarkerCall(kChain), "iptables -L FORWARD -vn"}));
  EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;
  ClearCalls();
  resetHostTable(table_, MAX_HOSTS);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Calls(), Lines({"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx",
                            "iptables -L FORWARD -vn"}))
      << "a marker is there: none is added";

  // Flushed by a rebuild, then made again: a marker with other counters.
  std::vector<std::string> markers;
  // The chain exists but is empty, and the jump from above is still in FORWARD. So each round
  // expects neither -N nor -I, only the marker and the two rule pairs.
  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    SetOlderChain("");
    ClearCalls();
    resetHostTable(table_, MAX_HOSTS);
    EXPECT_EQ(Run(), 0);
    // The file is read directly because Calls() would hide the byte counter that is compared here.
    std::string calls = ReadFile(dir_.File("calls"));
    size_t at = calls.find(" -c ");
    ASSERT_NE(at, std::string::npos) << calls;
    // Takes both counters, from " -c " up to the line end. The clock is pinned, so the first
    // number is the same in both rounds and only the second can tell the markers apart.
    markers.push_back(calls.substr(at, calls.find('\n', at) - at));
    EXPECT_EQ(Calls(), Lines({"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx",
                              MarkerCall(kChain), "iptables -L FORWARD -vn",
                              "iptables -A vetrel-traffic-all -d 192.168.1.10",
                              "iptables -A vetrel-traffic-all -s 192.168.1.10",
                              "iptables -A vetrel-traffic-all -d 192.168.1.11",
                              "iptables -A vetrel-traffic-all -s 192.168.1.11"}));
  }
  EXPECT_NE(markers[0], markers[1]) << "two chains of one boot, one generation";
  // The marker is no client: its listing row gets no rules of its own.
  EXPECT_EQ(ReadFile(dir_.File("chain")).find("0.0.0.0/0            0.0.0.0\n"),
            std::string::npos);
}

TEST_F(AutoSetupTest, LeaseAddressesAreTakenInTheirCanonicalFormOnly) {
  SetLeases("a<192.168.1.11/32<x>b<192.168.1.11<y>c<192.168.1.010<z>d<10.0.0.0/24<w>"
            "e<192.168.1.12<v>");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out_.find(Total(5)), std::string::npos) << out_;
  EXPECT_EQ(Calls(), Lines({
                         "nvram get dhcpd_static",
                         "iptables -L vetrel-traffic-all -vnx",
                         "iptables -N vetrel-traffic-all",
                         MarkerCall(kChain),
                         "iptables -L FORWARD -vn",
                         "iptables -I FORWARD 1 -j vetrel-traffic-all",
                         "iptables -A vetrel-traffic-all -d 192.168.1.11",
                         "iptables -A vetrel-traffic-all -s 192.168.1.11",
                         "iptables -A vetrel-traffic-all -d 192.168.1.12",
                         "iptables -A vetrel-traffic-all -s 192.168.1.12",
                     }));
  // The line for a found host shows the address as the firmware wrote it, while the line for a new
  // rule shows it without the /32.
  EXPECT_NE(out_.find("Found host [192.168.1.11/32]\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Adding new bandwidth capture rule for host [192.168.1.11]\n"),
            std::string::npos);
  EXPECT_NE(err_.find("No rules added for host [192.168.1.010]: a part of the address has a "
                      "leading zero, which iptables would read as an octal number\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("No rules added for host [10.0.0.0/24]: the address names a network, not "
                      "one client (only /32 may follow it)\n"),
            std::string::npos)
      << err_;
  // A rule written with /32 is listed without it: the next run adds nothing.
  ClearCalls();
  resetHostTable(table_, MAX_HOSTS);
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out_.find(Total(5)), std::string::npos) << out_;
  EXPECT_EQ(Calls(), Lines({"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx",
                            "iptables -L FORWARD -vn"}));
}

TEST_F(AutoSetupTest, AddressesThatNoClientHasGetNoRules) {
  const struct {
    const char* address;
    const char* reason;
  } cases[] = {
      // iptables lists a rule for 0.0.0.0 as "0.0.0.0/0": it would count all
      // traffic, and a new pair would follow on every run.
      {"0.0.0.0", "0.0.0.0 is no client address: iptables reads it as every address"},
      {"0.0.0.0/32", "0.0.0.0 is no client address: iptables reads it as every address"},
      {"255.255.255.255", "255.255.255.255 is the broadcast address, no client address"},
      {"224.0.0.1",
       "a multicast address (224.0.0.0 to 239.255.255.255) is no client address"},
      {"239.255.255.250",
       "a multicast address (224.0.0.0 to 239.255.255.255) is no client address"},
      {"127.0.0.1", "a loopback address (127.x.x.x) is the router itself, no client address"},
      {"127.1.2.3/32",
       "a loopback address (127.x.x.x) is the router itself, no client address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Both files go, so that run 1 of each address again has to make the chain and the jump.
    unlink(dir_.File("chain").c_str());
    unlink(dir_.File("forward").c_str());
    // The ordinary client comes first and gets its pair, which shows that the odd address is
    // refused alone and does not stop the setup.
    SetLeases(std::string("m<192.168.1.10<ok>m<") + c.address + "<odd>");
    for (int run = 1; run <= 3; ++run) {
      ClearCalls();
      resetHostTable(table_, MAX_HOSTS);
      EXPECT_EQ(Run(), 0) << "run " << run;
      // Standard error is compared whole on every run: the refusal is repeated each time, and no
      // warning about double counting joins it.
      EXPECT_EQ(err_, std::string("No rules added for host [") + c.address + "]: " + c.reason +
                          "\n");
      EXPECT_NE(out_.find(std::string("Found host [") + c.address + "]\n"), std::string::npos);
      // Only the client's lease gets rules, on the first run; later runs
      // find everything in place.
      EXPECT_EQ(Calls(), run == 1 ? Lines({
                                        "nvram get dhcpd_static",
                                        "iptables -L vetrel-traffic-all -vnx",
                                        "iptables -N vetrel-traffic-all",
                                        MarkerCall(kChain),
                                        "iptables -L FORWARD -vn",
                                        "iptables -I FORWARD 1 -j vetrel-traffic-all",
                                        "iptables -A vetrel-traffic-all -d 192.168.1.10",
                                        "iptables -A vetrel-traffic-all -s 192.168.1.10",
                                    })
                                  : Lines({"nvram get dhcpd_static",
                                           "iptables -L vetrel-traffic-all -vnx",
                                           "iptables -L FORWARD -vn"}))
          << "run " << run;
    }
  }
}

TEST_F(AutoSetupTest, RulesThatCountTwiceAreReported) {
  SetLeases(kTwoLeases);
  SetJumps({"vetrel-traffic-all", "vetrel-traffic-all"});
  SetChain(RuleRow("0.0.0.0/0", "192.168.1.10") + RuleRow("0.0.0.0/0", "192.168.1.10") +
           RuleRow("192.168.1.10", "0.0.0.0/0") + RuleRow("0.0.0.0/0", "192.168.1.11") +
           RuleRow("192.168.1.11", "0.0.0.0/0") + RuleRow("192.168.1.11", "0.0.0.0/0") +
           RuleRow("192.168.1.11", "0.0.0.0/0"));
  // Doubled rules are no failure and are not removed: the calls below are listings only, and the
  // message leaves the removal to the user.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Calls(), Lines({"nvram get dhcpd_static", "iptables -L vetrel-traffic-all -vnx",
                            "iptables -L FORWARD -vn"}));
  EXPECT_EQ(err_,
            "FORWARD jumps into [vetrel-traffic-all] 2 times: every packet is counted 2 times; "
            "remove the extra jumps with: iptables -D FORWARD -j vetrel-traffic-all\n"
            "Host [192.168.1.10] has 2 rules for traffic to it in [vetrel-traffic-all]: that "
            "traffic is counted 2 times; remove the extra ones with: iptables -D "
            "vetrel-traffic-all -d 192.168.1.10\n"
            "Host [192.168.1.11] has 3 rules for traffic from it in [vetrel-traffic-all]: that "
            "traffic is counted 3 times; remove the extra ones with: iptables -D "
            "vetrel-traffic-all -s 192.168.1.11\n");
}

TEST_F(AutoSetupTest, IptablesFailuresAreReportedAndTheSetupGoesOn) {
  SetLeases(kTwoLeases);
  // The fake iptables refuses calls that contain this text but still records them, so Calls()
  // shows what was tried.
  setenv("VETREL_FAKE_FAIL", "-A", 1);
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(err_.find("iptables failed (exit status 1): [iptables -A vetrel-traffic-all -d "
                      "192.168.1.10 2>&1]: iptables: refused by the test.\n"),
            std::string::npos)
      << err_;
  // This is the last call of the whole sequence, so finding it shows that no earlier refusal ended
  // the loop.
  EXPECT_NE(Calls().find("iptables -A vetrel-traffic-all -s 192.168.1.11\n"), std::string::npos);

  // A FORWARD chain that cannot be listed gets no jump that might be a second one.
  ClearCalls();
  resetHostTable(table_, MAX_HOSTS);
  setenv("VETREL_FAKE_FAIL", "-L FORWARD", 1);
  EXPECT_EQ(Run(), 0);
  unsetenv("VETREL_FAKE_FAIL");
  EXPECT_EQ(Calls().find("-I FORWARD"), std::string::npos) << Calls();
  EXPECT_NE(err_.find("Can't list the FORWARD chain, so its jump into the accounting chain is "
                      "neither checked nor added: iptables: refused by the test.\n"),
            std::string::npos)
      << err_;
}

TEST_F(AutoSetupTest, LeaseListEntries) {
  // An entry counts when it has two '<' and a closing '>'. The address is the text between the
  // first two '<', and it may be empty.
  struct {
    const char* name;
    std::string leases;
    int count;
    std::string found;  // the "Found host" lines
  } cases[] = {
      {"empty list", "", 0, ""},
      {"only a line end", "\n", 0, ""},
      {"one '<' only", "aa<192.168.1.12>", 0, ""},
      {"no closing '>'", "aa<192.168.1.12<name", 0, ""},
      {"text after the last '>'", "aa<192.168.1.12<x>bb<192.168.1.13<", 1,
       "Found host [192.168.1.12]\n"},
      {"empty first field", "<192.168.1.12<>", 1, "Found host [192.168.1.12]\n"},
      {"more fields", "aa<192.168.1.12<name<1>", 1, "Found host [192.168.1.12]\n"},
      {"stray '>' before an entry", "x>aa<192.168.1.12<n>", 1, "Found host [192.168.1.12]\n"},
      {"empty address", "aa<<name>", 1, "Found host []\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    resetHostTable(table_, MAX_HOSTS);
    SetLeases(c.leases);
    // A list without a lease makes no rule: a failure that says what to do.
    EXPECT_EQ(Run(), c.count == 0 ? 1 : 0);
    EXPECT_EQ(out_.substr(0, out_.find("Adding")),
              "Executing get static hosts command [nvram get dhcpd_static]\n" + c.found +
                  Total(c.count));
    if (c.count == 0) {
      EXPECT_FALSE(status_.ok());
      EXPECT_EQ(err_, kNoLeaseMessage);
      // The setup stops before the first iptables call, so a router without leases gets no empty
      // chain.
      EXPECT_EQ(Calls(), "nvram get dhcpd_static\n");
    } else {
      EXPECT_EQ(err_.find("No static DHCP lease"), std::string::npos) << err_;
    }
  }
}

TEST_F(AutoSetupTest, WithoutARunnableNvramTheSetupFailsAndSaysWhatToDo) {
  // A PATH with the stand-in iptables and the system's tools, but no nvram
  // that can be run.
  std::string bin = dir_.File("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  std::string fakeIptables = testing_util::SourceDir() + "/tests/fixtures/setup/iptables";
  ASSERT_EQ(symlink(fakeIptables.c_str(), (bin + "/iptables").c_str()), 0);
  // This replaces PATH instead of extending it, since the fakes' own folder also holds an nvram.
  // TearDown puts the old value back.
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  FILE* which = popen("command -v nvram", "r");
  ASSERT_NE(which, nullptr);
  char found[512] = {0};
  bool hasNvram = std::fgets(found, sizeof found, which) != nullptr;
  pclose(which);
  // The system folders are needed for the shell's tools, so an nvram installed there can't be
  // hidden. The test is then skipped, as its premise does not hold.
  if (hasNvram) GTEST_SKIP() << "this machine has an nvram command: " << found;

  SetLeases(kTwoLeases);
  const struct {
    const char* name;
    bool file;  // an nvram file without the permission to execute it
  } cases[] = {{"nvram not found", false}, {"nvram not executable", true}};
  // The order of the cases matters: the file written for the second one stays in the folder, so
  // the case without a file has to run first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    // The script would print a valid lease if it ran, so a setup that managed to run it would
    // succeed and fail the checks below.
    if (c.file) WriteFile(bin + "/nvram", "#!/bin/sh\necho 'm<192.168.1.10<x>'\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(status_.ok());
    // No lease count is claimed and the firewall is not touched.
    EXPECT_EQ(out_, "Executing get static hosts command [nvram get dhcpd_static]\n");
    EXPECT_NE(access(dir_.File("calls").c_str(), F_OK), 0) << Calls();
    // The text stops after "12" because the last digit depends on the case: a shell ends with 127
    // for a command it can't find and with 126 for one it can't execute.
    const std::string start =
        "Can't read the static DHCP leases: the shell could not run [nvram get dhcpd_static] "
        "(exit status 12";
    const std::string end =
        ": nvram not found or not executable). Command 6 reads the leases with the firmware's "
        "nvram command: run it on the router, with the folder that holds nvram on PATH\n";
    size_t at = err_.find(start);
    ASSERT_NE(at, std::string::npos) << err_;
    // The message ends the diagnostics, after what the shell said.
    EXPECT_EQ(err_.substr(at + start.size() + 1), end) << err_;
  }
}

TEST_F(AutoSetupTest, AnNvramThatFailsIsTakenForWhatItPrinted) {
  // The status holds for both runs below, so what differs between failure and success is only the
  // printed text.
  setenv("VETREL_FAKE_NVRAM_STATUS", "1", 1);
  // Nothing printed: no lease, and the message names the status.
  SetLeases("");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(err_,
            "No static DHCP lease in what [nvram get dhcpd_static] printed (it ended with exit "
            "status 1), so no accounting rule was made: command 6 makes one rule pair per static "
            "lease. Add the clients on the firmware's static DHCP page (Basic > Static DHCP), "
            "then run command 6 again\n");
  EXPECT_EQ(Calls(), "nvram get dhcpd_static\n");
  // Leases printed: they are used.
  ClearCalls();
  resetHostTable(table_, MAX_HOSTS);
  SetLeases(kTwoLeases);
  EXPECT_EQ(Run(), 0);
  // A failing nvram that printed leases causes no warning.
  EXPECT_EQ(err_, "");
  EXPECT_NE(Calls().find("iptables -A vetrel-traffic-all -s 192.168.1.11\n"), std::string::npos);
}

TEST_F(AutoSetupTest, EmptyAddressIsCountedAndEndsTheRuleLoop) {
  SetLeases("a<192.168.1.10<x>b<<y>c<192.168.1.11<z>");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out_.find(Total(3)), std::string::npos) << out_;
  EXPECT_EQ(Calls(), Lines({
                         "nvram get dhcpd_static",
                         "iptables -L vetrel-traffic-all -vnx",
                         "iptables -N vetrel-traffic-all",
                         MarkerCall(kChain),
                         "iptables -L FORWARD -vn",
                         "iptables -I FORWARD 1 -j vetrel-traffic-all",
                         "iptables -A vetrel-traffic-all -d 192.168.1.10",
                         "iptables -A vetrel-traffic-all -s 192.168.1.10",
                     }));
}

TEST_F(AutoSetupTest, AddressesThatAreNotDottedIPv4NeverReachAShell) {
  std::string marker = dir_.File("ran");
  // Each of these would run a command if it were pasted into a command line.
  const std::string bad[] = {
      "1.1.1.1;touch ran",
      "1.1.1.1`touch ran`",
      "$(touch ran)",
      "1.1.1.1|touch ran",
      "1.1.1.1 -j DROP",
      "192.168.1.10;touch /tmp/x",  // longer than a host text: cut, still refused
      "host.example",
      "192.168.1.300",
  };
  std::string leases = "m<192.168.1.10<ok>";
  for (const auto& address : bad) leases += "m<" + address + "<bad>";
  // A good address after the bad ones shows that a refusal skips one lease and does not end the
  // loop. With the first one and the eight bad ones this makes the ten leases expected below.
  leases += "m<192.168.1.11<ok>";
  SetLeases(leases);
  // The shell's working folder is the test's own.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // "touch ran" names a relative path, so the file would appear in the shell's working folder.
  // Moving there makes it the very path in marker, which is checked after the old folder is
  // restored.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out_.find(Total(10)), std::string::npos) << out_;
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a lease address ran a command";
  EXPECT_EQ(Calls(), Lines({
                         "nvram get dhcpd_static",
                         "iptables -L vetrel-traffic-all -vnx",
                         "iptables -N vetrel-traffic-all",
                         MarkerCall(kChain),
                         "iptables -L FORWARD -vn",
                         "iptables -I FORWARD 1 -j vetrel-traffic-all",
                         "iptables -A vetrel-traffic-all -d 192.168.1.10",
                         "iptables -A vetrel-traffic-all -s 192.168.1.10",
                         "iptables -A vetrel-traffic-all -d 192.168.1.11",
                         "iptables -A vetrel-traffic-all -s 192.168.1.11",
                     }));
  EXPECT_NE(out_.find("Found host [192.168.1.10;touch /tmp/x]\n"), std::string::npos) << out_;
  EXPECT_NE(err_.find("No rules added for host [1.1.1.1;touch ran]: not a dotted IPv4 address\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("No rules added for host [192.168.1.10;touch ]"), std::string::npos)
      << err_;
}

TEST_F(AutoSetupTest, NulByteNeverShortensAnAddressIntoAValidOne) {
  // The length is given because a plain C string would end at the NUL. It counts 2 for "m<", 11
  // for the address, 1 for the NUL, 2 for ";x" and 3 for "<n>", which makes 19.
  SetLeases(std::string("m<192.168.1.1\0;x<n>", 19));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(out_.find("Adding"), std::string::npos) << out_;
  EXPECT_NE(err_.find("No rules added for host [192.168.1.1?;x]"), std::string::npos) << err_;
}

TEST_F(AutoSetupTest, OverlongEntryIsPassedOver) {
  std::string longName(1100, 'n');
  SetLeases("m<192.168.1.10<" + longName + ">m<192.168.1.11<ok>");
  EXPECT_EQ(Run(), 0);
  // The next entry takes the first place, so the long one is skipped up to its '>' and leaves no
  // gap in the table.
  EXPECT_STREQ(table_[0].host, "192.168.1.11");
  EXPECT_NE(err_.find("Static DHCP entry passed over: longer than 1023 characters"),
            std::string::npos)
      << err_;
  // An entry of exactly 1023 characters before its '>' still counts.
  std::string fits = "m<192.168.1.12<";
  // The 15 characters already there leave room for 1008 more, which brings the entry exactly to
  // the limit.
  fits += std::string(1023 - fits.size(), 'n');
  ClearCalls();
  resetHostTable(table_, MAX_HOSTS);
  SetLeases(fits + ">");
  EXPECT_EQ(Run(), 0);
  EXPECT_STREQ(table_[0].host, "192.168.1.12");
}

TEST_F(AutoSetupTest, RulesAreConsideredForTheFirst101LeasesOnly) {
  std::string leases;
  for (int i = 0; i < MAX_HOSTS + 2; ++i) {
    leases += "m<10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "<n>";
  }
  SetLeases(leases);
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out_.find(Total(MAX_HOSTS + 2)), std::string::npos) << out_;
  std::string calls = Calls();
  EXPECT_NE(calls.find("-A vetrel-traffic-all -s 10.0.0.101\n"), std::string::npos);
  EXPECT_EQ(calls.find("10.0.0.102"), std::string::npos);
  // A lease past the limit is still read and reported as found; only its rules are left out.
  EXPECT_NE(out_.find("Found host [10.0.0.103]\n"), std::string::npos);
  EXPECT_NE(err_.find("No rules considered for host [10.0.0.102]"), std::string::npos) << err_;
}

TEST_F(AutoSetupTest, UnsafeChainNameIsRefusedBeforeAnyCommandRuns) {
  SetLeases(kTwoLeases);
  // Besides shell characters the list holds the empty name, "-j", which iptables would read as an
  // option, and a name of 29 characters, one more than allowed.
  const char* unsafe[] = {
      "x;touch ran", "x$(touch ran)", "a b", "", "-j", "chain|x", "abcdefghijklmnopqrstuvwxyz123",
  };
  for (const char* name : unsafe) {
    EXPECT_EQ(Run(name), 1) << name;
    EXPECT_FALSE(status_.ok()) << name;
    // Not even the line announcing the nvram command appears, so the name is checked before the
    // leases are read.
    EXPECT_EQ(out_, "") << name;
    EXPECT_EQ(err_, std::string("Refusing the iptables chain name [") + name +
                        "]: a chain name is 1 to 28 letters, digits, '-', '_' or '.' and does "
                        "not begin with '-'\n");
  }
  // One check after the loop is enough, since any call made for any of the names would have left
  // the file behind.
  EXPECT_NE(access(dir_.File("calls").c_str(), F_OK), 0) << Calls();
}

TEST_F(AutoSetupTest, TheSetupNeedsNoLocalTime) {
  SetLeases(kTwoLeases);
  SetJumps({"vetrel-traffic-all"});
  SetChain(RuleRow("0.0.0.0/0", "192.168.1.10") + RuleRow("192.168.1.10", "0.0.0.0/0"));
  // The year of this time does not fit into a struct tm, so converting it to local time fails. A
  // setup that depended on such a conversion would stop or complain here.
  SetCurrentTimeForTesting(std::numeric_limits<time_t>::max());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Calls(), Lines({
                         "nvram get dhcpd_static",
                         "iptables -L vetrel-traffic-all -vnx",
                         "iptables -L FORWARD -vn",
                         "iptables -A vetrel-traffic-all -d 192.168.1.11",
                         "iptables -A vetrel-traffic-all -s 192.168.1.11",
                     }));
}

}  // namespace
