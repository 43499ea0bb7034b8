// The kept sums of deleted traffic rows and the counters since the first
// row, on the caller's connection. Without UPSERT (the router builds' SQLite
// has none) a host's kept row is replaced whole by INSERT OR REPLACE on its
// primary key.
#include "db/kept_sums.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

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

// The sums of each host's rows of bandwidthusage of a day range, the
// hardware address of its latest row that has one (the latest of the times
// padded to one width, the address after it) and the time of its latest
// row; between head and tail the IPv6 sums, or 0 in a table made before them.
const char* const kHostSumsHead =
    "SELECT host, substr(max(CASE WHEN mac != '' THEN printf('%-40.40s', log_datetime) || mac "
    "END), 41) AS mac, total(in_mb) AS i, total(out_mb) AS o, ";
const char* const kHostSumsTail = ", max(log_datetime) AS t FROM bandwidthusage";
const char* const kOfDays =
    " WHERE host IS NOT NULL AND date(log_datetime) BETWEEN date(?1) AND date(?2)";
// One client's rows of the day range, found through the (host, day) index:
// nothing to sort or group, however long the range.
const char* const kOfHost = " AND host = ?4";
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

std::string HostSumsSql(sqlite3* db, bool ofHost) {
  return std::string(kHostSumsHead) + (HasIpv6Columns(db) ? kIpv6Sums : kNoIpv6Sums) +
         kHostSumsTail + kOfDays + (ofHost ? kOfHost : "") + kByHost;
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

namespace {

// KeepSumsOfDays, of every host (hosts null) or of each of hosts in turn.
bool KeepSums(sqlite3* db, const char* firstDay, const char* lastDay, int sign,
              const char* const* hosts, int hostCount, std::string* why) {
  // Without the traffic table there is nothing to keep: the delete says why.
  if (!TableExists(db, "bandwidthusage")) return true;
  char* error = nullptr;
  if (sqlite3_exec(db, TRAFFIC_KEPT_TABLE_SQL, nullptr, nullptr, &error) != SQLITE_OK) {
    *why = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return false;
  }
  std::string sql = kKeepHeadSql + HostSumsSql(db, hosts != nullptr) + kKeepTailSql;
  Statement stmt(db, sql.c_str());
  if (!stmt.ok()) return Failed(db, why);
  sqlite3_bind_text(stmt.get(), 1, firstDay, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt.get(), 2, lastDay, -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt.get(), 3, sign);
  if (hosts == nullptr) return sqlite3_step(stmt.get()) == SQLITE_DONE || Failed(db, why);
  for (int i = 0; i < hostCount; ++i) {
    sqlite3_reset(stmt.get());
    sqlite3_bind_text(stmt.get(), 4, hosts[i], -1, SQLITE_STATIC);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) return Failed(db, why);
  }
  return true;
}

}  // namespace

bool KeepSumsOfDays(sqlite3* db, const char* firstDay, const char* lastDay, int sign,
                    std::string* why) {
  if (!TableExists(db, "bandwidthusage")) return true;
  // The hosts of the range first (a temporary tree of the distinct hosts
  // alone), then each host's rows through the (host, day) index: one GROUP BY
  // over the range would sort every row of a long purge in SQLite's
  // temporary storage.
  Statement distinct(db, "SELECT DISTINCT host FROM bandwidthusage WHERE host IS NOT NULL AND "
                         "date(log_datetime) BETWEEN date(?1) AND date(?2);");
  if (!distinct.ok()) return Failed(db, why);
  sqlite3_bind_text(distinct.get(), 1, firstDay, -1, SQLITE_STATIC);
  sqlite3_bind_text(distinct.get(), 2, lastDay, -1, SQLITE_STATIC);
  std::vector<std::string> hosts;
  int rc;
  while ((rc = sqlite3_step(distinct.get())) == SQLITE_ROW) {
    hosts.push_back(ColumnText(distinct.get(), 0));
  }
  if (rc != SQLITE_DONE) return Failed(db, why);
  std::vector<const char*> texts;
  texts.reserve(hosts.size());
  for (const std::string& host : hosts) texts.push_back(host.c_str());
  // (A list of no host still makes the table of kept sums.)
  static const char* const kNoHost = "";
  const char* const* list = texts.empty() ? &kNoHost : texts.data();
  return KeepSums(db, firstDay, lastDay, sign, list, static_cast<int>(texts.size()), why);
}

