// The batch writer of the aggregating DNS write: what the day model changed
// goes into the table with the row ids the per-line write would give, and a
// write that fails part way is taken back to the very bytes the table held.
#include "dns/dns_batch_write.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dns/dns_day_model.h"
#include "dns/dns_moment.h"
#include "testing/test_util.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::TempDir;

const char* const kHost = "192.168.1.10";
const char* const kDay = "2026-12-20 00:00:00";
const char* const kRows =
    "SELECT rowid, typeof(timestamp), quote(timestamp), website FROM dnsusage ORDER BY rowid;";

int64_t At(const std::string& text) { return EncodeDnsMoment(text.c_str(), text.size()); }

std::string Name(int i, size_t length = 0) {
  std::string name = "site" + std::to_string(i) + ".test";
  if (name.size() < length) name.insert(0, length - name.size(), 'x');
  return name;
}

class DnsBatchWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("vetrel.db");
    ASSERT_TRUE(CreateDatabase(path_));
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    Exec("PRAGMA synchronous = OFF;");
  }
  void TearDown() override { EXPECT_EQ(sqlite3_close(db_), SQLITE_OK); }

  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // Rows of the names Name(0..count) at 10:00:00, the first ones stored in
  // other forms datetime() reads the same.
  void SeedNames(int count) {
    std::string sql = "BEGIN;";
    for (int i = 0; i < count; ++i) {
      const char* time = i == 0   ? "'2026-12-20T10:00:00'"
                         : i == 1 ? "CAST('2026-12-20 10:00:00' AS BLOB)"
                                  : "'2026-12-20 10:00:00'";
      sql += "INSERT INTO dnsusage VALUES (" + std::string(time) + ", '" + Name(i) + "', '" +
             kHost + "', '" + kDay + "');";
    }
    Exec(sql + "COMMIT;");
  }
  std::string Rows() { return Query(path_, kRows); }

  TempDir dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
  const std::vector<std::string> combine_ = {};
};

TEST_F(DnsBatchWriteTest, StoresMovedTimesAndNewRowsInBatches) {
  SeedNames(40);  // more moved rows than one statement takes
  DnsDayModel model(db_, combine_);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t day = model.FindOrReadDay(kHost, kDay);
  ASSERT_GE(day, 0);
  // Later times for the stored names, in reverse (the writer sorts them),
  // then 70 new names (one batch of 64 and six alone).
  for (int i = 39; i >= 0; --i) model.Apply(day, Name(i).c_str(), -1, At("2026-12-20 11:00:00"));
  for (int i = 100; i < 170; ++i) {
    model.Apply(day, Name(i).c_str(), -1, At("2026-12-20 12:00:00"));
  }
  Exec("BEGIN IMMEDIATE;");
  DnsBatchWriter writer(db_);
  ASSERT_TRUE(writer.Prepare());
  DnsBatchWriter::Done done;
  ASSERT_TRUE(writer.Write(&model, &done));
  Exec("COMMIT;");
  EXPECT_EQ(done.updates, 40u);
  EXPECT_EQ(done.inserts, 70u);
  EXPECT_EQ(writer.updates(), 40u);
  EXPECT_EQ(writer.inserts(), 70u);

  EXPECT_EQ(Query(path_, "SELECT DISTINCT timestamp FROM dnsusage WHERE rowid <= 40;"),
            "2026-12-20 11:00:00\n");
  // New rows take the ids after the largest, in the order the lookups made
  // them, and the model knows them.
  std::string expected;
  for (int i = 100; i < 170; ++i) {
    expected += std::to_string(41 + i - 100) + "|" + Name(i) + "|2026-12-20 12:00:00\n";
  }
  EXPECT_EQ(Query(path_, "SELECT rowid, website, timestamp FROM dnsusage WHERE rowid > 40"
                         " ORDER BY rowid;"),
            expected);
  for (size_t i = 0; i < model.newRows().size(); ++i) {
    EXPECT_EQ(model.row(model.newRows()[i]).rowid, static_cast<int64_t>(41 + i));
  }
}

// Near the end of the row id range SQLite picks ids at random: rows then go
// one by one, each with the id SQLite gave it.
TEST_F(DnsBatchWriteTest, NewRowsAfterTheLargestRowIdsGoOneByOne) {
  Exec("INSERT INTO dnsusage (rowid, timestamp, website, host, datestamp) VALUES"
       " (9223372036854775807, '2026-12-20 10:00:00', 'last.test', '192.168.1.10',"
       " '2026-12-20 00:00:00');");
  DnsDayModel model(db_, combine_);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t day = model.FindOrReadDay(kHost, kDay);
  for (int i = 0; i < 70; ++i) model.Apply(day, Name(i).c_str(), -1, At("2026-12-20 12:00:00"));
  DnsBatchWriter writer(db_);
  ASSERT_TRUE(writer.Prepare());
  DnsBatchWriter::Done done;
  Exec("BEGIN IMMEDIATE;");
  ASSERT_TRUE(writer.Write(&model, &done));
  Exec("COMMIT;");
  EXPECT_EQ(done.inserts, 70u);
  std::string stored;
  std::string known;
  for (int i = 0; i < 70; ++i) {
    stored += Query(path_, "SELECT rowid FROM dnsusage WHERE website = '" + Name(i) + "';");
    known += std::to_string(model.row(model.newRows()[i]).rowid) + "\n";
  }
  EXPECT_EQ(known, stored);
}

TEST_F(DnsBatchWriteTest, AWriteThatFailsPartWayIsTakenBackToTheStoredBytes) {
  SeedNames(40);
  DnsDayModel model(db_, combine_);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t day = model.FindOrReadDay(kHost, kDay);
  for (int i = 0; i < 40; ++i) model.Apply(day, Name(i).c_str(), -1, At("2026-12-20 11:00:00"));
  // Long new names, more than the file is let grow by.
  for (int i = 100; i < 700; ++i) {
    model.Apply(day, Name(i, 90).c_str(), -1, At("2026-12-20 12:00:00"));
  }
  const std::string before = Rows();
  const std::string pages = Query(path_, "PRAGMA page_count;");
  Exec("PRAGMA max_page_count = " + std::to_string(std::stoi(pages) + 16) + ";");
  Exec("BEGIN IMMEDIATE;");
  DnsBatchWriter writer(db_);
  ASSERT_TRUE(writer.Prepare());
  DnsBatchWriter::Done done;
  ASSERT_FALSE(writer.Write(&model, &done));
  EXPECT_EQ(done.updates, 40u);
  EXPECT_GT(done.inserts, 0u) << "some batches went in before the disk was full";
  EXPECT_LT(done.inserts, 600u);
  // SQLite undid the failing statement alone: the transaction stays.
  EXPECT_EQ(sqlite3_get_autocommit(db_), 0);
  ASSERT_TRUE(writer.Undo(model, done));
  Exec("COMMIT;");
  EXPECT_EQ(Rows(), before);
  EXPECT_NE(before.find("1|text|'2026-12-20T10:00:00'|"), std::string::npos) << before;
  EXPECT_NE(before.find("2|blob|X'"), std::string::npos) << before;
}

}  // namespace
