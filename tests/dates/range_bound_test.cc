// Range bounds as typed: the keywords and dates that resolve, with their
// times kept, and the texts that are refused; the order of two bounds.
// The clock stands at 25 April 2009, 12:00 (the tests run in UTC).
#include "dates/range_bound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dates/dates.h"
#include "util/text.h"

namespace {

class RangeBoundTest : public testing::Test {
 protected:
  void SetUp() override {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = 2009 - 1900;
    t.tm_mon = 3;
    t.tm_mday = 25;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    SetCurrentTimeForTesting(std::mktime(&t));
  }
  void TearDown() override { SetCurrentTimeForTesting(0); }
};

TEST_F(RangeBoundTest, KeywordsAndDatesResolveWithTheirTimes) {
  struct {
    const char* typed;
    const char* resolved;
  } cases[] = {
      {"", "20090425"},
      {"today", "20090425"},
      {"today-0", "20090425"},
      {"today-30", "20090326"},
      {"today-030", "20090326"},
      {"today-365", "20080425"},
      {"today-14359", "19700101"},  // back to the first day a range may name
      // A time after a keyword is kept, after one blank.
      {"today-1 12:00", "20090424 12:00"},
      {"today 08:00:30", "20090425 08:00:30"},
      {"todayT08:00", "20090425 08:00"},
      {"bw_startday=15", "20090415"},
      {"BW_STARTDAY=3", "20090403"},
      {"Bw_StartDay=25", "20090425"},
      {"bw_startday=31", "20090331"},  // above today's day: the month before
      {"bw_startday=01", "20090401"},
      {"bw_startday=15 06:00", "20090415 06:00"},
      {"BW_STARTDAY=15T06:00", "20090415 06:00"},
      // A date typed YYYYMMDD stays as typed; the dashed form is rewritten.
      {"20090425", "20090425"},
      {"20090511 22:15", "20090511 22:15"},
      {"20090511 22:15:30", "20090511 22:15:30"},
      {"20090511T22:15", "20090511T22:15"},
      {"20261219 00:00", "20261219 00:00"},
      {"20080229", "20080229"},
      {"20000229", "20000229"},
      {"19700101", "19700101"},
      {"99991231 23:59:59", "99991231 23:59:59"},
      {"2026-12-19", "20261219"},
      {"2009-05-11 22:15", "20090511 22:15"},
      {"2009-05-11T22:15:30", "20090511 22:15:30"},
  };
  for (const auto& c : cases) {
    char out[kTextBufferSize] = {0};
    EXPECT_TRUE(ResolveRangeBound(c.typed, out, sizeof out)) << "'" << c.typed << "'";
    EXPECT_STREQ(out, c.resolved) << "'" << c.typed << "'";
  }
}

TEST_F(RangeBoundTest, EverythingElseIsRefused) {
  const char* const refused[] = {
      // Keywords: lower-case today, whole numbers in range, nothing after
      // them but a time.
      "TODAY", "Today", "today+5", "today-", "today-abc", "today-1x", "today--1", "today -1",
      "today-1.5", "today-1e3", "xtoday", "today x", "today-14360", "today-99999999999999999999",
      "bw_startday=", "bw_startday=0", "bw_startday=-5", "bw_startday=99", "bw_startday=32",
      "bw_startday=abc", "bw_startday=15x", "bw_startday 15", "startday=15",
      // Times: a whole time after one separator, never dropped.
      "today-1 25:00", "today-1 12:00 ", "today-1 12", "today-1  12:00", "bw_startday=15 7:00",
      "today ",
      // Dates.
      "2009042",            // too short
      "200904251",          // a ninth digit
      "2009-4-25",          // one-digit month
      "2009/04/25",         // another separator
      "2009-0425",          // mixed forms
      "20091301",           // month 13
      "20090000",           // day 0
      "20090431",           // 31 April
      "20090229",           // 29 February of a common year
      "19000229",           // nor is 1900 a leap year
      "19691231",           // before the first year
      "00000101",
      "20090425 24:00",     // hour 24
      "20090425 12:60",     // minute 60
      "20090425 12:00:60",  // second 60
      "20090425 1:00",      // one-digit hour
      "20090425 12:00:0",   // one-digit second
      "20090425  12:00",    // two separators
      "20090425 12:00 ",    // trailing blank
      "20090425_12:00",     // only a blank or T separates
      "20090425 ",          // a separator without a time
      "<script>x</script>",
      "flags=database=ex.db",  // an option where a date was expected
      "20090425\n",
  };
  for (const char* typed : refused) {
    char out[kTextBufferSize] = "old";
    EXPECT_FALSE(ResolveRangeBound(typed, out, sizeof out)) << "'" << typed << "'";
    EXPECT_STREQ(out, "") << "'" << typed << "'";
  }
}

TEST_F(RangeBoundTest, KeywordsReachBackToTheFirstRangeDay) {
  EXPECT_EQ(MaxDaysBack(), 14359);
}

TEST(RangeIsReversed, ComparesDaysThenTimes) {
  struct {
    const char* start;
    const char* end;
    bool reversed;
  } cases[] = {
      {"20090425", "20090425", false},
      {"20090424", "20090425", false},
      {"20090425", "20090424", true},
      {"20091231", "20100101", false},
      {"20100101", "20091231", true},
      // The same day: a start without a time begins it, an end without a
      // time ends it.
      {"20090511 22:15", "20090511", false},
      {"20090511", "20090511 00:00", false},
      {"20090511 22:15", "20090511 22:15", false},
      {"20090511 22:15", "20090511 22:00", true},
      {"20090511 22:15:30", "20090511 22:15", true},
      {"20090511 22:15", "20090511 22:15:00", false},
      {"20090511T23:00", "20090511 22:00:59", true},
      {"20090512", "20090511 23:00", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RangeIsReversed(c.start, c.end), c.reversed) << c.start << " - " << c.end;
  }
}

TEST(BillingDayOfBound, TheDayOfABillingKeyword) {
  int day = 0;
  EXPECT_TRUE(BillingDayOfBound("bw_startday=25", &day));
  EXPECT_EQ(day, 25);
  EXPECT_TRUE(BillingDayOfBound("BW_STARTDAY=3 08:00", &day));
  EXPECT_EQ(day, 3);
  for (const char* other : {"today", "20090425", "bw_startday=", "bw_startday=40", ""}) {
    day = -1;
    EXPECT_FALSE(BillingDayOfBound(other, &day)) << other;
    EXPECT_EQ(day, -1) << other;
  }
}

}  // namespace
