// The day model of the aggregating DNS write: what it reads of a client's
// day, and what a lookup applied to it changes, set against what the
// per-line statements do to the same table (the aggregate's own tests
// compare whole imports).
#include "dns/dns_day_model.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dns/dns_moment.h"
#include "testing/test_util.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::TempDir;

const char* const kHost = "192.168.1.10";
const char* const kDay = "2026-12-20 00:00:00";

int64_t At(const char* text) { return EncodeDnsMoment(text, kDnsMomentLength); }

class DnsDayModelTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string path = dir_.File("vetrel.db");
    ASSERT_TRUE(CreateDatabase(path));
    ASSERT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  void TearDown() override { EXPECT_EQ(sqlite3_close(db_), SQLITE_OK); }

  void Seed(const std::string& values) {
    std::string sql = "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES " +
                      values + ";";
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  TempDir dir_;
  sqlite3* db_ = nullptr;
};

TEST_F(DnsDayModelTest, ReadsTheClientsDayOnceAndWhole) {
  Seed("('2026-12-20 10:00:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 11:00:00', 'b.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 11:00:00', 'a.test', '192.168.1.11', '2026-12-20 00:00:00'),"
       "('2026-12-19 11:00:00', 'a.test', '192.168.1.10', '2026-12-19 00:00:00'),"
       // The day is compared as a text, as the statements compare it.
       "('2026-12-20 11:00:00', 'c.test', '192.168.1.10', '2026-12-20')");
  const std::vector<std::string> combine;
  DnsDayModel model(db_, combine);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t day = model.FindOrReadDay(kHost, kDay);
  ASSERT_GE(day, 0);
  EXPECT_EQ(model.rowsRead(), 2u);
  EXPECT_EQ(model.day(day).hostLine, "Processing host [192.168.1.10]\n");
  EXPECT_EQ(model.FindOrReadDay(kHost, kDay), day);
  EXPECT_EQ(model.daysRead(), 1u);
  EXPECT_NE(model.FindOrReadDay("192.168.1.11", kDay), day);
  EXPECT_EQ(model.daysRead(), 2u);
  EXPECT_EQ(model.rowCount(), 3u);
}

// Each lookup against what UPDATE ... WHERE website = ? AND datetime(timestamp)
// < ? and the conditional INSERT would change, one after the other.
TEST_F(DnsDayModelTest, LookupsByNameChangeWhatTheStatementsWould) {
  Seed("('2026-12-20 10:00:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:30', 'b.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 12:00:00', 'b.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('not a time', 'n.test', '192.168.1.10', '2026-12-20 00:00:00')");
  const std::vector<std::string> combine;
  DnsDayModel model(db_, combine);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t day = model.FindOrReadDay(kHost, kDay);
  ASSERT_GE(day, 0);
  const struct {
    const char* website;
    const char* time;
    int updated;
    bool inserted;
  } cases[] = {
      {"a.test", "2026-12-20 09:00:00", 0, false},  // earlier: nothing
      {"a.test", "2026-12-20 10:00:00", 0, false},  // the same second: nothing
      {"a.test", "2026-12-20 10:00:01", 1, false},
      {"A.test", "2026-12-20 10:00:02", 0, true},   // names compare byte for byte
      {"A.test", "2026-12-20 10:00:03", 1, false},  // and the new row takes later ones
      {"b.test", "2026-12-20 11:00:00", 1, false},  // "10:30" reads as 10:30:00
      {"b.test", "2026-12-20 12:30:00", 2, false},
      {"n.test", "2026-12-20 13:00:00", 0, false},  // a NULL time never moves
      {"new.test", "2026-12-20 13:00:00", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.website) + " " + c.time);
    const DnsDayModel::Effect effect = model.Apply(day, c.website, -1, At(c.time));
    EXPECT_EQ(effect.updated, c.updated);
    EXPECT_EQ(effect.inserted, c.inserted);
    ASSERT_GE(effect.nameRow, 0);
    EXPECT_STREQ(model.NameOf(model.row(effect.nameRow)), c.website);
  }
  // Stored rows moved once each, with the time they had; new rows in order.
  ASSERT_EQ(model.moved().size(), 3u);
  EXPECT_EQ(model.moved()[0].before, At("2026-12-20 10:00:00"));
  EXPECT_EQ(model.moved()[1].before, At("2026-12-20 10:30:00"));
  EXPECT_EQ(model.moved()[2].before, At("2026-12-20 12:00:00"));
  // The time stored as "10:30" must be put back as stored on an undo.
  const DnsDayModel::RawTime* raw = model.RawTimeOf(model.moved()[1].row);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->bytes, "2026-12-20 10:30");
  EXPECT_EQ(model.RawTimeOf(model.moved()[0].row), nullptr);
  ASSERT_EQ(model.newRows().size(), 2u);
  EXPECT_STREQ(model.NameOf(model.row(model.newRows()[0])), "A.test");
  EXPECT_STREQ(model.NameOf(model.row(model.newRows()[1])), "new.test");

  model.EndSegment();
  EXPECT_TRUE(model.moved().empty());
  EXPECT_TRUE(model.newRows().empty());
  EXPECT_EQ(model.Apply(day, "a.test", -1, At("2026-12-20 14:00:00")).updated, 1);
  EXPECT_EQ(model.moved().size(), 1u);
}

