// Upkeep of the traffic table: the daily compression and the purge with the
// file shrink. Each run opens the database once.
#include "commands/upkeep.h"

#include <cstdio>
#include <memory>

#include "commands/purge.h"
#include "commands/range_line.h"
#include "db/connection.h"
#include "db/shrink.h"
#include "db/upkeep.h"
#include "util/output_sink.h"
#include "util/text.h"

Status RunDailyCompression(const CompressOptions& options) {
  Status status;
  std::unique_ptr<UsageTable> table = NewUsageTable();
  PrintRangeLine(options.startDate.c_str(), options.endDate.c_str());
  OutputSink sink(stdout, stderr);
  // The rows inserted are in the printed lines; the run ends with 0, so that
  // a scheduler tells a compression that worked from one that failed.
  compressDataIntoDailyStats(options.startDate.c_str(), options.endDate.c_str(), options.range,
                             options.database.c_str(), table.get(), &status, &sink);
  return status;
}

Status RunPurgeAndShrink(const PurgeShrinkOptions& options) {
  const char* database = options.database.c_str();
  Status status;
  OutputSink sink(stdout, stderr);
  Connection connection;
  if (options.purge.enabled) {
    DateValue first = 0;
    DateValue last = 0;
    ComputePurgeRange(options.purge.days, &first, &last);
    AnnouncePurge("deleteStatsFromSqlite", first, last);
    int deleted = deleteStatsFromSqlite(&connection, database, first, last, &status, &sink);
    if (!status.ok()) return status;
    PrintPurgeTotal(deleted);
  }
  vacuumDB(&connection, database, &status, &sink);
  return status;
}
