// The machine-readable forms of the reports, for cron scripts and
// dashboards: JSON (one object: the report, the range as ISO dates, the time
// it was made, the unit, one entry per client) and CSV (a header record, then
// one record per client, day or site). Amounts are exact integers of bytes.
// Every client carries its name ("name", after "host"), from the run's
// ClientNames, for clients whose host text is a dotted IPv4 address; it is
// null (JSON) or empty (CSV) when no source knows one.
#ifndef VETREL_REPORT_MACHINE_REPORT_H_
#define VETREL_REPORT_MACHINE_REPORT_H_

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/line_usage.h"
#include "db/usage_views.h"
#include "dns/dns_views.h"
#include "report/client_names.h"
#include "traffic/host_table.h"
#include "util/output_form.h"

class CsvWriter;
class JsonWriter;

// What heads every machine-readable report: the range bounds as the run
// resolved them (YYYYMMDD, maybe with HH:MM[:SS]) and the time it was made.
// A report of traffic also carries the line over its range (line_usage):
// its member "line" is then written, null when the line is not known.
struct ReportHeader {
  std::string from;
  std::string to;
  time_t generated;
  const LineTotals* line = nullptr;
};

// A range bound (as ParseRangeBound reads one) as ISO 8601: "2009-05-11", or
// "2009-05-11T22:15:00" when it carries a time. A text that is no bound
// (the range of a table without data, "0") is given as it stands.
std::string IsoRangeBound(const std::string& bound);

// A stored local time "YYYY-MM-DD HH:MM:SS" as an ISO local time with its
// offset; a text of another shape as it stands.
std::string IsoStoredTime(const std::string& stored);

// Opens the report object and writes its common members: "report", "range"
// {"from", "to"}, "generated", when unit is not null "unit", and when the
// header carries the line "line": {"download", "upload", "total" (the WAN
// interface's bytes), "attributed" (the clients' bytes counted over the
// same captures), "attributed_percent" (one decimal)}, or null.
void BeginJsonReport(JsonWriter* json, const char* report, const ReportHeader& header,
                     const char* unit);

// A client's traffic as JSON members "download", "upload", "total".
void WriteJsonAmounts(JsonWriter* json, int64_t in, int64_t out);

// A lookup count: the member "lookups" (null when unknown), or a CSV field
// (empty when unknown).
void WriteJsonCount(JsonWriter* json, const std::optional<int64_t>& lookups);
void WriteCsvCount(CsvWriter* csv, const std::optional<int64_t>& lookups);

// The clients of a host usage table with their totals over the loaded days
// in bytes, less the baseline (as the reports compute them). bytesPerUnit is
// the size of the table's unit: 1048576 for tables in megabytes.
std::vector<UsageRow> UsageRowsOfTable(const HostUsage* current, const HostUsage* baseline,
                                       double bytesPerUnit);

// Each client's totals: JSON {"report": "totals", ..., "clients": [...],
// "totals": {...}} or CSV from,to,host,name,download,upload,total,download6,
// upload6 (the IPv6 share of download and upload; 0 where the rows hold
// none). Returns
// false when the stream reported a write error.
bool WriteTotalsReport(const std::vector<UsageRow>& clients, const ReportHeader& header,
                       OutputForm format, ClientNames* names, std::FILE* out);

// The DNS lookups per client and day (rows as SelectDnsLookups orders them):
// JSON {"report": "dns", ..., "clients": [{"host", "name", "days": [{"day",
// "sites": [{"site", "latest"}]}]}]} or CSV host,name,day,site,latest.
// Latest times are ISO local times with their offset.
bool WriteDnsReport(const std::vector<DnsLookupRow>& rows, const ReportHeader& header,
                    OutputForm format, ClientNames* names, std::FILE* out);

#endif  // VETREL_REPORT_MACHINE_REPORT_H_
