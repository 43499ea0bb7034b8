// Storing the rows of captures, however many clients they hold: the
// clients go through the traffic writer in host tables of at most
// MAX_HOSTS, all inside the caller's one write transaction.
#ifndef VETREL_DB_CAPTURE_STORE_H_
#define VETREL_DB_CAPTURE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/kept_capture.h"
#include "db/traffic_table.h"
#include "traffic/line_amounts.h"
#include "traffic/live_listing.h"

class OutputSink;
struct sqlite3;

// Writes rows (each with its own time stamp and mode) on db, whose write
// transaction the caller holds and commits or rolls back. Rows of one time
// stamp and mode that name one client twice are stored as one row of their
// sum. Writing stops at the first table with a failed statement: any
// failure means the caller must roll back. The writer's lines go to sink.
TrafficWriteResult StoreCaptureRows(sqlite3* db, const std::vector<CaptureRow>& rows,
                                    OutputSink* sink);

// What a stored row holds beyond its amounts: the IPv6 share (in bytes)
// and the client's hardware address ("" when not known).
struct Ipv6Share {
  std::string host;
  double in6;
  double out6;
  std::string mac;
};

// The rows of one capture at rowTime: one per client of amounts (both
// families' bytes in its amounts), and in *shares the IPv6 part and the
// hardware address (from macs, by the client's address) of each client
// that has either.
std::vector<CaptureRow> RowsOfLine(const std::vector<LineAmount>& amounts, const char* rowTime,
                                   bool dailyOnly, const std::map<std::string, std::string>& macs,
                                   std::vector<Ipv6Share>* shares);

// The rows of one capture at rowTime that stores the listing's sums as read.
std::vector<CaptureRow> RowsOfListing(const LiveListing& listing, const char* rowTime,
                                      bool dailyOnly);

// Inside the caller's write transaction on the database at path: adds the
// IPv6 columns when the table lacks them, as the database setup adds them
// (the table made anew, rows and row ids kept, where this SQLite has no
// ALTER TABLE). False with the reason in message.
bool EnsureIpv6Columns(sqlite3* db, const char* path, char* message, size_t size);

// After StoreCaptureRows of the same rows, in the same transaction: adds
// each share to the row its amounts went into (the row just inserted, or in
// daily-only mode the day's latest row of the host), and sets its mac when
// one is given. False with SQLite's message; the caller then rolls back.
// firstNewRow: for a plain capture, the highest rowid before its rows were
// written (LastRowid), so that its rows are found by their rowid.
bool StoreIpv6Shares(sqlite3* db, const std::string& rowTime, bool dailyOnly,
                     const std::vector<Ipv6Share>& shares, int64_t lastRowBefore, char* message,
                     size_t size);

// The highest rowid of bandwidthusage (0 when empty or on a failure).
int64_t LastRowid(sqlite3* db);

// The table of the IPv6 neighbours, exactly as schema.sql has it.
extern const char* const IPV6_NEIGHBOURS_TABLE_SQL;

// One IPv6 address of a client and the lease address it belongs to.
struct Ipv6Neighbour {
  std::string address;
  std::string host;
};

// Inside the capture's transaction: makes the table when it is missing and
// stores neighbours, seen at taken (YYYY-MM-DD HH:MM:SS), each replacing
// what the table held for its address. False with SQLite's message.
bool StoreIpv6Neighbours(sqlite3* db, const std::vector<Ipv6Neighbour>& neighbours,
                         const char* taken, char* message, size_t size);

// The date value (YYYYMMDD) of a row time "YYYY-MM-DD HH:MM:SS"; 0 when the
// text does not begin with such a date.
DateValue DateOfRowTime(const std::string& rowTime);

#endif  // VETREL_DB_CAPTURE_STORE_H_
