// Quota states, their exit status and the quota report in four forms.
#include "report/quota.h"

#include "util/version.h"
#include "dates/dates.h"
#include "util/csv_writer.h"
#include "util/html_text.h"
#include "util/json_writer.h"
#include "util/text.h"

// Classifies one amount. Exactly reaching the limit is not over it: with nearPercent at most 100
// such an amount is near, since the threshold then never exceeds the limit. The near bound itself
// counts as near.
QuotaState QuotaStateOf(int64_t used, int64_t limit, int nearPercent) {
  if (used > limit) return QuotaState::kOver;
  // used * 100 >= limit * nearPercent, without overflow (and without 128-bit
  // arithmetic, which the router's compiler lacks): with limit = 100 q + r,
  // that is used >= q * nearPercent + ceil(r * nearPercent / 100).
  int64_t q = limit / 100;
  // For limit 250 and nearPercent 85, q is 2 and r is 50, so the threshold is 170 + (4250 + 99) /
  // 100 = 213. That is 212.5 rounded up: 212 is still under, 213 is near. Adding 99 before the
  // integer division does the rounding up.
  int64_t r = limit % 100;
  int64_t threshold = q * nearPercent + (r * nearPercent + 99) / 100;
  return used >= threshold ? QuotaState::kNear : QuotaState::kUnder;
}

// Builds the checks that the exit status and all report forms work from. The check of the whole
// line, if any, comes first, then one per client in the order of the rows. Checks that are under
// their limit are kept too, as the summary counts them and CSV and JSON list them.
std::vector<QuotaCheck> CheckQuotas(const std::vector<UsageRow>& clients,
                                    const QuotaLimits& limits) {
  std::vector<QuotaCheck> checks;
  // A limit of zero or less means no such check, which also keeps zero out of the division in
  // Percent. With no clients the line is still checked, with 0 bytes used.
  if (limits.line > 0) {
    int64_t used = 0;
    // Saturating sums stay at the largest value instead of wrapping to a negative one, which would
    // pass as under the limit.
    for (const UsageRow& row : clients) used = SaturatingAdd(used, SaturatingAdd(row.in, row.out));
    checks.push_back({true, "", used, limits.line,
                      QuotaStateOf(used, limits.line, limits.nearPercent)});
  }
  if (limits.perClient > 0) {
    for (const UsageRow& row : clients) {
      int64_t used = SaturatingAdd(row.in, row.out);
      checks.push_back({false, row.host, used, limits.perClient,
                        QuotaStateOf(used, limits.perClient, limits.nearPercent)});
    }
  }
  return checks;
}

// The worst state decides: the first check that is over ends the search, while a near one is only
// remembered because a later check may be over. An empty list gives success.
int QuotaExitStatus(const std::vector<QuotaCheck>& checks) {
  int status = kExitSuccess;
  for (const QuotaCheck& check : checks) {
    if (check.state == QuotaState::kOver) return kExitQuotaOver;
    if (check.state == QuotaState::kNear) status = kExitQuotaNear;
  }
  return status;
}

