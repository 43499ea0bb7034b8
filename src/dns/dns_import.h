// DNS query log import: the forwarder's "query[" lines become rows of the
// dnsusage table, one per name (or combine entry), client and day, holding
// the time of the latest lookup.
#ifndef VETREL_DNS_DNS_IMPORT_H_
#define VETREL_DNS_DNS_IMPORT_H_

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

struct sqlite3;
class OutputSink;

extern const char* const DNS_TABLE;  // "dnsusage"

constexpr size_t DNS_WEBSITE_SIZE = 100;
constexpr size_t DNS_HOST_SIZE = 20;

// The longest IPv6 address text (45 characters) and its terminator.
constexpr size_t DNS_IPV6_SIZE = 46;

struct DnsLookup {
  time_t timestamp;
  char website[DNS_WEBSITE_SIZE];
  char host[DNS_HOST_SIZE];
  // A client logged by its IPv6 address: the address, host empty until the
  // import finds the client it belongs to (the capture's record of the
  // neighbour table, table ipv6_neighbours) or, when none, the row of
  // unattributed lookups.
  char address6[DNS_IPV6_SIZE];
};

// The lists that steer an import: clients and names passed over, and the
// combine entries names are stored under. Items hold at most
// DNS_HOST_SIZE - 1 and DNS_WEBSITE_SIZE - 1 characters.
struct DnsImportFilters {
  std::vector<std::string> ignoreHosts;
  std::vector<std::string> ignoreWebsites;
  std::vector<std::string> combineWebsites;
};

// What an import counts over all its files.
struct DnsImportTally {
  // Lookups the database refused (a full disk, a missing table, a lock not
  // had in time, a commit that failed): the import then ends with a failure
  // status instead of reporting success.
  int unstoredLookups = 0;
};

// Imports one open log stream on db, in one write transaction; returns the
// rows changed for it. The progress lines, the statements, the SQL errors and
// the file's notes go to sink's output, diagnostics to its error stream.
// When the table counts lookups (dnsusage with its lookups column, see
// dns/dns_log_cursor.h), every lookup read is counted: this form keeps no
// cursor, so a stream read again is counted again.
int ProcessDNSQueryOutput(FILE* stream, sqlite3* db, const DnsImportFilters& filters,
                          DnsImportTally* tally, OutputSink* sink);

// The same for the log file at path, opened as stream: with counts, the
// import starts where the log's cursor says, counts each query line once,
// and stores the cursor in the file's transaction (dns/dns_log_cursor.h).
int ProcessDNSLog(FILE* stream, const char* path, sqlite3* db, const DnsImportFilters& filters,
                  DnsImportTally* tally, OutputSink* sink);

// Stores one lookup, its lines printed to sink; returns the rows it changed.
int insertDnsStatIntoSqlite(sqlite3* db, DnsLookup lookup,
                            const std::vector<std::string>& combineWebsites, OutputSink* sink);

#endif  // VETREL_DNS_DNS_IMPORT_H_
