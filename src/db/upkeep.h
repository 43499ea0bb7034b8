// Traffic upkeep: delete a day range of traffic rows (then maybe shrink the
// file) and compress a date range into one row per client and day.
#ifndef VETREL_DB_UPKEEP_H_
#define VETREL_DB_UPKEEP_H_

#include "dates/dates.h"
#include "traffic/host_table.h"

// Deletes the bandwidthusage rows dated first..last (both included), then
// runs the shrink check and maybe the shrink. Returns the rows deleted.
int deleteStatsFromSqlite(const char* databasePath, DateValue first, DateValue last);

// Replaces the rows of startText..endText by one row per client and day;
// returns the rows inserted.
int compressDataIntoDailyStats(const char* startText, const char* endText, const char* databasePath,
                               HostUsage* current, HostUsage* baseline, int commandType);

#endif  // VETREL_DB_UPKEEP_H_
