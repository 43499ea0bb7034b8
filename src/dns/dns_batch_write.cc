// The batch writer of the aggregating DNS write (see the header for what it
// promises).
#include "dns/dns_batch_write.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "dns/dns_day_model.h"
#include "dns/dns_moment.h"

namespace {

// Written so that SQLite keeps a statement journal for them (see the header).
const char* const kUpdateRow = "UPDATE dnsusage SET timestamp = ?1 WHERE rowid BETWEEN ?2 AND ?2;";
const char* const kInsertRow =
    "INSERT INTO dnsusage (timestamp, website, host, datestamp) SELECT ?1, ?2, ?3, ?4;";
const char* const kDeleteRow = "DELETE FROM dnsusage WHERE rowid = ?1;";

// Rows per INSERT of new rows: 4 parameters each stay well inside the 999
// parameters that older SQLite versions allow.
constexpr size_t kInsertBatch = 64;

std::string BatchInsertText() {
  std::string text = "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES ";
  for (size_t i = 0; i < kInsertBatch; ++i) text += i == 0 ? "(?,?,?,?)" : ",(?,?,?,?)";
  return text + ";";
}

// Rows per UPDATE of moved times, 2 parameters each.
constexpr size_t kUpdateBatch = 32;

// UPDATE ... SET timestamp = CASE rowid WHEN ?1 THEN ?2 ... END WHERE rowid
// IN (?1, ...): odd parameters are row ids, even ones their new times.
std::string BatchUpdateText() {
  std::string cases;
  std::string ids;
  for (size_t i = 0; i < kUpdateBatch; ++i) {
    const std::string id = "?" + std::to_string(2 * i + 1);
    cases += " WHEN " + id + " THEN ?" + std::to_string(2 * i + 2);
    ids += (i == 0 ? "" : ",") + id;
  }
  return "UPDATE dnsusage SET timestamp = CASE rowid" + cases + " END WHERE rowid IN (" + ids +
         ");";
}

// Row ids this close to the largest are not handed out in order: past it
// SQLite picks them at random.
constexpr int64_t kLastOrderedRowid = INT64_MAX - (int64_t{1} << 32);

// Steps a statement once and resets it: true when it ran to its end.
bool StepOnce(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE;
}

// Binds a stored time as the table held it: its type and its bytes.
void BindRawTime(sqlite3_stmt* statement, const DnsDayModel::RawTime& raw) {
  const int size = static_cast<int>(raw.bytes.size());
  switch (raw.type) {
    case SQLITE_BLOB:
      sqlite3_bind_blob(statement, 1, raw.bytes.data(), size, SQLITE_STATIC);
      break;
    case SQLITE_INTEGER:
      sqlite3_bind_int64(statement, 1, raw.integer);
      break;
    case SQLITE_FLOAT:
      sqlite3_bind_double(statement, 1, raw.real);
      break;
    default:
      sqlite3_bind_text(statement, 1, raw.bytes.data(), size, SQLITE_STATIC);
  }
}

}  // namespace

DnsBatchWriter::DnsBatchWriter(sqlite3* db) : db_(db) {}

DnsBatchWriter::~DnsBatchWriter() {
  sqlite3_finalize(update_);
  sqlite3_finalize(insert_);
  sqlite3_finalize(delete_);
  sqlite3_finalize(batchInsert_);
  sqlite3_finalize(batchUpdate_);
}

bool DnsBatchWriter::Prepare() {
  return sqlite3_prepare_v2(db_, kUpdateRow, -1, &update_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db_, kInsertRow, -1, &insert_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db_, kDeleteRow, -1, &delete_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db_, BatchInsertText().c_str(), -1, &batchInsert_, nullptr) ==
             SQLITE_OK &&
         sqlite3_prepare_v2(db_, BatchUpdateText().c_str(), -1, &batchUpdate_, nullptr) ==
             SQLITE_OK;
}

bool DnsBatchWriter::Write(DnsDayModel* model, Done* done) {
  model->SortMovedByRowid();
  return WriteUpdates(*model, done) && WriteInserts(model, done);
}

