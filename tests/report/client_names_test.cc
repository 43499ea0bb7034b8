// Client names of a run: the order of the sources (static leases, lease
// file, name service), each source read once and only when a name is asked
// for, each client looked up once, sources turned off, the whole run's
// bound on the name service, the nvram run off the router, and the host
// column built from these names.
#include "report/client_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "report/host_name.h"
#include "setup/static_leases.h"
#include "testing/test_util.h"

namespace {

int staticReads = 0;

bool FakeStaticLeases(std::string* list) {
  ++staticReads;
  *list = "aa<10.0.0.1<static-one>bb<10.0.0.2<static-two>cc<10.0.0.5<a&b \"c\">";
  return true;
}

bool NoStaticLeases(std::string*) {
  ++staticReads;
  return false;
}

char* FakeResolve(const char* text) {
  if (std::strcmp(text, "10.0.0.9") == 0) return nullptr;
  return strdup((std::string("dns-") + text).c_str());
}

char* NeverAnswering(const char*) {
  for (;;) pause();
}

class ClientNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    staticReads = 0;
    leaseFile_ = dir_.File("dnsmasq.leases");
    testing_util::WriteFile(leaseFile_,
                            "0 aa 10.0.0.2 file-two *\n"
                            "0 bb 10.0.0.3 file-three *\n"
                            "0 cc 10.0.0.4 * *\n");
    sources_.leaseFilePath = leaseFile_;
  }
  std::string Name(ClientNames* names, const std::string& host) {
    const std::string* name = names->Find(host);
    return name != nullptr ? *name : "(none)";
  }

  testing_util::TempDir dir_;
  std::string leaseFile_;
  NameSources sources_;
  NameWorld world_{FakeStaticLeases, FakeResolve};
};

TEST_F(ClientNamesTest, SourcesInTheirOrder) {
  ClientNames names(sources_, world_);
  struct Case {
    const char* host;
    const char* name;
  } cases[] = {
      {"10.0.0.1", "static-one"},  // static lease only
      {"10.0.0.2", "static-two"},  // static lease before the lease file
      {"10.0.0.3", "file-three"},  // lease file before the name service
      {"10.0.0.4", "dns-10.0.0.4"},  // the lease file knows no name ("*")
      {"10.0.0.5", "a&b \"c\""},
      {"10.0.0.9", "(none)"},      // no source knows it
      {"not-an-address", "(none)"},  // Find names addresses only
      {"", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(&names, c.host), c.name) << c.host;
  // Again: the same names, from what the run knows.
  for (const Case& c : cases) EXPECT_EQ(Name(&names, c.host), c.name) << c.host;
  EXPECT_EQ(staticReads, 1);
  ASSERT_NE(names.lookups(), nullptr);
  // 10.0.0.4 and 10.0.0.9, each once.
  EXPECT_EQ(names.lookups()->asked(), 2);

  // The host column text's name: the forward lookup for a text that is no
  // address.
  const std::string* forward = names.Lookup("printer.lan");
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(*forward, "dns-printer.lan");
  EXPECT_EQ(*names.Lookup("10.0.0.1"), "static-one");
  EXPECT_EQ(names.Find("printer.lan"), nullptr);
}

TEST_F(ClientNamesTest, NothingIsReadUntilANameIsAsked) {
  {
    ClientNames names(sources_, world_);
  }
  EXPECT_EQ(staticReads, 0);
  ClientNames names(sources_, world_);
  EXPECT_EQ(names.lookups(), nullptr);
  Name(&names, "10.0.0.1");
  EXPECT_EQ(staticReads, 1);
  EXPECT_EQ(names.lookups(), nullptr) << "the name service asked for a leased client";
}

TEST_F(ClientNamesTest, SourcesTurnedOff) {
  struct Case {
    bool staticLeases;
    bool leaseFile;
    bool nameService;
    const char* names;  // of 10.0.0.1, 10.0.0.2, 10.0.0.3, 10.0.0.4
  } cases[] = {
      {true, true, true, "static-one static-two file-three dns-10.0.0.4"},
      {false, true, true, "dns-10.0.0.1 file-two file-three dns-10.0.0.4"},
      {true, false, true, "static-one static-two dns-10.0.0.3 dns-10.0.0.4"},
      {true, true, false, "static-one static-two file-three (none)"},
      {false, false, true, "dns-10.0.0.1 dns-10.0.0.2 dns-10.0.0.3 dns-10.0.0.4"},
      {false, false, false, "(none) (none) (none) (none)"},
  };
  for (const Case& c : cases) {
    staticReads = 0;
    NameSources sources = sources_;
    sources.staticLeases = c.staticLeases;
    sources.leaseFile = c.leaseFile;
    sources.nameService = c.nameService;
    ClientNames names(sources, world_);
    std::string shown;
    for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
      shown += (shown.empty() ? "" : " ") + Name(&names, host);
    }
    EXPECT_EQ(shown, c.names) << c.staticLeases << c.leaseFile << c.nameService;
    EXPECT_EQ(staticReads, c.staticLeases ? 1 : 0);
    if (!c.nameService) {
      EXPECT_EQ(names.lookups(), nullptr);
    }
  }
  // No static leases to be had (no nvram): the other sources still answer.
  ClientNames names(sources_, NameWorld{NoStaticLeases, FakeResolve});
  EXPECT_EQ(Name(&names, "10.0.0.1"), "dns-10.0.0.1");
  EXPECT_EQ(Name(&names, "10.0.0.3"), "file-three");
}