TEST_F(DnsDayModelTest, CombinedLookupsTakeTheRowsTheirPatternMatches) {
  Seed("('2026-12-20 10:00:00', 'news.SITE.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'xsite.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'myxsite.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', CAST('b.blob.test' AS BLOB), '192.168.1.10',"
       " '2026-12-20 00:00:00')");
  const std::vector<std::string> combine = {"site.test", "my_site.test", "blob.test"};
  for (bool likeMatchesBlobs : {false, true}) {
    SCOPED_TRACE(likeMatchesBlobs ? "LIKE reads blobs" : "LIKE passes blobs over");
    DnsDayModel model(db_, combine);
    ASSERT_TRUE(model.Prepare(likeMatchesBlobs));
    const int32_t day = model.FindOrReadDay(kHost, kDay);
    ASSERT_GE(day, 0);
    // "site.test" ends news.SITE.test, xsite.test and myxsite.test.
    DnsDayModel::Effect effect = model.Apply(day, "a.site.test", 0, At("2026-12-20 11:00:00"));
    EXPECT_EQ(effect.updated, 3);
    EXPECT_FALSE(effect.inserted);
    // "_" stands for itself: myxsite.test is not my_site.test.
    effect = model.Apply(day, "a.my_site.test", 1, At("2026-12-20 11:00:00"));
    EXPECT_EQ(effect.updated, 0);
    EXPECT_TRUE(effect.inserted);
    EXPECT_STREQ(model.NameOf(model.row(model.newRows().back())), "my_site.test");
    // The row added for the entry takes the entry's later lookups.
    EXPECT_EQ(model.Apply(day, "b.my_site.test", 1, At("2026-12-20 12:00:00")).updated, 1);
    effect = model.Apply(day, "c.blob.test", 2, At("2026-12-20 11:00:00"));
    EXPECT_EQ(effect.updated, likeMatchesBlobs ? 1 : 0);
    EXPECT_EQ(effect.inserted, !likeMatchesBlobs);
  }
}

