// Range queries of the bandwidthusage table into a host usage table: per-host
// totals (commands 3 and 4) or per-host daily amounts (command 5).
#ifndef VETREL_DB_RANGE_QUERY_H_
#define VETREL_DB_RANGE_QUERY_H_

#include "traffic/host_table.h"

struct HostQueryContext {
  HostUsage* hosts;
  int rowCount;
};

// ordering and filter are SQL fragments or null.
void mainSelectStatsByCriteria(const char* databasePath, const char* startText, const char* endText,
                               HostUsage* current, HostUsage* baseline, int commandType,
                               const char* ordering, const char* filter);

int callbackSELECTTotals(void* context, int columnCount, char** values, char** names);
int callbackSELECTRange(void* context, int columnCount, char** values, char** names);

#endif  // VETREL_DB_RANGE_QUERY_H_
