// The template report: tag detection, the exact output of report tags,
// detail blocks and their empty lines, totals before and after a block,
// escaping of client texts, and the limits of the 10000-byte buffers.
#include "report/template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "dates/dates.h"
#include "report/client_names.h"
#include "testing/test_util.h"
#include "util/text.h"

namespace {

// 2009-04-25 12:00:00 UTC.
constexpr time_t kNow = 1240660800;

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetUsageTable(usage_.get());
    ResetUsageTable(baselineUsage_.get());
    SetCurrentTimeForTesting(kNow);
  }
  void TearDown() override {
    SetCurrentTimeForTesting(0);
  }

  void AddHost(HostUsage* table, int slot, const char* host, double in0, double out0) {
    CopyText(table[slot].host, host);
    table[slot].inDaily[0] = in0;
    table[slot].outDaily[0] = out0;
  }

  // Two clients: 192.168.1.10 with 10 MB on day 0 and 5 MB on day 3 in, 2 MB
  // out, and a baseline of 4 in (taken off) and 3 out (larger than its own
  // day 0, so kept); 192.168.1.11 with 1.5 in and 0.25 out, no baseline.
  void AddTwoClients() {
    AddHost(current_, 0, "192.168.1.10", 10, 2);
    current_[0].inDaily[3] = 5;
    AddHost(current_, 1, "192.168.1.11", 1.5, 0.25);
    AddHost(baseline_, 0, "192.168.1.10", 4, 3);
  }

  // Runs the report over template text; returns standard output, standard
  // error in *err when asked.
  std::string Run(const std::string& text, const char* from = "20090401",
                  const char* to = "20090425", std::string* err = nullptr) {
    std::string path = dir_.File("page.html");
    testing_util::WriteFile(path, text);
    return RunPath(path.c_str(), from, to, err);
  }

  std::string RunPath(const char* path, const char* from, const char* to,
                      std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ClientNames names(sources_);
    DisplayResultsUsingTemplateFile(path, *usage_, baseline_, kNow, from, to, nullptr, &names,
                                    nullptr, amounts_, topSites_);
    lookupsAsked_ = names.lookups() != nullptr ? names.lookups()->asked() : 0;
    std::string out = testing::internal::GetCapturedStdout();
    std::string errText = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = errText;
    return out;
  }

  // Names of a run: from the name service alone (the machine's /etc/hosts)
  // unless a test says otherwise.
  static NameSources NameServiceOnly() {
    NameSources sources;
    sources.staticLeases = sources.leaseFile = false;
    return sources;
  }
  NameSources sources_ = NameServiceOnly();
  int lookupsAsked_ = 0;

  testing_util::TempDir dir_;
  AmountStyle amounts_ = AmountStyle::kMegabytes;
  const ClientTopSites* topSites_ = nullptr;
  std::unique_ptr<UsageTable> usage_ = NewUsageTable();
  std::unique_ptr<UsageTable> baselineUsage_ = NewUsageTable();
  HostUsage* current_ = usage_->hosts;
  HostUsage* baseline_ = baselineUsage_->hosts;
};

