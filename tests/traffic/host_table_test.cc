// Host usage tables: reset, the counter-delta rule, the unit conversions,
// the slot rule and host totals less the baseline.
#include "traffic/host_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "util/text.h"

namespace {

HostUsageTable table;
HostUsageTable baseline;

TEST(HostTable, ResetClearsEverySlot) {
  std::memset(table, 0x5a, sizeof table);
  resetHostTable(table, MAX_HOSTS);
  for (int i = 0; i < MAX_HOSTS; ++i) {
    for (size_t c = 0; c < HOST_TEXT_SIZE; ++c) ASSERT_EQ(table[i].host[c], '\0') << i;
    for (int d = 0; d < MAX_DAYS; ++d) {
      ASSERT_EQ(table[i].inDaily[d], 0.0);
      ASSERT_EQ(table[i].outDaily[d], 0.0);
      ASSERT_EQ(table[i].inLastRaw[d], 0.0);
      ASSERT_EQ(table[i].outLastRaw[d], 0.0);
    }
  }
  EXPECT_EQ(FindHostSlot(table, "192.168.1.10"), -1);

  IPTableRow row;
  std::memset(&row, 'x', sizeof row);
  resetIPT(&row);
  const char* bytes = reinterpret_cast<const char*>(&row);
  for (size_t i = 0; i < sizeof row; ++i) ASSERT_EQ(bytes[i], '\0');
}

// Feeds readings of one day the way the listing parser does: the rule, then
// the reading stored as the last raw value.
double FeedReadings(std::initializer_list<double> readings, int day, int newDay,
                    double previousDayRaw) {
  HostUsage record;
  reset(&record);
  if (day > 0) record.inLastRaw[day - 1] = previousDayRaw;
  for (double v : readings) {
    SetDailyBandwidthForHost(day, v, record.inDaily, record.inLastRaw, newDay);
    record.inLastRaw[day] = v;
    newDay = 0;
  }
  return record.inDaily[day];
}

TEST(SetDailyBandwidthForHost, AddsWhatIsNewSinceThePreviousReading) {
  struct {
    const char* what;
    std::initializer_list<double> readings;
    int day;
    int newDay;
    double previousDayRaw;
    double expected;
  } cases[] = {
      // 100, +50, nothing, counter zeroed then 40.
      {"same day", {100, 150, 150, 40}, 3, 0, 0, 190},
      {"zero and negative readings", {0, -5, 0}, 3, 0, 0, 0},
      // A zero reading stored as the last raw value makes the next one count whole.
      {"zero after a reading", {100, 0, 120}, 3, 0, 0, 220},
      {"new day compares with the day before", {150}, 5, 1, 100, 50},
      {"new day after a zeroed counter", {40}, 5, 1, 100, 40},
      {"new day without a reading the day before", {150}, 5, 1, 0, 150},
      {"new day on day 0 compares with day 0", {150}, 0, 1, 0, 150},
      {"negative previous reading", {150}, 5, 1, -10, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(FeedReadings(c.readings, c.day, c.newDay, c.previousDayRaw), c.expected)
        << c.what;
  }

  HostUsage record;
  reset(&record);
  record.inLastRaw[0] = 100;
  SetDailyBandwidthForHost(0, 150, record.inDaily, record.inLastRaw, 1);
  EXPECT_DOUBLE_EQ(record.inDaily[0], 50);
  // Day indexes outside the table are ignored rather than written.
  SetDailyBandwidthForHost(MAX_DAYS, 150, record.inDaily, record.inLastRaw, 0);
  SetDailyBandwidthForHost(-1, 150, record.inDaily, record.inLastRaw, 0);
}

TEST(ConvertBytesStringToNumber, ScalesByLetterAndUnit) {
  struct {
    const char* text;
    char unit;
    double expected;
  } cases[] = {
      {"12K", 'B', 12288},
      {"3145728", 'M', 3},
      {"1.5M", 'M', 1.5},
      {"1.5M", 'K', 1536},
      {"2G", 'M', 2048},
      {"1099511627776", 'T', 1},
      {"2048", 'k', 2},
      {"abc", 'B', 0},
      {"", 'M', 0},
      // 'K' wins over 'M' wherever they stand.
      {"1Mk", 'B', 1024},
      {"-2048", 'K', -2},
      {"  900", 'B', 900},
      {"5", 'x', 5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ConvertBytesStringToNumber(c.text, c.unit), c.expected)
        << c.text << " in " << c.unit;
  }
}

TEST(ConvertMBytesToNumber, ExpressesMegabytesInTheUnit) {
  struct {
    double megabytes;
    char unit;
    double expected;
  } cases[] = {
      {2, 'B', 2097152}, {2, 'K', 2048}, {2, 'k', 2048}, {2048, 'G', 2},
      {1048576, 'T', 1}, {1.5, 'M', 1572864},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ConvertMBytesToNumber(c.megabytes, c.unit), c.expected) << c.unit;
  }
}

TEST(HostSlots, FindOrTakeFollowsTheSlotRule) {
  resetHostTable(table, MAX_HOSTS);
  bool isNew = false;
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "192.168.1.10", &isNew), 0);
  EXPECT_TRUE(isNew);
  EXPECT_STREQ(table[0].host, "192.168.1.10");
  // A prefix of a stored address is another host.
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "192.168.1.1", &isNew), 1);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "192.168.1.10", &isNew), 0);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(FindHostSlot(table, "192.168.1.1"), 1);

  CopyText(table[2].host, "router.lan");
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "ROUTER.LAN", &isNew), 2);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(FindHostSlot(table, "Router.Lan"), 2);

  // Addresses that a host text cannot hold take no slot.
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "", &isNew), -1);
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "0123456789abcdefghij", &isNew), -1);
  EXPECT_EQ(FindHostSlot(table, ""), -1);
  EXPECT_EQ(table[3].host[0], '\0');
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "0123456789abcdefghi", &isNew), 3);
}

