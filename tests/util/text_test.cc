// Bounded copies, the number reading rules and the text of an amount.
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <vector>

TEST(CopyText, TerminatesAndTellsWhetherItCut) {
  char small[4];
  EXPECT_TRUE(CopyText(small, "abc"));
  EXPECT_STREQ(small, "abc");
  EXPECT_FALSE(CopyText(small, "abcd"));
  EXPECT_STREQ(small, "abc");
  size_t len = 0;
  char buf[6] = {0};
  EXPECT_TRUE(AppendTextN(buf, sizeof buf, &len, "ab"));
  EXPECT_FALSE(AppendTextN(buf, sizeof buf, &len, "cdef"));
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(len, 5u);
}

TEST(ReadDecimal, FollowsTheProgramRule) {
  struct {
    const char* text;
    long expected;
  } cases[] = {
      {"42", 42},    {"  -7x", -7}, {"+3", 3},  {"abc", 0}, {"", 0},
      {"12 34", 12}, {"99999999999999999999999", LONG_MAX}, {"-99999999999999999999999", LONG_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDecimal(c.text), c.expected) << c.text;
  EXPECT_EQ(ReadFixedDecimal("2009-04-25", 5, 2), 4);
  EXPECT_EQ(ReadFixedDecimal("2009", 8, 2), 0);
  EXPECT_EQ(ReadLeadingDigits("20090511 22:15"), 20090511ull);
}

TEST(EditDistanceNoCase, CountsEditsUpToTheLimit) {
  struct {
    const char* a;
    const char* b;
    size_t expected;
  } cases[] = {
      {"comandtype=", "commandtype=", 1},
      {"CommandTyp=", "commandtype=", 1},
      {"database", "database=", 1},
      {"filterbyy=", "filterby=", 1},
      {"sortby=", "sortby=", 0},
      {"", "", 0},
      {"kitten", "sitting", 3},
      {"xyzzy=", "import=", 4},         // more than the limit of 3
      {"x", "logfile-incomingprefix=", 4},  // lengths alone decide
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistanceNoCase(c.a, c.b, 3), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistanceNoCase(c.b, c.a, 3), c.expected) << c.b << " / " << c.a;
  }
}

// The digits-only path of FormatFixedSix against printf itself.
TEST(FormatFixedSix, WritesWhatPrintfWrites) {
  std::vector<double> values = {0.0,   -0.0,   1.0,    9.0,     10.0,   1e15,  9007199254740991.0,
                                9007199254740992.0, 9007199254740993.0, 1e300, 0.5,   2.25,
                                -1.0,  -5e9,   1e-7,   123456789.000001, 4294967296.0,
                                18446744073709551615.0};
  std::mt19937_64 random(24);
  for (int i = 0; i < 2000; ++i) {
    values.push_back(static_cast<double>(random() >> (random() % 64)));
    values.push_back(static_cast<double>(random() % 100000) / 8.0);
  }
  for (double v : values) {
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", v);
    char got[400];
    EXPECT_TRUE(FormatFixedSix(got, sizeof got, v));
    EXPECT_STREQ(got, expected) << v;
  }
  char small[6];
  EXPECT_FALSE(FormatFixedSix(small, sizeof small, 1234.0));
  EXPECT_STREQ(small, "1234.");
}
