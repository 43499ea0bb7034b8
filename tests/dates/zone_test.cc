// The zone file of the firmware: what reads as a zone, what is refused, and
// that a run takes it only when TZ is absent from the environment.
#include "dates/zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "testing/test_util.h"

namespace {

using testing_util::TempDir;
using testing_util::WriteFile;

// Puts TZ back as the test binary runs (TZ=UTC), whatever a test did.
class ZoneEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  TempDir dir_;

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

using ReadZoneFileTest = ZoneEnvironment;
using TakeZoneFileTest = ZoneEnvironment;

TEST_F(ReadZoneFileTest, TakesTheOneLineWithoutTheBlanksAroundIt) {
  struct Case {
    std::string content;
    std::string zone;
  } const cases[] = {
      {"CET-1CEST,M3.5.0/2,M10.5.0/3\n", "CET-1CEST,M3.5.0/2,M10.5.0/3"},
      {"EST5EDT", "EST5EDT"},
      {"  <+0330>-3:30 \t\r\n", "<+0330>-3:30"},
      {"\n\nUTC0\n\n", "UTC0"},
      {std::string(127, 'A') + "\n", std::string(127, 'A')},  // the longest taken
      {"GMT0" + std::string(400, ' ') + "\n", "GMT0"},
  };
  for (const Case& c : cases) {
    std::string path = dir_.File("TZ");
    WriteFile(path, c.content);
    char zone[kZoneTextSize];
    EXPECT_TRUE(ReadZoneFile(path.c_str(), zone, sizeof zone)) << "[" << c.content << "]";
    EXPECT_EQ(std::string(zone), c.zone) << "[" << c.content << "]";
  }
}

TEST_F(ReadZoneFileTest, RefusesWhatIsNoZoneText) {
  const std::string refused[] = {
      "",
      "\n",
      " \t\r\n \n",
      std::string(128, 'A'),                  // longer than 127 characters
      std::string(128, 'A') + "\n",
      "CET-1" + std::string(600, ' '),        // past what a zone file may hold
      std::string(4096, 'x'),
      "CET-1CEST\nEST5EDT\n",                 // two lines
      "CET -1",                               // a blank inside
      std::string("CET\0-1", 6),              // a NUL inside
      "CET-1\x7f",                            // a control character
      "Europe/Z\xc3\xbcrich",                 // not ASCII
  };
  for (const std::string& content : refused) {
    std::string path = dir_.File("TZ");
    WriteFile(path, content);
    char zone[kZoneTextSize];
    std::memcpy(zone, "stale", 6);
    EXPECT_FALSE(ReadZoneFile(path.c_str(), zone, sizeof zone))
        << "[" << content.substr(0, 40) << "] (" << content.size() << " bytes)";
    EXPECT_STREQ(zone, "") << "[" << content.substr(0, 40) << "]";
  }
}

TEST_F(ReadZoneFileTest, RefusesFilesThatCannotBeReadAsOne) {
  char zone[kZoneTextSize];
  EXPECT_FALSE(ReadZoneFile(dir_.File("missing").c_str(), zone, sizeof zone));
  EXPECT_STREQ(zone, "");
  EXPECT_FALSE(ReadZoneFile(dir_.path().c_str(), zone, sizeof zone));  // a folder
  std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadZoneFile(fifo.c_str(), zone, sizeof zone));  // and it does not wait
}

TEST_F(ReadZoneFileTest, ATextLongerThanTheBufferIsRefusedNotCut) {
  std::string path = dir_.File("TZ");
  WriteFile(path, "CET-1CEST\n");
  char small[9];
  EXPECT_FALSE(ReadZoneFile(path.c_str(), small, sizeof small));
  EXPECT_STREQ(small, "");
  char exact[10];
  EXPECT_TRUE(ReadZoneFile(path.c_str(), exact, sizeof exact));
  EXPECT_STREQ(exact, "CET-1CEST");
}

// Hour of the calendar time in the C library's local time now.
int LocalHour(time_t t) {
  struct tm broken;
  localtime_r(&t, &broken);
  return broken.tm_hour;
}

TEST_F(TakeZoneFileTest, WithoutTzTheFileGivesTheLocalTime) {
  std::string path = dir_.File("TZ");
  WriteFile(path, "CET-1CEST,M3.5.0/2,M10.5.0/3\n");
  unsetenv("TZ");
  EXPECT_TRUE(TakeZoneFileWhenTzUnset(path.c_str()));
  ASSERT_NE(getenv("TZ"), nullptr);
  EXPECT_STREQ(getenv("TZ"), "CET-1CEST,M3.5.0/2,M10.5.0/3");
  // 2026-07-10 12:00:00 UTC is 14:00 summer time, 2026-01-10 12:00 UTC 13:00.
  EXPECT_EQ(LocalHour(1783684800), 14);
  EXPECT_EQ(LocalHour(1768046400), 13);
}

TEST_F(TakeZoneFileTest, ATzInTheEnvironmentWinsEvenEmpty) {
  std::string path = dir_.File("TZ");
  WriteFile(path, "CET-1CEST,M3.5.0/2,M10.5.0/3\n");
  for (const char* tz : {"UTC", "EST5EDT", ""}) {
    setenv("TZ", tz, 1);
    EXPECT_FALSE(TakeZoneFileWhenTzUnset(path.c_str())) << "TZ=[" << tz << "]";
    EXPECT_STREQ(getenv("TZ"), tz);
  }
}

TEST_F(TakeZoneFileTest, ABadOrMissingFileLeavesTzUnset) {
  std::string path = dir_.File("TZ");
  for (const char* content : {"", "CET -1\n", "A\nB\n"}) {
    WriteFile(path, content);
    unsetenv("TZ");
    EXPECT_FALSE(TakeZoneFileWhenTzUnset(path.c_str())) << "[" << content << "]";
    EXPECT_EQ(getenv("TZ"), nullptr) << "[" << content << "]";
  }
  unsetenv("TZ");
  EXPECT_FALSE(TakeZoneFileWhenTzUnset(dir_.File("missing").c_str()));
  EXPECT_EQ(getenv("TZ"), nullptr);
}

}  // namespace