bool KeepSumsOfHostDays(sqlite3* db, const char* firstDay, const char* lastDay, int sign,
                        const char* const* hosts, int hostCount, std::string* why) {
  return KeepSums(db, firstDay, lastDay, sign, hosts, hostCount, why);
}

namespace {

// One host's sums while the table is read: its rows' and its kept ones.
struct HostSums {
  double amounts[4] = {0, 0, 0, 0};  // download, upload, download6, upload6
  std::string macKey;                // the latest row's time, padded, then its address
  std::string keptMac;
  std::string latest;
};

// The rows are read straight through and summed here, host by host: a
// GROUP BY over the whole table would sort every row of it in SQLite's
// temporary storage (tens of megabytes of RAM on a router for a table of
// every capture), and through the index on the host every row would be a
// lookup of its own.
bool SumRows(sqlite3* db, std::map<std::string, HostSums>* hosts, std::string* why) {
  std::string sql = "SELECT host, mac, log_datetime, in_mb, out_mb, ";
  sql += HasIpv6Columns(db) ? "in6_bytes, out6_bytes" : "0, 0";
  sql += " FROM bandwidthusage NOT INDEXED WHERE host IS NOT NULL;";
  Statement rows(db, sql.c_str());
  if (!rows.ok()) return Failed(db, why);
  int rc;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    HostSums& sums = (*hosts)[ColumnText(rows.get(), 0)];
    for (int i = 0; i < 4; ++i) sums.amounts[i] += sqlite3_column_double(rows.get(), 3 + i);
    std::string time = ColumnText(rows.get(), 2);
    std::string mac = ColumnText(rows.get(), 1);
    if (!mac.empty()) {
      // As printf('%-40.40s', time) || mac: the latest time, then the
      // greatest address of that time.
      std::string key = time.substr(0, 40);
      key.resize(40, ' ');
      key += mac;
      if (key > sums.macKey) sums.macKey = std::move(key);
    }
    if (time > sums.latest) sums.latest = std::move(time);
  }
  return rc == SQLITE_DONE || Failed(db, why);
}

// Adds the kept sums of deleted rows to *hosts.
bool AddKeptSums(sqlite3* db, std::map<std::string, HostSums>* hosts, std::string* why) {
  Statement kept(db, "SELECT host, mac, in_bytes, out_bytes, in6_bytes, out6_bytes, latest "
                     "FROM traffic_kept WHERE host IS NOT NULL;");
  if (!kept.ok()) return Failed(db, why);
  int rc;
  while ((rc = sqlite3_step(kept.get())) == SQLITE_ROW) {
    HostSums& sums = (*hosts)[ColumnText(kept.get(), 0)];
    for (int i = 0; i < 4; ++i) sums.amounts[i] += sqlite3_column_double(kept.get(), 2 + i);
    std::string mac = ColumnText(kept.get(), 1);
    if (mac > sums.keptMac) sums.keptMac = std::move(mac);
    std::string latest = ColumnText(kept.get(), 6);
    if (latest > sums.latest) sums.latest = std::move(latest);
  }
  return rc == SQLITE_DONE || Failed(db, why);
}

}  // namespace

bool SelectClientTotals(sqlite3* db, std::vector<ClientTotals>* clients, time_t* lastCapture,
                          std::string* why) {
  // The rows' sums and the kept ones added up per host, in the order of the
  // host texts' bytes; the hardware address of the rows comes before the
  // kept one.
  std::map<std::string, HostSums> hosts;
  if (TableExists(db, "bandwidthusage") && !SumRows(db, &hosts, why)) return false;
  if (TableExists(db, "traffic_kept") && !AddKeptSums(db, &hosts, why)) return false;
  std::string latest;
  clients->clear();
  for (auto& entry : hosts) {
    HostSums& sums = entry.second;
    ClientTotals c;
    c.host = entry.first;
    c.mac = sums.macKey.size() > 40 ? sums.macKey.substr(40) : sums.keptMac;
    int64_t* amounts[] = {&c.download, &c.upload, &c.download6, &c.upload6};
    for (int i = 0; i < 4; ++i) *amounts[i] = WholeBytes(sums.amounts[i]);
    latest = std::max(latest, sums.latest);
    clients->push_back(std::move(c));
  }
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