TEST_F(DnsDayModelTest, AReadItCannotHoldKeepsNothingOfTheDay) {
  // datetime(0) is "-4713-11-24 12:00:00", a time the model has no number for.
  Seed("('2026-12-20 10:00:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "(0, 'b.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'a.test', '192.168.1.11', '2026-12-20 00:00:00')");
  const std::vector<std::string> combine;
  DnsDayModel model(db_, combine);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t other = model.FindOrReadDay("192.168.1.11", kDay);
  ASSERT_GE(other, 0);
  EXPECT_EQ(model.FindOrReadDay(kHost, kDay), -1);
  EXPECT_EQ(model.rowCount(), 1u);
  EXPECT_EQ(model.daysRead(), 1u);
  // What was read before stays usable.
  EXPECT_EQ(model.Apply(other, "a.test", -1, At("2026-12-20 11:00:00")).updated, 1);

  ASSERT_EQ(sqlite3_exec(db_, "DROP TABLE dnsusage;", nullptr, nullptr, nullptr), SQLITE_OK);
  DnsDayModel missing(db_, combine);
  EXPECT_FALSE(missing.Prepare(false));
}

// A day with more rows than a whole read is worth: each name's rows are read
// when its first lookup comes, the rest of the day only for a combined one.
TEST_F(DnsDayModelTest, ALongDayIsReadByName) {
  Seed("('2026-12-20 10:00:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:30:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'b.site.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', CAST('a.test' AS BLOB), '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'c.site.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'a.test', '192.168.1.11', '2026-12-20 00:00:00')");
  const std::vector<std::string> combine = {"site.test"};
  DnsDayModel model(db_, combine);
  ASSERT_TRUE(model.Prepare(true));
  model.SetCounting(true);
  // An empty day is whole at once; this one holds 5 rows, none read yet.
  const int32_t empty = model.FindDay(kHost, "2026-12-21 00:00:00", false);
  const int32_t day = model.FindDay(kHost, kDay, false);
  ASSERT_GE(empty, 0);
  ASSERT_GE(day, 0);
  EXPECT_TRUE(model.day(empty).whole);
  EXPECT_FALSE(model.day(day).whole);
  EXPECT_EQ(model.rowsRead(), 0u);
  size_t stored = 0;
  ASSERT_TRUE(model.CountStoredRows(day, 3, &stored));
  EXPECT_EQ(stored, 3u);
  ASSERT_TRUE(model.CountStoredRows(day, 100, &stored));
  EXPECT_EQ(stored, 5u);

  // The text rows of the name, not the blob with its bytes.
  ASSERT_TRUE(model.HoldName(day, "a.test"));
  EXPECT_EQ(model.rowsRead(), 2u);
  DnsDayModel::Effect effect = model.Apply(day, "a.test", -1, At("2026-12-20 10:15:00"));
  EXPECT_EQ(effect.updated, 1);
  EXPECT_FALSE(effect.inserted);
  // Held names are not read again; as many names as one read takes.
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back("n" + std::to_string(i) + ".test");
  many.push_back("a.test");
  many.push_back("c.site.test");
  std::vector<const char*> names;
  for (const std::string& name : many) names.push_back(name.c_str());
  ASSERT_EQ(names.size(), kDnsNamesPerRead);
  ASSERT_TRUE(model.HoldNames(day, names.data(), names.size()));
  EXPECT_EQ(model.namesRead(), 32u);
  EXPECT_EQ(model.rowsRead(), 3u);
  ASSERT_TRUE(model.HoldName(day, "new.test"));
  EXPECT_TRUE(model.Apply(day, "new.test", -1, At("2026-12-20 11:00:00")).inserted);

  // The rest of the day (for a combined lookup), the rows held before not
  // twice.
  ASSERT_TRUE(model.HoldRest(day));
  EXPECT_TRUE(model.day(day).whole);
  EXPECT_EQ(model.restsRead(), 1u);
  EXPECT_EQ(model.rowsRead(), 5u);
  EXPECT_EQ(model.day(day).rows.size(), 6u);
  EXPECT_EQ(model.Apply(day, "x.site.test", 0, At("2026-12-20 12:00:00")).updated, 2);
  // The moved rows are a.test (10:00 to 10:15) and the two site.test rows;
  // a.test counted once, and the combined lookup on the lowest row id.
  EXPECT_EQ(model.moved().size(), 3u);
}

// A read by name that meets a row it cannot hold keeps nothing of it; the
// rows held before stay.
TEST_F(DnsDayModelTest, AReadByNameItCannotHoldKeepsWhatWasHeld) {
  Seed("('2026-12-20 10:00:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "(0, 'b.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'c.test', '192.168.1.10', '2026-12-20 00:00:00')");
  const std::vector<std::string> combine = {"c.test"};
  DnsDayModel model(db_, combine);
  ASSERT_TRUE(model.Prepare(false));
  const int32_t day = model.FindDay(kHost, kDay, false);
  ASSERT_GE(day, 0);
  ASSERT_TRUE(model.HoldName(day, "a.test"));
  // The name that reads well in the same read as the one that does not.
  const char* const both[] = {"c.test", "b.test"};
  EXPECT_FALSE(model.HoldNames(day, both, 2));
  EXPECT_FALSE(model.HoldRest(day));
  EXPECT_FALSE(model.day(day).whole);
  EXPECT_EQ(model.rowCount(), 1u);
  EXPECT_EQ(model.day(day).rows.size(), 1u);
  EXPECT_EQ(model.Apply(day, "a.test", -1, At("2026-12-20 11:00:00")).updated, 1);
}

TEST_F(DnsDayModelTest, ReleaseKeepsTheLatestDay) {
  Seed("('2026-12-19 10:00:00', 'a.test', '192.168.1.10', '2026-12-19 00:00:00'),"
       "('2026-12-20 10:00:00', 'a.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'b.test', '192.168.1.10', '2026-12-20 00:00:00'),"
       "('2026-12-20 10:00:00', 'a.test', '192.168.1.11', '2026-12-20 00:00:00')");
  const std::vector<std::string> combine = {"b.test"};
  DnsDayModel model(db_, combine);
  ASSERT_TRUE(model.Prepare(false));
  ASSERT_GE(model.FindOrReadDay(kHost, "2026-12-19 00:00:00"), 0);
  int32_t day = model.FindOrReadDay(kHost, kDay);
  ASSERT_GE(day, 0);
  EXPECT_EQ(model.Apply(day, "x.b.test", 0, At("2026-12-20 11:00:00")).updated, 1);
  ASSERT_GE(model.FindOrReadDay("192.168.1.11", kDay), 0);
  model.EndSegment();
  ASSERT_TRUE(model.Release(3));
  EXPECT_EQ(model.rowCount(), 3u);
  // The kept days are found again without a read, their names and entries
  // still indexed.
  day = model.FindOrReadDay(kHost, kDay);
  EXPECT_EQ(model.daysRead(), 3u);
  EXPECT_EQ(model.Apply(day, "a.test", -1, At("2026-12-20 12:00:00")).updated, 1);
  EXPECT_EQ(model.Apply(day, "y.b.test", 0, At("2026-12-20 12:00:00")).updated, 1);
  // A latest day larger than what may be kept: nothing is kept.
  model.EndSegment();
  EXPECT_FALSE(model.Release(2));
  EXPECT_EQ(model.rowCount(), 0u);
}

}  // namespace