TEST_F(ClientNamesTest, ANameServiceThatNeverAnswersHoldsTheRunOnce) {
  NameSources sources = sources_;
  sources.waitMilliseconds = 50;
  ClientNames names(sources, NameWorld{FakeStaticLeases, NeverAnswering});
  // The leased clients keep their names; the others show no name.
  EXPECT_EQ(Name(&names, "10.0.0.4"), "(none)");
  EXPECT_EQ(Name(&names, "10.0.0.1"), "static-one");
  EXPECT_EQ(Name(&names, "10.0.0.7"), "(none)");
  EXPECT_EQ(Name(&names, "10.0.0.8"), "(none)");
  EXPECT_EQ(names.Lookup("printer.lan"), nullptr);
  ASSERT_NE(names.lookups(), nullptr);
  EXPECT_TRUE(names.lookups()->expired());
  EXPECT_EQ(names.lookups()->asked(), 1) << "the deadline passed, yet lookups went on";
  EXPECT_EQ(names.lookups()->child(), 0);

  // The host column then shows the address where the name would be.
  HostInfoFlags nameOnly = {false, false, true};
  HostInfoFlags more = {true, false, false};
  char column[kHostColumnSize];
  MakeHostColumnText(column, sizeof column, "10.0.0.7", OutputForm::kConsole, &nameOnly, &names);
  EXPECT_STREQ(column, "10.0.0.7");
  MakeHostColumnText(column, sizeof column, "10.0.0.7", OutputForm::kConsole, &more, &names);
  EXPECT_STREQ(column, "10.0.0.7 - unknown");
  MakeHostColumnText(column, sizeof column, "10.0.0.5", OutputForm::kHtml, &more, &names);
  EXPECT_STREQ(column, "<a href='#' title='a&amp;b &quot;c&quot;'>10.0.0.5</a>");
}

TEST_F(ClientNamesTest, TheHostColumnAsksOnlyWhenItShowsNames) {
  ClientNames names(sources_, world_);
  HostInfoFlags plain = {false, false, false};
  char column[kHostColumnSize];
  MakeHostColumnText(column, sizeof column, "10.0.0.1", OutputForm::kConsole, &plain, &names);
  EXPECT_STREQ(column, "10.0.0.1");
  MakeHostColumnText(column, sizeof column, "10.0.0.1", OutputForm::kConsole, nullptr, &names);
  EXPECT_STREQ(column, "10.0.0.1");
  EXPECT_EQ(staticReads, 0);
  HostInfoFlags append = {true, true, false};
  MakeHostColumnText(column, sizeof column, "10.0.0.5", OutputForm::kHtml, &append, &names);
  EXPECT_STREQ(column, "10.0.0.5 - a&amp;b &quot;c&quot;");
  MakeHostColumnText(column, sizeof column, "10.0.0.1", OutputForm::kHtml, &append, nullptr);
  EXPECT_STREQ(column, "10.0.0.1 - unknown");
}

// The firmware's nvram, run without a shell: off the router there is none,
// and that is no error and no noise.
TEST(StaticLeaseList, NvramMissingOrFake) {
  const char* path = getenv("PATH");
  std::string savedPath = path ? path : "";
  testing_util::TempDir dir;
  setenv("PATH", dir.path().c_str(), 1);
  std::string list = "unchanged";
  testing::internal::CaptureStderr();
  bool read = ReadStaticLeaseList(&list);
  std::string noise = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(read);
  EXPECT_EQ(list, "unchanged");
  EXPECT_EQ(noise, "");

  std::string fakes = testing_util::SourceDir() + "/tests/fixtures/setup";
  setenv("PATH", (fakes + ":" + savedPath).c_str(), 1);
  setenv("VETREL_FAKE_DIR", dir.path().c_str(), 1);
  testing_util::WriteFile(dir.File("leases"), "aa<10.0.0.1<laptop>");
  read = ReadStaticLeaseList(&list);
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("VETREL_FAKE_DIR");
  EXPECT_TRUE(read);
  EXPECT_EQ(list, "aa<10.0.0.1<laptop>");
  EXPECT_EQ(testing_util::ReadFile(dir.File("calls")), "nvram get dhcpd_static\n");
}

}  // namespace
