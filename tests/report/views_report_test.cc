// The forms of the views: exact JSON, CSV, console and HTML texts of small
// reports with hostile host texts and sites, names from a fake lookup, and
// the quota states at their boundaries with the exit statuses they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dates/civil.h"
#include "dates/dates.h"
#include "report/machine_report.h"
#include "report/quota.h"
#include "report/top_sites_report.h"
#include "report/usage_view_report.h"

namespace {

// The fixture's clock, the header and the view options all take this one moment, so "last update"
// and "generated" are fixed texts and the elapsed time comes out as 0.00.
const time_t kGenerated = 1242302400;  // 2009-05-14 12:00:00 UTC
// Parentheses matter here: with braces the 101 and the '=' would be read as a list of two
// characters, not as a count and a character to repeat.
const std::string kSeparator(101, '=');
// Holds one hazard for each form: a quote, a comma and a line feed for CSV and JSON, markup and an
// apostrophe for HTML, a valid two-byte UTF-8 letter that must survive, and the byte FF, which no
// UTF-8 text can hold and which JSON and CSV must show as U+FFFD (EF BF BD).
const char* const kHostile = "x\",'\n<b>\xC3\xA9\xFF";

// Names a single host, so the same report shows both outcomes: a name, and an empty answer that
// becomes null in JSON and an empty field in CSV.
std::string FakeName(const std::string& host) { return host == "10.0.0.1" ? "router.lan" : ""; }

// Captures what a writer prints into a stream.
class Capture {
 public:
  // open_memstream keeps the two addresses and writes the buffer's place and length through them
  // at each flush or close, so a Capture must stay where it was built while its stream is open.
  Capture() : stream_(open_memstream(&buffer_, &size_)) {}
  ~Capture() {
    // Closing comes before freeing: fclose still writes pending output and may move the buffer,
    // and only afterwards is buffer_ the final block that the caller has to free.
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* stream() { return stream_; }
  std::string Text() {
    // buffer_ and size_ are current only after a flush. The stream stays open, so Text() can be
    // called several times on one Capture and gives everything written so far.
    std::fflush(stream_);
    // The length is passed on its own so that a zero byte in the output would not cut the text
    // short.
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  // Declared last on purpose: members are initialised in the order of declaration, so buffer_ and
  // size_ already have their null and 0 when the constructor hands their addresses to
  // open_memstream.
  std::FILE* stream_;
};

// Day number of a year-month-day text, as UsageRow wants it. A text that is no day is not reported
// here, so pass only valid ones.
long Day(const char* iso) {
  CivilDay d;
  ParseCivilDay(iso, &d);
  return DaysFromCivil(d);
}

// Each test gets a new fixture, so header and names start fresh, while the fixed time lies outside
// the object and has to be set and put back around every test.
class ViewsReportTest : public testing::Test {
 protected:
  void SetUp() override { SetCurrentTimeForTesting(kGenerated); }
  void TearDown() override { SetCurrentTimeForTesting(0); }
  // The two bounds differ in kind on purpose: the first is a bare day and becomes "2009-05-11",
  // the second has a time and becomes "2009-05-12T22:15:00" with the seconds filled in. Console
  // headings show both as typed.
  ReportHeader header{"20090511", "20090512 22:15", kGenerated};
  ClientNames names{FakeName};
};

// Both forms carry exact byte counts and clean up the hostile host in their own way: JSON escapes
// the quote and the line feed, while CSV doubles the quote, wraps the field in quotes and leaves
// the line feed as it is.
TEST_F(ViewsReportTest, TotalsAsJsonAndCsv) {
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a count that
  // passed through floating point would come out changed. With the 7 uploaded, the client's total
  // must be 9007199254741000.
  std::vector<UsageRow> clients = {{"10.0.0.1", 0, 0, 9007199254740993LL, 7},
                                   {kHostile, 0, 0, 0, 1048576}};
  // These two appear as download6 and upload6 but are not added to the total, which stays at
  // download plus upload.
  clients[0].in6 = 5;
  clients[0].out6 = 6;
  Capture json;
  ASSERT_TRUE(WriteTotalsReport(clients, header, OutputForm::kJson, &names, json.stream()));
  EXPECT_EQ(json.Text(),
            "{\n"
            "  \"report\": \"totals\",\n"
            "  \"range\": {\n"
            "    \"from\": \"2009-05-11\",\n"
            "    \"to\": \"2009-05-12T22:15:00\"\n"
            "  },\n"
            "  \"generated\": \"2009-05-14T12:00:00+00:00\",\n"
            "  \"unit\": \"bytes\",\n"
            "  \"clients\": [\n"
            "    {\n"
            "      \"host\": \"10.0.0.1\",\n"
            "      \"name\": \"router.lan\",\n"
            "      \"download\": 9007199254740993,\n"
            "      \"upload\": 7,\n"
            "      \"total\": 9007199254741000,\n"
            "      \"download6\": 5,\n"
            "      \"upload6\": 6\n"
            "    },\n"
            "    {\n"
            "      \"host\": \"x\\\",'\\n<b>\xC3\xA9\xEF\xBF\xBD\",\n"
            "      \"name\": null,\n"
            "      \"download\": 0,\n"
            "      \"upload\": 1048576,\n"
            "      \"total\": 1048576,\n"
            "      \"download6\": 0,\n"
            "      \"upload6\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"totals\": {\n"
            "    \"download\": 9007199254740993,\n"
            "    \"upload\": 1048583,\n"
            "    \"total\": 9007199255789576,\n"
            "    \"download6\": 5,\n"
            "    \"upload6\": 6\n"
            "  }\n"
            "}\n");
  // CSV has no header object or totals row: the range is repeated on each line, and lines end in
  // CR LF, unlike the bare line feed inside the quoted host.
  Capture csv;
  ASSERT_TRUE(WriteTotalsReport(clients, header, OutputForm::kCsv, &names, csv.stream()));
  EXPECT_EQ(csv.Text(),
            "from,to,host,name,download,upload,total,download6,upload6\r\n"
            "2009-05-11,2009-05-12T22:15:00,10.0.0.1,router.lan,9007199254740993,7,"
            "9007199254741000,5,6\r\n"
            "2009-05-11,2009-05-12T22:15:00,\"x\"\",'\n<b>\xC3\xA9\xEF\xBF\xBD\",,0,1048576,"
            "1048576,0,0\r\n");
}

// The traffic reports carry the line over their range: the WAN bytes, the
// clients' share of them, or null when no capture held the line.
TEST_F(ViewsReportTest, TrafficReportsCarryTheLineOfTheirRange) {
  // Everything that comes before the place of the "line" member; the comparison below joins it to
  // what each case expects there.
  const char* const head =
      "{\n"
      "  \"report\": \"totals\",\n"
      "  \"range\": {\n"
      "    \"from\": \"2009-05-11\",\n"
      "    \"to\": \"2009-05-12T22:15:00\"\n"
      "  },\n"
      "  \"generated\": \"2009-05-14T12:00:00+00:00\",\n"
      "  \"unit\": \"bytes\",\n";
  // 9000 + 1000 gives the total of 10000, and 8765 of that is 87.65 percent, shown with one
  // decimal as 87.7.
  LineTotals known;
  known.known = true;
  known.in = 9000;
  known.out = 1000;
  known.attributed = 8765;
  // Left at its defaults, so known is not set and the member must be written as null.
  LineTotals unknown;
  // Three outcomes are kept apart: figures, null when the line is asked for but unknown, and no
  // member at all when the header has no line pointer.
  struct {
    const LineTotals* line;
    const char* member;
  } cases[] = {
      {&known,
       "  \"line\": {\n"
       "    \"download\": 9000,\n"
       "    \"upload\": 1000,\n"
       "    \"total\": 10000,\n"
       "    \"attributed\": 8765,\n"
       "    \"attributed_percent\": 87.7\n"
       "  },\n"},
      {&unknown, "  \"line\": null,\n"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    // A copy for each case, so the fixture's header keeps no pointer to these local totals.
    ReportHeader withLine = header;
    withLine.line = c.line;
    Capture json;
    ASSERT_TRUE(WriteTotalsReport({}, withLine, OutputForm::kJson, &names, json.stream()));
    // Only the start of the text is compared, up to and including the "clients" key. That pins the
    // member's exact place, and in the null pointer case shows that nothing stands between "unit"
    // and "clients".
    EXPECT_EQ(json.Text().substr(0, std::string(head).size() + std::string(c.member).size() +
                                        std::string("  \"clients\"").size()),
              std::string(head) + c.member + "  \"clients\"");
  }
}

// A bound is rewritten only when it is a real day in the compact form; a time without seconds gets
// ":00". 30 February has the right shape but is no day, so it comes back unchanged.
TEST_F(ViewsReportTest, RangeBoundsAsIsoTexts) {
  struct Case {
    const char* bound;
    const char* iso;
  } cases[] = {
      {"20090511", "2009-05-11"},
      {"20090511 22:15", "2009-05-11T22:15:00"},
      {"20090511 22:15:30", "2009-05-11T22:15:30"},
      {"2009-05-11", "2009-05-11"},  // no report reads it so; shown as typed
      {"TODAY", "TODAY"},
      {"20090230", "20090230"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoRangeBound(c.bound), c.iso) << c.bound;
}

TEST_F(ViewsReportTest, TableTotalsInBytesLessTheBaseline) {
  // UsageRowsOfTable gets bare pointers and no length, so both tables are given the full MAX_HOSTS
  // entries and are reset before use.
  std::vector<HostUsage> current(MAX_HOSTS);
  std::vector<HostUsage> baseline(MAX_HOSTS);
  resetHostTable(current.data(), MAX_HOSTS);
  resetHostTable(baseline.data(), MAX_HOSTS);
  std::snprintf(current[0].host, sizeof current[0].host, "10.0.0.1");
  // Download is summed over the days before the baseline is taken off: 10 + 5.5 - 4 = 11.5 MB,
  // which is 11 * 1048576 + 524288 bytes.
  current[0].inDaily[0] = 10;
  current[0].inDaily[3] = 5.5;
  // Dividing by a power of two is exact in a double, so multiplying back by 1048576 must give 900
  // bytes again.
  current[0].outDaily[0] = 900.0 / 1048576;
  std::snprintf(baseline[0].host, sizeof baseline[0].host, "10.0.0.1");
  baseline[0].inDaily[0] = 4;
  std::vector<UsageRow> rows = UsageRowsOfTable(current.data(), baseline.data(), 1048576.0);
  // The unused slots give no rows. This has to be an ASSERT because rows[0] is read next.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].in, 11LL * 1048576 + 524288);
  EXPECT_EQ(rows[0].out, 900);
}

// One set of rows goes through console, HTML and CSV by changing the options between the writers,
// so a setting made for one form stays in force for the next.
TEST_F(ViewsReportTest, DailyViewInEachForm) {
  // The sizes are chosen for rounding: 1536 bytes show as 0.00 MB but as 1.50 KB in readable
  // units. The LL is needed because 3 << 30 does not fit in a 32-bit int.
  std::vector<UsageRow> rows = {{"10.0.0.1", Day("2009-05-11"), Day("2009-05-11"), 1048576, 0},
                                {kHostile, Day("2009-05-11"), Day("2009-05-11"), 1536, 2},
                                {"10.0.0.1", Day("2009-05-12"), Day("2009-05-12"), 3LL << 30, 0}};
  UsageViewOptions options = {UsagePeriod::kDay, 0, OutputForm::kConsole,
                              AmountStyle::kMegabytes, nullptr, kGenerated};
  Capture console;
  ASSERT_TRUE(WriteUsageView(rows, header, options, &names, console.stream()));
  // The console form prints the hostile host byte for byte, line feed included. The sum is
  // 3073.0015 MB and shows as 3073.00.
  EXPECT_EQ(console.Text(),
            kSeparator + "\n"
            "Daily usage v1.3.4 from: 20090511 to 20090512 22:15 - last update: 2009-05-14 "
            "12:00:00\n"
            "Day [2009-05-11]\tHost [10.0.0.1]\tIncoming [1.00 MB]\tOutgoing [0.00 MB]\tTotal "
            "[1.00 MB]\n"
            "Day [2009-05-11]\tHost [" + std::string(kHostile) + "]\tIncoming [0.00 MB]\tOutgoing "
            "[0.00 MB]\tTotal [0.00 MB]\n"
            "Day [2009-05-12]\tHost [10.0.0.1]\tIncoming [3072.00 MB]\tOutgoing [0.00 MB]\tTotal "
            "[3072.00 MB]\n" +
            kSeparator + "\n"
            "Totals for all hosts in filter\tIncoming [3073.00 MB]\tOutgoing [0.00 MB]\tTotal "
            "[3073.00 MB]\n"
            "\nElapsed time to generate stats: 0.00\n");

  options.format = OutputForm::kHtml;
  options.amounts = AmountStyle::kReadable;
  Capture html;
  ASSERT_TRUE(WriteUsageView(rows, header, options, &names, html.stream()));
  // Taken once into a string, since the checks below look for pieces of the page rather than
  // compare it whole.
  std::string page = html.Text();
  // One line, as the built-in report: the only line end is the host text's.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 1);
  EXPECT_NE(page.find("<td class=\"rtitle\">x&quot;,&#39;"), std::string::npos) << page;
  // The raw tag followed by the letter's first byte must not turn up anywhere, which shows that
  // the host's markup was escaped and not merely escaped in one of several places.
  EXPECT_EQ(page.find("<b>\xC3"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"dl\">1.50 KB</td>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"dl\">3.00 GB</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"odd\">"), std::string::npos);

  // amounts is still kReadable from the HTML step, yet CSV must give plain byte counts.
  options.format = OutputForm::kCsv;
  Capture csv;
  ASSERT_TRUE(WriteUsageView(rows, header, options, &names, csv.stream()));
  EXPECT_EQ(csv.Text(),
            "day,host,name,download,upload,total\r\n"
            "2009-05-11,10.0.0.1,router.lan,1048576,0,1048576\r\n"
            "2009-05-11,\"x\"\",'\n<b>\xC3\xA9\xEF\xBF\xBD\",,1536,2,1538\r\n"
            "2009-05-12,10.0.0.1,router.lan,3221225472,0,3221225472\r\n");
}

TEST_F(ViewsReportTest, MonthlyViewNamesTheBillingMonth) {
  // A billing month from the 25th to the 24th that crosses a year end, so the month has to be
  // named by both its days and not by a calendar month.
  std::vector<UsageRow> rows = {{"10.0.0.1", Day("2009-12-25"), Day("2010-01-24"), 5, 6}};
  UsageViewOptions options = {UsagePeriod::kBillingMonth, 25, OutputForm::kConsole,
                              AmountStyle::kReadable, nullptr, kGenerated};
  Capture console;
  ASSERT_TRUE(WriteUsageView(rows, header, options, &names, console.stream()));
  EXPECT_NE(console.Text().find("Monthly usage v1.3.4 from: 20090511 to 20090512 22:15 (billing "
                                "day 25) - last update: 2009-05-14 12:00:00\n"
                                "Month [2009-12-25 - 2010-01-24]\tHost [10.0.0.1]\tIncoming [5 "
                                "B]\tOutgoing [6 B]\tTotal [11 B]\n"),
            std::string::npos)
      << console.Text();
  options.format = OutputForm::kJson;
  Capture json;
  ASSERT_TRUE(WriteUsageView(rows, header, options, &names, json.stream()));
  std::string text = json.Text();
  EXPECT_NE(text.find("  \"report\": \"monthly\",\n"), std::string::npos);
  // JSON gives the month as separate start and end days, and the billing day once, ahead of the
  // rows.
  EXPECT_NE(text.find("  \"billing_day\": 25,\n  \"rows\": [\n    {\n"
                      "      \"month_start\": \"2009-12-25\",\n"
                      "      \"month_end\": \"2010-01-24\",\n"
                      "      \"host\": \"10.0.0.1\",\n"
                      "      \"name\": \"router.lan\",\n"
                      "      \"download\": 5,\n      \"upload\": 6,\n      \"total\": 11\n"),
            std::string::npos)
      << text;
}

// JSON groups the flat rows by client, then by day, while CSV keeps one line per row and repeats
// the host, name and day on each.
TEST_F(ViewsReportTest, DnsLookupsNestPerClientAndDay) {
  // The rows cover two sites on one day, a second day for the same client and a second client.
  // They also hold a count that is not known and a latest time that cannot be read, which is
  // passed on as it stands.
  std::vector<DnsLookupRow> rows = {
      {"10.0.0.1", "2009-04-25", "www.a.test", "2009-04-25 10:00:01", 7},
      {"10.0.0.1", "2009-04-25", "q\"\n\xFF.test", "2009-04-25 11:00:00", std::nullopt},
      {"10.0.0.1", "2009-04-26", "www.a.test", "garbage", 1},
      {"10.0.0.2", "2009-04-25", "b.test", "2009-04-25 12:00:00", 2},
  };
  Capture json;
  ASSERT_TRUE(WriteDnsReport(rows, header, OutputForm::kJson, &names, json.stream()));
  std::string text = json.Text();
  // "clients" follows "generated" directly: lookups are not amounts, so there is no "unit" member
  // as in the totals report.
  EXPECT_NE(text.find("  \"generated\": \"2009-05-14T12:00:00+00:00\",\n  \"clients\": [\n"),
            std::string::npos);
  EXPECT_NE(text.find("      \"days\": [\n"
                      "        {\n"
                      "          \"day\": \"2009-04-25\",\n"
                      "          \"sites\": [\n"
                      "            {\n"
                      "              \"site\": \"www.a.test\",\n"
                      "              \"latest\": \"2009-04-25T10:00:01+00:00\",\n"
                      "              \"lookups\": 7\n"
                      "            },\n"
                      "            {\n"
                      "              \"site\": \"q\\\"\\n\xEF\xBF\xBD.test\",\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"latest\": \"garbage\",\n              \"lookups\": 1\n"),
            std::string::npos);
  // A count not kept is unknown, not 0.
  EXPECT_NE(text.find("\"latest\": \"2009-04-25T11:00:00+00:00\",\n              \"lookups\": null\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("      \"host\": \"10.0.0.2\",\n      \"name\": null,\n"), std::string::npos);
  Capture csv;
  ASSERT_TRUE(WriteDnsReport(rows, header, OutputForm::kCsv, &names, csv.stream()));
  EXPECT_EQ(csv.Text(),
            "host,name,day,site,latest,lookups\r\n"
            "10.0.0.1,router.lan,2009-04-25,www.a.test,2009-04-25T10:00:01+00:00,7\r\n"
            "10.0.0.1,router.lan,2009-04-25,\"q\"\"\n\xEF\xBF\xBD.test\",2009-04-25T11:00:00+00:00,\r\n"
            "10.0.0.1,router.lan,2009-04-26,www.a.test,garbage,1\r\n"
            "10.0.0.2,,2009-04-25,b.test,2009-04-25T12:00:00+00:00,2\r\n");
}

// The rank is counted per client in the order of the list, so it starts again at 1 with 10.0.0.2.
// An unknown lookup count reads "unknown" on the console and is an empty field in CSV.
TEST_F(ViewsReportTest, TopSitesRankPerClient) {
  std::vector<TopSite> sites = {{"10.0.0.1", "b.test", 3, "2009-04-27 08:00:00", 40},
                                {"10.0.0.1", "<a>.test", 1, "2009-04-26 12:00:00", 12},
                                {"10.0.0.2", "c.test", 1, "2009-04-25 12:00:00", std::nullopt}};
  TopSitesOptions options = {2, OutputForm::kConsole, nullptr, kGenerated};
  Capture console;
  ASSERT_TRUE(WriteTopSites(sites, header, options, &names, console.stream()));
  EXPECT_EQ(console.Text(),
            kSeparator + "\nTop sites v1.3.4 from: 20090511 to 20090512 22:15 (2 per client) - "
            "last update: 2009-05-14 12:00:00\n"
            "Host [10.0.0.1]\tRank [1]\tWebsite [b.test]\tDays [3]\tLatest [2009-04-27 08:00:00]"
            "\tLookups [40]\n"
            "Host [10.0.0.1]\tRank [2]\tWebsite [<a>.test]\tDays [1]\tLatest [2009-04-26 "
            "12:00:00]\tLookups [12]\n"
            "Host [10.0.0.2]\tRank [1]\tWebsite [c.test]\tDays [1]\tLatest [2009-04-25 12:00:00]"
            "\tLookups [unknown]\n" +
            kSeparator + "\n\nElapsed time to generate stats: 0.00\n");
  options.format = OutputForm::kHtml;
  Capture html;
  ASSERT_TRUE(WriteTopSites(sites, header, options, &names, html.stream()));
  // The site is escaped in HTML only; the console and CSV texts in this test show the same site as
  // <a>.test.
  EXPECT_NE(html.Text().find("<td class=\"ul\">&lt;a&gt;.test</td>"), std::string::npos);
  EXPECT_NE(html.Text().find("<td class=\"dl\">Lookups</td>"), std::string::npos);
  EXPECT_NE(html.Text().find("<td class=\"dl\">12</td>"), std::string::npos);
  options.format = OutputForm::kCsv;
  Capture csv;
  ASSERT_TRUE(WriteTopSites(sites, header, options, &names, csv.stream()));
  EXPECT_EQ(csv.Text(),
            "host,name,rank,site,days,latest,lookups\r\n"
            "10.0.0.1,router.lan,1,b.test,3,2009-04-27T08:00:00+00:00,40\r\n"
            "10.0.0.1,router.lan,2,<a>.test,1,2009-04-26T12:00:00+00:00,12\r\n"
            "10.0.0.2,,1,c.test,1,2009-04-25T12:00:00+00:00,\r\n");
}

// Near begins exactly at the percentage and over only past the limit. 899999999 of 1000000000 is
// 89.9999999 percent and must stay under, so the share may not be rounded before it is compared.
// With near at 100, only a fully used limit is near.
TEST(QuotaState, BoundariesOfNearAndOver) {
  struct Case {
    int64_t used;
    int64_t limit;
    int nearPercent;
    QuotaState state;
  } cases[] = {
      {0, 100, 90, QuotaState::kUnder},
      {89, 100, 90, QuotaState::kUnder},
      {90, 100, 90, QuotaState::kNear},
      {100, 100, 90, QuotaState::kNear},  // reaching the limit is not passing it
      {101, 100, 90, QuotaState::kOver},
      {99, 100, 100, QuotaState::kUnder},
      {100, 100, 100, QuotaState::kNear},
      {899999999, 1000000000, 90, QuotaState::kUnder},
      {INT64_MAX, INT64_MAX, 90, QuotaState::kNear},  // no overflow in the threshold
      {INT64_MAX / 100 * 91, INT64_MAX, 90, QuotaState::kNear},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotaStateOf(c.used, c.limit, c.nearPercent), c.state)
        << c.used << " of " << c.limit << " at " << c.nearPercent;
  }
}

TEST_F(ViewsReportTest, QuotaChecksAndTheirExitStatus) {
  // The clients use 600, 300 (both directions together) and 50, so the whole line stands at 950.
  std::vector<UsageRow> clients = {{"10.0.0.1", 0, 0, 600, 0},
                                   {"10.0.0.2", 0, 0, 200, 100},
                                   {"10.0.0.3", 0, 0, 50, 0}};
  // The limits are for the line, for each client and the near percentage; a limit of 0 gives no
  // checks of that kind. For a line limit of 1000, near starts at 900, so 950 is near, while a
  // limit of 900 is passed. The exit status follows the worst check: one client over is enough.
  struct Case {
    QuotaLimits limits;
    int status;
    const char* states;
  } cases[] = {
      {{2000, 0, 90}, 0, "line under;"},
      {{1000, 0, 90}, kExitQuotaNear, "line near;"},
      {{900, 0, 90}, kExitQuotaOver, "line over;"},
      {{0, 600, 50}, kExitQuotaNear,
       "10.0.0.1 near;10.0.0.2 near;10.0.0.3 under;"},
      {{0, 599, 90}, kExitQuotaOver, "10.0.0.1 over;10.0.0.2 under;10.0.0.3 under;"},
      {{5000, 1000, 90}, 0, "line under;10.0.0.1 under;10.0.0.2 under;10.0.0.3 under;"},
  };
  for (const Case& c : cases) {
    std::vector<QuotaCheck> checks = CheckQuotas(clients, c.limits);
    std::string states;
    // Indexed by the state's numeric value, so the order must match the enum: under, near, over.
    // Inside this loop it hides the fixture's names, which CheckQuotas does not need.
    const char* names[] = {"under", "near", "over"};
    for (const QuotaCheck& check : checks) {
      // The states are joined in the order of the checks, so the expected texts also pin that the
      // line comes before the clients and that these keep their order.
      states += (check.wholeLine ? std::string("line") : check.host) + " " +
                names[static_cast<int>(check.state)] + ";";
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(QuotaExitStatus(checks), c.status) << c.states;
  }
}

TEST_F(ViewsReportTest, QuotaReportShowsWhoIsOverOrNear) {
  std::vector<UsageRow> clients = {{"10.0.0.1", 0, 0, 3LL << 30, 0},
                                   {"10.0.0.2", 0, 0, 1LL << 29, 0},
                                   {"10.0.0.3", 0, 0, 1, 0}};
  std::vector<QuotaCheck> checks = CheckQuotas(clients, {4LL << 30, 1LL << 30, 50});
  // The last value repeats the near percentage given to CheckQuotas, because the report prints it;
  // keep the two the same or the text will not match the states.
  QuotaReportOptions options = {OutputForm::kConsole, AmountStyle::kReadable, nullptr, 50};
  Capture console;
  ASSERT_TRUE(WriteQuotaReport(checks, header, options, &names, console.stream()));
  EXPECT_EQ(console.Text(),
            "Quota check v1.3.4 from: 20090511 to 20090512 22:15 - last update: 2009-05-14 "
            "12:00:00\n"
            "NEAR\tAll hosts\tUsed [3.50 GB]\tLimit [4.00 GB]\t[87.5 %]\n"
            "OVER\tHost [10.0.0.1]\tUsed [3.00 GB]\tLimit [1.00 GB]\t[300.0 %]\n"
            "NEAR\tHost [10.0.0.2]\tUsed [512.00 MB]\tLimit [1.00 GB]\t[50.0 %]\n"
            "Quota check: 1 over, 2 near, 1 under (near from 50 %)\n");
  options.format = OutputForm::kJson;
  Capture json;
  ASSERT_TRUE(WriteQuotaReport(checks, header, options, &names, json.stream()));
  std::string text = json.Text();
  // The report's own state is the worst of its checks, so it says "over" although the first check,
  // the whole line, is only near. That check has neither host nor name, and both are null.
  EXPECT_NE(text.find("  \"near_percent\": 50,\n  \"state\": \"over\",\n  \"checks\": [\n"
                      "    {\n      \"scope\": \"line\",\n      \"host\": null,\n"
                      "      \"name\": null,\n      \"used\": 3758096385,\n"
                      "      \"limit\": 4294967296,\n      \"percent\": 87.5,\n"
                      "      \"state\": \"near\"\n    },\n"),
            std::string::npos)
      << text;
  options.format = OutputForm::kCsv;
  Capture csv;
  ASSERT_TRUE(WriteQuotaReport(checks, header, options, &names, csv.stream()));
  // Unlike the console, CSV lists every check, including the one that is under: 1 byte of 1 GB
  // rounds to 0.0 percent.
  EXPECT_EQ(csv.Text(),
            "scope,host,name,used,limit,percent,state\r\n"
            "line,,,3758096385,4294967296,87.5,near\r\n"
            "client,10.0.0.1,router.lan,3221225472,1073741824,300.0,over\r\n"
            "client,10.0.0.2,,536870912,1073741824,50.0,near\r\n"
            "client,10.0.0.3,,1,1073741824,0.0,under\r\n");
}

}  // namespace
