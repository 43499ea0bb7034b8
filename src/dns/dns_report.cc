// Placeholder until this unit is written.
#include "dns/dns_report.h"
// Empty bodies: the report prints nothing, and the row callback and the delete just return 0.
void mainSelectDnsStatsByCriteria(const char*, const char*, const char*, int, const HostInfoFlags*, time_t, const char*, const char*) {}
int callbackSELECTDNS(void*, int, char**, char**) { return 0; }
int deleteDnsStatsFromSqlite(const char*, DateValue, DateValue) { return 0; }