TEST(TagTables, DetectTheFirstCountTagsCaseSensitively) {
  EXPECT_EQ(GLOBAL_TAG_COUNT, 7);
  EXPECT_EQ(DETAIL_TAG_COUNT, 2);
  EXPECT_EQ(HOST_TAG_COUNT, 6);
  EXPECT_STREQ(GLOBAL_TAGS[TAG_INDEX_VETREL_EXECUTE_TIMESTAMP], "<#VETREL_EXECUTE_TIMESTAMP>");
  EXPECT_STREQ(GLOBAL_TAGS[TAG_INDEX_TOTAL_TOTAL], "<#TOTAL_TOTAL>");
  EXPECT_STREQ(DETAIL_TAGS[TAG_INDEX_DETAIL_END], "<#END_DETAIL>");
  EXPECT_STREQ(HOST_TAGS[TAG_INDEX_HOST_NAME], "<#HOST_NAME>");
  EXPECT_STREQ(HOST_TAGS[TAG_INDEX_HOST_TOTAL], "<#HOST_TOTAL>");
  struct {
    const char* text;
    int count;
    const char* const* table;
    int expected;
  } cases[] = {
      {"<td><#HOST_TOTAL></td>", 6, HOST_TAGS, 1},
      {"<td><#HOST_TOTAL></td>", 5, HOST_TAGS, 0},  // only the first five are looked for
      {"<#host_ip>", 6, HOST_TAGS, 0},              // letter case counts
      {"<#HOST_IP", 6, HOST_TAGS, 0},
      {"x<#TOTAL_UL>", 7, GLOBAL_TAGS, 1},
      {"<#HOST_IP>", 7, GLOBAL_TAGS, 0},
      {"", 7, GLOBAL_TAGS, 0},
      {"a<#END_DETAIL>", 2, DETAIL_TAGS, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSpecialHTMLTagParameterEnabled(c.text, c.count, c.table), c.expected)
        << c.text << " count " << c.count;
  }
}

TEST_F(TemplateTest, ReportTagLineKeepsItsLineEndAndTheFileEndAddsAnEmptyLine) {
  // The line itself gives "v1.3.4" and two line ends; the read that meets
  // the end of the file gives one more.
  EXPECT_EQ(Run("v<#VETREL_VERSION>\n"), "v1.3.4\n\n\n");
  // Without a final line end there is no extra read.
  EXPECT_EQ(Run("v<#VETREL_VERSION>"), "v1.3.4\n");
  EXPECT_EQ(Run(""), "\n");
}

TEST_F(TemplateTest, AllReportTagsAreFilled) {
  EXPECT_EQ(Run("<#VETREL_FILTER_START>-<#VETREL_FILTER_END> at <#VETREL_EXECUTE_TIMESTAMP> "
                "<#VETREL_VERSION><#VETREL_VERSION>"),
            "20090401-20090425 at 2009-04-25 12:00:00 1.3.41.3.4\n");
}

TEST_F(TemplateTest, OneLineBlockRepeatsPerClientWithBaselineTakenOff) {
  AddTwoClients();
  std::string out = Run(
      "<#START_DETAIL><tr class=\"<#HOST_ROW_TYPE>\"><td><#HOST_IP></td><td><#HOST_DL></td>"
      "</tr><#END_DETAIL>\n");
  EXPECT_EQ(out,
            "<tr class=\"even\"><td>192.168.1.10</td><td>11.00</td></tr>\n\n"
            "<tr class=\"odd\"><td>192.168.1.11</td><td>1.50</td></tr>\n\n"
            "\n"    // the emptied buffer
            "\n");  // the read at the end of the file
}

// Each client's sites as the list gives them, most first: the lookups, or
// the days where the count is unknown; names escaped; a client without
// lookups, and a report without the list, show nothing. A block with this
// tag alone is printed per client.
TEST_F(TemplateTest, TopSitesTagShowsEachClientsSites) {
  AddTwoClients();
  CopyText(current_[2].host, "10.0.0.9");
  const ClientTopSites sites = {{"192.168.1.10", "news.site.test", 3, "", 120},
                                {"192.168.1.10", "<b>&.test", 1, "", std::nullopt},
                                {"192.168.1.11", "a.test", 1, "", 1},
                                {"192.168.1.10", "old.test", 2, "", std::nullopt}};
  const char* const page = "<#START_DETAIL>[<#HOST_TOP_SITES>]<#END_DETAIL>";
  topSites_ = &sites;
  EXPECT_EQ(Run(page),
            "[news.site.test (120), &lt;b&gt;&amp;.test (1 day), old.test (2 days)]\n"
            "[a.test (1)]\n"
            "[]\n"
            "\n");
  topSites_ = nullptr;
  EXPECT_EQ(Run(page), "[]\n[]\n[]\n\n");
  EXPECT_FALSE(FileHasTopSitesTag(dir_.File("missing.html").c_str()));
  // Found across the reads of a long file.
  const std::string path = dir_.File("long.html");
  testing_util::WriteFile(path, std::string(4120, ' ') + "<#HOST_TOP_SITES>");
  EXPECT_TRUE(FileHasTopSitesTag(path.c_str()));
  testing_util::WriteFile(path, std::string(9000, ' ') + "<#HOST_TOP_SITE>");
  EXPECT_FALSE(FileHasTopSitesTag(path.c_str()));
}

