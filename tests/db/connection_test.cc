// The connection and statement owners: the database is closed and the
// statement finalized on every way out of the code that holds them (scope
// end, a move over them, an early Close), never twice; and the run's
// connection opened once.
#include "db/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "db/sqlite_util.h"
#include "testing/test_util.h"

namespace {

class ConnectionTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing_util::CreateDatabase(path)); }

  // A connection in the middle of a write transaction: while it lives, no
  // other connection can take the write lock.
  Connection Writer() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    return Connection(db);
  }
  // Whether another connection can take the write lock now (without waiting).
  bool Writable() {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) ==
              SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }

  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
};

TEST_F(ConnectionTest, ClosesOnEveryWayOut) {
  {
    Connection c = Writer();
    EXPECT_FALSE(Writable());
  }
  EXPECT_TRUE(Writable()) << "scope end";

  Connection first = Writer();
  Connection second(std::move(first));
  EXPECT_FALSE(first.is_open());
  EXPECT_FALSE(Writable()) << "a move hands the database on, open";
  second = Connection();
  EXPECT_TRUE(Writable()) << "a move over an open connection closes it";

  Connection early = Writer();
  early.Close();
  EXPECT_FALSE(early.is_open());
  EXPECT_TRUE(Writable()) << "Close";
  early.Close();  // a second close does nothing

  // A statement still held when its connection goes does not keep the
  // database locked once it is finalized.
  {
    Connection c = Writer();
    Statement s(c.get(), "SELECT * FROM bandwidthusage;");
    EXPECT_TRUE(s.ok());
    c.Close();
  }
  EXPECT_TRUE(Writable()) << "a statement outliving its connection";
}

TEST_F(ConnectionTest, StatementFinalizesOnEveryWayOut) {
  Connection c(nullptr);
  Status status;
  c = OpenDatabaseOrFail(path.c_str(), &status);
  ASSERT_TRUE(c.is_open()) << status.message();
  sqlite3* db = c.get();
  {
    Statement s(db, "SELECT 1;");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(sqlite3_next_stmt(db, nullptr), s.get());
  }
  EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr) << "scope end";

  Statement a(db, "SELECT 1;");
  Statement b(std::move(a));
  EXPECT_FALSE(a.ok());
  b = Statement(db, "SELECT 2;");
  EXPECT_EQ(sqlite3_next_stmt(db, sqlite3_next_stmt(db, nullptr)), nullptr)
      << "a move over a statement finalizes it";
  b.Finalize();
  EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr);

  Statement refused(db, "SELECT FROM nothing;");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr);
}

TEST_F(ConnectionTest, TheRunsConnectionIsOpenedOnce) {
  Connection c;
  Status status;
  ASSERT_TRUE(OpenDatabaseOnce(&c, path.c_str(), &status)) << status.message();
  sqlite3* first = c.get();
  ASSERT_TRUE(OpenDatabaseOnce(&c, path.c_str(), &status));
  EXPECT_EQ(c.get(), first);

  // A missing file is refused and not made.
  Connection missing;
  std::string absent = dir.File("absent.db");
  EXPECT_FALSE(OpenDatabaseOnce(&missing, absent.c_str(), &status));
  EXPECT_FALSE(missing.is_open());
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(),
            "vetrel: database [" + absent + "] does not exist (command 11 creates it)\n");
  EXPECT_NE(access(absent.c_str(), F_OK), 0);
}

}  // namespace
