// Storing the rows of captures, however many clients they hold: the
// clients go through the traffic writer in host tables of at most
// MAX_HOSTS, all inside the caller's one write transaction.
#ifndef VETREL_DB_CAPTURE_STORE_H_
#define VETREL_DB_CAPTURE_STORE_H_

#include <vector>

#include "db/kept_capture.h"
#include "db/traffic_table.h"

class OutputSink;
struct sqlite3;

// Writes rows (each with its own time stamp and mode) on db, whose write
// transaction the caller holds and commits or rolls back. Rows of one time
// stamp and mode that name one client twice are stored as one row of their
// sum. Writing stops at the first table with a failed statement: any
// failure means the caller must roll back. The writer's lines go to sink.
TrafficWriteResult StoreCaptureRows(sqlite3* db, const std::vector<CaptureRow>& rows,
                                    OutputSink* sink);

// The date value (YYYYMMDD) of a row time "YYYY-MM-DD HH:MM:SS"; 0 when the
// text does not begin with such a date.
DateValue DateOfRowTime(const std::string& rowTime);

#endif  // VETREL_DB_CAPTURE_STORE_H_