TEST_F(TemplateTest, EveryHostTagIsFilledAtEveryPlace) {
  AddTwoClients();
  CopyText(current_[2].host, "10.255.255.1");
  std::string out = Run(
      "<#START_DETAIL><#HOST_IP>|<#HOST_IP>|<#HOST_UL>|<#HOST_TOTAL>|<#HOST_ROW_TYPE>"
      "<#END_DETAIL>");
  EXPECT_EQ(out,
            "192.168.1.10|192.168.1.10|2.00|13.00|even\n"
            "192.168.1.11|192.168.1.11|0.25|1.75|odd\n"
            "10.255.255.1|10.255.255.1|0.00|0.00|even\n"
            "\n");
}

TEST_F(TemplateTest, HostNameIsTheLookedUpNameOrNothing) {
  AddHost(current_, 0, "127.0.0.1", 1, 1);
  AddHost(current_, 1, "10.255.255.1", 1, 1);  // unknown to the name service
  EXPECT_EQ(Run("<#START_DETAIL>[<#HOST_NAME>] <#HOST_IP><#END_DETAIL>"),
            "[localhost] 127.0.0.1\n[] 10.255.255.1\n\n");
  EXPECT_EQ(lookupsAsked_, 2);
  // A block without the name tag looks nothing up.
  EXPECT_EQ(Run("<#START_DETAIL><#HOST_IP><#END_DETAIL>"), "127.0.0.1\n10.255.255.1\n\n");
  EXPECT_EQ(lookupsAsked_, 0);
}

TEST_F(TemplateTest, NamesFromTheLeaseFileAreEscaped) {
  std::string leases = dir_.File("dnsmasq.leases");
  testing_util::WriteFile(leases,
                          "0 aa:bb:cc:dd:ee:01 10.255.255.2 a&b<c>\"'d *\n"
                          "0 aa:bb:cc:dd:ee:02 10.255.255.1 * *\n");
  sources_.leaseFile = true;
  sources_.leaseFilePath = leases;
  AddHost(current_, 0, "10.255.255.2", 1, 1);
  AddHost(current_, 1, "10.255.255.1", 1, 1);
  EXPECT_EQ(Run("<#START_DETAIL>[<#HOST_NAME>]<#END_DETAIL>"),
            "[a&amp;b&lt;c&gt;&quot;&#39;d]\n[]\n\n");
  // The lease file named the first; only the second went to the name service.
  EXPECT_EQ(lookupsAsked_, 1);
}

TEST_F(TemplateTest, TotalsAreZeroBeforeABlockAndItsSumsAfter) {
  AddTwoClients();
  std::string out = Run(
      "A <#TOTAL_DL> <#TOTAL_TOTAL>\n"
      "<#START_DETAIL><#HOST_DL>\n"
      "<#END_DETAIL>\n"
      "B <#TOTAL_DL> <#TOTAL_UL> <#TOTAL_TOTAL>\n");
  EXPECT_EQ(out,
            "A 0.00 0.00\n\n"
            "11.00\n\n\n"
            "1.50\n\n\n"
            "\n"
            "B 12.50 2.25 14.75\n\n"
            "\n");
}

