// Date conversions, day indexes and date keywords, with the clock frozen.
#include "dates/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "util/text.h"

namespace {

// Calendar time of a local date and time.
time_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // Built from calendar fields: struct tm counts years from 1900 and months from 0, so 25 April
  // 2009 goes in as 109, 3, 25.
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1, mktime looks up whether summer time applies on that date. A fixed 0 would put summer
  // dates in Berlin an hour off.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Goes back through the zone in force, so a test compares wall-clock text and not raw seconds. The
// zone must be the same as when the value was made.
std::string LocalText(time_t value) {
  struct tm t;
  localtime_r(&value, &t);
  char text[kTimeBufferSize] = {0};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

// Prints the fields as they stand, with no trip through time_t, so a result whose fields were left
// out of range would show up here.
std::string DayText(const struct tm& t) {
  char text[kTimeBufferSize] = {0};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

// Freezes the clock for one test and puts the system clock back afterwards.
class FrozenClock : public testing::Test {
 protected:
  void TearDown() override { SetCurrentTimeForTesting(0); }
  // The arguments are local time, so a test that changes the zone must call Zone first; otherwise
  // the frozen instant belongs to the old zone. Noon as the default keeps clear of both midnights.
  void Freeze(int year, int month, int day, int hour = 12, int minute = 0) {
    SetCurrentTimeForTesting(Local(year, month, day, hour, minute));
  }
};

// Runs the test body in a time zone of its own, and restores UTC.
class InZone : public FrozenClock {
 protected:
  void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again, so that the conversions that follow use the new zone.
    tzset();
  }
  // This override replaces the one of FrozenClock, so it has to call it itself, or the frozen time
  // would leak into later tests.
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
    FrozenClock::TearDown();
  }
};

using GetDateTimeValueTest = FrozenClock;

// Now is 10 June 2009, noon. 31 December would lie more than six months ahead, so it goes to 2008,
// while 23:00 today is 11 hours ahead and keeps 2009. Without a time the value is midnight.
TEST_F(GetDateTimeValueTest, TakesTheYearOfNow) {
  Freeze(2009, 6, 10);
  struct {
    const char* month;
    int day;
    const char* time;
    const char* expected;
  } cases[] = {
      {"apr", 25, "19:45:07", "2009-04-25 19:45:07"},
      {"APR", 25, "19:45:07", "2009-04-25 19:45:07"},
      {"Apr", 25, nullptr, "2009-04-25 00:00:00"},
      // Out-of-range days are normalised.
      {"apr", 0, "10:00:00", "2009-03-31 10:00:00"},
      {"jan", 32, "10:00:00", "2009-02-01 10:00:00"},
      {"dec", 31, "23:59:59", "2008-12-31 23:59:59"},
      // A clock a few hours behind the logger stays in this year.
      {"jun", 10, "23:00:00", "2009-06-10 23:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalText(getDateTimeValue(c.month, c.day, c.time)), c.expected)
        << c.month << " " << c.day;
  }
}

// An unusable month does not stop the conversion: it is reported on standard error and counts as
// January, so "april" 25 becomes 25 January with its time kept.
TEST_F(GetDateTimeValueTest, ReportsBadMonthsAndDays) {
  Freeze(2009, 6, 10);
  testing::internal::CaptureStderr();
  time_t value = getDateTimeValue("april", 25, "19:45:07");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LocalText(value), "2009-01-25 19:45:07");
  EXPECT_NE(err.find("[getDateTimeValue] Invalid date conversion value specified, returned NULL "
                     "for now"),
            std::string::npos)
      << err;

  // Both arguments are bad here, and each must be named in a message of its own. The returned
  // value is not checked.
  testing::internal::CaptureStderr();
  getDateTimeValue("ap", 0, nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("In [getDateTimeValue] Invalid date specified pMonth [ap]"), std::string::npos)
      << err;
  EXPECT_NE(err.find("In [getDateTimeValue] Invalid date specified dayOfMonth [0]"),
            std::string::npos)
      << err;
}

// At 00:30 on 1 January 2010, 31 December of the same year would be almost twelve months ahead, so
// it becomes 2009. The January line is 20 minutes old and stays in 2010.
TEST_F(GetDateTimeValueTest, DecemberLineReadInJanuaryBelongsToTheYearBefore) {
  Freeze(2010, 1, 1, 0, 30);
  EXPECT_EQ(LocalText(getDateTimeValue("dec", 31, "23:59:58")), "2009-12-31 23:59:58");
  EXPECT_EQ(LocalText(getDateTimeValue("jan", 1, "00:10:00")), "2010-01-01 00:10:00");
}

// Year, month and day come from fixed places, so slashes read as well as dashes. Missing seconds
// or a missing time count as zero, and 30 February 2009 runs on to 2 March.
TEST(GetDateTimeValueFromString, ReadsByCharacterPositions) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2009-04-25", "2009-04-25 00:00:00"},
      {"2009-04-25 19:45", "2009-04-25 19:45:00"},
      {"2009-04-25 19:45:30", "2009-04-25 19:45:30"},
      {"2009/04/25 19:45:30", "2009-04-25 19:45:30"},
      {"2009-02-30", "2009-03-02 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalText(getDateTimeValueFromString(c.text)), c.expected) << c.text;
  }
}

