// Per-day and per-billing-month views in console, HTML, JSON and CSV form.
#include "report/usage_view_report.h"

#include <string>

#include "util/version.h"
#include "dates/civil.h"
#include "dates/dates.h"
#include "util/csv_writer.h"
#include "util/html_text.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace {

// Prints traffic rows, one per client and day or billing month, as console text, an HTML table,
// CSV or JSON. WriteUsageView picks the form: WriteText serves console and HTML with formatted
// amounts, while CSV and JSON are written in place with whole byte counts. Rows are printed in the
// order given, without sorting or merging. Totals are summed during that same pass, so they can
// only follow the rows; the CSV form has none.
const char* const kBlanks = "            ";  // before each element of the HTML form

std::string IsoDay(long day) {
  char text[ISO_DAY_SIZE];
  FormatIsoDay(day, text, sizeof text);
  return text;
}

// "2009-05-11" for a day, "2009-12-25 - 2010-01-24" for a billing month.
std::string PeriodText(const UsageRow& row, UsagePeriod period) {
  // A day row is described by row.first alone; row.last matters only for billing months.
  if (period == UsagePeriod::kDay) return IsoDay(row.first);
  return IsoDay(row.first) + " - " + IsoDay(row.last);
}

// Bytes become megabytes before formatting, whichever style is asked for. The cast comes before
// the division to keep the fraction: half of BYTES_PER_MB gives 0.5, where a whole-number division
// could give 0.
std::string Amount(int64_t bytes, AmountStyle style) {
  char text[AMOUNT_TEXT_SIZE];
  FormatMegabytes(static_cast<double>(bytes) / BYTES_PER_MB, style, text, sizeof text);
  return text;
}

// Returns unescaped text, so the HTML form must escape it. The billing day appears only in the
// monthly title, as in "(billing day 25)", since daily rows do not depend on it.
std::string Title(const ReportHeader& header, const UsageViewOptions& options) {
  char lastUpdate[kTimeBufferSize] = {0};
  FormatLocalTime(header.generated, "%Y-%m-%d %H:%M:%S", lastUpdate, sizeof lastUpdate,
                  "WriteUsageView", "unknown");
  std::string title = options.period == UsagePeriod::kDay ? "Daily usage v" : "Monthly usage v";
  title += VETREL_VERSION;
  title += " from: " + header.from + " to " + header.to;
  if (options.period == UsagePeriod::kBillingMonth) {
    title += " (billing day " + std::to_string(options.billingDay) + ")";
  }
  title += " - last update: ";
  title += lastUpdate;
  return title;
}

void PrintSeparator(std::FILE* out) {
  std::fprintf(out, "%s\n", std::string(kSeparatorWidth, '=').c_str());
}

// Adds to *totalIn and *totalOut without resetting them, so the caller must pass both as zero.
// With no rows it still prints the heading and a total line of zero amounts.
void WriteText(const UsageRow* rows, size_t count, const ReportHeader& header,
               const UsageViewOptions& options, ClientNames* names, std::FILE* out,
               int64_t* totalIn, int64_t* totalOut) {
  bool html = options.format == OutputForm::kHtml;
  OutputForm form = html ? OutputForm::kHtml : OutputForm::kConsole;
  const char* periodLabel = options.period == UsagePeriod::kDay ? "Day" : "Month";
  if (html) {
    std::fprintf(out,
                 "%s<html>%s<link rel='stylesheet' type='text/css' href='tomato.css'>"
                 "%s<link rel='stylesheet' type='text/css' href='red.css'>%s<body>"
                 "%s<b>%s</b>%s<table class=\"bwmg\" cellspacing=\"1\">%s<tbody>"
                 "%s<tr class=\"header\">%s<td class=\"rtitle\">%s</td>"
                 "%s<td class=\"rtitle\">Host</td>%s<td class=\"dl\">Download</td>"
                 "%s<td class=\"ul\">Upload</td>%s<td class=\"total\">Total</td>%s</tr>",
                 kBlanks, kBlanks, kBlanks, kBlanks, kBlanks,
                 HtmlEscaped(Title(header, options)).c_str(), kBlanks, kBlanks, kBlanks, kBlanks,
                 periodLabel, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks);
  } else {
    PrintSeparator(out);
    std::fprintf(out, "%s\n", Title(header, options).c_str());
  }
  for (size_t i = 0; i < count; ++i) {
    const UsageRow& row = rows[i];
    char column[kHostColumnSize] = {0};
    MakeHostColumnText(column, sizeof column, row.host.c_str(), form, options.hostInfo, names);
    // SaturatingAdd stands in for + because overflow of a signed 64-bit sum is undefined in C++.
    // The sums use bytes, not the printed amounts, so rounded rows need not add up to the printed
    // total: at two decimals, two rows of 0.004 MB each show 0.00 but total 0.01.
    int64_t total = SaturatingAdd(row.in, row.out);
    *totalIn = SaturatingAdd(*totalIn, row.in);
    *totalOut = SaturatingAdd(*totalOut, row.out);
    std::string period = PeriodText(row, options.period);
    // The strings returned by Amount live until the end of the full statement, so their c_str()
    // pointers hold for the whole fprintf call. Storing such a pointer in a variable first would
    // leave it dangling.
    if (html) {
      std::fprintf(out,
                   "%s<tr class=\"%s\">%s<td class=\"rtitle\">%s</td>%s<td class=\"rtitle\">%s</td>"
                   "%s<td class=\"dl\">%s</td>%s<td class=\"ul\">%s</td>"
                   "%s<td class=\"total\">%s</td>%s</tr>",
                   kBlanks, i % 2 == 0 ? "even" : "odd", kBlanks, period.c_str(), kBlanks, column,
                   kBlanks, Amount(row.in, options.amounts).c_str(), kBlanks,
                   Amount(row.out, options.amounts).c_str(), kBlanks,
                   Amount(total, options.amounts).c_str(), kBlanks);
    } else {
      std::fprintf(out, "%s [%s]\tHost [%s]\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n",
                   periodLabel, period.c_str(), column, Amount(row.in, options.amounts).c_str(),
                   Amount(row.out, options.amounts).c_str(),
                   Amount(total, options.amounts).c_str());
    }
  }
  int64_t total = SaturatingAdd(*totalIn, *totalOut);
  if (html) {
    // Skips 4 of the 12 blanks to leave 8 for the closing rows. It depends on the length of
    // kBlanks, so changing that string changes this indent too.
    const char* eight = kBlanks + 4;
    std::fprintf(out,
                 "%s<tr class=\"header\">%s<td class=\"rtitle\">Total</td>%s<td class=\"rtitle\">"
                 "</td>%s<td class=\"dl\">%s</td>%s<td class=\"ul\">%s</td>"
                 "%s<td class=\"total\">%s</td>%s</tr>"
                 "%s</tbody>%s</table>%s</html>%s</body>%s",
                 eight, eight, eight, eight, Amount(*totalIn, options.amounts).c_str(), eight,
                 Amount(*totalOut, options.amounts).c_str(), eight,
                 Amount(total, options.amounts).c_str(), eight, eight, eight, eight, eight, eight);
  } else {
    PrintSeparator(out);
    std::fprintf(out, "Totals for all hosts in filter\tIncoming [%s]\tOutgoing [%s]\tTotal [%s]\n",
                 Amount(*totalIn, options.amounts).c_str(),
                 Amount(*totalOut, options.amounts).c_str(),
                 Amount(total, options.amounts).c_str());
    std::fprintf(out, "\nElapsed time to generate stats: %.2f\n",
                 std::difftime(CurrentTime(), options.runStart));
  }
}

}  // namespace

