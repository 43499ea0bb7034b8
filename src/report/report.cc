// The traffic report of a host usage table: one line (console) or table row
// (HTML) per client with its download, upload and total over the loaded
// range, less what the baseline table held before the range, then the
// totals of all clients. The HTML form is a single line styled by the
// router's own stylesheets.
#include "report/report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dates/dates.h"
#include "util/byte_units.h"
#include "util/html_text.h"
#include "util/text.h"
#include "util/version.h"

namespace {


const char* const kHtmlHeadStart =
    "            <html>"
    "            <link rel='stylesheet' type='text/css' href='tomato.css'>"
    "            <link rel='stylesheet' type='text/css' href='red.css'>"
    "            <body>";
const char* const kHtmlHeadEnd =
    "            <table class=\"bwmg\" cellspacing=\"1\">"
    "            <tbody>"
    "            <tr class=\"header\">"
    "            <td class=\"rtitle\">Host</td>"
    "            <td class=\"dl\">Download</td>"
    "            <td class=\"ul\">Upload</td>"
    "            <td class=\"total\">Total</td>"
    "            </tr>";
// The amounts are written as "%.2f MB" (or in readable units) before they
// go into the rows.
const char* const kHtmlHostRow =
    "            <tr class=\"%s\">"
    "            <td class=\"rtitle\">%s</td>"
    "            <td class=\"dl\">%s</td>"
    "            <td class=\"ul\">%s</td>"
    "            <td class=\"total\">%s</td>"
    "            </tr>";
const char* const kHtmlTotalsRow =
    "        <tr class=\"%s\">"
    "        <td class=\"rtitle\">%s</td>"
    "        <td class=\"dl\">%s</td>"
    "        <td class=\"ul\">%s</td>"
    "        <td class=\"total\">%s</td>"
    "        </tr>";
const char* const kHtmlFoot =
    "        </tbody>"
    "        </table>"
    "        </html>"
    "        </body>"
    "        ";


// The head line's title, with the range texts when both are given, else
// with the dates of the loaded data.
// The range texts come from the command line: in the HTML form they are
// escaped like every other outside text.
void PrintTitle(const char* fromText, const char* toText, const UsageRange& range,
                const char* lastUpdate, bool html) {
  if (fromText != nullptr && toText != nullptr) {
    std::string from;
    std::string to;
    if (html) {
      from = HtmlEscaped(fromText);
      to = HtmlEscaped(toText);
      fromText = from.c_str();
      toText = to.c_str();
    }
    std::printf("Bandwidth usage v%s from: %s to %s - last update: %s", VETREL_VERSION, fromText,
                toText, lastUpdate);
  } else {
    std::printf("Bandwidth usage v%s from: %llu to %llu - last update: %s", VETREL_VERSION,
                range.firstDay, range.lastDay, lastUpdate);
  }
}

// An amount of the table in the report's style: "%.2f MB" of the table's
// own figure (megabytes, or bytes for a capture's table, as the report has
// always shown them), or the readable form of its bytes.
struct AmountText {
  char text[AMOUNT_TEXT_SIZE];
  AmountText(double amount, char unit, AmountStyle style) {
    if (style == AmountStyle::kReadable) {
      FormatReadableBytes(unit == 'B' ? amount : amount * BYTES_PER_MB, text, sizeof text);
    } else {
      FormatMegabytes(amount, AmountStyle::kMegabytes, text, sizeof text);
    }
  }
};

}  // namespace

void DisplayResults(OutputForm form, const UsageTable& table, const HostUsage* baseline,
                    time_t runStart, const char* fromText, const char* toText,
                    const HostInfoFlags* flags, ClientNames* names, AmountStyle amounts) {
  if (form == OutputForm::kNone) return;
  const char unit = table.range.unit;
  const HostUsage* current = table.hosts;
  bool html = form == OutputForm::kHtml;

  // Without a local time the last update text stays empty.
  char lastUpdate[kTimeBufferSize] = {0};
  FormatLocalTime(CurrentTime(), "%Y-%m-%d %H:%M:%S", lastUpdate, sizeof lastUpdate,
                  "DisplayResults", "");

  if (html) {
    std::fputs(kHtmlHeadStart, stdout);
    std::fputs("            <b>", stdout);
    PrintTitle(fromText, toText, table.range, lastUpdate, true);
    std::fputs("</b>", stdout);
    std::fputs(kHtmlHeadEnd, stdout);
  } else {
    PrintSeparatorLine();
    PrintTitle(fromText, toText, table.range, lastUpdate, false);
    std::putchar('\n');
  }

  double totalIn = 0.0;
  double totalOut = 0.0;
  for (int i = 0; i < MAX_HOSTS && current[i].host[0] != '\0'; ++i) {
    double in = 0.0;
    double out = 0.0;
    HostTotalsAfterBaseline(current[i], baseline, &in, &out);
    totalIn += in;
    totalOut += out;
    char column[kHostColumnSize] = {0};
    MakeHostColumnText(column, sizeof column, current[i].host, form, flags, names);
    AmountText inText(in, unit, amounts);
    AmountText outText(out, unit, amounts);
    AmountText totalText(in + out, unit, amounts);
    if (html) {
      std::printf(kHtmlHostRow, i % 2 == 0 ? "even" : "odd", column, inText.text, outText.text,
                  totalText.text);
    } else {
      std::printf("Totals for host [%s]\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n", column,
                  inText.text, outText.text, totalText.text);
    }
  }

  AmountText inText(totalIn, unit, amounts);
  AmountText outText(totalOut, unit, amounts);
  AmountText totalText(totalIn + totalOut, unit, amounts);
  if (html) {
    std::printf(kHtmlTotalsRow, "header", "Total", inText.text, outText.text, totalText.text);
    std::fputs(kHtmlFoot, stdout);
  } else {
    PrintSeparatorLine();
    std::printf("Totals for all hosts in filter\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n",
                inText.text, outText.text, totalText.text);
    std::printf("\nElapsed time to generate stats: %.2f\n", std::difftime(CurrentTime(), runStart));
  }
  std::fflush(stdout);
}

void PrintSeparatorLine() {
  char line[kSeparatorWidth + 1];
  std::memset(line, '=', kSeparatorWidth);
  line[kSeparatorWidth] = '\0';
  std::puts(line);
}
