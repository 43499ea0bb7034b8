// The digit reader of the program: fixed fields of digits, and whole
// numbers that fill their text within a range.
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

}  // namespace
