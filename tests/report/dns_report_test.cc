// DNS report (console and HTML).
#include "report/dns_report.h"

#include <gtest/gtest.h>

#include <string>

#include "dates/dates.h"
#include "report/client_names.h"
#include "testing/test_util.h"
#include "traffic/host_table.h"
#include "util/output_sink.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::TempDir;

// 2026-12-20 22:00:00 UTC.
constexpr time_t kNow = 1797804000;

// A string object rather than a literal, so that + can join it to the literals around it. The
// console report prints this line before its heading and again after its last row.
const std::string kRule(101, '=');

// The status of the latest Report; a test that expects it to fail
// sets failureExpected.
Status lastStatus;
// SetUp puts this back to false, so a test that sets it does not loosen the status check in Report
// for the tests that run after it.
bool failureExpected = false;

// Names come from the name service alone (the machine's /etc/hosts), as a
// run would look them up: once per client.
int lookupsAsked = 0;

// Runs one report and returns what it printed on standard output. Every call overwrites lastStatus
// and lookupsAsked, so a test has to look at them before it calls Report again.
std::string Report(const std::string& database, const char* start, const char* end,
                   OutputForm form, const HostInfoFlags* flags = nullptr,
                   const char* sort = nullptr, const char* filter = nullptr) {
  NameSources sources;
  sources.staticLeases = sources.leaseFile = false;
  ClientNames names(sources);
  // The sink may be made before the capture starts: gtest redirects the descriptor beneath stdout,
  // so the pointer held here still leads into the captured text.
  OutputSink sink(stdout, stderr);
  testing::internal::CaptureStdout();
  // kNow goes in as the start of the run while SetUp has set the clock to the same second, which
  // is why the expected texts can end in an elapsed time of exactly 0.00.
  lastStatus = mainSelectDnsStatsByCriteria(database.c_str(), testing_util::Range(start, end),
                                            form, flags, &names, kNow, sort, filter, &sink);
  // lookups() can be null, which counts as no lookup asked.
  lookupsAsked = names.lookups() != nullptr ? names.lookups()->asked() : 0;
  // With failureExpected set nothing is checked here, and the test has to check lastStatus itself,
  // which it does through ExpectFailed.
  if (!failureExpected) {
    EXPECT_TRUE(lastStatus.ok()) << lastStatus.message();
  }
  // Also ends the capture. gtest allows one capture of a stream at a time, so a return placed
  // before this line would break the next call.
  return testing::internal::GetCapturedStdout();
}

// A failure the run ends with: status 1, the reason on standard error.
void ExpectFailed(const std::string& message) {
  EXPECT_FALSE(lastStatus.ok());
  EXPECT_EQ(lastStatus.code(), 1);
  EXPECT_TRUE(lastStatus.stream() == Stream::kStderr);
  // The whole message is compared, so the expected text has to include the closing newline.
  EXPECT_EQ(lastStatus.message(), message);
}

// Each test gets its own temporary folder with a newly created database and a clock held at kNow,
// so rows of one test are not seen by another and the "last update" text is known in advance.
class DnsReportTest : public testing::Test {
 protected:
  void SetUp() override {
    failureExpected = false;
    SetCurrentTimeForTesting(kNow);
    database_ = dir_.File("vetrel.db");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs its queries against
    // a database that was not created.
    ASSERT_TRUE(CreateDatabase(database_));
  }
  void TearDown() override { SetCurrentTimeForTesting(0); }

  // The values go into the statement as they stand: one or more tuples of lookup time, website,
  // host and day at midnight, with a quote inside a text doubled as SQL wants it. An empty answer
  // from Query means that the insert worked. The ASSERT leaves only this helper, so the calling
  // test goes on after a failed insert.
  void AddRows(const std::string& values) {
    ASSERT_EQ(
        Query(database_,
              "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES " + values + ";"),
        "");
  }

  TempDir dir_;
  std::string database_;
};

TEST_F(DnsReportTest, ConsoleReport) {
  // The 19:45 row goes in before the 08:00 row of the same day, so the expected output shows that
  // the rows are ordered by time and not by insertion. The row of 2009-04-27 lies a day past the
  // range and must be missing.
  AddRows(
      "('2009-04-25 19:45:07', 'news.site.test', '192.168.1.10', '2009-04-25 00:00:00'),"
      "('2009-04-25 08:00:00', 'mail.site.test', '192.168.1.11', '2009-04-25 00:00:00'),"
      "('2009-04-26 09:00:00', 'news.site.test', '192.168.1.10', '2009-04-26 00:00:00'),"
      "('2009-04-27 09:00:00', 'late.test', '192.168.1.10', '2009-04-27 00:00:00')");
  EXPECT_EQ(Report(database_, "20090425", "20090426", OutputForm::kConsole),
            "Selecting SQL [SELECT host,website,timestamp FROM dnsusage WHERE date(datestamp) "
            "BETWEEN date('2009-04-25') AND date('2009-04-26') ORDER BY timestamp;]\n" +
                kRule +
                "\nDns usage v1.3.4 from: 20090425 to 20090426 - last update: 2026-12-20 "
                "22:00:00\n"
                "Host [192.168.1.11]\tWebsite [mail.site.test]\tTimestamp [2009-04-25 08:00:00]\n"
                "Host [192.168.1.10]\tWebsite [news.site.test]\tTimestamp [2009-04-25 19:45:07]\n"
                "Host [192.168.1.10]\tWebsite [news.site.test]\tTimestamp [2009-04-26 09:00:00]\n" +
                kRule + "\n\nElapsed time to generate stats: 0.00\n");
}

