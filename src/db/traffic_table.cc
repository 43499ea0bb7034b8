// The bandwidthusage writer: one statement per host and day, printed as SQL
// text before it runs. The three statements are prepared once per call and
// run with bound values, so a host or time text can never change what a
// statement does, and a day's row is looked up through the
// (host, date(log_datetime)) index.
#include "db/traffic_table.h"

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <string>

#include "db/connection.h"
#include "db/sqlite_util.h"
#include "db/transaction.h"
#include "util/output_sink.h"
#include "util/text.h"

const char* const kBandwidthTable = "bandwidthusage";

const char* const kTrafficInsertSql =
    "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) values(?1,?2,?3,?4,'');";
const char* const kTrafficConditionalInsertSql =
    "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) SELECT ?1,?2,?3,?4,'' "
    "WHERE (SELECT COUNT(*) FROM bandwidthusage WHERE host=?2 AND "
    "date(log_datetime)=date(?1)) = 0;";
// One row of the day takes the amounts, however many the day holds (plain
// captures, a compression or an import may have left several): the latest
// by log_datetime, of those the last written. Both lookups walk the
// (host, date(log_datetime)) index, whose entries of one day are in rowid
// order, so no sort is needed.
const char* const kTrafficUpdateSql =
    "UPDATE bandwidthusage SET in_mb=in_mb+?1, out_mb=out_mb+?2 WHERE rowid=(SELECT rowid FROM "
    "bandwidthusage WHERE host=?3 AND date(log_datetime)=date(?4) AND log_datetime=(SELECT "
    "max(log_datetime) FROM bandwidthusage WHERE host=?3 AND date(log_datetime)=date(?4)) "
    "ORDER BY rowid DESC LIMIT 1);";

namespace {

// Statement texts are built in buffers of this size; a text that does not
// fit is refused rather than cut.
constexpr size_t kStatementSize = 1024;
// "%f" of the largest double is some 320 characters.
constexpr size_t kAmountSize = 400;

enum StatementKind { kPlainInsert = 0, kConditionalInsert = 1, kUpdate = 2, kStatementKinds = 3 };

const char* const kStatementSql[kStatementKinds] = {kTrafficInsertSql, kTrafficConditionalInsertSql,
                                                    kTrafficUpdateSql};

// The prepared statements of one call, made when first needed, and where
// their lines go. A statement that cannot be prepared (no such table) is
// tried again for the next host, so each host reports its own failure.
struct Statements {
  sqlite3* db;
  OutputSink* sink;
  Statement stmt[kStatementKinds];
};

// The values of one row, as bound and as printed.
struct RowValues {
  const char* rowTime;
  const char* host;
  char in[kAmountSize];
  char out[kAmountSize];
};

// Builds the printed text of a statement; false when it does not fit.
bool BuildStatementText(StatementKind kind, const RowValues& v, char* text, size_t size) {
  size_t len = 0;
  text[0] = '\0';
  bool ok = true;
  switch (kind) {
    case kPlainInsert:
      ok = AppendFormat(text, size, &len,
                        "INSERT INTO %s (log_datetime,host,in_mb,out_mb,mac) values(",
                        kBandwidthTable) &&
           AppendSqlLiteral(text, size, &len, v.rowTime) && AppendTextN(text, size, &len, ",") &&
           AppendSqlLiteral(text, size, &len, v.host) &&
           AppendFormat(text, size, &len, ",%s,%s,'');", v.in, v.out);
      break;
    case kConditionalInsert:
      ok = AppendFormat(text, size, &len,
                        "INSERT INTO %s (log_datetime,host,in_mb,out_mb,mac) SELECT ",
                        kBandwidthTable) &&
           AppendSqlLiteral(text, size, &len, v.rowTime) && AppendTextN(text, size, &len, ",") &&
           AppendSqlLiteral(text, size, &len, v.host) &&
           AppendFormat(text, size, &len,
                        ",%s,%s,'' WHERE (SELECT COUNT(*) FROM %s WHERE host=", v.in, v.out,
                        kBandwidthTable) &&
           AppendSqlLiteral(text, size, &len, v.host) &&
           AppendTextN(text, size, &len, " AND date(log_datetime)=date(") &&
           AppendSqlLiteral(text, size, &len, v.rowTime) &&
           AppendTextN(text, size, &len, ")) = 0;");
      break;
    default:
      ok = AppendFormat(text, size, &len,
                        "UPDATE %s SET in_mb=in_mb+%s, out_mb=out_mb+%s WHERE rowid=(SELECT rowid "
                        "FROM %s WHERE host=",
                        kBandwidthTable, v.in, v.out, kBandwidthTable) &&
           AppendSqlLiteral(text, size, &len, v.host) &&
           AppendTextN(text, size, &len, " AND date(log_datetime)=date(") &&
           AppendSqlLiteral(text, size, &len, v.rowTime) &&
           AppendFormat(text, size, &len,
                        ") AND log_datetime=(SELECT max(log_datetime) FROM %s WHERE host=",
                        kBandwidthTable) &&
           AppendSqlLiteral(text, size, &len, v.host) &&
           AppendTextN(text, size, &len, " AND date(log_datetime)=date(") &&
           AppendSqlLiteral(text, size, &len, v.rowTime) &&
           AppendTextN(text, size, &len, ")) ORDER BY rowid DESC LIMIT 1);");
      break;
  }
  return ok;
}

// Runs one statement with the row's values. On failure prints
// "SQL error: %s\n" and returns false; *changes gets sqlite3_changes.
bool RunStatement(Statements* s, StatementKind kind, const RowValues& v, int* changes) {
  *changes = 0;
  Statement& prepared = s->stmt[kind];
  if (!prepared.ok()) {
    prepared = Statement(s->db, kStatementSql[kind]);
    if (!prepared.ok()) {
      s->sink->Print("SQL error: %s\n", sqlite3_errmsg(s->db));
      return false;
    }
  }
  sqlite3_stmt* stmt = prepared.get();
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // The amounts are bound as the very "%f" texts that are printed; the
  // column's REAL affinity turns them into numbers exactly as SQLite reads
  // the printed literal.
  if (kind == kUpdate) {
    sqlite3_bind_text(stmt, 1, v.in, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, v.out, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, v.host, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, v.rowTime, -1, SQLITE_STATIC);
  } else {
    sqlite3_bind_text(stmt, 1, v.rowTime, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, v.host, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, v.in, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, v.out, -1, SQLITE_STATIC);
  }
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    s->sink->Print("SQL error: %s\n", sqlite3_errmsg(s->db));
    sqlite3_reset(stmt);
    return false;
  }
  *changes = sqlite3_changes(s->db);
  sqlite3_reset(stmt);
  return true;
}