TEST(GetDateTimeValueFromString, ShortTextIsReportedAndReadFromTheWrongPlaces) {
  testing::internal::CaptureStderr();
  time_t value = getDateTimeValueFromString("20090425");
  std::string err = testing::internal::GetCapturedStderr();
  // The year is read as 2009, the month from the sixth and seventh characters, "42", and the day
  // from past the end, as 0. Month 42 of 2009 is June 2012, and its day 0 is 31 May.
  EXPECT_EQ(LocalText(value), "2012-05-31 00:00:00");
  EXPECT_NE(err.find("In [getDateTimeValueFromString] Invalid date(s) specified base_date "
                     "[20090425]"),
            std::string::npos)
      << err;
}

// The day comes back as a number in the form YYYYMMDD with the time dropped. It is taken after
// normalising, so 30 February gives 20090302.
TEST(GetDateValue, GivesTheLocalDay) {
  struct {
    const char* text;
    DateValue expected;
  } cases[] = {
      {"2009-04-25 23:59:59", 20090425ull}, {"2009-04-25", 20090425ull},
      {"2009-02-30", 20090302ull},          {"1970-01-01", 19700101ull},
      {"2008-12-31 00:00:00", 20081231ull},
  };
  for (const auto& c : cases) EXPECT_EQ(getDateValue(c.text), c.expected) << c.text;
}

using DatesInZone = InZone;

// Midnight of 1 January 1970 in Berlin is 23:00 UTC of the day before, which is -3600 seconds. The
// negative value is reported, yet the day must still come out right.
TEST_F(DatesInZone, EpochDayEastOfUtcIsReportedButKept) {
  Zone("Europe/Berlin");
  testing::internal::CaptureStderr();
  DateValue value = getDateValue("1970-01-01");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(value, 19700101ull);
  EXPECT_NE(err.find("[getDateTimeValueFromString] Invalid date conversion value specified, "
                     "returned: [-3600]"),
            std::string::npos)
      << err;
}

