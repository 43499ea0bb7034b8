// Traffic upkeep: delete a day range of traffic rows (then maybe shrink the
// file) and compress a date range into one row per client and day.
#ifndef VETREL_DB_UPKEEP_H_
#define VETREL_DB_UPKEEP_H_

#include "dates/civil.h"
#include "dates/dates.h"
#include "traffic/host_table.h"
#include "util/status.h"

class Connection;
class OutputSink;

// Deletes the bandwidthusage rows dated first..last (both included) on the
// run's connection (opened here when it is not open yet), then runs the
// shrink check and maybe the shrink. Returns the rows deleted; *status tells
// when the database cannot be opened, the delete or the shrink fails. The
// lines go to sink.
int deleteStatsFromSqlite(Connection* connection, const char* databasePath, DateValue first,
                          DateValue last, Status* status, OutputSink* sink);

// Replaces the rows of the days of range by one row per client and day,
// read into table (whose unit is megabytes, as the rows are); returns the
// rows inserted. startText and endText are the range as the run resolved it,
// for the refusal of a range too long. A compression that stops changes
// nothing and sets *status to a failure whose message says why. Its lines
// (the statements, the deletes and inserts, the shrink check) go to sink;
// the caller prints the range line before.
int compressDataIntoDailyStats(const char* startText, const char* endText, const DayRange& range,
                               const char* databasePath, UsageTable* table, Status* status,
                               OutputSink* sink);

#endif  // VETREL_DB_UPKEEP_H_