bool WriteUsageView(const std::vector<UsageRow>& rows, const ReportHeader& header,
                    const UsageViewOptions& options, ClientNames* names, std::FILE* out) {
  bool perDay = options.period == UsagePeriod::kDay;
  if (options.format == OutputForm::kConsole || options.format == OutputForm::kHtml) {
    int64_t totalIn = 0;
    int64_t totalOut = 0;
    WriteText(rows.data(), rows.size(), header, options, names, out, &totalIn, &totalOut);
    // WriteText returns nothing, so a failed write is found here: ferror remembers earlier ones
    // and fflush adds any from the last buffered text.
    return std::fflush(out) == 0 && !std::ferror(out);
  }
  if (options.format == OutputForm::kCsv) {
    CsvWriter csv(out);
    // The heading must match the fields written per row below: six columns for days, seven for
    // billing months, where month_end is the extra one.
    if (perDay) {
      csv.Record({"day", "host", "name", "download", "upload", "total"});
    } else {
      csv.Record({"month_start", "month_end", "host", "name", "download", "upload", "total"});
    }
    for (const UsageRow& row : rows) {
      csv.Field(IsoDay(row.first));
      if (!perDay) csv.Field(IsoDay(row.last));
      csv.Field(row.host);
      // names must not be null for CSV or JSON, as both call Find directly. An unknown client gets
      // an empty field here but a JSON null below, so JSON readers can tell it from an empty name.
      const std::string* name = names->Find(row.host);
      csv.Field(name ? *name : "");
      csv.Field(row.in);
      csv.Field(row.out);
      csv.Field(SaturatingAdd(row.in, row.out));
      csv.EndRecord();
    }
    return csv.Finish();
  }
  // Any format other than console, HTML and CSV ends up here as JSON.
  JsonWriter json(out);
  BeginJsonReport(&json, perDay ? "daily" : "monthly", header, "bytes");
  if (!perDay) json.Member("billing_day", options.billingDay);
  int64_t totalIn = 0;
  int64_t totalOut = 0;
  json.Key("rows");
  json.BeginArray();
  for (const UsageRow& row : rows) {
    json.BeginObject();
    if (perDay) {
      json.Member("day", IsoDay(row.first));
    } else {
      json.Member("month_start", IsoDay(row.first));
      json.Member("month_end", IsoDay(row.last));
    }
    json.Member("host", row.host);
    const std::string* name = names->Find(row.host);
    json.MemberOrNull("name", name ? name->c_str() : nullptr);
    WriteJsonAmounts(&json, row.in, row.out);
    json.EndObject();
    totalIn = SaturatingAdd(totalIn, row.in);
    totalOut = SaturatingAdd(totalOut, row.out);
  }
  json.EndArray();
  // Written after the rows array because the sums are complete only once the loop has ended.
  // Without rows the array is empty and both sums are 0.
  json.Key("totals");
  json.BeginObject();
  WriteJsonAmounts(&json, totalIn, totalOut);
  json.EndObject();
  // Ends the outer object begun by BeginJsonReport; the EndObject before it ended only the totals.
  json.EndObject();
  return json.Finish();
}