// The step follows the calendar: 1 April plus 90 days passes 30 April after 29 and 31 May after
// 60, and ends on 30 June. A 14-digit value loses its time, so the result is midnight.
TEST(ModifyDateValueByDays, CarriesOverMonthAndYearEnds) {
  struct {
    DateValue date;
    int days;
    const char* expected;
  } cases[] = {
      {20090228ull, 1, "2009-03-01 00:00:00"},   {20091231ull, 1, "2010-01-01 00:00:00"},
      {20090301ull, -1, "2009-02-28 00:00:00"},  {20080228ull, 1, "2008-02-29 00:00:00"},
      {20090425ull, 0, "2009-04-25 00:00:00"},   {20090401ull, 90, "2009-06-30 00:00:00"},
      {20090425193000ull, 0, "2009-04-25 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayText(modifyDateValueByDays(c.date, c.days)), c.expected)
        << c.date << " " << c.days;
  }
}

// Only the days count, so 23:59:59 on 2 April is still index 1. February 2008 has 29 days, which
// makes 1 February to 1 March 29.
TEST(GetDayIndex, CountsDaysFromTheBase) {
  struct {
    DateValue base;
    DateValue date;
    int expected;
  } cases[] = {
      {20090401ull, 20090401ull, 0},
      {20090401ull, 20090402ull, 1},
      {20090401ull, 20090630ull, 90},
      {20090401ull, 20090701ull, 91},
      // The day just before the base counts as day 0; earlier days do not.
      {20090401ull, 20090331ull, 0},
      {20090401ull, 20090330ull, -2},
      {20090401ull, 20090402235959ull, 1},
      {20081231ull, 20090101ull, 1},
      {20080201ull, 20080301ull, 29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDayIndex(c.base, c.date), c.expected) << c.base << " -> " << c.date;
  }
}

// A value with fewer digits than YYYYMMDD is reported by argument, so a bad base and a bad current
// date give different messages. What is returned for them is left open.
TEST(GetDayIndex, ReportsShortValues) {
  testing::internal::CaptureStderr();
  GetDayIndex(2009, 20090401ull);
  GetDayIndex(20090401ull, 42);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("In [GetDayIndex] Invalid date(s) specified szBase [2009]"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("In [GetDayIndex] Invalid date(s) specified szCurrent [42]"),
            std::string::npos)
      << err;
}

TEST_F(DatesInZone, LogLineKeepsItsTimeOfDayAcrossDaylightSaving) {
  Zone("Europe/Berlin");
  // A winter line read in summer, a summer line read in winter (of the year
  // before), and a line of the day the clocks go forward.
  Freeze(2026, 7, 10);
  // The hour must follow the line's own date. With the summer offset of the frozen July day,
  // 10:04:05 in January would come out as 09:04:05.
  EXPECT_EQ(LocalText(getDateTimeValue("Jan", 15, "10:04:05")), "2026-01-15 10:04:05");
  // Clocks jump from 02:00 to 03:00 that morning, so 03:30 exists and is only two and a half hours
  // after midnight.
  EXPECT_EQ(LocalText(getDateTimeValue("Mar", 29, "03:30:00")), "2026-03-29 03:30:00");
  Freeze(2027, 1, 20);
  // 10 July 2027 is still to come on 20 January, so the line belongs to 2026; the line of the
  // evening before keeps 2027.
  EXPECT_EQ(LocalText(getDateTimeValue("Jul", 10, "10:04:05")), "2026-07-10 10:04:05");
  EXPECT_EQ(LocalText(getDateTimeValue("Jan", 19, "23:00:00")), "2027-01-19 23:00:00");
}

// Dividing the seconds by 86400 and cutting the rest would fail here: 47 hours would give 1 day
// instead of 2.
TEST_F(DatesInZone, DayIndexKeepsTheDayLostToDaylightSaving) {
  Zone("Europe/Berlin");
  // 28 to 30 March 2009 is one hour short of two days.
  EXPECT_EQ(GetDayIndex(20090328ull, 20090330ull), 2);
  EXPECT_EQ(GetDayIndex(20090301ull, 20090401ull), 31);
  // The autumn change makes this span 49 hours, an hour too long, and it must still be 2.
  EXPECT_EQ(GetDayIndex(20091024ull, 20091026ull), 2);
  // Backwards the same 47 hours must round away from zero, to -2.
  EXPECT_EQ(GetDayIndex(20090330ull, 20090328ull), -2);
}

using ProcessSpecialDateParameterTest = FrozenClock;

// A start day up to today's falls in this month, a later one in the month before: 25 gives 25
// April, 31 gives 31 March. An empty number counts as day 0 of April, also 31 March. Only a minus
// moves "today", so "today+5" is today. Flag 1 asks for the dashed form.
TEST_F(ProcessSpecialDateParameterTest, ResolvesKeywordsOnTheTwentyFifthOfApril) {
  Freeze(2009, 4, 25);
  struct {
    const char* text;
    int flag;
    const char* expected;
  } cases[] = {
      {"", 0, "20090425"},
      {"", 1, "2009-04-25"},
      {"today", 0, "20090425"},
      {"today-30", 0, "20090326"},
      {"today-60", 1, "2009-02-24"},
      {"today+5", 0, "20090425"},
      {"from today-2", 0, "20090423"},
      {"today-", 0, "20090425"},
      {"bw_startday=15", 0, "20090415"},
      {"bw_startday=25", 0, "20090425"},
      {"bw_startday=3", 0, "20090403"},
      {"bw_startday=31", 0, "20090331"},
      {"bw_startday=", 0, "20090331"},
      {"BW_STARTDAY=15", 1, "2009-04-15"},
      // No keyword: left as typed.
      {"TODAY", 0, "TODAY"},
      {"20090511 22:15", 0, "20090511 22:15"},
      {"2009-04-25", 0, "2009-04-25"},
      {"bw_start=15", 0, "bw_start=15"},
  };
  for (const auto& c : cases) {
    // The date is written over the text, and it can be longer than the keyword: the empty text
    // grows to 10 characters with flag 1. The buffer therefore has to be larger than the input.
    char text[kTextBufferSize] = {0};
    CopyText(text, c.text);
    int result = ProcessSpecialDateParameter(text, c.flag);
    EXPECT_STREQ(text, c.expected) << "'" << c.text << "' flag " << c.flag;
    // Equal texts mark the rows without a keyword, where the result need only be nonzero. For a
    // resolved keyword it is the length of the new text, 8 or 10.
    if (std::strcmp(c.text, c.expected) == 0) {
      EXPECT_NE(result, 0) << c.text;
    } else {
      EXPECT_EQ(result, static_cast<int>(std::strlen(c.expected))) << c.text;
    }
  }
}

// A start day missing from the month before runs over: on 15 March 2011, day 31 means 31 February,
// which is 3 March. In January the month before is December of the previous year.
TEST_F(ProcessSpecialDateParameterTest, CarriesOverMonthAndYearEnds) {
  struct {
    int year, month, day;
    const char* text;
    const char* expected;
  } cases[] = {
      {2011, 3, 15, "bw_startday=31", "20110303"},  // 31 February
      {2009, 1, 10, "today-10", "20081231"},
      {2009, 1, 10, "bw_startday=15", "20081215"},
      {2009, 3, 1, "today-1", "20090228"},
      {2008, 3, 1, "today-1", "20080229"},
      {2009, 12, 31, "bw_startday=1", "20091201"},
  };
  for (const auto& c : cases) {
    Freeze(c.year, c.month, c.day);
    char text[kTextBufferSize] = {0};
    CopyText(text, c.text);
    ProcessSpecialDateParameter(text, 0);
    EXPECT_STREQ(text, c.expected) << c.text << " on " << c.year << "-" << c.month << "-" << c.day;
  }
}

// The counts exceed what an int holds, and some exceed 64 bits too. No particular date is promised
// for them.
TEST_F(ProcessSpecialDateParameterTest, HugeDayCountsStayDefined) {
  Freeze(2009, 4, 25);
  const char* const texts[] = {"today-99999999999999999999999", "today--99999999999999999999999",
                               "bw_startday=99999999999999999999", "bw_startday=-9999999999999"};
  for (const char* t : texts) {
    char text[kTextBufferSize] = {0};
    CopyText(text, t);
    // Messages about these values are caught and dropped, since the test makes no demand on them.
    testing::internal::CaptureStderr();
    ProcessSpecialDateParameter(text, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STRNE(text, t);  // resolved to some date, without overflow
  }
}

TEST_F(DatesInZone, KeywordAcrossDaylightSavingKeepsTheDay) {
  Zone("Europe/Berlin");
  // 00:30 summer time on 1 June; 120 days back is 1 February, winter time.
  Freeze(2009, 6, 1, 0, 30);
  char text[kTextBufferSize] = {0};
  // Taking 120 times 24 hours from 00:30 summer time would land at 23:30 on 31 January, a day too
  // early.
  CopyText(text, "today-120");
  ProcessSpecialDateParameter(text, 0);
  EXPECT_STREQ(text, "20090201");
  Freeze(2009, 3, 29, 12, 0);
  CopyText(text, "today-1");
  ProcessSpecialDateParameter(text, 1);
  EXPECT_STREQ(text, "2009-03-28");
}

}  // namespace
