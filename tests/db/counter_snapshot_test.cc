// The counter snapshot tables: the statements that make them are those of
// schema.sql, a snapshot reads back exactly (64-bit counters, no marker, no
// rules), replacing one leaves no trace of the old, and a database without
// the tables gets them.
#include "db/counter_snapshot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "db/db_test_util.h"
#include "db/schema_sql.h"
#include "db/sqlite_util.h"
#include "db/transaction.h"

namespace {

using testing_util::Query;

RuleCount Rule(const char* match, int occurrence, const char* client, int direction,
               uint64_t packets, uint64_t bytes) {
  RuleCount r = {};
  r.match = match;
  r.occurrence = occurrence;
  CopyText(r.client, client);
  r.direction = direction;
  r.packets = packets;
  r.bytes = bytes;
  return r;
}

std::string Text(const CounterReading& r) {
  std::string text = r.bootId + (r.hasMarker ? " marker " + std::to_string(r.markerPackets) +
                                                   " " + std::to_string(r.markerBytes)
                                             : " no marker") +
                     "\n";
  for (const RuleCount& rule : r.rules) {
    text += rule.match + " #" + std::to_string(rule.occurrence) + " " + rule.client + " " +
            std::to_string(rule.direction) + " " + std::to_string(rule.packets) + " " +
            std::to_string(rule.bytes) + "\n";
  }
  return text;
}

class CounterSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(OpenDatabase(path.c_str(), &db), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db); }
  bool Read(bool* present, CounterReading* r, int family = COUNTER_FAMILY_IPV4) {
    return ReadCounterSnapshot(db, family, present, r, message, sizeof message);
  }

  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  sqlite3* db = nullptr;
  char message[256] = {0};
};

TEST_F(CounterSnapshotTest, TheTablesAreThoseOfTheSchema) {
  const std::string schema = kBuiltInSchema;
  EXPECT_NE(schema.find(COUNTER_SNAPSHOT_TABLE_SQL), std::string::npos);
  EXPECT_NE(schema.find(COUNTER_EPOCH_TABLE_SQL), std::string::npos);
}

TEST_F(CounterSnapshotTest, ASnapshotReadsBackExactly) {
  bool present = true;
  CounterReading r;
  ASSERT_TRUE(Read(&present, &r)) << message;
  EXPECT_FALSE(present) << "nothing stored yet";

  CounterReading written;
  written.bootId = "6c0f9a63-2d40-4e2c-9d44-4a2f6b0c1e01";
  written.hasMarker = true;
  written.markerPackets = 1240660800;
  written.markerBytes = UINT64_MAX;
  written.rules = {Rule("0 -- * * 0.0.0.0/0 10.0.0.1", 0, "10.0.0.1", 0, 1, 9007199254740993u),
                   Rule("0 -- * * 0.0.0.0/0 10.0.0.1", 1, "10.0.0.1", 0, 0, 0),
                   Rule("udp -- eth0 * 10.0.0.1 0.0.0.0/0", 0, "10.0.0.1", 1,
                        (uint64_t{1} << 63) + 5, UINT64_MAX - 1)};
  ASSERT_TRUE(BeginWriteTransaction(db, message, sizeof message));
  ASSERT_TRUE(WriteCounterSnapshot(db, COUNTER_FAMILY_IPV4, written, "2009-04-25 12:00:00",
                                   message, sizeof message))
      << message;
  ASSERT_TRUE(CommitWriteTransaction(db, message, sizeof message));
  ASSERT_TRUE(Read(&present, &r)) << message;
  EXPECT_TRUE(present);
  EXPECT_EQ(Text(r), Text(written));
  // Another family holds nothing.
  ASSERT_TRUE(Read(&present, &r, 6)) << message;
  EXPECT_FALSE(present);

  // Replaced by a reading without a marker or rules.
  CounterReading empty;
  ASSERT_TRUE(WriteCounterSnapshot(db, COUNTER_FAMILY_IPV4, empty, "2009-04-25 12:10:00", message,
                                   sizeof message));
  ASSERT_TRUE(Read(&present, &r)) << message;
  EXPECT_TRUE(present);
  EXPECT_EQ(Text(r), " no marker\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM counter_snapshot"), "0\n");
  EXPECT_EQ(Query(path, "SELECT * FROM counter_epoch"), "4|2009-04-25 12:10:00||NULL|NULL\n");
}

TEST_F(CounterSnapshotTest, ADatabaseWithoutTheTablesGetsThem) {
  bool created = true;
  ASSERT_TRUE(EnsureCounterSnapshotTables(db, &created, message, sizeof message)) << message;
  EXPECT_FALSE(created);
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE counter_epoch;"), "");
  bool present = false;
  CounterReading r;
  EXPECT_FALSE(Read(&present, &r));
  EXPECT_STREQ(message, "no such table: counter_epoch");
  ASSERT_TRUE(EnsureCounterSnapshotTables(db, &created, message, sizeof message)) << message;
  EXPECT_TRUE(created);
  ASSERT_TRUE(Read(&present, &r)) << message;
  EXPECT_FALSE(present);
}

}  // namespace
