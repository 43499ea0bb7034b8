// DNS query log import (command 8): the forwarder's "query[" lines become
// rows of the dnsusage table, one per name (or combine entry), client and day,
// holding the time of the latest lookup.
#ifndef VETREL_DNS_DNS_IMPORT_H_
#define VETREL_DNS_DNS_IMPORT_H_

#include <cstdio>
#include <ctime>

struct sqlite3;

extern const char* const DNS_TABLE;  // "dnsusage"

constexpr size_t DNS_WEBSITE_SIZE = 100;
constexpr size_t DNS_HOST_SIZE = 20;

struct DnsLookup {
  time_t timestamp;
  char website[DNS_WEBSITE_SIZE];
  char host[DNS_HOST_SIZE];
};

// Returns 0; ends the process with status 1 on a usage error or when the
// database cannot be opened.
int mainInsertDnsQueries(int argc, char** argv);

// Imports one open log stream; returns the rows changed for it.
int ProcessDNSQueryOutput(FILE* stream, const char* databasePath, char** ignoreHosts,
                          int ignoreHostCount, char** ignoreWebsites, int ignoreWebsiteCount,
                          char** combineWebsites, int combineCount);

// Stores one lookup; returns the rows it changed.
int insertDnsStatIntoSqlite(sqlite3* db, DnsLookup lookup, char** combineWebsites,
                            int combineCount);

#endif  // VETREL_DNS_DNS_IMPORT_H_
