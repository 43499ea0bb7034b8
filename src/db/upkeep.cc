// Placeholder until this unit is written.
#include "db/upkeep.h"
int deleteStatsFromSqlite(const char*, DateValue, DateValue) { return 0; }
int compressDataIntoDailyStats(const char*, const char*, const char*, HostUsage*, HostUsage*, int) { return 0; }
