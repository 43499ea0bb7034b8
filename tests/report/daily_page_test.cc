// Day tags of template pages: which days and clients the data holds, and the
// day block filled per day with its client block per client.
#include "report/daily_page.h"

#include <gtest/gtest.h>

#include <string>

#include "dates/civil.h"

namespace {

// Builds DailyTraffic, from usage rows or from host tables with a baseline, and fills template
// text from it. The data holds a list of clients and, per day, amounts that point into that list
// by number; Text() prints both, so the numbering is checked along with the bytes. ExpandDayBlock
// writes the part repeated per day, FillDayReportTags the tags that stand for the whole range,
// such as the largest day.
long Day(const char* iso) {
  CivilDay d;
  ParseCivilDay(iso, &d);
  return DaysFromCivil(d);
}

// The name holds markup so that escaping shows; other clients get an empty name, which leaves two
// blanks in a row in the output.
std::string FakeName(const std::string& host) { return host == "10.0.0.1" ? "r<1>" : ""; }

// "day: client in out, ...;" per day.
std::string Text(const DailyTraffic& t) {
  std::string text;
  for (const DayTraffic& day : t.days) {
    char date[ISO_DAY_SIZE];
    FormatIsoDay(day.day, date, sizeof date);
    text += std::string(date) + ":";
    for (const DayClientUsage& c : day.clients) {
      text += " " + t.clients[static_cast<size_t>(c.client)] + "#" + std::to_string(c.client) +
              " " + std::to_string(c.in) + " " + std::to_string(c.out);
    }
    text += ";";
  }
  return text;
}

UsageRow Row(const char* host, const char* day, int64_t in, int64_t out) {
  return {host, Day(day), Day(day), in, out};
}

TEST(DailyTraffic, EveryDayOfTheRangeWithClientsNumberedAsTheReportListsThem) {
  std::vector<UsageRow> rows = {Row("10.0.0.2", "2009-12-30", 5, 6), Row("10.0.0.9", "2009-12-30", 1, 0),
                                Row("10.0.0.1", "2009-12-30", 7, 8), Row("10.0.0.1", "2010-01-01", 9, 0),
                                Row("10.0.0.1", "2010-01-05", 1, 1)};
  DailyTraffic t = DailyTrafficFromRows(rows, Day("2009-12-30"), Day("2010-01-02"),
                                        {"10.0.0.1", "10.0.0.2"});
  EXPECT_EQ(Text(t),
            "2009-12-30: 10.0.0.1#0 7 8 10.0.0.2#1 5 6 10.0.0.9#2 1 0;2009-12-31:;"
            "2010-01-01: 10.0.0.1#0 9 0;2010-01-02:;");
  // A range longer than a year shows the days that had traffic.
  DailyTraffic sparse = DailyTrafficFromRows(rows, Day("2000-01-01"), Day("2010-12-31"), {});
  // With an empty list, clients are numbered as the rows first name them.
  EXPECT_EQ(Text(sparse),
            "2009-12-30: 10.0.0.2#0 5 6 10.0.0.9#1 1 0 10.0.0.1#2 7 8;"
            "2010-01-01: 10.0.0.1#2 9 0;2010-01-05: 10.0.0.1#2 1 1;");
}

TEST(DailyTraffic, FromATableWithTheBaselineTakenOffDayZero) {
  // The tables are handed over as bare pointers with no host count, so each is given the full
  // MAX_HOSTS entries.
  std::vector<HostUsage> current(MAX_HOSTS);
  std::vector<HostUsage> baseline(MAX_HOSTS);
  resetHostTable(current.data(), MAX_HOSTS);
  resetHostTable(baseline.data(), MAX_HOSTS);
  std::snprintf(current[0].host, sizeof current[0].host, "10.0.0.1");
  std::snprintf(current[1].host, sizeof current[1].host, "10.0.0.2");
  current[0].inDaily[0] = 3;
  current[0].outDaily[0] = 1;
  current[0].inDaily[2] = 0.5;
  current[1].outDaily[1] = 2;
  std::snprintf(baseline[0].host, sizeof baseline[0].host, "10.0.0.1");
  baseline[0].inDaily[0] = 1;
  baseline[0].outDaily[0] = 4;  // larger than the day's own: not taken off
  DailyTraffic t = DailyTrafficFromTable(current.data(), baseline.data(), Day("2009-04-29"), 3,
                                         1048576.0);
  // Amounts are multiplied by 1048576: day zero gives 3 - 1 = 2 in and, with the baseline's 4 too
  // large, the full 1 out. Array indexes 1 and 2 are the next two days; a client without traffic
  // on a day is not listed there.
  EXPECT_EQ(Text(t),
            "2009-04-29: 10.0.0.1#0 2097152 1048576;2009-04-30: 10.0.0.2#1 0 2097152;"
            "2009-05-01: 10.0.0.1#0 524288 0;");
}

TEST(DayBlock, FilledPerDayWithItsClientsEscaped) {
  std::vector<UsageRow> rows = {Row("10.0.0.1", "2009-05-11", 1048576, 1048576),
                                Row("<x>", "2009-05-11", 0, 3),
                                Row("10.0.0.1", "2009-05-13", 524288, 0)};
  DailyTraffic t = DailyTrafficFromRows(rows, Day("2009-05-11"), Day("2009-05-13"), {"10.0.0.1"});
  ClientNames names(FakeName);
  std::string out;
  ExpandDayBlock("<p class=\"<#DAY_ROW_TYPE>\"><#DAY_DATE> <#DAY_TOTAL>/<#DAY_BYTES> of "
                 "<#DAYS_MAX_BYTES>[<#START_DAY_HOSTS>(<#DAY_HOST_INDEX> <#DAY_HOST_IP> "
                 "<#DAY_HOST_NAME> <#DAY_HOST_DL> <#DAY_HOST_UL> <#DAY_HOST_TOTAL> "
                 "<#DAY_HOST_BYTES>)<#END_DAY_HOSTS>] <#DAY_DL> <#DAY_UL></p>\n",
                 t, &names, &out);
  // The first day adds up to 1048576 in and 1048579 out, 2097155 bytes, which is also the largest
  // day. Three bytes print as 0.00, so only the byte tag shows them. May 12 has no clients, yet
  // its block is written and takes its turn as odd.
  EXPECT_EQ(out,
            "<p class=\"even\">2009-05-11 2.00/2097155 of 2097155[(0 10.0.0.1 r&lt;1&gt; 1.00 1.00 "
            "2.00 2097152)(1 &lt;x&gt;  0.00 0.00 0.00 3)] 1.00 1.00</p>\n"
            "<p class=\"odd\">2009-05-12 0.00/0 of 2097155[] 0.00 0.00</p>\n"
            "<p class=\"even\">2009-05-13 0.50/524288 of 2097155[(0 10.0.0.1 r&lt;1&gt; 0.50 0.00 "
            "0.50 524288)] 0.50 0.00</p>\n");

  std::string global = "--max: <#DAYS_MAX_BYTES>; count <#DAYS_COUNT>";
  FillDayReportTags(&global, t);
  EXPECT_EQ(global, "--max: 2097155; count 3");
  std::string empty = "<#DAYS_MAX_BYTES>";
  FillDayReportTags(&empty, DailyTraffic());
  EXPECT_EQ(empty, "1");  // never a scale of zero
}

TEST(DayBlock, ReadableUnitsGiveEachAmountItsUnit) {
  // The day's upload is 700 + 1048575 = 1049275 bytes, which prints as 1.00 MB.
  std::vector<UsageRow> rows = {Row("10.0.0.1", "2009-05-11", 1610612736, 700),
                                Row("10.0.0.2", "2009-05-11", 0, 1048575)};
  DailyTraffic t = DailyTrafficFromRows(rows, Day("2009-05-11"), Day("2009-05-11"), {});
  ClientNames names(FakeName);
  std::string out;
  ExpandDayBlock("<#DAY_DL>|<#DAY_UL>|<#DAY_TOTAL>|<#DAY_BYTES>:<#START_DAY_HOSTS> "
                 "<#DAY_HOST_DL>/<#DAY_HOST_UL>/<#DAY_HOST_TOTAL>/<#DAY_HOST_BYTES><#END_DAY_HOSTS>",
                 t, &names, &out, "\n", AmountStyle::kReadable);
  // 1048575 bytes would print as 1024.00 KB: that is 1.00 MB.
  EXPECT_EQ(out, "1.50 GB|1.00 MB|1.50 GB|1611662011: 1.50 GB/700 B/1.50 GB/1610613436 "
                 "0 B/1.00 MB/1.00 MB/1048575\n");
}

TEST(DayBlock, TagsAreRecognised) {
  EXPECT_TRUE(HasDayTags("a <#START_DAYS> b"));
  EXPECT_TRUE(HasDayTags("<#DAYS_MAX_BYTES>"));
  // Counts as a day tag although its name lacks DAY.
  EXPECT_TRUE(HasDayTags("<#HOST_INDEX>"));
  EXPECT_FALSE(HasDayTags("<#HOST_IP> <#TOTAL_DL> <#START_DETAIL>"));
}

}  // namespace