bool DnsBatchWriter::WriteUpdates(const DnsDayModel& model, Done* done) {
  const auto& moved = model.moved();
  char times[kUpdateBatch][kDnsMomentSize];
  size_t updated = 0;
  while (updated < moved.size()) {
    const size_t count = std::min(kUpdateBatch, moved.size() - updated);
    sqlite3_stmt* statement = count == kUpdateBatch ? batchUpdate_ : update_;
    const size_t take = statement == batchUpdate_ ? count : 1;
    for (size_t i = 0; i < take; ++i) {
      const DnsDayModel::Row& row = model.row(moved[updated + i].row);
      DecodeDnsMoment(row.moment, times[i]);
      if (statement == batchUpdate_) {
        sqlite3_bind_int64(statement, static_cast<int>(2 * i + 1), row.rowid);
        sqlite3_bind_text(statement, static_cast<int>(2 * i + 2), times[i], -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_text(statement, 1, times[i], -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, row.rowid);
      }
    }
    if (!StepOnce(statement)) return false;
    updated += take;
    done->updates = updated;
    updates_ += take;
  }
  return true;
}

// Whether new rows get the row ids after the largest, in order.
bool DnsBatchWriter::NewRowsInOrder() {
  sqlite3_stmt* largest = nullptr;
  bool inOrder = false;
  if (sqlite3_prepare_v2(db_, "SELECT max(rowid) FROM dnsusage;", -1, &largest, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(largest) == SQLITE_ROW) {
    inOrder = sqlite3_column_int64(largest, 0) < kLastOrderedRowid;
  }
  sqlite3_finalize(largest);
  return inOrder;
}

// New rows go in batches: one statement (and one statement journal) for many
// rows costs far less than one each. The rows of a batch get consecutive row
// ids, in order, as they would one by one.
bool DnsBatchWriter::WriteInserts(DnsDayModel* model, Done* done) {
  const auto& newRows = model->newRows();
  if (newRows.empty()) return true;
  const bool batches = NewRowsInOrder();
  char times[kInsertBatch][kDnsMomentSize];
  size_t inserted = 0;
  while (inserted < newRows.size()) {
    const size_t count = std::min(kInsertBatch, newRows.size() - inserted);
    sqlite3_stmt* statement = batches && count == kInsertBatch ? batchInsert_ : insert_;
    const size_t take = statement == batchInsert_ ? count : 1;
    for (size_t i = 0; i < take; ++i) {
      const DnsDayModel::Row& row = model->row(newRows[inserted + i]);
      const DnsDayModel::Day& day = model->day(row.day);
      const int at = static_cast<int>(i) * 4;
      DecodeDnsMoment(row.moment, times[i]);
      sqlite3_bind_text(statement, at + 1, times[i], -1, SQLITE_STATIC);
      sqlite3_bind_text(statement, at + 2, model->NameOf(row), static_cast<int>(row.nameLength),
                        SQLITE_STATIC);
      sqlite3_bind_text(statement, at + 3, day.host.c_str(), static_cast<int>(day.host.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(statement, at + 4, day.dayText.c_str(),
                        static_cast<int>(day.dayText.size()), SQLITE_STATIC);
    }
    if (!StepOnce(statement)) return false;
    const int64_t last = sqlite3_last_insert_rowid(db_);
    for (size_t i = 0; i < take; ++i) {
      model->SetRowid(newRows[inserted + i], last - static_cast<int64_t>(take - 1 - i));
    }
    inserted += take;
    done->inserts = inserted;
    inserts_ += take;
  }
  return true;
}

bool DnsBatchWriter::Undo(const DnsDayModel& model, const Done& done) {
  for (size_t i = done.inserts; i > 0; --i) {
    sqlite3_bind_int64(delete_, 1, model.row(model.newRows()[i - 1]).rowid);
    if (!StepOnce(delete_)) return false;
  }
  char text[kDnsMomentSize];
  for (size_t i = done.updates; i > 0; --i) {
    const DnsDayModel::Moved& moved = model.moved()[i - 1];
    const DnsDayModel::RawTime* raw = model.RawTimeOf(moved.row);
    if (raw == nullptr) {
      DecodeDnsMoment(moved.before, text);
      sqlite3_bind_text(update_, 1, text, -1, SQLITE_STATIC);
    } else {
      BindRawTime(update_, *raw);
    }
    sqlite3_bind_int64(update_, 2, model.row(moved.row).rowid);
    if (!StepOnce(update_)) return false;
  }
  return true;
}
