// The kept sums of deleted traffic rows and the counters since the first
// row, on the caller's connection. Without UPSERT (the router builds' SQLite
// has none) a host's kept row is replaced whole by INSERT OR REPLACE on its
// primary key.
#include "db/kept_sums.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dates/civil.h"
#include "db/connection.h"
#include "db/statement.h"
#include "db/usage_views.h"

const char* const TRAFFIC_KEPT_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS traffic_kept (\n"
    "  host       TEXT NOT NULL PRIMARY KEY,\n"
    "  mac        TEXT NOT NULL DEFAULT '',\n"
    "  in_bytes   REAL NOT NULL DEFAULT 0,\n"
    "  out_bytes  REAL NOT NULL DEFAULT 0,\n"
    "  in6_bytes  REAL NOT NULL DEFAULT 0,\n"
    "  out6_bytes REAL NOT NULL DEFAULT 0,\n"
    "  latest     TEXT NOT NULL DEFAULT ''\n"
    ");";

namespace {

// The sums of each host's rows of bandwidthusage (of a day range, when
// " AND date..." follows), the hardware address of its latest row that has
// one (the latest of the times padded to one width, the address after it)
// and the time of its latest row; between head and tail the IPv6 sums, or 0
// in a table made before them.
const char* const kHostSumsHead =
    "SELECT host, substr(max(CASE WHEN mac != '' THEN printf('%-40.40s', log_datetime) || mac "
    "END), 41) AS mac, total(in_mb) AS i, total(out_mb) AS o, ";
const char* const kHostSumsTail = ", max(log_datetime) AS t FROM bandwidthusage";
// The whole table is read straight through: grouped through the index on
// the host, every row would be a lookup of its own (three times as slow).
const char* const kWholeTable = " NOT INDEXED WHERE host IS NOT NULL";
const char* const kOfDays =
    " WHERE host IS NOT NULL AND date(log_datetime) BETWEEN date(?1) AND date(?2)";
const char* const kIpv6Sums = "total(in6_bytes) AS i6, total(out6_bytes) AS o6";
const char* const kNoIpv6Sums = "0 AS i6, 0 AS o6";
const char* const kByHost = " GROUP BY host";

const char* const kKeepHeadSql =
    "INSERT OR REPLACE INTO traffic_kept (host, mac, in_bytes, out_bytes, in6_bytes, "
    "out6_bytes, latest) SELECT d.host, CASE WHEN d.mac != '' THEN d.mac ELSE ifnull(k.mac, '') "
    "END, ifnull(k.in_bytes, 0) + ?3 * d.i, ifnull(k.out_bytes, 0) + ?3 * d.o, "
    "ifnull(k.in6_bytes, 0) + ?3 * d.i6, ifnull(k.out6_bytes, 0) + ?3 * d.o6, "
    "CASE WHEN ifnull(k.latest, '') > d.t THEN k.latest ELSE d.t END FROM (";
const char* const kKeepTailSql =
    ") AS d LEFT JOIN traffic_kept AS k ON k.host = d.host;";

bool TableExists(sqlite3* db, const char* name) {
  Statement stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  if (!stmt.ok()) return false;
  sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

std::string HostSumsSql(sqlite3* db, bool ofDays) {
  return std::string(kHostSumsHead) + (HasIpv6Columns(db) ? kIpv6Sums : kNoIpv6Sums) +
         kHostSumsTail + (ofDays ? kOfDays : kWholeTable) + kByHost;
}

bool Failed(sqlite3* db, std::string* why) {
  *why = sqlite3_errmsg(db);
  return false;
}

// Whole bytes of a sum: at least 0, at most INT64_MAX.
int64_t WholeBytes(double sum) {
  if (!(sum > 0)) return 0;
  if (sum >= 9223372036854775807.0) return INT64_MAX;
  return std::llround(sum);
}

}  // namespace

bool KeepSumsOfDays(sqlite3* db, const char* firstDay, const char* lastDay, int sign,
                    std::string* why) {
  // Without the traffic table there is nothing to keep: the delete says why.
  if (!TableExists(db, "bandwidthusage")) return true;
  char* error = nullptr;
  if (sqlite3_exec(db, TRAFFIC_KEPT_TABLE_SQL, nullptr, nullptr, &error) != SQLITE_OK) {
    *why = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return false;
  }
  std::string sql = kKeepHeadSql + HostSumsSql(db, true) + kKeepTailSql;
  Statement stmt(db, sql.c_str());
  if (!stmt.ok()) return Failed(db, why);
  sqlite3_bind_text(stmt.get(), 1, firstDay, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt.get(), 2, lastDay, -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt.get(), 3, sign);
  return sqlite3_step(stmt.get()) == SQLITE_DONE || Failed(db, why);
}

bool SelectClientTotals(sqlite3* db, std::vector<ClientTotals>* clients, time_t* lastCapture,
                          std::string* why) {
  // The rows' sums and the kept ones added up per host; the hardware
  // address of the rows comes before the kept one.
  std::string sql = "SELECT host, ifnull(max(CASE WHEN k = 0 THEN nullif(mac, '') END), "
                    "max(nullif(mac, ''))), total(i), total(o), total(i6), total(o6), max(t) "
                    "FROM (SELECT *, 0 AS k FROM (" + HostSumsSql(db, false) + ")";
  if (TableExists(db, "traffic_kept")) {
    sql += " UNION ALL SELECT host, mac, in_bytes, out_bytes, in6_bytes, out6_bytes, latest, 1 "
           "FROM traffic_kept";
  }
  sql += ") GROUP BY host ORDER BY host;";
  Statement rows(db, sql.c_str());
  if (!rows.ok()) return Failed(db, why);
  std::string latest;
  clients->clear();
  int rc;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    ClientTotals c;
    c.host = ColumnText(rows.get(), 0);
    c.mac = ColumnText(rows.get(), 1);
    int64_t* amounts[] = {&c.download, &c.upload, &c.download6, &c.upload6};
    for (int i = 0; i < 4; ++i) *amounts[i] = WholeBytes(sqlite3_column_double(rows.get(), 2 + i));
    latest = std::max(latest, ColumnText(rows.get(), 6));
    clients->push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) return Failed(db, why);
  // A capture's counter readings carry its time even when it stored no row.
  if (TableExists(db, "counter_epoch")) {
    Statement taken(db, "SELECT max(taken) FROM counter_epoch;");
    if (!taken.ok() || sqlite3_step(taken.get()) != SQLITE_ROW) return Failed(db, why);
    latest = std::max(latest, ColumnText(taken.get(), 0));
  }
  time_t value = 0;
  *lastCapture = StoredTimeToUnix(latest.c_str(), &value, nullptr) ? value : 0;
  return true;
}
