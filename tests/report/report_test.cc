// The console and HTML traffic report: exact text of both forms, the
// baseline subtraction and the report types that print nothing.
#include "report/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "dates/dates.h"
#include "report/client_names.h"
#include "util/text.h"

namespace {

// 2009-04-25 12:00:00 UTC.
constexpr time_t kNow = 1240660800;

// Declared separately because GCC does not take an attribute after the parameter list of a
// definition. The attribute lets the compiler check the arguments of each call against the format
// text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  // vsnprintf cuts the text to 4095 characters and a terminator instead of writing past the
  // buffer, so a longer expected text would lose its end.
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

const std::string kSeparator(101, '=');

// Takes the range as one text, "FROM to TO", already joined by the caller.
std::string ConsoleHead(const std::string& range) {
  return kSeparator + "\nBandwidth usage v1.3.4 from: " + range +
         " - last update: 2009-04-25 12:00:00\n";
}

// The total is the sum of both directions, so callers give only the two amounts. The elapsed time
// is 0.00 because the reports start at the second the clock is set to.
std::string ConsoleTail(double in, double out) {
  return kSeparator + "\n" +
         Format("Totals for all hosts in filter\tIncoming [%.2f MB]\tOutgoing [%.2f MB]\tTotal "
                "[%.2f MB]\n",
                in, out, in + out) +
         "\nElapsed time to generate stats: 0.00\n";
}

std::string ConsoleRow(const char* host, double in, double out) {
  return Format("Totals for host [%s]\tIncoming [%.2f MB]\tOutgoing [%.2f MB]\tTotal [%.2f MB]\n",
                host, in, out, in + out);
}

// The texts go in as they are, so a test with special characters has to pass them already escaped.
std::string HtmlHead(const char* from, const char* to) {
  return Format("            <html>            <link rel='stylesheet' type='text/css' href='tomato.css'>            <link rel='stylesheet' type='text/css' href='red.css'>            <body>            <b>Bandwidth usage v%s from: %s to %s - last update: %s</b>            <table class=\"bwmg\" cellspacing=\"1\">            <tbody>            <tr class=\"header\">            <td class=\"rtitle\">Host</td>            <td class=\"dl\">Download</td>            <td class=\"ul\">Upload</td>            <td class=\"total\">Total</td>            </tr>",
                "1.3.4", from, to, "2009-04-25 12:00:00");
}

std::string HtmlRow(const char* cls, const char* host, double in, double out) {
  return Format("            <tr class=\"%s\">            <td class=\"rtitle\">%s</td>            <td class=\"dl\">%.2f MB</td>            <td class=\"ul\">%.2f MB</td>            <td class=\"total\">%.2f MB</td>            </tr>",
                cls, host, in, out, in + out);
}

std::string HtmlTail(double in, double out) {
  return Format("        <tr class=\"%s\">        <td class=\"rtitle\">%s</td>        <td class=\"dl\">%.2f MB</td>        <td class=\"ul\">%.2f MB</td>        <td class=\"total\">%.2f MB</td>        </tr>",
                "header", "Total", in, out, in + out) +
         "        </tbody>        </table>        </html>        </body>        ";
}

// Holds a table of current usage and a baseline table, both empty at the start of a test, with the
// clock set to kNow. Tests fill host slots through current and baseline and compare the text from
// Report with the one built by the helpers above.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentTimeForTesting(kNow);
    Reset();
  }
  void TearDown() override { SetCurrentTimeForTesting(0); }
  // Empty tables; the current one holds data of 2009-04-24 and 25.
  void Reset() {
    // Clears the contents and keeps the tables, so the pointers current and baseline stay valid. A
    // test may call Reset again between its cases.
    ResetUsageTable(usage.get());
    ResetUsageTable(baselineUsage.get());
    // The heading shows these two days when a report is not given both range texts.
    usage->range.firstDay = 20090424;
    usage->range.lastDay = 20090425;
  }
  std::string Report(OutputForm form, const char* from, const char* to,
                     const HostInfoFlags* flags = nullptr) {
    // The names of a run, from the name service alone (the machine's
    // /etc/hosts).
    NameSources sources;
    sources.staticLeases = sources.leaseFile = false;
    ClientNames names(sources);
    testing::internal::CaptureStdout();
    // The current usage goes in as a whole table, since its loaded days are needed for the
    // heading, while the baseline is only its array of hosts.
    DisplayResults(form, *usage, baseline, kNow, from, to, flags, &names);
    return testing::internal::GetCapturedStdout();
  }
  std::unique_ptr<UsageTable> usage = NewUsageTable();
  std::unique_ptr<UsageTable> baselineUsage = NewUsageTable();
  // These two point into the tables above and have to be declared after them, because members are
  // initialized in the order of their declaration.
  HostUsage* current = usage->hosts;
  HostUsage* baseline = baselineUsage->hosts;
};