TEST_F(TemplateTest, EachBlockWithHostTagsSetsTheTotalsAnew) {
  AddTwoClients();
  EXPECT_EQ(Run("<#START_DETAIL><#HOST_DL><#END_DETAIL>\n"
                "<#START_DETAIL><#HOST_UL><#END_DETAIL>\n"
                "<#TOTAL_DL>"),
            "11.00\n\n1.50\n\n\n"
            "2.00\n\n0.25\n\n\n"
            "12.50\n");
}

TEST_F(TemplateTest, EmptyTableLeavesTheBlockUnfilledOnceAndTotalsZero) {
  std::string out = Run(
      "<#START_DETAIL><td><#HOST_IP></td><td><#TOTAL_DL></td><#END_DETAIL>\n<#TOTAL_TOTAL>\n");
  EXPECT_EQ(out, "<td><#HOST_IP></td><td>0.00</td>\n\n0.00\n\n\n");
}

TEST_F(TemplateTest, BlockWithoutHostTagsIsPrintedOnceWithReportTagsFilled) {
  AddTwoClients();
  std::string out = Run(
      "before<#START_DETAIL>v<#VETREL_VERSION>\n"
      "middle\n"
      "x<#END_DETAIL>after\n"
      "end");
  EXPECT_EQ(out, "beforev1.3.4\nmiddle\nxafter\n\nend\n");
}

TEST_F(TemplateTest, ReportTagsInsideAPerClientBlockStayAsTheyAre) {
  AddTwoClients();
  EXPECT_EQ(Run("<#START_DETAIL><#HOST_IP> <#TOTAL_DL><#END_DETAIL>"),
            "192.168.1.10 <#TOTAL_DL>\n192.168.1.11 <#TOTAL_DL>\n\n");
}

TEST_F(TemplateTest, UnclosedBlockTakesInTheRestOfTheTemplate) {
  AddTwoClients();
  EXPECT_EQ(Run("<#START_DETAIL>[<#HOST_IP>]\nrest\n<#VETREL_VERSION>\n"),
            "[192.168.1.10]\nrest\n<#VETREL_VERSION>\n\n"
            "[192.168.1.11]\nrest\n<#VETREL_VERSION>\n\n"
            "\n");
}

TEST_F(TemplateTest, RangeWithoutTextsIsTheLoadedDataRange) {
  usage_->range.firstDay = 20261215;
  usage_->range.lastDay = 20261217;
  const char* text = "<#VETREL_FILTER_START> <#VETREL_FILTER_END>";
  EXPECT_EQ(Run(text, nullptr, nullptr), "20261215 20261217\n");
  // One text alone does not make a range: both come from the data.
  EXPECT_EQ(Run(text, "20260101", nullptr), "20261215 20261217\n");
  EXPECT_EQ(Run(text, "20260101", "20260131"), "20260101 20260131\n");
}

TEST_F(TemplateTest, ReadableUnitsChangeOnlyTheAmountsAndTheUnitTag) {
  AddTwoClients();
  const std::string text =
      "<#START_DETAIL><#HOST_IP> <#HOST_DL><#AMOUNT_UNIT> <#HOST_UL><#AMOUNT_UNIT> "
      "<#HOST_TOTAL><#AMOUNT_UNIT> <#HOST_BYTES> <#HOST_INDEX><#END_DETAIL>\n"
      "<#TOTAL_DL>|<#TOTAL_UL>|<#TOTAL_TOTAL>|<#TOTAL_BYTES>|<#AMOUNT_UNIT>|<#VETREL_FILTER_START>";
  // 192.168.1.10: 11 MB in, 2 MB out; 192.168.1.11: 1.5 MB in, 0.25 MB out.
  EXPECT_EQ(Run(text),
            "192.168.1.10 11.00 MB 2.00 MB 13.00 MB 13631488 0\n\n"
            "192.168.1.11 1.50 MB 0.25 MB 1.75 MB 1835008 1\n\n\n"
            "12.50|2.25|14.75|15466496| MB|20090401\n");
  amounts_ = AmountStyle::kReadable;
  EXPECT_EQ(Run(text),
            "192.168.1.10 11.00 MB 2.00 MB 13.00 MB 13631488 0\n\n"
            "192.168.1.11 1.50 MB 256.00 KB 1.75 MB 1835008 1\n\n\n"
            "12.50 MB|2.25 MB|14.75 MB|15466496||20090401\n");
  // A table in bytes (a capture's) is read as bytes, in either style.
  usage_->range.unit = 'B';
  EXPECT_EQ(Run("<#START_DETAIL><#HOST_TOTAL> <#HOST_BYTES><#END_DETAIL>"),
            "13 B 13\n2 B 2\n\n");
  amounts_ = AmountStyle::kMegabytes;
  EXPECT_EQ(Run("<#START_DETAIL><#HOST_TOTAL> <#HOST_BYTES><#END_DETAIL>"),
            "13.00 13\n1.75 2\n\n");
}

