// Top sites per client in the four forms.
#include "report/top_sites_report.h"

#include <string>

#include "util/version.h"
#include "dates/civil.h"
#include "dates/dates.h"
#include "util/csv_writer.h"
#include "util/html_text.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace {

// Writes the sites each client looked up, with their rank, day count and latest lookup, as console
// text, an HTML table, CSV or JSON. WriteTopSites picks the form: console and HTML share
// WriteText, while CSV and JSON are written in place. The data carries no ranks; they are counted
// from the row order, so the list must arrive grouped by client, best first. Write errors surface
// only at the end, through the stream state or the writer's Finish.
const char* const kBlanks = "            ";

bool WriteText(const std::vector<TopSite>& sites, const ReportHeader& header,
               const TopSitesOptions& options, ClientNames* names, std::FILE* out) {
  bool html = options.format == OutputForm::kHtml;
  char lastUpdate[kTimeBufferSize] = {0};
  FormatLocalTime(header.generated, "%Y-%m-%d %H:%M:%S", lastUpdate, sizeof lastUpdate,
                  "WriteTopSites", "unknown");
  // Kept as plain text and escaped only for HTML, so the console shows the range texts unchanged.
  std::string title = std::string("Top sites v") + VETREL_VERSION + " from: " + header.from +
                      " to " + header.to + " (" + std::to_string(options.perClient) +
                      " per client) - last update: " + lastUpdate;
  std::string separator(kSeparatorWidth, '=');
  if (html) {
    std::fprintf(out,
                 "%s<html>%s<link rel='stylesheet' type='text/css' href='tomato.css'>"
                 "%s<link rel='stylesheet' type='text/css' href='red.css'>%s<body>"
                 "%s<b>%s</b>%s<table class=\"bwmg\" cellspacing=\"1\">%s<tbody>"
                 "%s<tr class=\"header\">%s<td class=\"rtitle\">Host</td>"
                 "%s<td class=\"rtitle\">Rank</td>%s<td class=\"ul\">Website</td>"
                 "%s<td class=\"dl\">Days</td>%s<td class=\"total\">Latest</td>%s</tr>",
                 kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, HtmlEscaped(title).c_str(), kBlanks,
                 kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks);
  } else {
    std::fprintf(out, "%s\n%s\n", separator.c_str(), title.c_str());
  }
  OutputForm form = html ? OutputForm::kHtml : OutputForm::kConsole;
  int rank = 0;
  for (size_t i = 0; i < sites.size(); ++i) {
    const TopSite& site = sites[i];
    // The rank restarts at 1 when the host differs from the row before: hosts A, A, B get 1, 2, 1.
    // Testing i > 0 first keeps the first row from reading before the vector.
    rank = i > 0 && sites[i - 1].host == site.host ? rank + 1 : 1;
    char column[kHostColumnSize] = {0};
    MakeHostColumnText(column, sizeof column, site.host.c_str(), form, options.hostInfo, names);
    // Site names and the latest time are stored text, so they are escaped before they enter the
    // markup.
    if (html) {
      std::fprintf(out,
                   "%s<tr class=\"%s\">%s<td class=\"rtitle\">%s</td>%s<td class=\"rtitle\">%d</td>"
                   "%s<td class=\"ul\">%s</td>%s<td class=\"dl\">%d</td>"
                   "%s<td class=\"total\">%s</td>%s</tr>",
                   kBlanks, i % 2 == 0 ? "even" : "odd", kBlanks, column, kBlanks, rank, kBlanks,
                   HtmlEscaped(site.site).c_str(), kBlanks, site.days, kBlanks,
                   HtmlEscaped(site.latest).c_str(), kBlanks);
    } else {
      std::fprintf(out, "Host [%s]\tRank [%d]\tWebsite [%s]\tDays [%d]\tLatest [%s]\n", column,
                   rank, site.site.c_str(), site.days, site.latest.c_str());
    }
  }
  if (html) {
    std::fprintf(out, "        </tbody>        </table>        </html>        </body>        ");
  } else {
    std::fprintf(out, "%s\n\nElapsed time to generate stats: %.2f\n", separator.c_str(),
                 std::difftime(CurrentTime(), options.runStart));
  }
  // The results of fprintf are not checked above: ferror reports an earlier failure, and fflush
  // one that shows only when the buffer is written out.
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

bool WriteTopSites(const std::vector<TopSite>& sites, const ReportHeader& header,
                   const TopSitesOptions& options, ClientNames* names, std::FILE* out) {
  if (options.format == OutputForm::kConsole || options.format == OutputForm::kHtml) {
    return WriteText(sites, header, options, names, out);
  }
  if (options.format == OutputForm::kCsv) {
    CsvWriter csv(out);
    csv.Record({"host", "name", "rank", "site", "days", "latest"});
    int rank = 0;
    for (size_t i = 0; i < sites.size(); ++i) {
      const TopSite& site = sites[i];
      rank = i > 0 && sites[i - 1].host == site.host ? rank + 1 : 1;
      csv.Field(site.host);
      // names is dereferenced unchecked here and in the JSON form, so neither accepts null. An
      // unknown name gives an empty field, which keeps the record at six columns.
      const std::string* name = names->Find(site.host);
      csv.Field(name ? *name : "");
      csv.Field(rank);
      csv.Field(site.site);
      csv.Field(site.days);
      csv.Field(IsoStoredTime(site.latest));
      csv.EndRecord();
    }
    return csv.Finish();
  }
  JsonWriter json(out);
  BeginJsonReport(&json, "top_sites", header, nullptr);
  json.Member("per_client", options.perClient);
  json.Key("clients");
  json.BeginArray();
  // There is no increment here because the inner loop moves i past one client's rows. Its first
  // test compares a row with itself, so i advances for every client object and the loop ends.
  // Hosts A, A, B give two objects, with two sites and one.
  for (size_t i = 0; i < sites.size();) {
    const std::string& host = sites[i].host;
    json.BeginObject();
    json.Member("host", host);
    const std::string* name = names->Find(host);
    json.MemberOrNull("name", name ? name->c_str() : nullptr);
    json.Key("sites");
    json.BeginArray();
    for (int rank = 1; i < sites.size() && sites[i].host == host; ++i, ++rank) {
      json.BeginObject();
      json.Member("rank", rank);
      json.Member("site", sites[i].site);
      json.Member("days", sites[i].days);
      json.Member("latest", IsoStoredTime(sites[i].latest));
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  // Closes the object that BeginJsonReport opened.
  json.EndObject();
  return json.Finish();
}