TEST_F(ReportTest, EmptyTableInBothForms) {
  EXPECT_EQ(Report(OutputForm::kConsole, nullptr, nullptr), ConsoleHead("20090424 to 20090425") + ConsoleTail(0, 0));
  // With both texts given, the heading shows them in place of the loaded days.
  EXPECT_EQ(Report(OutputForm::kConsole, "20090401", "20090430"),
            ConsoleHead("20090401 to 20090430") + ConsoleTail(0, 0));
  EXPECT_EQ(Report(OutputForm::kHtml, nullptr, nullptr), HtmlHead("20090424", "20090425") + HtmlTail(0, 0));
  EXPECT_EQ(Report(OutputForm::kHtml, "20090401", "20090430"),
            HtmlHead("20090401", "20090430") + HtmlTail(0, 0));
}

TEST_F(ReportTest, RangeTextsAreEscapedInTheHtmlForm) {
  EXPECT_EQ(Report(OutputForm::kHtml, "<script>x</script>", "a&b\"'"),
            HtmlHead("&lt;script&gt;x&lt;/script&gt;", "a&amp;b&quot;&#39;") + HtmlTail(0, 0));
  // The console shows them as they are.
  EXPECT_EQ(Report(OutputForm::kConsole, "<b>", "&"), ConsoleHead("<b> to &") + ConsoleTail(0, 0));
}

TEST_F(ReportTest, OneRangeTextAloneShowsTheLoadedDates) {
  // One text alone is ignored, so the heading never mixes a given day with a loaded one.
  EXPECT_EQ(Report(OutputForm::kConsole, "20090401", nullptr), ConsoleHead("20090424 to 20090425") + ConsoleTail(0, 0));
  EXPECT_EQ(Report(OutputForm::kHtml, nullptr, "20090430"), HtmlHead("20090424", "20090425") + HtmlTail(0, 0));
}

TEST_F(ReportTest, NoFormPrintsNothing) {
  // A host is present, so the empty output comes from the form and not from an empty table.
  CopyText(current[0].host, "192.168.1.10");
  EXPECT_EQ(Report(OutputForm::kNone, nullptr, nullptr), "");
}

TEST_F(ReportTest, BaselineDayZeroIsSubtractedPerDirection) {
  // Day 0 of the baseline is taken off only when it is no larger than the host's own day 0, and
  // each direction is decided on its own. In the second case 10 - 4 + 5 = 11 comes in and 7 - 2 =
  // 5 goes out. In the third, 4 is larger than 3, so the incoming amount stays 3 + 5 = 8 while the
  // outgoing one still drops to 5.
  struct {
    const char* what;
    double in0, in3, out0;   // the host's own amounts
    bool inBaseline;
    double baseIn0, baseOut0, baseIn5;
    double in, out;          // shown
  } cases[] = {
      {"not in baseline", 10, 5, 7, false, 4, 4, 0, 15, 7},
      {"day 0 reduced, later days kept", 10, 5, 7, true, 4, 2, 0, 11, 5},
      {"larger baseline in, out still reduced", 3, 5, 7, true, 4, 2, 0, 8, 5},
      {"larger baseline out, in still reduced", 10, 0, 1, true, 4, 2, 0, 6, 1},
      {"equal amounts are subtracted", 4, 0, 2, true, 4, 2, 0, 0, 0},
      {"baseline days 1..90 never count", 10, 0, 7, true, 0, 0, 500, 10, 7},
  };
  for (const auto& c : cases) {
    // SetUp runs once for the whole test, so each case has to clear what the previous one stored.
    Reset();
    CopyText(current[0].host, "192.168.1.10");
    current[0].inDaily[0] = c.in0;
    current[0].inDaily[3] = c.in3;
    current[0].outDaily[0] = c.out0;
    // Another host takes the first baseline slot and the tested one, when present, the second. The
    // baseline is thus matched by host text and not by slot, and the 1 stored here must never be
    // subtracted.
    CopyText(baseline[0].host, "192.168.1.99");
    baseline[0].inDaily[0] = 1;
    if (c.inBaseline) {
      CopyText(baseline[1].host, "192.168.1.10");
      baseline[1].inDaily[0] = c.baseIn0;
      baseline[1].outDaily[0] = c.baseOut0;
      baseline[1].inDaily[5] = c.baseIn5;
    }
    EXPECT_EQ(Report(OutputForm::kConsole, nullptr, nullptr), ConsoleHead("20090424 to 20090425") +
                                               ConsoleRow("192.168.1.10", c.in, c.out) +
                                               ConsoleTail(c.in, c.out))
        << c.what;
  }
}