// Prints the statement text with its label and runs it; false on a failure
// or a refused text.
bool PrintAndRun(Statements* s, StatementKind kind, const char* label, const RowValues& v,
                 int* changes) {
  *changes = 0;
  char text[kStatementSize];
  if (!BuildStatementText(kind, v, text, sizeof text)) {
    char what[kTextBufferSize] = {0};
    FormatText(what, sizeof what, "the statement for host [%s]", v.host);
    s->sink->Print("SQL error: %s\n", DoesNotFitText(what, kStatementSize).c_str());
    return false;
  }
  s->sink->Print("%s [%s]\n", label, text);
  return RunStatement(s, kind, v, changes);
}

// The number of days a table holds (at most MAX_DAYS), 0 when it holds no
// host.
int DaysOfTable(const UsageTable& table) {
  if (table.hosts[0].host[0] == '\0') return 0;
  int dayCount = GetDayIndex(table.range.firstDay, table.range.lastDay) + 1;
  return dayCount > MAX_DAYS ? MAX_DAYS : dayCount;
}

// Rows without a time stamp are dated midnight of their own day; the texts
// are the same for every host. A day that cannot be written gets "".
void FillDayTimes(DateValue firstDay, int dayCount, char (*dayTimes)[kTimeBufferSize]) {
  for (int d = 0; d < dayCount; ++d) {
    struct tm day = modifyDateValueByDays(firstDay, d);
    if (std::strftime(dayTimes[d], sizeof dayTimes[d], "%Y-%m-%d 00:00:00", &day) == 0) {
      dayTimes[d][0] = '\0';
    }
  }
}

// What one host's table and the call decide for all of its rows.
struct HostWrite {
  const HostUsage* host;
  const HostUsage* base;  // the host's baseline slot, or null
  bool inMegabytes;       // the amounts are converted to bytes
};

// The amounts of day d of a host: less the baseline on the first day
// (where the baseline is not above them), in bytes.
void AmountsOfDay(const HostWrite& w, int d, double* in, double* out) {
  *in = w.host->inDaily[d];
  *out = w.host->outDaily[d];
  if (d == 0 && w.base != nullptr) {
    if (w.base->inDaily[0] <= w.host->inDaily[0]) *in -= w.base->inDaily[0];
    if (w.base->outDaily[0] <= w.host->outDaily[0]) *out -= w.base->outDaily[0];
  }
  if (w.inMegabytes) {
    *in = ConvertMBytesToNumber(*in, 'B');
    *out = ConvertMBytesToNumber(*out, 'B');
  }
}

// Writes one row: the insert, then in daily-only mode the update of the
// day's row when the insert found one. False on a failure; *changes gets
// the rows changed.
bool WriteRow(Statements* s, StatementKind insertKind, bool dailyOnly, double in, double out,
              RowValues* v, int* changes) {
  *changes = 0;
  if (!std::isfinite(in) || !std::isfinite(out)) {
    s->sink->Print("SQL error: amount of host [%s] is not a finite number, not stored\n",
                   v->host);
    return false;
  }
  FormatFixedSix(v->in, sizeof v->in, in);
  FormatFixedSix(v->out, sizeof v->out, out);
  if (!PrintAndRun(s, insertKind, "Trying to Insert SQL", *v, changes)) return false;
  if (*changes == 0 && dailyOnly) {
    return PrintAndRun(s, kUpdate, "Trying to Update SQL", *v, changes);
  }
  return true;
}

}  // namespace

