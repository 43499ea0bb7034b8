// Placeholder until this unit is written.
#include "db/traffic_table.h"
const char* const BANDWIDTH_TABLE = "bandwidthusage";
int insertStatsIntoSqlite(const char*, sqlite3*, const HostUsage*, const HostUsage*, int) { return 0; }
int importLogfileDataIntoSqlite(const char*, const HostUsage*, const HostUsage*) { return 0; }
