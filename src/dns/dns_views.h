// DNS lookups of the dnsusage table as records: the rows of the DNS report
// grouped per client and day (for its machine-readable forms), and each
// client's top sites: the names looked up most often in a range, by their
// lookup counts, the days they were looked up on breaking ties. A count is
// unknown (no value) for rows stored before counts were kept, and for a site
// of which any row of the range has such a count; sites with unknown counts
// rank after the counted ones, by days.
#ifndef VETREL_DNS_DNS_VIEWS_H_
#define VETREL_DNS_DNS_VIEWS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"

struct sqlite3;

// One stored lookup: the client, the day (YYYY-MM-DD, or the stored text when
// it is no date), the name and the stored time of the latest lookup that day.
struct DnsLookupRow {
  std::string host;
  std::string day;
  std::string site;
  std::string latest;
  std::optional<int64_t> lookups;  // query lines counted; none when unknown
};

// A site of a client's top list.
struct TopSite {
  std::string host;
  std::string site;
  int days;            // days of the range on which the client looked it up
  std::string latest;  // stored time of the latest lookup in the range
  std::optional<int64_t> lookups;  // lookups in the range; none when unknown
};

// Whether db has the dnsusage table (a database of traffic alone may not).
bool DnsTableExists(sqlite3* db);

// Whether the dnsusage table of db has its count column (a database set up
// before counts were kept lacks it until the database setup adds it).
bool DnsTableHasCounts(sqlite3* db);

// The statement of the DNS report (same rows: the range condition and the
// filter joined with a plain AND) ordered by client, then day, then the
// report's ordering (or timestamp). ordering and filter are SQL fragments
// or null. withCounts: the table has its count column (else every count
// reads unknown).
std::string BuildDnsLookupsStatement(const QueryRange& range, const char* ordering,
                                     const char* filter, bool withCounts = true);

// Per client and site of the range: the lookups, the days and the latest
// time, ordered by client, most lookups first (unknown counts last), then
// most days, then the latest lookup, then the name. The filter (or null) is
// put in parentheses.
std::string BuildTopSitesStatement(const QueryRange& range, const char* filter,
                                   bool withCounts = true);

// Run the statements above on a report connection, appending their rows.
// SelectTopSites keeps the first perClient sites of each client. Both return
// false with *error set when SQLite refused or stopped the statement.
bool SelectDnsLookups(sqlite3* db, const std::string& statement, const QueryRange& range,
                      std::vector<DnsLookupRow>* rows, std::string* error);
bool SelectTopSites(sqlite3* db, const std::string& statement, const QueryRange& range,
                    int perClient, std::vector<TopSite>* sites, std::string* error);

#endif  // VETREL_DNS_DNS_VIEWS_H_
