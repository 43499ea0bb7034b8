// JSON and CSV forms of the traffic totals and of the DNS lookups.
#include "report/machine_report.h"

#include <cmath>
#include <cstdio>

#include "dates/civil.h"
#include "report/report.h"
#include "util/csv_writer.h"
#include "util/json_writer.h"
#include "util/text.h"

// Client totals and DNS lookups are written to a FILE as flat CSV records or as one nested JSON
// document, and host tables are turned into the rows that the totals writer takes. Both writers
// finish the CSV form first and return; otherwise they let BeginJsonReport write the shared head
// and then add their own members. Names are asked of ClientNames while the rows are written, and
// the writer's Finish gives the result. Range bounds and stored times that cannot be converted are
// passed on unchanged.
std::string IsoRangeBound(const std::string& bound) {
  RangeBound value;
  return ParseRangeBound(bound, &value) ? IsoBoundText(value) : bound;
}

std::string IsoStoredTime(const std::string& stored) {
  char iso[ISO_TIME_SIZE];
  // A text that would not fit iso with its terminator is never converted; it comes back as stored,
  // like one that StoredTimeToIso refuses.
  if (stored.size() < sizeof iso && StoredTimeToIso(stored.c_str(), iso, sizeof iso)) return iso;
  return stored;
}

// Leaves the root object open on every path, early returns included: the caller adds its members
// and must end the object. A null unit leaves that member out.
void BeginJsonReport(JsonWriter* json, const char* report, const ReportHeader& header,
                     const char* unit) {
  json->BeginObject();
  json->Member("report", report);
  json->Key("range");
  json->BeginObject();
  json->Member("from", IsoRangeBound(header.from));
  json->Member("to", IsoRangeBound(header.to));
  json->EndObject();
  char generated[ISO_TIME_SIZE];
  FormatIsoLocalTime(header.generated, generated, sizeof generated);
  json->Member("generated", generated);
  if (unit != nullptr) json->Member("unit", unit);
  // No line totals means no "line" key at all, while totals that are not known give the key with
  // null, so a reader can tell the two apart.
  if (header.line == nullptr) return;
  json->Key("line");
  const LineTotals& line = *header.line;
  if (!line.known) {
    json->Null();
    return;
  }
  json->BeginObject();
  WriteJsonAmounts(json, line.in, line.out);
  json->Member("attributed", line.attributed);
  // Known means the line moved: the total is above 0.
  char percent[32];
  // The 100.0 and the casts keep this from being an integer division: 750 attributed of 600 in and
  // 400 out gives "75.0".
  std::snprintf(percent, sizeof percent, "%.1f",
                100.0 * static_cast<double>(line.attributed) /
                    static_cast<double>(SaturatingAdd(line.in, line.out)));
  json->Key("attributed_percent");
  json->Raw(percent);
  json->EndObject();
}

void WriteJsonAmounts(JsonWriter* json, int64_t in, int64_t out) {
  json->Member("download", in);
  json->Member("upload", out);
  json->Member("total", SaturatingAdd(in, out));
}

// A missing count becomes null, which stays distinct from a count of 0; WriteCsvCount leaves the
// field empty for the same reason.
void WriteJsonCount(JsonWriter* json, const std::optional<int64_t>& lookups) {
  json->Key("lookups");
  if (lookups) {
    json->Int(*lookups);
  } else {
    json->Null();
  }
}

void WriteCsvCount(CsvWriter* csv, const std::optional<int64_t>& lookups) {
  if (lookups) {
    csv->Field(*lookups);
  } else {
    csv->Field("");
  }
}

