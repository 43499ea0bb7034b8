// The counter snapshot tables: the statements that make them are those of
// schema.sql, a snapshot reads back exactly (64-bit counters, no marker, no
// rules), a rule keeps its row from one snapshot to the next, replacing one
// leaves no trace of the old, and a database without the tables gets them.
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
  StoredSnapshot Read(int family = COUNTER_FAMILY_IPV4) {
    StoredSnapshot s;
    EXPECT_TRUE(ReadCounterSnapshot(db, family, &s, message, sizeof message)) << message;
    return s;
  }
  // Replaces the snapshot by now, matched as the capture matches it.
  void Write(const CounterReading& now, const char* taken) {
    StoredSnapshot before = Read();
    CounterChange change = CompareCounters(before.present ? &before.reading : nullptr, now);
    ASSERT_TRUE(WriteCounterSnapshot(db, COUNTER_FAMILY_IPV4, before, now, change.matched, taken,
                                     message, sizeof message))
        << message;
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
  EXPECT_FALSE(Read().present) << "nothing stored yet";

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
  Write(written, "2009-04-25 12:00:00");
  ASSERT_TRUE(CommitWriteTransaction(db, message, sizeof message));
  StoredSnapshot r = Read();
  EXPECT_TRUE(r.present);
  EXPECT_EQ(Text(r.reading), Text(written));
  EXPECT_EQ(r.rows.size(), 3u);
  // Another family holds nothing.
  EXPECT_FALSE(Read(6).present);

  // Replaced by a reading without a marker or rules.
  Write(CounterReading(), "2009-04-25 12:10:00");
  r = Read();
  EXPECT_TRUE(r.present);
  EXPECT_EQ(Text(r.reading), " no marker\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM counter_snapshot"), "0\n");
  EXPECT_EQ(Query(path, "SELECT * FROM counter_epoch"), "4|2009-04-25 12:10:00||NULL|NULL\n");
}

// A rule that stays keeps its row, rewritten only when its counters moved;
// a new rule gets a row, a rule gone loses its row, and rows that no epoch
// names are dropped.
TEST_F(CounterSnapshotTest, RulesKeepTheirRowsFromOneSnapshotToTheNext) {
  ASSERT_EQ(db_test::Exec(path, "INSERT INTO counter_snapshot VALUES (4, 0, '10.9.9.9', 'stale', 0, "
                                "1, 1);"),
            "");
  CounterReading first;
  first.rules = {Rule("a", 0, "10.0.0.1", 0, 1, 100), Rule("b", 0, "10.0.0.1", 1, 1, 50),
                 Rule("c", 0, "10.0.0.2", 0, 1, 70)};
  Write(first, "2009-04-25 12:00:00");
  EXPECT_EQ(Query(path, "SELECT rowid, rule, bytes FROM counter_snapshot ORDER BY rowid"),
            "1|a|100\n2|b|50\n3|c|70\n");
  ASSERT_EQ(db_test::Exec(path, "CREATE TABLE touched (rowid_ INTEGER); CREATE TRIGGER t AFTER "
                                "UPDATE ON counter_snapshot BEGIN INSERT INTO touched VALUES "
                                "(NEW.rowid); END;"),
            "");
  CounterReading second;
  second.bootId = "b";
  second.rules = {Rule("c", 0, "10.0.0.2", 0, 2, 90), Rule("a", 0, "10.0.0.1", 0, 1, 100),
                  Rule("d", 0, "10.0.0.3", 0, 1, 5)};
  Write(second, "2009-04-25 12:10:00");
  EXPECT_EQ(Query(path, "SELECT rowid, rule, packets, bytes FROM counter_snapshot ORDER BY rowid"),
            "1|a|1|100\n3|c|2|90\n4|d|1|5\n");
  EXPECT_EQ(Query(path, "SELECT rowid_ FROM touched"), "3\n") << "only the rule that moved";
  EXPECT_EQ(Query(path, "SELECT family, taken, boot_id FROM counter_epoch"),
            "4|2009-04-25 12:10:00|b\n");
  StoredSnapshot r = Read();
  EXPECT_EQ(Text(r.reading), "b no marker\na #0 10.0.0.1 0 1 100\nc #0 10.0.0.2 0 2 90\n"
                             "d #0 10.0.0.3 0 1 5\n");
}

TEST_F(CounterSnapshotTest, ADatabaseWithoutTheTablesGetsThem) {
  bool created = true;
  ASSERT_TRUE(EnsureCounterSnapshotTables(db, &created, message, sizeof message)) << message;
  EXPECT_FALSE(created);
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE counter_epoch;"), "");
  StoredSnapshot s;
  EXPECT_FALSE(ReadCounterSnapshot(db, COUNTER_FAMILY_IPV4, &s, message, sizeof message));
  EXPECT_STREQ(message, "no such table: counter_epoch");
  ASSERT_TRUE(EnsureCounterSnapshotTables(db, &created, message, sizeof message)) << message;
  EXPECT_TRUE(created);
  EXPECT_FALSE(Read().present);
}

}  // namespace