TEST_F(TemplateTest, UnitTagIsFilledInEveryKindOfBlock) {
  AddTwoClients();
  usage_->range.firstDay = 20090401;
  usage_->range.lastDay = 20090401;
  // A block without host tags, the day block, and per-client blocks with
  // only this system's host tags.
  EXPECT_EQ(Run("<#START_DETAIL>a<#AMOUNT_UNIT><#END_DETAIL>\n"
                "<#START_DAYS><#DAY_DATE><#AMOUNT_UNIT>;<#END_DAYS>\n"
                "<#START_DETAIL><#HOST_BYTES><#AMOUNT_UNIT>,<#END_DETAIL>\n"
                "<#START_DETAIL><#HOST_INDEX>,<#END_DETAIL>"),
            "a MB\n\n"
            "2009-04-01 MB;\n\n\n"
            "13631488 MB,\n\n1835008 MB,\n\n\n"
            "0,\n1,\n\n");
}

TEST_F(TemplateTest, IsoRangeTagsShowTheDaysAsYearMonthDay) {
  const char* text = "<#VETREL_FILTER_START_ISO>|<#VETREL_FILTER_END_ISO>|<#VETREL_FILTER_START>";
  struct {
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"20261215", "20261217", "2026-12-15|2026-12-17|20261215\n"},
      {"20261215 08:00", "20261215 23:59:59", "2026-12-15 08:00|2026-12-15 23:59:59|20261215 08:00\n"},
      {"2026-12-15", "20240229", "2026-12-15|2024-02-29|2026-12-15\n"},
      // Texts that are no day are shown as the prescribed tags show them.
      {"20230229", "<b>", "20230229|&lt;b&gt;|20230229\n"},
      {"2026121", "", "2026121||2026121\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(text, c.from, c.to), c.expected) << c.from;
  // Without range texts: the loaded data's days, or 0 when nothing was loaded.
  usage_->range.firstDay = 20261215;
  usage_->range.lastDay = 20261217;
  EXPECT_EQ(Run(text, nullptr, nullptr), "2026-12-15|2026-12-17|20261215\n");
  usage_->range.firstDay = 0;
  usage_->range.lastDay = 0;
  EXPECT_EQ(Run(text, nullptr, nullptr), "0|0|0\n");
}

TEST_F(TemplateTest, ClientTextsAreEscapedButTheTemplateIsNot) {
  // A host text is what a listing or a database row held; it reaches the
  // page only as text.
  AddHost(current_, 0, "<b>&'\"x", 1, 0);
  EXPECT_EQ(Run("<#START_DETAIL><i title=\"<#HOST_IP>\"><#HOST_IP></i><#END_DETAIL>"),
            "<i title=\"&lt;b&gt;&amp;&#39;&quot;x\">&lt;b&gt;&amp;&#39;&quot;x</i>\n\n");
}

TEST_F(TemplateTest, RangeTextsAreEscapedAndInsertedOnce) {
  // The range texts come from the command line: text, never markup, and a
  // value holding tag text is not filled in again.
  EXPECT_EQ(Run("[<#VETREL_FILTER_START>]", "<#VETREL_FILTER_START>", "x"),
            "[&lt;#VETREL_FILTER_START&gt;]\n");
  EXPECT_EQ(Run("<title><#VETREL_FILTER_START> - <#VETREL_FILTER_END></title>",
                "<script>x</script>", "a&b\"'"),
            "<title>&lt;script&gt;x&lt;/script&gt; - a&amp;b&quot;&#39;</title>\n");
}

TEST_F(TemplateTest, UnreadableTemplatePrintsNothing) {
  EXPECT_EQ(RunPath(dir_.File("missing.html").c_str(), nullptr, nullptr), "");
  // A folder opens but cannot be read: the report stops at once.
  std::string err;
  EXPECT_EQ(RunPath(dir_.path().c_str(), nullptr, nullptr, &err), "");
  EXPECT_NE(err.find("Template could not be read"), std::string::npos) << err;
}

TEST_F(TemplateTest, LocalTimeThatCannotBeHadIsReportedAndShownUnknown) {
  SetCurrentTimeForTesting(std::numeric_limits<time_t>::max());
  std::string err;
  EXPECT_EQ(Run("<#VETREL_EXECUTE_TIMESTAMP>", "a", "b", &err), "unknown\n");
  // The diagnostic buffer holds 100 bytes, so the message is cut.
  EXPECT_NE(err.find("[DisplayResultsUsingTemplateFile] Invalid date conversion value specified, "
                     "returned NULL for tm_now"),
            std::string::npos)
      << err;
}

TEST_F(TemplateTest, LongLineGoesOutWholeInPieces) {
  // 9998 characters are read at a time; the pieces are joined again, and a
  // tag that lies wholly in one piece is filled.
  std::string longText(20000, 'a');
  EXPECT_EQ(Run(longText + "<#VETREL_VERSION>\nnext\n"), longText + "1.3.4\n\nnext\n\n\n");
  // A tag cut in two by a read stays as it stands.
  std::string head(9990, 'b');
  EXPECT_EQ(Run(head + "<#VETREL_VERSION>\n"), head + "<#VETREL_VERSION>\n\n\n");
}

TEST_F(TemplateTest, BlockPastTheLimitIsCutAtALineBoundary) {
  AddTwoClients();
  std::string line(999, 'x');  // 1000 characters with the line end
  line += "\n";
  std::string body;
  for (int i = 0; i < 12; ++i) body += line;
  std::string err;
  std::string out = Run("<#START_DETAIL><#HOST_IP>\n" + body + "<#END_DETAIL>\nafter\n",
                        "a", "b", &err);
  // "<#HOST_IP>\n" (11 characters after the marker) and 9 whole lines fit
  // under 9999 characters; the tenth would not.
  std::string kept;
  for (int i = 0; i < 9; ++i) kept += line;
  EXPECT_EQ(out, "192.168.1.10\n" + kept + "\n192.168.1.11\n" + kept + "\n\nafter\n\n\n");
  EXPECT_NE(err.find("a detail block would pass 9999 characters"), std::string::npos) << err;
}

TEST_F(TemplateTest, FilledTextThatWouldNotFitKeepsTheTag) {
  // A huge amount prints as 304 characters: the first one fits after 9500
  // characters of block, the second would pass 9999.
  AddHost(current_, 0, "192.168.1.10", 1e300, 0);
  char number[400];
  std::snprintf(number, sizeof number, "%.2f", 1e300);
  std::string pad(9500, 'p');
  std::string err;
  std::string out = Run("<#START_DETAIL>" + pad + "<#HOST_DL><#HOST_DL><#END_DETAIL>", "a", "b",
                        &err);
  EXPECT_EQ(out, pad + number + "<#HOST_DL>\n\n");
  EXPECT_NE(err.find("filling in <#HOST_DL> would pass 9999 characters"), std::string::npos)
      << err;
}

}  // namespace
