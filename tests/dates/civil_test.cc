// The digit reader of the program: fixed fields of digits, and whole
// numbers that fill their text within a range. Range bounds read once into
// values, and the texts the queries and the machine-readable reports make
// of them.
#include "dates/civil.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(ReadDigits, TakesExactlyCountDigits) {
  long value = -7;
  EXPECT_TRUE(ReadDigits("20090425", 4, 2, &value));
  EXPECT_EQ(value, 4);
  EXPECT_TRUE(ReadDigits("x0007", 1, 4, &value));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(ReadDigits("999999999999999999", 0, 18, &value));
  EXPECT_EQ(value, 999999999999999999L);

  struct {
    const char* text;
    size_t pos;
    size_t count;
  } refused[] = {
      {"2009", 2, 3},   // shorter than asked
      {"20 9", 0, 4},   // a blank among them
      {"-123", 0, 3},   // no sign
      {"+123", 0, 3},
      {"12a4", 0, 4},
      {"12", 5, 1},     // past the end
      {"123", 0, 0},    // nothing to read
      {"9999999999999999999", 0, 19},  // beyond what a long holds
  };
  for (const auto& c : refused) {
    value = -7;
    EXPECT_FALSE(ReadDigits(c.text, c.pos, c.count, &value)) << c.text;
    EXPECT_EQ(value, -7) << c.text;
  }
}

TEST(ReadWholeNumber, AcceptsWholeDecimalsInRange) {
  struct {
    const char* text;
    long min;
    long max;
    long expected;
  } accepted[] = {
      {"60", 0, 36500, 60},
      {"0", 0, 36500, 0},
      {"36500", 0, 36500, 36500},
      {"060", 0, 100, 60},
      {"-1", -1, 15, -1},
      {"-0", -1, 15, 0},
      {"15", -1, 15, 15},
      // Leading zeros count for nothing, however many.
      {"00000000000000000000000000031", 1, 31, 31},
  };
  for (const auto& c : accepted) {
    long value = -7;
    EXPECT_TRUE(ReadWholeNumber(c.text, c.min, c.max, &value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

TEST(ReadWholeNumber, RefusesEverythingElse) {
  struct {
    const char* text;
    long min;
    long max;
  } refused[] = {
      {"1,000", 0, 36500},
      {"1e3", 0, 36500},
      {"2.5", 0, 36500},
      {"30 days", 0, 36500},
      {"abc", 0, 36500},
      {"0x10", 0, 36500},
      {"", 0, 36500},
      {" 5", 0, 36500},
      {"5 ", 0, 36500},
      {"+5", 0, 36500},
      {"3x", -1, 15},
      {"-", -1, 15},
      {"--1", -1, 15},
      {"-5", 0, 36500},  // no sign where the range has no negative numbers
      {"-2", -1, 15},
      {"16", -1, 15},
      {"36501", 0, 36500},
      {"99999999999999999999", 0, 36500},
      {"-99999999999999999999", -1, 15},
      {"0", 1, 31},
  };
  for (const auto& c : refused) {
    long value = -7;
    EXPECT_FALSE(ReadWholeNumber(c.text, c.min, c.max, &value)) << "'" << c.text << "'";
    EXPECT_EQ(value, -7) << c.text;
  }
}

long Day(int year, int month, int day) { return DaysFromCivil({year, month, day}); }

TEST(ParseRangeBound, ReadsADayWithAnOptionalTime) {
  struct {
    const char* text;
    long day;
    bool hasTime;
    const char* sql;
    const char* iso;
  } cases[] = {
      {"20090511", Day(2009, 5, 11), false, "2009-05-11", "2009-05-11"},
      {"20090511 22:15", Day(2009, 5, 11), true, "2009-05-11 22:15", "2009-05-11T22:15:00"},
      {"20090511 22:15:30", Day(2009, 5, 11), true, "2009-05-11 22:15:30", "2009-05-11T22:15:30"},
      {"20090511T22:15", Day(2009, 5, 11), true, "2009-05-11 22:15", "2009-05-11T22:15:00"},
      {"20000229 00:00:00", Day(2000, 2, 29), true, "2000-02-29 00:00:00", "2000-02-29T00:00:00"},
      {"99991231 23:59:59", Day(9999, 12, 31), true, "9999-12-31 23:59:59", "9999-12-31T23:59:59"},
  };
  for (const auto& c : cases) {
    RangeBound bound;
    ASSERT_TRUE(ParseRangeBound(c.text, &bound)) << c.text;
    EXPECT_EQ(bound.day, c.day) << c.text;
    EXPECT_EQ(bound.hasTime, c.hasTime) << c.text;
    EXPECT_EQ(SqlDateText(bound), c.sql) << c.text;
    EXPECT_EQ(IsoBoundText(bound), c.iso) << c.text;
  }
  EXPECT_EQ(DateDigitsOfDay(Day(2009, 5, 11)), 20090511ULL);
  EXPECT_EQ(DateDigitsOfDay(Day(1970, 1, 1)), 19700101ULL);
}

TEST(ParseRangeBound, RefusesWhatIsNoResolvedBound) {
  const char* const refused[] = {
      "",                    // nothing
      "2009",                // too short
      "2009-05-11",          // the typed form; resolved bounds are YYYYMMDD
      "20090230",            // no such day
      "20090511 ",           // a separator without a time
      "20090511 22",         // no minutes
      "20090511 24:00",      // no such hour
      "20090511 22:60",      // no such minute
      "20090511 22:15:60",   // no such second
      "20090511x22:15",      // another separator
      "20090511 22-15",      // another time separator
      "20090511 22:15:3",    // a short second
      "20090511 22:15:300",  // a long one
      "today",               // an unresolved keyword
      "2009'0511",           // a quote
  };
  for (const char* text : refused) {
    RangeBound bound;
    bound.day = 42;
    EXPECT_FALSE(ParseRangeBound(text, &bound)) << text;
    EXPECT_EQ(bound.day, 42) << "left as it was: " << text;
  }
  DayRange range;
  EXPECT_FALSE(ParseDayRange("20090511", "2009051", &range));
}

TEST(DayRange, ByTimeWhenEitherBoundHasATime) {
  struct {
    const char* first;
    const char* last;
    bool byTime;
    const char* sqlFirst;
    const char* sqlEnd;
  } cases[] = {
      {"20090511", "20090512", false, "2009-05-11", "2009-05-12"},
      // A date-only end of a range by time takes in the whole of its day.
      {"20090511 22:15", "20090512", true, "2009-05-11 22:15", "2009-05-12 23:59:59"},
      {"20090511", "20090512 01:45", true, "2009-05-11", "2009-05-12 01:45"},
      {"20090512 00:00:00", "20090512 00:00:00", true, "2009-05-12 00:00:00",
       "2009-05-12 00:00:00"},
  };
  for (const auto& c : cases) {
    DayRange range;
    ASSERT_TRUE(ParseDayRange(c.first, c.last, &range)) << c.first << " " << c.last;
    EXPECT_EQ(range.byTime(), c.byTime) << c.first << " " << c.last;
    EXPECT_EQ(SqlDateText(range.first), c.sqlFirst) << c.first;
    EXPECT_EQ(SqlEndText(range), c.sqlEnd) << c.last;
  }
}

}  // namespace
