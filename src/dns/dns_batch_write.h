// The batch writer of the DNS import's aggregating write (dns/dns_aggregate.h):
// stores what the day model (dns/dns_day_model.h) changed since its last
// write, in few statements, and takes it back when a write fails part way.
//
// What it promises:
// - Write() stores the moved times first, in row id order so that the
//   table's pages are met in order, 32 rows a statement, each row found by
//   its row id; then the new rows in the order the lookups made them, 64 rows
//   a statement, so that they get the row ids the per-line write would give
//   them: consecutive ids, in order, read back into the model. When the
//   largest row id is so near the end of its range that SQLite would hand
//   ids out at random, new rows go one a statement.
// - Every statement is written so that SQLite keeps a statement journal for
//   it, as it does for the per-line statements: a statement that meets a
//   full disk is undone alone, where a single-row INSERT ... VALUES or an
//   UPDATE of one row id would take the whole transaction with it.
// - When a statement fails, Write() returns false and *done tells what went
//   in before it. Undo() then takes that back, newest first, each moved time
//   restored as the table held it (its bytes and type), so that the table is
//   as the lookups the write was for found it.
#ifndef VETREL_DNS_DNS_BATCH_WRITE_H_
#define VETREL_DNS_DNS_BATCH_WRITE_H_

#include <cstddef>

struct sqlite3;
struct sqlite3_stmt;
class DnsDayModel;

class DnsBatchWriter {
 public:
  // db stays open, inside the file's write transaction, for the writer's
  // life.
  explicit DnsBatchWriter(sqlite3* db);
  ~DnsBatchWriter();
  DnsBatchWriter(const DnsBatchWriter&) = delete;
  DnsBatchWriter& operator=(const DnsBatchWriter&) = delete;

  // Prepares the statements; false when SQLite refused one.
  bool Prepare();

  // What a write stored: the first updates of model->moved() and the first
  // inserts of model->newRows().
  struct Done {
    size_t updates = 0;
    size_t inserts = 0;
  };

  // Stores the changes of model (and sorts its moved rows by row id). False
  // when a statement failed; *done tells what went in before it.
  bool Write(DnsDayModel* model, Done* done);

  // Takes back what a failed Write() stored; false when that fails too.
  bool Undo(const DnsDayModel& model, const Done& done);

  // Rows written over the writer's life.
  size_t updates() const { return updates_; }
  size_t inserts() const { return inserts_; }

 private:
  bool WriteUpdates(const DnsDayModel& model, Done* done);
  bool NewRowsInOrder();
  bool WriteInserts(DnsDayModel* model, Done* done);

  sqlite3* db_;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* batchInsert_ = nullptr;
  sqlite3_stmt* batchUpdate_ = nullptr;
  size_t updates_ = 0;
  size_t inserts_ = 0;
};

#endif  // VETREL_DNS_DNS_BATCH_WRITE_H_