TEST(HostSlots, TheHundredAndSecondAddressFindsNoSlot) {
  resetHostTable(table, MAX_HOSTS);
  char address[HOST_TEXT_SIZE];
  for (int i = 0; i < MAX_HOSTS; ++i) {
    std::snprintf(address, sizeof address, "10.0.%d.%d", i / 250, i % 250);
    ASSERT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, address, nullptr), i);
  }
  bool isNew = true;
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "10.9.9.9", &isNew), -1);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(FindHostSlot(table, "10.9.9.9"), -1);
  // Existing hosts are still found in a full table.
  EXPECT_EQ(FindOrTakeHostSlot(table, MAX_HOSTS, "10.0.0.100", &isNew), 100);
  // A smaller slot count is a smaller table.
  resetHostTable(table, MAX_HOSTS);
  FindOrTakeHostSlot(table, 1, "10.0.0.1", nullptr);
  EXPECT_EQ(FindOrTakeHostSlot(table, 1, "10.0.0.2", nullptr), -1);
}

TEST(HostTotalsAfterBaseline, SubtractsTheBaselineDayZeroWhenNotLarger) {
  resetHostTable(table, MAX_HOSTS);
  resetHostTable(baseline, MAX_HOSTS);
  CopyText(table[0].host, "10.0.0.1");
  table[0].inDaily[0] = 100;
  table[0].inDaily[4] = 20;
  table[0].outDaily[0] = 5;
  table[0].outDaily[90] = 1;
  double in = 0;
  double out = 0;
  HostTotalsAfterBaseline(table[0], baseline, &in, &out);
  EXPECT_DOUBLE_EQ(in, 120);
  EXPECT_DOUBLE_EQ(out, 6);
  HostTotalsAfterBaseline(table[0], nullptr, &in, &out);
  EXPECT_DOUBLE_EQ(in, 120);

  CopyText(baseline[0].host, "10.0.0.1");
  baseline[0].inDaily[0] = 30;
  baseline[0].outDaily[0] = 9;  // larger than the host's own day 0: kept out
  HostTotalsAfterBaseline(table[0], baseline, &in, &out);
  EXPECT_DOUBLE_EQ(in, 90);
  EXPECT_DOUBLE_EQ(out, 6);
}

}  // namespace
