// Placeholder until this unit is written.
#include "db/range_query.h"
void mainSelectStatsByCriteria(const char*, const char*, const char*, HostUsage*, HostUsage*, int, const char*, const char*) {}
int callbackSELECTTotals(void*, int, char**, char**) { return 0; }
int callbackSELECTRange(void*, int, char**, char**) { return 0; }
