// Placeholder until this unit is written.
#include "dns/dns_import.h"
const char* const DNS_TABLE = "dnsusage";
int mainInsertDnsQueries(int, char**) { return 0; }
int ProcessDNSQueryOutput(FILE*, const char*, char**, int, char**, int, char**, int) { return 0; }
int insertDnsStatIntoSqlite(sqlite3*, DnsLookup, char**, int) { return 0; }
