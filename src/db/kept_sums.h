// The bytes of each client since the database's first row: the rows of
// bandwidthusage added to what purges and compressions took out of it, kept
// in traffic_kept. Every delete of traffic rows keeps the sums of what it
// deletes in its own transaction, so these counters never go down.
#ifndef VETREL_DB_KEPT_SUMS_H_
#define VETREL_DB_KEPT_SUMS_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct sqlite3;

// The statement that makes the table, exactly as schema.sql has it.
extern const char* const TRAFFIC_KEPT_TABLE_SQL;

// Inside the caller's write transaction: adds sign (1 or -1) times the sums
// per host of the bandwidthusage rows of the days firstDay..lastDay
// (YYYY-MM-DD, both included, compared as the day-range delete compares
// them) to traffic_kept, which is made when it is missing. A host's kept
// hardware address becomes that of its latest row there with one, its
// latest time the later of the kept one and its latest row's. False with
// SQLite's message in *why.
bool KeepSumsOfDays(sqlite3* db, const char* firstDay, const char* lastDay, int sign,
                    std::string* why);

// A client's bytes since the first row, whole and at least 0: download (to
// the client) and upload of both families, and the IPv6 share of them.
struct ClientTotals {
  std::string host;
  std::string mac;  // the latest hardware address known, "" for none
  int64_t download = 0;
  int64_t upload = 0;
  int64_t download6 = 0;
  int64_t upload6 = 0;
};

// Every client of bandwidthusage and traffic_kept (either may be missing),
// ordered by host text, and the calendar time of the latest capture (of
// the latest row, deleted ones included, or of the counters' latest
// reading, whichever is later; 0 when there is none). False with SQLite's
// message in *why.
bool SelectClientTotals(sqlite3* db, std::vector<ClientTotals>* clients, time_t* lastCapture,
                          std::string* why);

#endif  // VETREL_DB_KEPT_SUMS_H_
