// The one-statement rule that every query with a user's SQL fragment goes
// through (the report filter and ordering): one statement, whatever blanks,
// comments and semicolons follow it; a second one is refused before
// anything runs. And the row printer of the statements without rows.
#include "db/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "db/sqlite_util.h"
#include "testing/captured_sink.h"
#include "testing/test_util.h"

namespace {

class OneStatementTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(path));
    ASSERT_EQ(testing_util::Query(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES "
                                        "('2009-05-11 10:00:00','10.0.0.1',1,2,'');"),
              "");
    Status status;
    connection = OpenDatabaseOrFail(path.c_str(), &status);
    ASSERT_TRUE(connection.is_open()) << status.message();
  }
  testing_util::TempDir dir;
  std::string path = dir.File("usage.db");
  Connection connection;
};

TEST_F(OneStatementTest, ExactlyOneStatementRuns) {
  const char* const select = "SELECT count(*) FROM bandwidthusage";
  struct Case {
    std::string sql;
    const char* error;  // null: accepted
  } cases[] = {
      {select, nullptr},
      {std::string(select) + ";", nullptr},
      {std::string(select) + "; ;  ;", nullptr},
      {std::string(select) + "; -- a note", nullptr},
      {std::string(select) + " /* c */ ; /* d */\n", nullptr},
      {std::string(select) + " -- x\n;", nullptr},
      {std::string(select) + "; DELETE FROM bandwidthusage", ONE_STATEMENT_ONLY},
      {std::string(select) + ";; DROP TABLE bandwidthusage;", ONE_STATEMENT_ONLY},
      {std::string(select) + "; /* c */ SELECT 2", ONE_STATEMENT_ONLY},
      // Text after the first statement that is no SQL at all is refused as
      // a second statement, not reported as SQLite's syntax error.
      {std::string(select) + "; garbage here", ONE_STATEMENT_ONLY},
      {"SELECT FROM", nullptr},  // SQLite's own message (checked below)
      {"", "the query is empty"},
      {"  ;; -- nothing", "the query is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string error;
    Statement stmt = PrepareOneStatement(connection.get(), c.sql, &error);
    char* execError = nullptr;
    int rc = ExecOneStatement(connection.get(), c.sql.c_str(), nullptr, nullptr, &execError);
    std::string execMessage = execError != nullptr ? execError : "";
    sqlite3_free(execError);
    if (c.sql == "SELECT FROM") {
      EXPECT_FALSE(stmt.ok());
      EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
      EXPECT_EQ(execMessage, error);
    } else if (c.error == nullptr) {
      EXPECT_TRUE(stmt.ok()) << error;
      EXPECT_EQ(rc, SQLITE_OK) << execMessage;
    } else {
      EXPECT_FALSE(stmt.ok());
      EXPECT_EQ(error, c.error);
      EXPECT_NE(rc, SQLITE_OK);
      EXPECT_EQ(execMessage, c.error);
    }
    EXPECT_EQ(sqlite3_next_stmt(connection.get(), nullptr), stmt.get()) << "nothing left over";
  }
  EXPECT_EQ(testing_util::Query(path, "SELECT count(*) FROM bandwidthusage"), "1\n");
}

TEST_F(OneStatementTest, RowPrinterShowsEachColumnThenAnEmptyLine) {
  testing_util::CapturedSink captured;
  char* error = nullptr;
  ASSERT_EQ(ExecOneStatement(connection.get(), "SELECT 1 AS a, NULL AS b;", callbackPrintRow,
                             captured.sink(), &error),
            SQLITE_OK);
  EXPECT_EQ(captured.out(), "a = 1\nb = NULL\n\n");
  EXPECT_EQ(captured.err(), "");
}

}  // namespace
