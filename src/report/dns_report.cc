// DNS report: the dnsusage rows of a date range as console lines or as a
// one-line HTML page. The report runs on a connection that cannot write and
// runs exactly one statement, since its filter and sort texts are SQL
// fragments.
#include "report/dns_report.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <string_view>

#include "dates/dates.h"
#include "db/sqlite_util.h"
#include "dns/dns_import.h"
#include "traffic/host_table.h"
#include "report/report.h"
#include "util/output_sink.h"
#include "util/text.h"
#include "util/version.h"

namespace {

// The report statement has room for 4095 characters.
constexpr size_t kStatementSize = 4096;
constexpr size_t kRowTimeSize = 100;

const char* const kLastUpdateUnknown = "unknown";


// Builds the report statement; false when it does not fit its 4095 characters.
bool BuildReportStatement(char* sql, size_t size, const DayRange& range, const char* sortClause,
                          const char* filterClause) {
  const std::string first = SqlDateText(range.first);
  const std::string last = SqlEndText(range);
  const char* function = range.byTime() ? "datetime" : "date";
  const char* column = range.byTime() ? "timestamp" : "datestamp";

  size_t len = 0;
  sql[0] = '\0';
  bool ok = AppendFormat(sql, size, &len,
                         "SELECT host,website,timestamp FROM %s WHERE %s(%s) BETWEEN %s(",
                         DNS_TABLE, function, column, function);
  ok = ok && AppendSqlLiteral(sql, size, &len, first.c_str());
  ok = ok && AppendFormat(sql, size, &len, ") AND %s(", function);
  ok = ok && AppendSqlLiteral(sql, size, &len, last.c_str());
  ok = ok && AppendTextN(sql, size, &len, ")");
  if (filterClause != nullptr) {
    ok = ok && AppendTextN(sql, size, &len, " AND ") && AppendTextN(sql, size, &len, filterClause);
  }
  ok = ok && AppendTextN(sql, size, &len, " ORDER BY ");
  ok = ok && AppendTextN(sql, size, &len, sortClause != nullptr ? sortClause : "timestamp");
  ok = ok && AppendTextN(sql, size, &len, ";");
  return ok;
}

// Prints text with the characters that mean something in HTML escaped: a
// looked-up name comes from the log, that is from the network.
void PrintHtmlEscaped(const char* text, OutputSink* sink) {
  const char* plain = text;
  for (const char* p = text;; ++p) {
    const char* entity = *p != '\0' ? HtmlEntityFor(*p) : nullptr;
    if (entity == nullptr && *p != '\0') continue;
    sink->Write(std::string_view(plain, static_cast<size_t>(p - plain)));
    if (entity == nullptr) return;
    sink->Write(entity);
    plain = p + 1;
  }
}

// The line of kSeparatorWidth '=' characters that frames the console report.
void PrintSeparator(OutputSink* sink) {
  char line[kSeparatorWidth + 1];
  std::memset(line, '=', kSeparatorWidth);
  line[kSeparatorWidth] = '\n';
  sink->Write(std::string_view(line, sizeof line));
}

}  // namespace