namespace {

const char* const kBlanks = "            ";

const char* StateName(QuotaState state) {
  switch (state) {
    case QuotaState::kOver: return "over";
    case QuotaState::kNear: return "near";
    default: return "under";
  }
}

// Relies on the limit being above zero, as CheckQuotas ensures. The result passes 100 when the
// quota is exceeded. It is for display only; the state comes from exact integers, so 7996 of 10000
// prints as 80.0 yet is under a near bound of 80 percent.
double Percent(const QuotaCheck& check) {
  return static_cast<double>(check.used) * 100.0 / static_cast<double>(check.limit);
}

std::string Amount(int64_t bytes, AmountStyle style) {
  char text[AMOUNT_TEXT_SIZE];
  FormatMegabytes(static_cast<double>(bytes) / BYTES_PER_MB, style, text, sizeof text);
  return text;
}

std::string PercentText(const QuotaCheck& check) {
  char text[64];
  FormatText(text, sizeof text, "%.1f %%", Percent(check));
  return text;
}

// Writes the console and HTML forms. Only checks that are near or over get a row; those under
// appear just in the summary's count.
bool WriteText(const std::vector<QuotaCheck>& checks, const ReportHeader& header,
               const QuotaReportOptions& options, ClientNames* names, std::FILE* out) {
  bool html = options.format == OutputForm::kHtml;
  OutputForm form = html ? OutputForm::kHtml : OutputForm::kConsole;
  char lastUpdate[kTimeBufferSize] = {0};
  FormatLocalTime(header.generated, "%Y-%m-%d %H:%M:%S", lastUpdate, sizeof lastUpdate,
                  "WriteQuotaReport", "unknown");
  std::string title = std::string("Quota check v") + VETREL_VERSION + " from: " + header.from +
                      " to " + header.to + " - last update: " + lastUpdate;
  int counts[3] = {0, 0, 0};
  // The state's numeric value is the index, so under, near and over must stay 0, 1 and 2 to match
  // the order in which the summary reads the counts.
  for (const QuotaCheck& check : checks) ++counts[static_cast<int>(check.state)];
  char summary[200];
  FormatText(summary, sizeof summary, "Quota check: %d over, %d near, %d under (near from %d %%)",
             counts[2], counts[1], counts[0], options.nearPercent);

  if (html) {
    std::fprintf(out,
                 "%s<html>%s<link rel='stylesheet' type='text/css' href='tomato.css'>"
                 "%s<link rel='stylesheet' type='text/css' href='red.css'>%s<body>"
                 "%s<b>%s</b>%s<table class=\"bwmg\" cellspacing=\"1\">%s<tbody>"
                 "%s<tr class=\"header\">%s<td class=\"rtitle\">State</td>"
                 "%s<td class=\"rtitle\">Host</td>%s<td class=\"dl\">Used</td>"
                 "%s<td class=\"ul\">Limit</td>%s<td class=\"total\">Share</td>%s</tr>",
                 kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, HtmlEscaped(title).c_str(), kBlanks,
                 kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks, kBlanks);
  } else {
    std::fprintf(out, "%s\n", title.c_str());
  }
  // Counts printed rows rather than checks, so the even and odd classes keep alternating when
  // checks are skipped.
  int shown = 0;
  for (const QuotaCheck& check : checks) {
    if (check.state == QuotaState::kUnder) continue;
    char column[kHostColumnSize] = {0};
    if (check.wholeLine) {
      CopyText(column, "All hosts");
    } else {
      MakeHostColumnText(column, sizeof column, check.host.c_str(), form, options.hostInfo,
                         names);
    }
    const char* state = check.state == QuotaState::kOver ? "OVER" : "NEAR";
    if (html) {
      std::fprintf(out,
                   "%s<tr class=\"%s\">%s<td class=\"rtitle\">%s</td>%s<td class=\"rtitle\">%s</td>"
                   "%s<td class=\"dl\">%s</td>%s<td class=\"ul\">%s</td>"
                   "%s<td class=\"total\">%s</td>%s</tr>",
                   kBlanks, shown % 2 == 0 ? "even" : "odd", kBlanks, state, kBlanks, column,
                   kBlanks, Amount(check.used, options.amounts).c_str(), kBlanks,
                   Amount(check.limit, options.amounts).c_str(), kBlanks,
                   PercentText(check).c_str(), kBlanks);
    } else if (check.wholeLine) {
      std::fprintf(out, "%s\tAll hosts\tUsed [%s]\tLimit [%s]\t[%s]\n", state,
                   Amount(check.used, options.amounts).c_str(),
                   Amount(check.limit, options.amounts).c_str(), PercentText(check).c_str());
    } else {
      std::fprintf(out, "%s\tHost [%s]\tUsed [%s]\tLimit [%s]\t[%s]\n", state, column,
                   Amount(check.used, options.amounts).c_str(),
                   Amount(check.limit, options.amounts).c_str(), PercentText(check).c_str());
    }
    ++shown;
  }
  if (html) {
    std::fprintf(out,
                 "        </tbody>        </table>        <p>%s</p>        </html>        </body>"
                 "        ",
                 HtmlEscaped(summary).c_str());
  } else {
    std::fprintf(out, "%s\n", summary);
  }
  // Flushing first brings out errors of text still in the stream's buffer, which ferror alone
  // would not yet know of.
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

// Console and HTML share one writer, CSV has its own branch, and any other format is written as
// JSON. CSV and JSON list every check, including those under their limit.
bool WriteQuotaReport(const std::vector<QuotaCheck>& checks, const ReportHeader& header,
                      const QuotaReportOptions& options, ClientNames* names, std::FILE* out) {
  if (options.format == OutputForm::kConsole || options.format == OutputForm::kHtml) {
    return WriteText(checks, header, options, names, out);
  }
  if (options.format == OutputForm::kCsv) {
    CsvWriter csv(out);
    csv.Record({"scope", "host", "name", "used", "limit", "percent", "state"});
    for (const QuotaCheck& check : checks) {
      csv.Field(check.wholeLine ? "line" : "client");
      csv.Field(check.host);
      // The whole line has no host to look up, so its host and name fields stay empty; a client
      // without a known name also gets an empty field.
      const std::string* name = check.wholeLine ? nullptr : names->Find(check.host);
      csv.Field(name ? *name : "");
      csv.Field(check.used);
      csv.Field(check.limit);
      char percent[64];
      FormatText(percent, sizeof percent, "%.1f", Percent(check));
      csv.Field(percent);
      csv.Field(StateName(check.state));
      csv.EndRecord();
    }
    return csv.Finish();
  }
  JsonWriter json(out);
  BeginJsonReport(&json, "quota", header, "bytes");
  json.Member("near_percent", options.nearPercent);
  // Takes the overall state from the exit status, so the JSON and the process's result cannot
  // disagree. With no checks it is "under".
  int status = QuotaExitStatus(checks);
  json.Member("state", status == kExitQuotaOver   ? "over"
                       : status == kExitQuotaNear ? "near"
                                                  : "under");
  json.Key("checks");
  json.BeginArray();
  for (const QuotaCheck& check : checks) {
    json.BeginObject();
    json.Member("scope", check.wholeLine ? "line" : "client");
    // Both members are written as null for the line, so every entry has the same set of keys.
    if (check.wholeLine) {
      json.Key("host");
      json.Null();
      json.Key("name");
      json.Null();
    } else {
      json.Member("host", check.host);
      const std::string* name = names->Find(check.host);
      json.MemberOrNull("name", name ? name->c_str() : nullptr);
    }
    json.Member("used", check.used);
    json.Member("limit", check.limit);
    char percent[64];
    FormatText(percent, sizeof percent, "%.1f", Percent(check));
    // The text goes in unquoted, as a JSON number with one decimal. That needs a finite value,
    // which the positive limit guarantees.
    json.Key("percent");
    json.Raw(percent);
    json.Member("state", StateName(check.state));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Finish();
}
