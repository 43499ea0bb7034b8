// Lookup times as numbers: exactly the texts datetime() gives back have one,
// and the number orders and reads back as the text.
#include "dns/dns_moment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DnsMomentTest, CanonicalTimesReadBackAsWritten) {
  const struct {
    const char* text;
    int64_t moment;
  } cases[] = {
      {"2026-12-20 22:00:00", 20261220220000},
      {"0000-01-01 00:00:00", 101000000},
      {"9999-12-31 23:59:59", 99991231235959},
      {"2024-02-31 10:00:00", 20240231100000},  // datetime() rolls it over, never gives it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeDnsMoment(c.text, std::strlen(c.text)), c.moment);
    char text[kDnsMomentSize];
    DecodeDnsMoment(c.moment, text);
    EXPECT_STREQ(text, c.text);
  }
  // The numbers order as the texts.
  EXPECT_LT(EncodeDnsMoment("2026-12-20 09:59:59", 19), EncodeDnsMoment("2026-12-20 10:00:00", 19));
  EXPECT_LT(EncodeDnsMoment("2026-11-30 23:59:59", 19), EncodeDnsMoment("2026-12-01 00:00:00", 19));
}

TEST(DnsMomentTest, OtherTextsHaveNoNumber) {
  const char* const texts[] = {
      "2026-12-20 22:00",        // no seconds
      "2026-12-20T22:00:00",     // datetime() writes a blank
      "2026-12-20 22:00:00.5",   // fractions
      "2026-12-20 22:00:60",     // a leap second
      "2026-12-20 24:00:00",     "2026-12-20 22:60:00", "2026-13-20 22:00:00",
      "2026-00-20 22:00:00",     "2026-12-00 22:00:00", "2026-12-32 22:00:00",
      "+2026-12-20 22:00:00",    // a year past 9999 would be written so
      "2026-1a-20 22:00:00",     "2026-12-20 22:00: 0", "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(EncodeDnsMoment(text, std::strlen(text)), kNoDnsMoment);
  }
  // The length given counts, not a terminator.
  EXPECT_EQ(EncodeDnsMoment("2026-12-20 22:00:00", 18), kNoDnsMoment);
}

}  // namespace