// Without a time of day at either end the statement compares whole days in datestamp. A time at
// just one end, as in the second case, moves both ends to datetime(timestamp). A filter is joined
// with AND after the range, and a sort text takes the place of the default timestamp order.
TEST_F(DnsReportTest, RangeStatements) {
  struct Case {
    const char* start;
    const char* end;
    const char* sort;
    const char* filter;
    const char* sql;
  } cases[] = {
      {"20090425", "20090426", nullptr, nullptr,
       "SELECT host,website,timestamp FROM dnsusage WHERE date(datestamp) BETWEEN "
       "date('2009-04-25') AND date('2009-04-26') ORDER BY timestamp;"},
      {"20090425", "20090426 01:45", nullptr, nullptr,
       "SELECT host,website,timestamp FROM dnsusage WHERE datetime(timestamp) BETWEEN "
       "datetime('2009-04-25') AND datetime('2009-04-26 01:45') ORDER BY timestamp;"},
      {"20090425 19:45:30", "20090426 01:45", "host,website", "website LIKE '%ebay%'",
       "SELECT host,website,timestamp FROM dnsusage WHERE datetime(timestamp) BETWEEN "
       "datetime('2009-04-25 19:45:30') AND datetime('2009-04-26 01:45') AND website LIKE "
       "'%ebay%' ORDER BY host,website;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string out = Report(database_, c.start, c.end, OutputForm::kConsole, nullptr, c.sort, c.filter);
    // Compares the first line with its newline. Were there no newline at all, npos + 1 would wrap
    // to 0 and the empty text would fail the comparison.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), std::string("Selecting SQL [") + c.sql + "]\n");
    // The table is empty here, but the statement still runs, so a misspelt column or clause would
    // show up as an SQL error.
    EXPECT_EQ(out.find("SQL error"), std::string::npos) << out;
  }
}

TEST_F(DnsReportTest, TimeRangeSelectsByLookupTime) {
  // The four rows sit on the edges of the range. Both ends are inclusive: 00:00:00 on the 25th and
  // 01:45:00 on the 26th are in, while one second earlier or one second later is out.
  AddRows(
      "('2009-04-24 23:59:59', 'a.test', '192.168.1.10', '2009-04-24 00:00:00'),"
      "('2009-04-25 00:00:00', 'b.test', '192.168.1.10', '2009-04-25 00:00:00'),"
      "('2009-04-26 01:45:00', 'c.test', '192.168.1.10', '2009-04-26 00:00:00'),"
      "('2009-04-26 01:45:01', 'd.test', '192.168.1.10', '2009-04-26 00:00:00')");
  std::string out = Report(database_, "20090425", "20090426 01:45", OutputForm::kConsole);
  EXPECT_EQ(out.find("a.test"), std::string::npos);
  EXPECT_NE(out.find("Website [b.test]"), std::string::npos);
  EXPECT_NE(out.find("Website [c.test]"), std::string::npos);
  EXPECT_EQ(out.find("d.test"), std::string::npos);

  // An end without a time of day takes in the whole of its day.
  out = Report(database_, "20090425 00:00", "20090426", OutputForm::kConsole);
  EXPECT_EQ(out.find("a.test"), std::string::npos);
  EXPECT_NE(out.find("Website [b.test]"), std::string::npos);
  // d.test at 01:45:01 on the 26th was outside the range above and is inside now, because this end
  // reaches to the end of the day.
  EXPECT_NE(out.find("Website [d.test]"), std::string::npos);
}

TEST_F(DnsReportTest, EmptyRangePrintsHeadingAndEnd) {
  std::string console = Report(database_, "20090425", "20090425", OutputForm::kConsole);
  // Drops the first line, the SQL statement, which RangeStatements checks.
  EXPECT_EQ(console.substr(console.find('\n') + 1),
            kRule +
                "\nDns usage v1.3.4 from: 20090425 to 20090425 - last update: 2026-12-20 "
                "22:00:00\n" +
                kRule + "\n\nElapsed time to generate stats: 0.00\n");
  // The HTML form has neither the SQL line nor the elapsed time, and an empty range still gives a
  // complete table with its header row.
  EXPECT_EQ(Report(database_, "20090425", "20090425", OutputForm::kHtml),
            "        <html>        <link rel='stylesheet' type='text/css' href='tomato.css'>"
            "        <link rel='stylesheet' type='text/css' href='red.css'>        <body>"
            "        <b>Dns usage v1.3.4 from: 20090425 to 20090425 - last update: 2026-12-20 "
            "22:00:00</b>        <table class=\"bwmg\" cellspacing=\"1\">        <tbody>"
            "        <tr class=\"header\">        <td class=\"rtitle\">Host</td>"
            "        <td class=\"ul\">Website</td>        <td class=\"total\">Timestamp</td>"
            "        </tr>        </tbody>        </table>        </html>        </body>        ");
}

TEST_F(DnsReportTest, HtmlRowsCountEveryRowAndEscapeNames) {
  // The second row has an empty host and is not printed, yet it counts for the row class: the
  // printed rows are the first and the third, so both are "odd". In the third website the doubled
  // quote is SQL for a single one, which the page shows as &#39;.
  AddRows(
      "('2009-04-25 08:00:00', 'a.test', '192.168.1.10', '2009-04-25 00:00:00'),"
      "('2009-04-25 09:00:00', 'hidden.test', '', '2009-04-25 00:00:00'),"
      "('2009-04-25 10:00:00', '<script>x</script>&\"''', '192.168.1.11', '2009-04-25 00:00:00')");
  std::string out = Report(database_, "20090425", "20090425", OutputForm::kHtml);
  // The first </tr> closes the header row, and 5 is the length of that tag, so the rest starts at
  // the first data row.
  std::string rows = out.substr(out.find("</tr>") + 5);
  EXPECT_EQ(rows,
            "            <tr class=\"odd\">            <td class=\"rtitle\">192.168.1.10</td>"
            "            <td class=\"ul\">a.test</td>            <td class=\"total\">2009-04-25 "
            "08:00:00</td>            </tr>"
            "            <tr class=\"odd\">            <td class=\"rtitle\">192.168.1.11</td>"
            "            <td class=\"ul\">&lt;script&gt;x&lt;/script&gt;&amp;&quot;&#39;</td>"
            "            <td class=\"total\">2009-04-25 10:00:00</td>            </tr>"
            "        </tbody>        </table>        </html>        </body>        ");
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST_F(DnsReportTest, SortClauseOrdersRows) {
  AddRows(
      "('2009-04-25 08:00:00', 'b.test', '192.168.1.11', '2009-04-25 00:00:00'),"
      "('2009-04-25 09:00:00', 'b.test', '192.168.1.10', '2009-04-25 00:00:00'),"
      "('2009-04-25 10:00:00', 'a.test', '192.168.1.10', '2009-04-25 00:00:00')");
  auto order = [](const std::string& out) {
    std::string sites;
    for (size_t at = out.find("Website ["); at != std::string::npos;
         at = out.find("Website [", at + 1)) {
      sites += out.substr(at + 9, 1) + out.substr(out.rfind("Host [192.168.1.1", at) + 17, 1);
      sites += " ";
    }
    return sites;
  };
  EXPECT_EQ(order(Report(database_, "20090425", "20090425", OutputForm::kConsole)), "b1 b0 a0 ");
  EXPECT_EQ(order(Report(database_, "20090425", "20090425", OutputForm::kConsole, nullptr, "host,website")),
            "a0 b0 b1 ");
}

TEST_F(DnsReportTest, HostDisplayFollowsTheSwitches) {
  AddRows(
      "('2009-04-25 08:00:00', 'a.test', '127.0.0.1', '2009-04-25 00:00:00'),"
      "('2009-04-25 08:30:00', 'c.test', '127.0.0.1', '2009-04-25 00:00:00'),"
      "('2009-04-25 09:00:00', 'b.test', '" +
      std::string(80, '9') + "', '2009-04-25 00:00:00')");
  HostInfoFlags more = {1, 0, 0};
  HostInfoFlags nameOnly = {0, 0, 1};
  std::string console = Report(database_, "20090425", "20090425", OutputForm::kConsole, &more);
  EXPECT_NE(console.find("Host [127.0.0.1 - localhost]\tWebsite [a.test]"), std::string::npos)
      << console;
  EXPECT_NE(console.find("Host [127.0.0.1 - localhost]\tWebsite [c.test]"), std::string::npos)
      << console;
  // One lookup per client, not per row.
  EXPECT_EQ(lookupsAsked, 2);
  // Without flags the report shows bare addresses, so it must not spend time on the name service.
  Report(database_, "20090425", "20090425", OutputForm::kConsole);
  EXPECT_EQ(lookupsAsked, 0) << "names looked up for a report that shows none";
  // A host text holds 64 characters.
  EXPECT_NE(console.find("Host [" + std::string(64, '9') + "]\tWebsite [b.test]"),
            std::string::npos)
      << console;
  // On the page the same switch puts the name into the title of a link around the address instead
  // of appending it.
  std::string html = Report(database_, "20090425", "20090425", OutputForm::kHtml, &more);
  EXPECT_NE(html.find("<td class=\"rtitle\"><a href='#' title='localhost'>127.0.0.1</a></td>"),
            std::string::npos)
      << html;
  html = Report(database_, "20090425", "20090425", OutputForm::kHtml, &nameOnly);
  EXPECT_NE(html.find("<td class=\"rtitle\">localhost</td>"), std::string::npos) << html;
}

TEST_F(DnsReportTest, FailingQueryKeepsHeadingAndEndAndFailsTheRun) {
  AddRows("('2009-04-25 08:00:00', 'a.test', '192.168.1.10', '2009-04-25 00:00:00')");
  failureExpected = true;
  struct Case {
    const char* filter;
    const char* sort;
    const char* error;
  } cases[] = {
      {"1=1; DROP TABLE dnsusage", nullptr,
       "SQL error: only one statement is allowed in a query\n"},
      {"website LIKE", nullptr, "SQL error: near \"ORDER\": syntax error\n"},
      {nullptr, "nosuchcolumn", "SQL error: no such column: nosuchcolumn\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::string console = Report(database_, "20090425", "20090425", OutputForm::kConsole, nullptr, c.sort, c.filter);
    std::string heading =
        "\nDns usage v1.3.4 from: 20090425 to 20090425 - last update: 2026-12-20 22:00:00\n";
    // The error stands directly between the heading and the closing line, so no row was printed
    // before it.
    EXPECT_NE(
        console.find(heading + c.error + kRule + "\n\nElapsed time to generate stats: 0.00\n"),
        std::string::npos)
        << console;
    std::string reason = std::string(c.error).substr(11);  // after "SQL error: "
    // Has to come before the HTML report below, which overwrites lastStatus.
    ExpectFailed("vetrel: the DNS report query failed: " + reason);
    std::string html = Report(database_, "20090425", "20090425", OutputForm::kHtml, nullptr, c.sort, c.filter);
    ExpectFailed("vetrel: the DNS report query failed: " + reason);
    EXPECT_NE(html.find(std::string("</tr>") + c.error +
                        "        </tbody>        </table>        </html>        </body>        "),
              std::string::npos)
        << html;
  }
  // The row is still there after all the cases, so the DROP TABLE in the first filter never ran.
  EXPECT_EQ(Query(database_, "SELECT COUNT(*) FROM dnsusage;"), "1\n");
}

TEST_F(DnsReportTest, OverlongQueryIsRefusedNotCut) {
  AddRows("('2009-04-25 08:00:00', 'a.test', '192.168.1.10', '2009-04-25 00:00:00')");
  // The filter has 12 + 4000 + 1 = 4013 characters. The statement in front of it takes 120 more,
  // so the text passes 4096 bytes even before the ordering is added.
  std::string filter = "website <> '" + std::string(4000, 'x') + "'";
  failureExpected = true;
  std::string out = Report(database_, "20090425", "20090425", OutputForm::kConsole, nullptr, nullptr, filter.c_str());
  EXPECT_EQ(out.find("Selecting SQL"), std::string::npos);
  EXPECT_NE(out.find("22:00:00\nSQL error: the query with its filter and ordering does not fit "
                     "in 4096 bytes, not run\n" +
                     kRule + "\n\nElapsed time"),
            std::string::npos)
      << out;
  // The stored row satisfies the filter, so it would be listed if the query had run in any form.
  EXPECT_EQ(out.find("a.test"), std::string::npos);
  ExpectFailed(
      "vetrel: the DNS report query failed: the query with its filter and ordering does not fit "
      "in 4096 bytes, not run\n");
}

TEST_F(DnsReportTest, DatabaseThatCannotBeOpenedEndsTheRun) {
  std::string path = dir_.File("missing-folder/vetrel.db");
  OutputSink sink(stdout, stderr);
  testing::internal::CaptureStdout();
  // Called directly because Report always passes a ClientNames. Here flags and names are both
  // null, and the run ends before it prints anything.
  Status status = mainSelectDnsStatsByCriteria(path.c_str(),
                                               testing_util::Range("20090425", "20090425"),
                                               OutputForm::kConsole, nullptr, nullptr, kNow, nullptr,
                                               nullptr, &sink);
  // Unlike a failing query, which keeps its heading and end, a missing database leaves standard
  // output empty.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(status.message(), "vetrel: database [" + path + "] does not exist (command 11 creates it)\n");
}

}  // namespace