TrafficWriteResult WriteStatsInTransaction(const char* timestamp, sqlite3* db,
                                           const UsageTable& table, const HostUsage* baseline,
                                           bool importDailyOnly, OutputSink* sink) {
  TrafficWriteResult result = {0, 0, false};
  const bool hadTransaction = InWriteTransaction(db);
  const int dayCount = DaysOfTable(table);
  char dayTimes[MAX_DAYS][kTimeBufferSize];
  if (timestamp == nullptr) FillDayTimes(table.range.firstDay, dayCount, dayTimes);
  const StatementKind insertKind =
      (timestamp != nullptr && !importDailyOnly) ? kPlainInsert : kConditionalInsert;

  Statements statements = {db, sink, {}};
  for (int slot = 0; slot < MAX_HOSTS && !result.transactionLost; ++slot) {
    const HostUsage& host = table.hosts[slot];
    if (host.host[0] == '\0') break;
    sink->Print("Processing host [%s]\n", host.host);
    int baseSlot = baseline ? FindHostSlot(baseline, host.host) : -1;
    HostWrite w = {&host, baseSlot >= 0 ? &baseline[baseSlot] : nullptr,
                   timestamp == nullptr && table.range.unit == 'M'};
    for (int d = 0; d < dayCount; ++d) {
      double in = 0;
      double out = 0;
      AmountsOfDay(w, d, &in, &out);
      RowValues v;
      v.rowTime = timestamp != nullptr ? timestamp : dayTimes[d];
      v.host = host.host;
      int n = 0;
      if (!WriteRow(&statements, insertKind, importDailyOnly, in, out, &v, &n)) {
        ++result.failures;
        // A failure such as a full disk makes SQLite roll the whole
        // transaction back; writing on would commit rows one by one.
        if (hadTransaction && !InWriteTransaction(db)) {
          result.transactionLost = true;
          result.changes = 0;
        }
        break;  // the host's remaining days are skipped
      }
      result.changes += n;
    }
  }
  return result;
}

int insertStatsIntoSqlite(const char* timestamp, sqlite3* db, const UsageTable& current,
                          const HostUsage* baseline, bool importDailyOnly, OutputSink* sink) {
  if (InWriteTransaction(db)) {
    return WriteStatsInTransaction(timestamp, db, current, baseline, importDailyOnly, sink)
        .changes;
  }
  // One transaction per call: one commit instead of one per row, and no
  // half-written call.
  char message[kTextBufferSize] = {0};
  if (!BeginWriteTransaction(db, message, sizeof message)) {
    sink->Print("SQL error: %s\n", message);
    return 0;
  }
  TrafficWriteResult r =
      WriteStatsInTransaction(timestamp, db, current, baseline, importDailyOnly, sink);
  if (r.transactionLost) {
    sink->Print("The rows of this write were rolled back\n");
    return 0;
  }
  if (!CommitWriteTransaction(db, message, sizeof message)) {
    sink->Print("SQL error: %s\n", message);
    sink->Print("The rows of this write were rolled back\n");
    return 0;
  }
  return r.changes;
}

int importLogfileDataIntoSqlite(const char* databasePath, const UsageTable& current,
                                const HostUsage* baseline, Status* status, OutputSink* sink) {
  Connection connection = OpenDatabaseOrFail(databasePath, status);
  if (!connection.is_open()) return 0;
  sqlite3* db = connection.get();
  int n = 0;
  char message[kTextBufferSize] = {0};
  std::string why;
  if (!BeginWriteTransaction(db, message, sizeof message)) {
    sink->Print("SQL error: %s\n", message);
    sink->Print("Import failed: nothing was stored\n");
    why = message;
  } else {
    TrafficWriteResult r = WriteStatsInTransaction(nullptr, db, current, baseline, false, sink);
    if (r.failures > 0 || r.transactionLost) {
      why = sqlite3_errmsg(db);
      RollbackWriteTransaction(db);
      sink->Print("Import failed after %d failed statement(s), rolled back: nothing was stored\n",
                  r.failures);
    } else if (!CommitWriteTransaction(db, message, sizeof message)) {
      sink->Print("SQL error: %s\n", message);
      sink->Print("Import failed, rolled back: nothing was stored\n");
      why = message;
    } else {
      n = r.changes;
    }
  }
  connection.Close();
  if (!why.empty()) {
    *status = Status::Failure(kExitFailure,
                              std::string("vetrel: the import into database [") + databasePath +
                                  "] failed, nothing was stored: " + why + "\n",
                              Stream::kStderr);
  }
  sink->Print("*NOTE: Total rows inserted = %d\n", n);
  return n;
}
