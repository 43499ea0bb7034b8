// Capture rows into host tables of MAX_HOSTS, each written by the one
// traffic writer so that the statements and their printed texts stay those
// of every other write.
#include "db/capture_store.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/schema_setup.h"
#include "db/schema_sql.h"
#include "db/sqlite_util.h"
#include "db/usage_views.h"
#include "util/text.h"

// Turns the per-client amounts of captures into bandwidthusage rows, then adds IPv6 bytes,
// hardware addresses and neighbour entries with statements of its own. RowsOfLine or RowsOfListing
// build the rows and StoreCaptureRows groups them into host tables for the writer. The order of
// calls matters: EnsureIpv6Columns must have succeeded before StoreIpv6Shares updates those
// columns, and LastRowid must be read before StoreCaptureRows, since StoreIpv6Shares takes rows
// above that id as the capture's own.
const char* const IPV6_NEIGHBOURS_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS ipv6_neighbours (\n"
    "  address TEXT NOT NULL PRIMARY KEY,\n"
    "  host    TEXT NOT NULL,\n"
    "  seen    TEXT NOT NULL\n"
    ");";

namespace {

// The rows a plain capture just wrote: those past the highest rowid before.
const char* const kNewRowsSql = "SELECT rowid, host FROM bandwidthusage WHERE rowid > ?1;";
// The parameters keep one numbering across both share statements, so one set of binds serves
// either. ?3 and ?4 do not occur here, but binding them is still valid because ?6 makes the
// statement's range 1 to 6.
const char* const kShareOfRowSql =
    "UPDATE bandwidthusage SET in6_bytes=in6_bytes+?1, out6_bytes=out6_bytes+?2, "
    "mac=CASE WHEN ?5 = '' THEN mac ELSE ?5 END WHERE rowid=?6;";
// The row a daily-only capture added to: the day's latest, as the writer's
// update chooses it.
const char* const kShareOfDaySql =
    "UPDATE bandwidthusage SET in6_bytes=in6_bytes+?1, out6_bytes=out6_bytes+?2, "
    "mac=CASE WHEN ?5 = '' THEN mac ELSE ?5 END WHERE "
    "rowid=(SELECT rowid FROM bandwidthusage WHERE host=?3 AND date(log_datetime)=date(?4) "
    "ORDER BY log_datetime DESC, rowid DESC LIMIT 1);";

// Takes the message before finalizing, as a later SQLite call may replace it. stmt may be null,
// which finalize ignores. The constant false lets a caller fail in one return.
bool Failed(sqlite3* db, sqlite3_stmt* stmt, char* message, size_t size) {
  CopyTextN(message, size, sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return false;
}

// Fills table with the next clients of rows that share rows[start]'s time
// stamp and mode, from start on, until the table is full; marks the rows it
// took. Returns the index to go on from.
size_t FillTable(const std::vector<CaptureRow>& rows, size_t start, std::vector<bool>* taken,
                 UsageTable* table) {
  const CaptureRow& first = rows[start];
  int used = 0;
  size_t next = rows.size();
  // Slots by their folded host text (as the table holds it, cut to a host
  // text), as FindHostSlot would find them; an empty host is never found.
  std::unordered_map<std::string, int> slots;
  for (size_t i = start; i < rows.size(); ++i) {
    const CaptureRow& row = rows[i];
    if ((*taken)[i]) continue;
    if (row.rowTime != first.rowTime || row.dailyOnly != first.dailyOnly) {
      // Only the first row left behind sets the place to resume. With times 10:00, 11:00, 10:00
      // and start 0, rows 0 and 2 are taken and 1 is returned; the next round takes row 1 and
      // steps over row 2 by its mark.
      if (next == rows.size()) next = i;
      continue;
    }
    // Hosts that differ only in letter case, or only past the cut, share one slot and are summed.
    // An empty host gets a new slot each time.
    std::string key = FoldedCase(std::string_view(row.host).substr(0, HOST_TEXT_SIZE - 1));
    auto found = key.empty() ? slots.end() : slots.find(key);
    int slot = found == slots.end() ? -1 : found->second;
    if (slot < 0) {
      // A full table turns away new clients only. The scan goes on, so later rows of clients that
      // already have a slot are still added to it.
      if (used == MAX_HOSTS) {
        if (next == rows.size()) next = i;
        continue;
      }
      slot = used++;
      CopyText(table->hosts[slot].host, row.host);
      if (!key.empty()) slots.emplace(std::move(key), slot);
    }
    table->hosts[slot].inDaily[0] += row.in;
    table->hosts[slot].outDaily[0] += row.out;
    (*taken)[i] = true;
  }
  return next;
}

}  // namespace

DateValue DateOfRowTime(const std::string& rowTime) {
  // The length test comes first, so the index reads and substr calls below stay inside the text.
  // "2009-04-25 10:00:00" becomes "20090425" and so 20090425.
  if (rowTime.size() < 10 || rowTime[4] != '-' || rowTime[7] != '-') return 0;
  std::string digits = rowTime.substr(0, 4) + rowTime.substr(5, 2) + rowTime.substr(8, 2);
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  return ReadLeadingDigits(digits);
}

TrafficWriteResult StoreCaptureRows(sqlite3* db, const std::vector<CaptureRow>& rows,
                                    OutputSink* sink) {
  TrafficWriteResult total = {0, 0, false};
  std::vector<bool> taken(rows.size(), false);
  std::unique_ptr<UsageTable> table = NewUsageTable('B');
  bool fresh = true;
  size_t start = 0;
  while (start < rows.size()) {
    if (taken[start]) {
      ++start;
      continue;
    }
    // FillTable adds to the amounts already in a slot, so a table used in an earlier round has to
    // be reset before it is filled again.
    if (!fresh) ResetUsageTable(table.get(), 'B');
    fresh = false;
    // One day, that of the rows' time stamp: the writer issues one
    // statement per client.
    table->range.firstDay = table->range.lastDay = DateOfRowTime(rows[start].rowTime);
    const CaptureRow& first = rows[start];
    size_t next = FillTable(rows, start, &taken, table.get());
    TrafficWriteResult r = WriteStatsInTransaction(first.rowTime.c_str(), db, *table, nullptr,
                                                   first.dailyOnly, sink);
    total.changes += r.changes;
    total.failures += r.failures;
    // The totals returned here still count the tables written before the failure, although the
    // caller's rollback undoes them.
    if (r.failures > 0 || r.transactionLost) {
      total.transactionLost = r.transactionLost;
      return total;
    }
    // FillTable always takes rows[start] itself, as the table is empty then, so next lies beyond
    // start and the loop ends.
    start = next;
  }
  return total;
}

bool EnsureIpv6Columns(sqlite3* db, const char* path, char* message, size_t size) {
  if (HasIpv6Columns(db)) return true;
  Status status = AddLaterColumns(db, path, kBuiltInSchema, "bandwidthusage");
  if (status.ok()) return true;
  std::string why = status.message();
  // Strips the prefix and the trailing line ends, leaving the bare reason for the caller to put in
  // a line of its own.
  if (StartsWithNoCase(why.c_str(), "SQL error: ")) why.erase(0, std::strlen("SQL error: "));
  while (!why.empty() && why.back() == '\n') why.pop_back();
  CopyTextN(message, size, why.c_str());
  return false;
}

int64_t LastRowid(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int64_t last = 0;
  if (sqlite3_prepare_v2(db, "SELECT max(rowid) FROM bandwidthusage;", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    // On an empty table max(rowid) still yields one row, holding NULL, which reads as 0; every
    // rowid from 1 up then counts as new.
    last = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return last;
}

bool StoreIpv6Shares(sqlite3* db, const std::string& rowTime, bool dailyOnly,
                     const std::vector<Ipv6Share>& shares, int64_t lastRowBefore, char* message,
                     size_t size) {
  sqlite3_stmt* stmt = nullptr;
  // A plain capture's rows are found by their rowid: one row per host.
  std::unordered_map<std::string, size_t> rowOf;  // host -> index in rowids
  std::vector<int64_t> rowids;
  if (!dailyOnly) {
    if (sqlite3_prepare_v2(db, kNewRowsSql, -1, &stmt, nullptr) != SQLITE_OK) {
      return Failed(db, stmt, message, size);
    }
    sqlite3_bind_int64(stmt, 1, lastRowBefore);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const unsigned char* host = sqlite3_column_text(stmt, 1);
      // The text belongs to SQLite and lasts only until the next step, so the map keeps a copy.
      // The index stored is the one the push_back below fills.
      rowOf[host ? reinterpret_cast<const char*>(host) : ""] = rowids.size();
      rowids.push_back(sqlite3_column_int64(stmt, 0));
    }
    // The loop also ends on an error, and only SQLITE_DONE shows that all new rows were seen.
    if (rc != SQLITE_DONE) return Failed(db, stmt, message, size);
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  if (sqlite3_prepare_v2(db, dailyOnly ? kShareOfDaySql : kShareOfRowSql, -1, &stmt, nullptr) !=
      SQLITE_OK) {
    return Failed(db, stmt, message, size);
  }
  for (const Ipv6Share& share : shares) {
    if (share.in6 == 0 && share.out6 == 0 && share.mac.empty()) continue;
    if (!dailyOnly) {
      auto row = rowOf.find(share.host);
      // A share whose host has no new row is passed over without failing the capture.
      if (row == rowOf.end()) continue;
      // Only the by-rowid statement has a sixth parameter; the daily one finds its row by host and
      // day.
      sqlite3_bind_int64(stmt, 6, rowids[row->second]);
    }
    sqlite3_bind_double(stmt, 1, share.in6);
    sqlite3_bind_double(stmt, 2, share.out6);
    // SQLITE_STATIC makes no copy. The strings belong to the caller's arguments, which outlive the
    // statement.
    sqlite3_bind_text(stmt, 3, share.host.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, rowTime.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 5, share.mac.c_str(), -1, SQLITE_STATIC);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so only real errors stop the loop.
    if (sqlite3_step(stmt) != SQLITE_DONE) return Failed(db, stmt, message, size);
    // SQLite refuses new binds on a stepped statement until it is reset.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return true;
}

bool StoreIpv6Neighbours(sqlite3* db, const std::vector<Ipv6Neighbour>& neighbours,
                         const char* taken, char* message, size_t size) {
  // Without neighbours the table is not even created.
  if (neighbours.empty()) return true;
  if (!ExecWithoutRows(db, IPV6_NEIGHBOURS_TABLE_SQL, message, size)) return false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT OR REPLACE INTO ipv6_neighbours (address, host, seen) VALUES "
                         "(?1, ?2, ?3);",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    return Failed(db, stmt, message, size);
  }
  // address is the primary key, so when the list names one address twice, the later entry stays.
  for (const Ipv6Neighbour& n : neighbours) {
    sqlite3_bind_text(stmt, 1, n.address.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, n.host.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, taken, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) return Failed(db, stmt, message, size);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return true;
}

std::vector<CaptureRow> RowsOfLine(const std::vector<LineAmount>& amounts, const char* rowTime,
                                   bool dailyOnly, const std::map<std::string, std::string>& macs,
                                   std::vector<Ipv6Share>* shares) {
  std::vector<CaptureRow> rows;
  rows.reserve(amounts.size());
  for (const LineAmount& a : amounts) {
    // The IPv6 bytes are already part of in and out: with in 1000 and in6 300 the row gets 1000
    // and the share records 300 of them, not 300 more.
    rows.push_back(CaptureRow{rowTime, a.host, static_cast<double>(a.in),
                              static_cast<double>(a.out), dailyOnly});
    auto mac = macs.find(a.host);
    // A known hardware address is enough for a share, even with no IPv6 bytes. Shares are
    // appended, so whatever *shares held before stays.
    if (a.in6 > 0 || a.out6 > 0 || mac != macs.end()) {
      shares->push_back(Ipv6Share{a.host, static_cast<double>(a.in6),
                                  static_cast<double>(a.out6),
                                  mac != macs.end() ? mac->second : std::string()});
    }
  }
  return rows;
}

std::vector<CaptureRow> RowsOfListing(const LiveListing& listing, const char* rowTime,
                                      bool dailyOnly) {
  std::vector<CaptureRow> rows;
  rows.reserve(listing.clients.size());
  for (const ClientCounters& c : listing.clients) {
    rows.push_back(CaptureRow{rowTime, c.host, c.in, c.out, dailyOnly});
  }
  return rows;
}