Status mainSelectDnsStatsByCriteria(const char* databasePath, const DayRange& range,
                                    OutputForm form, const HostInfoFlags* hostInfo,
                                    ClientNames* names, time_t runStart, const char* sortClause,
                                    const char* filterClause, OutputSink* sink) {
  Status status;
  Connection connection = OpenDatabaseForReportOrFail(databasePath, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  bool console = form == OutputForm::kConsole;

  char sql[kStatementSize];
  bool fits = BuildReportStatement(sql, sizeof sql, range, sortClause, filterClause);
  const DateValue firstDay = DateDigitsOfDay(range.first.day);
  const DateValue lastDay = DateDigitsOfDay(range.last.day);
  if (console && fits) {
    sink->Print("Selecting SQL [%s]\n", sql);
    sink->Flush();
  }

  DnsReportContext context = {console, hostInfo, names, 0, sink};

  char lastUpdate[kTimeBufferSize] = {0};
  FormatLocalTime(CurrentTime(), "%Y-%m-%d %H:%M:%S", lastUpdate, sizeof lastUpdate,
                  "mainSelectDnsStatsByCriteria", kLastUpdateUnknown);

  if (console) {
    PrintSeparator(sink);
    sink->Print("Dns usage v%s from: %llu to %llu - last update: %s\n", VETREL_VERSION,
                firstDay, lastDay, lastUpdate);
  } else {
    sink->Print(
        "        <html>        <link rel='stylesheet' type='text/css' href='tomato.css'>"
        "        <link rel='stylesheet' type='text/css' href='red.css'>        <body>"
        "        <b>Dns usage v%s from: %llu to %llu - last update: %s</b>"
        "        <table class=\"bwmg\" cellspacing=\"1\">        <tbody>"
        "        <tr class=\"header\">        <td class=\"rtitle\">Host</td>"
        "        <td class=\"ul\">Website</td>        <td class=\"total\">Timestamp</td>"
        "        </tr>",
        VETREL_VERSION, firstDay, lastDay, lastUpdate);
  }

  // The rows go out as they come, so a query that fails shows its error
  // where the rows stop, inside the report's frame, and the run fails.
  std::string why;
  if (!fits) {
    // Cutting a filter or sort text would run a different query than asked.
    why = DoesNotFitText("the query with its filter and ordering", kStatementSize);
  } else {
    char* error = nullptr;
    if (ExecOneStatement(db, sql, callbackSELECTDNS, &context, &error) != SQLITE_OK) {
      why = error != nullptr ? error : sqlite3_errmsg(db);
    }
    sqlite3_free(error);
  }
  if (!why.empty()) {
    sink->Print("SQL error: %s\n", why.c_str());
    sink->Flush();
    status = Status::Failure(kExitFailure, "vetrel: the DNS report query failed: " + why + "\n",
                             Stream::kStderr);
  }
  connection.Close();

  double elapsed = std::difftime(CurrentTime(), runStart);
  if (console) {
    PrintSeparator(sink);
    sink->Print("\nElapsed time to generate stats: %.2f\n", elapsed);
  } else {
    sink->Write("        </tbody>        </table>        </html>        </body>        ");
  }
  sink->Flush();
  return status;
}

int callbackSELECTDNS(void* context, int columnCount, char** values, char** /*names*/) {
  DnsReportContext* report = static_cast<DnsReportContext*>(context);
  report->rowCount++;
  const char* host = columnCount > 0 ? values[0] : nullptr;
  if (host == nullptr || host[0] == '\0') return 0;
  const char* website = columnCount > 1 && values[1] != nullptr ? values[1] : "";
  const char* stored = columnCount > 2 && values[2] != nullptr ? values[2] : "";
  bool console = report->console;
  OutputSink* sink = report->sink;

  char hostText[kHostColumnSize] = {0};
  MakeHostColumnText(hostText, sizeof hostText, host,
                     console ? OutputForm::kConsole : OutputForm::kHtml, report->hostInfo,
                     report->names);

  // A time that cannot be shown in local time is shown as stored.
  char timeText[kRowTimeSize] = {0};
  FormatLocalTime(getDateTimeValueFromString(stored), "%Y-%m-%d %H:%M:%S", timeText,
                  sizeof timeText, "callbackSELECTDNS", stored);

  if (console) {
    sink->Print("Host [%s]\tWebsite [%s]\tTimestamp [%s]\n", hostText, website, timeText);
  } else {
    sink->Print(
        "            <tr class=\"%s\">            <td class=\"rtitle\">%s</td>"
        "            <td class=\"ul\">",
        report->rowCount % 2 != 0 ? "odd" : "even", hostText);
    PrintHtmlEscaped(website, sink);
    sink->Print("</td>            <td class=\"total\">%s</td>            </tr>", timeText);
  }
  return 0;
}