// The incoming amounts are 1.5, 3 and 4.5, and the baseline takes 1 off the second, so the total
// is 1.5 + 2 + 4.5 = 8. The outgoing amounts lie in day 90 and add up to 1.5, which shows that the
// later days are summed as well.
TEST_F(ReportTest, HostsInSlotOrderWithTotals) {
  const char* hosts[] = {"192.168.1.10", "192.168.1.11", "192.168.1.12"};
  for (int i = 0; i < 3; ++i) {
    CopyText(current[i].host, hosts[i]);
    current[i].inDaily[0] = 1.5 * (i + 1);
    current[i].outDaily[90] = 0.25 * (i + 1);
  }
  CopyText(current[4].host, "192.168.1.14");  // after the first free slot: never shown
  // Slot 3 is empty and ends the list, so these 100 must not show up in the totals either.
  current[4].inDaily[0] = 100;
  CopyText(baseline[0].host, "192.168.1.11");
  baseline[0].inDaily[0] = 1;

  EXPECT_EQ(Report(OutputForm::kConsole, nullptr, nullptr),
            ConsoleHead("20090424 to 20090425") + ConsoleRow("192.168.1.10", 1.5, 0.25) +
                ConsoleRow("192.168.1.11", 2, 0.5) + ConsoleRow("192.168.1.12", 4.5, 0.75) +
                ConsoleTail(8, 1.5));
  std::string html = Report(OutputForm::kHtml, nullptr, nullptr);
  // The row classes start with "even" at the first slot and alternate from there.
  EXPECT_EQ(html, HtmlHead("20090424", "20090425") + HtmlRow("even", "192.168.1.10", 1.5, 0.25) +
                      HtmlRow("odd", "192.168.1.11", 2, 0.5) +
                      HtmlRow("even", "192.168.1.12", 4.5, 0.75) + HtmlTail(8, 1.5));
  EXPECT_EQ(html.find('\n'), std::string::npos);
}

TEST_F(ReportTest, FullTablePrintsAllHundredAndOneHosts) {
  for (int i = 0; i < MAX_HOSTS; ++i) {
    std::snprintf(current[i].host, sizeof current[i].host, "10.0.%d.%d", i / 100, i % 100);
    current[i].inDaily[0] = 1;
  }
  std::string text = Report(OutputForm::kConsole, nullptr, nullptr);
  size_t rows = 0;
  // The closing line starts with "Totals for all hosts" and does not match this text, so only the
  // host rows are counted.
  for (size_t at = text.find("Totals for host ["); at != std::string::npos;
       at = text.find("Totals for host [", at + 1))
    ++rows;
  EXPECT_EQ(rows, 101u);
  EXPECT_NE(text.find("Totals for host [10.0.1.0]\tIncoming [1.00 MB]"), std::string::npos);
  EXPECT_NE(text.find("Totals for all hosts in filter\tIncoming [101.00 MB]"), std::string::npos);
}

TEST_F(ReportTest, HostColumnFollowsTheDisplaySwitches) {
  CopyText(current[0].host, "127.0.0.1");
  current[0].inDaily[0] = 1;
  HostInfoFlags more = {true, false, false};
  // The second switch matters for the HTML form: with it the name follows the address in the cell,
  // without it the name is the title of a link.
  HostInfoFlags append = {true, true, false};
  HostInfoFlags nameOnly = {false, false, true};
  EXPECT_NE(Report(OutputForm::kConsole, nullptr, nullptr, &more).find("[127.0.0.1 - localhost]"), std::string::npos);
  EXPECT_NE(Report(OutputForm::kConsole, nullptr, nullptr, &nameOnly).find("[localhost]"), std::string::npos);
  EXPECT_NE(Report(OutputForm::kHtml, nullptr, nullptr, &more)
                .find("<td class=\"rtitle\"><a href='#' title='localhost'>127.0.0.1</a></td>"),
            std::string::npos);
  EXPECT_NE(Report(OutputForm::kHtml, nullptr, nullptr, &append).find(">127.0.0.1 - localhost</td>"),
            std::string::npos);
}

TEST_F(ReportTest, ElapsedTimeCountsFromTheRunStart) {
  testing::internal::CaptureStdout();
  // The start of the run lies 3 seconds before the set clock, which gives 3.00. Flags and names
  // may both be null for a report without host rows.
  DisplayResults(OutputForm::kConsole, *usage, baseline, kNow - 3, nullptr, nullptr, nullptr, nullptr);
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("\n\nElapsed time to generate stats: 3.00\n"), std::string::npos);
}

TEST_F(ReportTest, NoLocalTimeLeavesTheLastUpdateEmpty) {
  // A time far beyond any year that a broken-down time can hold.
  time_t huge = static_cast<time_t>(LLONG_MAX / 2);
  // The conversion to a calendar date fails because the year would not fit in the int that struct
  // tm has for it. TearDown sets the clock again after the test.
  SetCurrentTimeForTesting(huge);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  DisplayResults(OutputForm::kConsole, *usage, baseline, huge, nullptr, nullptr, nullptr, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The report still goes out, and its heading line ends right after the "last update: " label.
  EXPECT_NE(out.find("from: 20090424 to 20090425 - last update: \n"), std::string::npos) << out;
  // The warning goes to standard error, apart from the report. Only its text up to the opening
  // bracket is compared.
  EXPECT_NE(err.find("[DisplayResults] Invalid date conversion value specified, returned NULL for "
                     "tm_now : ["),
            std::string::npos)
      << err;
}

}  // namespace