namespace {

int64_t ToBytes(double amount, double bytesPerUnit) {
  double bytes = std::round(amount * bytesPerUnit);
  // Written as a negated comparison so that NaN also lands here and gives 0, while a value too far
  // below gives INT64_MIN. Both limits lie just inside the int64_t range, so the cast at the end
  // is defined; 1.5 units of 1024 bytes give 1536.
  if (!(bytes > -9.2e18)) return bytes < 0 ? INT64_MIN : 0;
  if (bytes > 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(bytes);
}

// A client without a name still gets its field, which keeps the later columns in place.
void WriteCsvName(CsvWriter* csv, const std::string* name) { csv->Field(name ? *name : ""); }

}  // namespace

std::vector<UsageRow> UsageRowsOfTable(const HostUsage* current, const HostUsage* baseline,
                                       double bytesPerUnit) {
  std::vector<UsageRow> rows;
  // The first empty host text ends the table, so slots behind a gap are not read; a null table
  // gives no rows.
  for (int i = 0; current != nullptr && i < MAX_HOSTS && current[i].host[0] != '\0'; ++i) {
    double in = 0.0;
    double out = 0.0;
    // The baseline comes off in the table's own unit, and only the result is scaled and rounded to
    // bytes.
    HostTotalsAfterBaseline(current[i], baseline, &in, &out);
    rows.push_back({current[i].host, 0, 0, ToBytes(in, bytesPerUnit), ToBytes(out, bytesPerUnit)});
  }
  return rows;
}

bool WriteTotalsReport(const std::vector<UsageRow>& clients, const ReportHeader& header,
                       OutputForm format, ClientNames* names, std::FILE* out) {
  if (format == OutputForm::kCsv) {
    CsvWriter csv(out);
    // The names here and the Field calls in the loop must keep the same order and number.
    csv.Record({"from", "to", "host", "name", "download", "upload", "total", "download6",
                "upload6"});
    std::string from = IsoRangeBound(header.from);
    std::string to = IsoRangeBound(header.to);
    for (const UsageRow& row : clients) {
      csv.Field(from);
      csv.Field(to);
      csv.Field(row.host);
      WriteCsvName(&csv, names->Find(row.host));
      csv.Field(row.in);
      csv.Field(row.out);
      csv.Field(SaturatingAdd(row.in, row.out));
      csv.Field(row.in6);
      csv.Field(row.out6);
      csv.EndRecord();
    }
    return csv.Finish();
  }
  JsonWriter json(out);
  BeginJsonReport(&json, "totals", header, "bytes");
  int64_t totalIn = 0;
  int64_t totalOut = 0;
  int64_t totalIn6 = 0;
  int64_t totalOut6 = 0;
  json.Key("clients");
  json.BeginArray();
  // The sums grow while the clients are written, which is why "totals" can only follow the array.
  for (const UsageRow& row : clients) {
    json.BeginObject();
    json.Member("host", row.host);
    const std::string* name = names->Find(row.host);
    json.MemberOrNull("name", name ? name->c_str() : nullptr);
    WriteJsonAmounts(&json, row.in, row.out);
    json.Member("download6", row.in6);
    json.Member("upload6", row.out6);
    json.EndObject();
    totalIn = SaturatingAdd(totalIn, row.in);
    totalOut = SaturatingAdd(totalOut, row.out);
    totalIn6 = SaturatingAdd(totalIn6, row.in6);
    totalOut6 = SaturatingAdd(totalOut6, row.out6);
  }
  json.EndArray();
  json.Key("totals");
  json.BeginObject();
  WriteJsonAmounts(&json, totalIn, totalOut);
  json.Member("download6", totalIn6);
  json.Member("upload6", totalOut6);
  json.EndObject();
  json.EndObject();
  return json.Finish();
}

bool WriteDnsReport(const std::vector<DnsLookupRow>& rows, const ReportHeader& header,
                    OutputForm format, ClientNames* names, std::FILE* out) {
  if (format == OutputForm::kCsv) {
    CsvWriter csv(out);
    csv.Record({"host", "name", "day", "site", "latest", "lookups"});
    for (const DnsLookupRow& row : rows) {
      csv.Field(row.host);
      WriteCsvName(&csv, names->Find(row.host));
      csv.Field(row.day);
      csv.Field(row.site);
      csv.Field(IsoStoredTime(row.latest));
      WriteCsvCount(&csv, row.lookups);
      csv.EndRecord();
    }
    return csv.Finish();
  }
  JsonWriter json(out);
  BeginJsonReport(&json, "dns", header, nullptr);
  json.Key("clients");
  json.BeginArray();
  // No increment here: the inner loops move i. Rows of one host, and within it of one day, must be
  // adjacent, or the host or day is opened again as a further object. Rows (A, day 1), (A, day 1),
  // (A, day 2), (B, day 1) give A with two days, the first holding two sites, and then B.
  for (size_t i = 0; i < rows.size();) {
    const std::string& host = rows[i].host;
    json.BeginObject();
    json.Member("host", host);
    const std::string* name = names->Find(host);
    json.MemberOrNull("name", name ? name->c_str() : nullptr);
    json.Key("days");
    json.BeginArray();
    while (i < rows.size() && rows[i].host == host) {
      const std::string& day = rows[i].day;
      json.BeginObject();
      json.Member("day", day);
      json.Key("sites");
      json.BeginArray();
      // The first pass always holds, because host and day were taken from row i, so every round
      // uses up at least one row and the outer loops end. The host test is needed too: the next
      // client may start on the same day.
      for (; i < rows.size() && rows[i].host == host && rows[i].day == day; ++i) {
        json.BeginObject();
        json.Member("site", rows[i].site);
        json.Member("latest", IsoStoredTime(rows[i].latest));
        WriteJsonCount(&json, rows[i].lookups);
        json.EndObject();
      }
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Finish();
}
