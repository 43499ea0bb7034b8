// Range queries of the bandwidthusage table into a host usage table: per-host
// totals (commands 3 and 4) or per-host daily amounts (command 5).
#ifndef VETREL_DB_RANGE_QUERY_H_
#define VETREL_DB_RANGE_QUERY_H_

#include <cstddef>

#include "traffic/host_table.h"

struct sqlite3;

struct HostQueryContext {
  HostUsage* hosts;
  int rowCount;
  // Result rows that could not be stored in the table (more clients than
  // slots, a host text that is absent or does not fit, a day outside the
  // 91 day slots, a host that differs from a stored one only in case).
  int droppedRows = 0;
};

// ordering and filter are SQL fragments or null.
void mainSelectStatsByCriteria(const char* databasePath, const char* startText, const char* endText,
                               HostUsage* current, HostUsage* baseline, int commandType,
                               const char* ordering, const char* filter);

// Size of the buffer a query statement is built in; a statement that does
// not fit is refused, never cut.
constexpr size_t kQueryStatementSize = 4096;

// The query of mainSelectStatsByCriteria on a connection the caller owns
// (sets firstDateValue and lastDateValue, prints the statement for commands 3
// and 5, runs it as exactly one statement). Returns true when the statement
// ran to its end; on failure it has printed the reason.
bool SelectStatsOnConnection(sqlite3* db, const char* startText, const char* endText,
                             int commandType, const char* ordering, const char* filter,
                             HostQueryContext* context);

int callbackSELECTTotals(void* context, int columnCount, char** values, char** names);
int callbackSELECTRange(void* context, int columnCount, char** values, char** names);

#endif  // VETREL_DB_RANGE_QUERY_H_
