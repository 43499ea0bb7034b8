// Purge and daily compression against real database files, with a fake df
// first on PATH: rows kept and removed, the message order, compressions
// that keep every total, and compressions refused before a row is touched.
#include "db/upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "db/connection.h"
#include "db/db_test_util.h"
#include "db/shrink.h"
#include "testing/captured_sink.h"

namespace {

using db_test::Table;
using testing_util::Query;

// A df that reports plenty of room, so that every check answers 1.
const char* const kRoomyDf =
    "echo 'Filesystem     1K-blocks  Used Available Use% Mounted on'\n"
    "echo '/dev/test       1000 500 999999 1% /data'\n";

// Each test gets its own temporary directory, which holds both the fake df and the database file.
// The helpers leave their outcome in the members result, status and deleteStatus, so a test reads
// these right after the call they belong to.
class UpkeepTest : public testing::Test {
 protected:
  // The fake df has to be on PATH before the first Delete or Compress, as both print its figures
  // in their shrink check. A failed ASSERT here keeps the test body from running without a
  // database.
  void SetUp() override {
    db_test::WriteCommand(dir.path(), "df", kRoomyDf);
    db_test::PrependPath(dir.path());
    ASSERT_TRUE(testing_util::CreateDatabase(path));
  }
  // Takes one or more bracketed tuples separated by commas, without a trailing comma, since the
  // semicolon is added here. The IPv6 columns are not named, so the same call also fits a table
  // that lacks them.
  void Insert(const std::string& values) {
    ASSERT_EQ(db_test::Exec(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES " + values + ";"), "");
  }
  // The output with the changing file size replaced by SIZE.
  static std::string Steady(const std::string& out) {
    // Only digits between the mount point and the next tab are replaced:
    // "/data\t20480\t1023998976.00" becomes "/data\tSIZE\t1023998976.00". The free bytes stay,
    // because they follow from the fake df and can be compared exactly.
    return std::regex_replace(out, std::regex("/data\t[0-9]+\t"), "/data\tSIZE\t");
  }
  // The output of a compression, with the message of a compression that
  // stopped at its end, as the run prints it.
  std::string Compress(const char* start, const char* end) {
    // A fresh table for each call keeps the clients of an earlier compression from taking up slots
    // in this one.
    Table t;
    // Without this reset, a second compression in the same test could be judged by the status the
    // first one left.
    status = Status();
    testing_util::CapturedSink captured;
    result = compressDataIntoDailyStats(start, end, db_test::Range(start, end), path.c_str(),
                                        &t.usage(), &status, captured.sink());
    return captured.out() + status.message();
  }
  // Returns the number of deleted rows and hands the printed text back through out. Dates are
  // numbers in the form yyyymmdd, so 20090401 is 1 April 2009. With failureExpected set, the
  // caller checks deleteStatus itself.
  int Delete(DateValue first, DateValue last, std::string* out, bool failureExpected = false) {
    deleteStatus = Status();
    testing_util::CapturedSink captured;
    Connection connection;
    int n = deleteStatsFromSqlite(&connection, path.c_str(), first, last, &deleteStatus,
                                  captured.sink());
    *out = captured.out();
    // This has to be an EXPECT: a gtest ASSERT returns without a value, which does not compile in
    // a function returning int.
    if (!failureExpected) {
      EXPECT_TRUE(deleteStatus.ok()) << deleteStatus.message();
    }
    return n;
  }
  // Holds the outcome of the latest Delete, apart from status, which belongs to Compress.
  Status deleteStatus;
  // Sorting by time and then host makes the text independent of the order in which rows were
  // written. The IPv6 columns are left out, so this also reads a table made without them; tests of
  // the IPv6 share use their own queries.
  std::string Rows() {
    return Query(path, "SELECT log_datetime, host, in_mb, out_mb FROM bandwidthusage ORDER BY 1, 2");
  }
  db_test::ScopedState state;
  testing_util::TempDir dir;
  // Built from dir, so dir must stay declared above it: members are initialised in the order of
  // their declaration.
  std::string path = dir.File("usage.db");
  // A compression returns the number of rows it inserted, so -1 cannot be mistaken for a real
  // count before the first run.
  int result = -1;
  Status status;
};

// The output of the shrink check after Steady. Free bytes are the available 1K blocks times 1024:
// 999999 * 1024 = 1023998976. This is a std::string rather than a char pointer so that it can be
// joined to literals with +.
const std::string kShrinkLines =
    "Filesystem\t1K-blocks\tUsed\tAvailable\tUse%\tMounted on\tFILESIZE\tBYTES FREE\n"
    "/dev/test\t1000.00\t\t500.00\t999999.00\t1%\t/data\tSIZE\t1023998976.00\n";

// The last day counts in full: a row at 23:59:59 on 1 April goes, while one at midnight on 2 April
// stays. That makes two of the three rows.
TEST_F(UpkeepTest, DeleteRemovesWholeDaysThroughTheLast) {
  Insert("('2009-03-31 10:00:00','a',1,1,''),('2009-04-01 23:59:59','a',1,1,''),"
         "('2009-04-02 00:00:00','a',1,1,'')");
  std::string out;
  EXPECT_EQ(Delete(19700101, 20090401, &out), 2);
  // The text is compared whole, which also fixes the order: the delete and its close come first,
  // then the df figures, the shrink check and the second close.
  EXPECT_EQ(Steady(out),
            "Delete SQL [DELETE FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
            "date('1970-01-01') AND date('2009-04-01');]\n"
            "Closing database...\n" +
                kShrinkLines +
                "Records Deleted [2] check to shrink database = [1]...\n"
                "Closing after shrink database...\n");
  EXPECT_EQ(Query(path, "SELECT log_datetime FROM bandwidthusage"), "2009-04-02 00:00:00\n");

  // With nothing left to delete the count is 0, yet the shrink check still runs and reports its
  // answer.
  EXPECT_EQ(Delete(19700101, 20090401, &out), 0);
  EXPECT_NE(out.find("Records Deleted [0] check to shrink database = [1]...\nClosing after "
                     "shrink database...\n"),
            std::string::npos)
      << out;
}

// Dropping the table makes the DELETE fail. The run still goes on to the shrink check with a count
// of 0, and the error ends up both in the output and in the status with code 1.
TEST_F(UpkeepTest, FailedDeleteStillChecksTheShrinkAndFailsTheRun) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE bandwidthusage;"), "");
  std::string out;
  EXPECT_EQ(Delete(19700101, 20090401, &out, true), 0);
  EXPECT_NE(out.find("DELETE SQL error: no such table: bandwidthusage\nClosing database...\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Records Deleted [0] check to shrink database = [1]...\n"), std::string::npos);
  EXPECT_FALSE(deleteStatus.ok());
  EXPECT_EQ(deleteStatus.code(), 1);
  EXPECT_EQ(deleteStatus.message(), "vetrel: the purge of old rows in [" + path +
                                      "] failed: no such table: bandwidthusage\n");
}

// SQLite reads a file only when a statement needs it, so the bad content shows up at the VACUUM
// and not when the file is opened.
TEST_F(UpkeepTest, ShrinkOfAFileThatIsNoDatabaseFails) {
  testing_util::WriteFile(path, "this file holds no database at all, only a line of text\n");
  Status status;
  testing_util::CapturedSink captured;
  Connection connection;
  vacuumDB(&connection, path.c_str(), &status, captured.sink());
  std::string out = captured.out();
  EXPECT_NE(out.find("VACUUM SQL error: file is not a database\n"), std::string::npos) << out;
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(),
            "vetrel: the database [" + path + "] could not be shrunk: file is not a database\n");
  // The failed shrink must leave the file as it was, byte for byte.
  EXPECT_EQ(testing_util::ReadFile(path),
            "this file holds no database at all, only a line of text\n");
}

// Ten rows of two clients over three days, each client on two of them.
const char* const kTenRows =
    "('2009-05-11 01:00:00','10.0.0.1',100,10,''),('2009-05-11 02:00:00','10.0.0.1',200,20,''),"
    "('2009-05-11 03:00:00','10.0.0.1',300,30,''),('2009-05-13 04:00:00','10.0.0.1',400,40,''),"
    "('2009-05-13 05:00:00','10.0.0.1',500,50,''),('2009-05-12 06:00:00','10.0.0.2',1000,1,''),"
    "('2009-05-12 07:00:00','10.0.0.2',2000,2,''),('2009-05-12 08:00:00','10.0.0.2',3000,3,''),"
    "('2009-05-13 09:00:00','10.0.0.2',4000,4,''),('2009-05-13 10:00:00','10.0.0.2',5000,5,''),"
    "('2009-05-10 10:00:00','10.0.0.2',7,7,''),('2009-05-14 00:00:00','10.0.0.1',9,9,'')";

const char* const kCompressed =
    "2009-05-10 10:00:00|10.0.0.2|7.0|7.0\n"
    "2009-05-11 00:00:00|10.0.0.1|600.0|60.0\n"
    "2009-05-11 00:00:00|10.0.0.2|0.0|0.0\n"
    "2009-05-12 00:00:00|10.0.0.1|0.0|0.0\n"
    "2009-05-12 00:00:00|10.0.0.2|6000.0|6.0\n"
    "2009-05-13 00:00:00|10.0.0.1|900.0|90.0\n"
    "2009-05-13 00:00:00|10.0.0.2|9000.0|9.0\n"
    "2009-05-14 00:00:00|10.0.0.1|9.0|9.0\n";

// The IPv6 share of a day goes into the day's compressed row.
TEST_F(UpkeepTest, CompressionKeepsTheIpv6Share) {
  ASSERT_EQ(db_test::Exec(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac,"
                                "in6_bytes,out6_bytes) VALUES "
                                "('2009-05-11 09:00:00','10.0.0.1',100,10,'',60,5),"
                                "('2009-05-11 10:00:00','10.0.0.1',200,20,'',40,0),"
                                "('2009-05-12 10:00:00','10.0.0.1',50,5,'',0,0),"
                                "('2009-05-12 11:00:00','10.0.0.2',70,7,'',7,1);"),
            "");
  Compress("20090511", "20090512");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Query(path, "SELECT log_datetime, host, printf('%.0f %.0f %.0f %.0f', in_mb, out_mb, "
                        "in6_bytes, out6_bytes) FROM bandwidthusage ORDER BY log_datetime, host"),
            "2009-05-11 00:00:00|10.0.0.1|300 30 100 5\n"
            "2009-05-11 00:00:00|10.0.0.2|0 0 0 0\n"
            "2009-05-12 00:00:00|10.0.0.1|50 5 0 0\n"
            "2009-05-12 00:00:00|10.0.0.2|70 7 7 1\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM sqlite_temp_master"), "0\n");
}

// The IPv6 share per client and day, read in the same pass as the totals and
// written into the day's one new row; days outside the range keep theirs.
TEST_F(UpkeepTest, CompressionPutsEachDaysIpv6ShareIntoItsRow) {
  // The 101st client and the 91st day of the largest range a compression
  // holds: the last slot and day of the share held beside the table.
  std::string full;
  for (int i = 0; i < 100; ++i) {
    full += "('2009-01-01 01:00:00','10.0.1." + std::to_string(i) + "',1,1,'',0,0),";
  }
  // From 1 January to 1 April 2009 is 31+28+31+1 = 91 days. The share of 6 and 2 sits on the last
  // of them, so a slip of one in client or day would lose or misplace it.
  full += "('2009-04-01 23:59:59','10.0.2.1',8,8,'',6,2),('2009-01-01 00:00:00','10.0.2.1',1,1,'',0,0)";
  // Listing the whole result would take thousands of rows, so this shows only those with an IPv6
  // share, then one line of counts: 101 clients * 91 days = 9191 rows.
  const char* const kLastSlotDay =
      "SELECT log_datetime, host, printf('%g %g %g %g', in_mb, out_mb, in6_bytes, out6_bytes) "
      "FROM bandwidthusage WHERE in6_bytes != 0 OR out6_bytes != 0 UNION ALL "
      "SELECT count(*), count(DISTINCT host), count(DISTINCT date(log_datetime)) "
      "FROM bandwidthusage";
  // The %g format keeps a fraction such as 2 + 0.5 = 2.5 visible, where a rounded format would
  // hide its loss.
  const char* const kAllRows =
      "SELECT log_datetime, host, printf('%g %g %g %g', in_mb, out_mb, in6_bytes, out6_bytes) "
      "FROM bandwidthusage ORDER BY log_datetime, host";
  struct Case {
    const char* what;
    std::string rows;  // (log_datetime,host,in_mb,out_mb,mac,in6_bytes,out6_bytes)
    const char* start;
    const char* end;
    const char* query;
    const char* expected;
  } cases[] = {
      {"a client with IPv6 on one day only, a day without IPv6, parts of a byte",
       "('2009-05-10 10:00:00','10.0.0.1',7,7,'',3,3),"
       "('2009-05-11 09:00:00','10.0.0.1',100,10,'',60,5),"
       "('2009-05-11 10:00:00','10.0.0.1',200,20,'',40,0),"
       "('2009-05-11 11:00:00','10.0.0.2',5,5,'',0,0),"
       "('2009-05-12 10:00:00','10.0.0.1',50,5,'',0,0),"
       "('2009-05-12 11:00:00','10.0.0.2',70,7,'',0,0),"
       "('2009-05-13 08:00:00','10.0.0.2',90,9,'',8,2),"
       "('2009-05-13 09:00:00','10.0.0.2',10,1,'',1,0.5),"
       "('2009-05-14 00:00:00','10.0.0.2',9,9,'',4,4)",
       "20090511", "20090513", kAllRows,
       "2009-05-10 10:00:00|10.0.0.1|7 7 3 3\n"
       "2009-05-11 00:00:00|10.0.0.1|300 30 100 5\n"
       "2009-05-11 00:00:00|10.0.0.2|5 5 0 0\n"
       "2009-05-12 00:00:00|10.0.0.1|50 5 0 0\n"
       "2009-05-12 00:00:00|10.0.0.2|70 7 0 0\n"
       "2009-05-13 00:00:00|10.0.0.1|0 0 0 0\n"
       "2009-05-13 00:00:00|10.0.0.2|100 10 9 2.5\n"
       "2009-05-14 00:00:00|10.0.0.2|9 9 4 4\n"},
      {"a range without any IPv6 traffic",
       "('2009-05-11 09:00:00','10.0.0.1',100,10,'',0,0),"
       "('2009-05-12 09:00:00','10.0.0.2',100,10,'',0,0)",
       "20090511", "20090512", kAllRows,
       "2009-05-11 00:00:00|10.0.0.1|100 10 0 0\n"
       "2009-05-11 00:00:00|10.0.0.2|0 0 0 0\n"
       "2009-05-12 00:00:00|10.0.0.1|0 0 0 0\n"
       "2009-05-12 00:00:00|10.0.0.2|100 10 0 0\n"},
      {"the last client of a full table on the last of 91 days", full, "20090101", "20090401",
       kLastSlotDay, "2009-04-01 00:00:00|10.0.2.1|8 8 6 2\n9191|101|91\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so the rows of the case before must go first.
    ASSERT_EQ(db_test::Exec(path, "DELETE FROM bandwidthusage;"), "");
    ASSERT_EQ(db_test::Exec(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac,"
                                  "in6_bytes,out6_bytes) VALUES " + c.rows + ";"),
              "");
    Compress(c.start, c.end);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Query(path, c.query), c.expected);
  }
}

// A database made before the IPv6 columns is compressed as it is: the same
// rows, and no columns added.
TEST_F(UpkeepTest, CompressionOfADatabaseWithoutIpv6Columns) {
  // The table is rebuilt with five columns only, in place of the one SetUp made.
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE bandwidthusage; CREATE TABLE bandwidthusage ("
                                "log_datetime TEXT NOT NULL, host TEXT NOT NULL, in_mb REAL NOT "
                                "NULL DEFAULT 0, out_mb REAL NOT NULL DEFAULT 0, mac TEXT NOT NULL "
                                "DEFAULT '');"),
            "");
  Insert(kTenRows);
  Compress("20090511", "20090513");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(result, 6);
  EXPECT_EQ(Rows(), kCompressed);
  std::string columns = Query(path, "PRAGMA table_info(bandwidthusage)");
  EXPECT_EQ(std::count(columns.begin(), columns.end(), '\n'), 5) << columns;
}

TEST_F(UpkeepTest, CompressionKeepsEveryTotal) {
  Insert(kTenRows);
  std::string out = Compress("20090511", "20090513");
  EXPECT_EQ(result, 6);
  EXPECT_EQ(Rows(), kCompressed);
  // The query, delete and insert come first (after the range line, which
  // the command prints); the shrink check follows the commit.
  std::string steady = Steady(out);
  // These are fragments that must appear in this order; the text between them is left open.
  const char* order[] = {"Selecting SQL [SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, ",
                         "About to delete records for date-range [20090511] - [20090513]\n"
                         "Delete SQL [DELETE FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
                         "date('2009-05-11') AND date('2009-05-13');]\n"
                         "About to insert compressed records for date-range [20090511] - "
                         "[20090513]\nProcessing host [10.0.0.1]\n",
                         "Processing host [10.0.0.2]\n",
                         "*NOTE: Total rows inserted = 6\nClosing database...\n"};
  size_t at = 0;
  for (const char* part : order) {
    // Each search starts where the previous fragment was found, so a fragment printed too early is
    // not accepted.
    size_t found = steady.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n---\n" << steady;
    at = found;
  }
  // The loop above has proved that this line is there, so substr gets a valid position. From here
  // to the end the output must match exactly: ten rows deleted, six added.
  EXPECT_EQ(steady.substr(steady.find("Closing database...\n")),
            "Closing database...\n" + kShrinkLines +
                "Records Deleted [10] check to shrink database = [1]...\n"
                "Closing after shrink database...\n"
                "Total old rows deleted: [10]\n"
                "Total new rows added:   [6]\n");

  // The six midnight rows are now themselves read, deleted and written again with the same sums,
  // so repeating a compression is harmless to the totals.
  out = Compress("20090511", "20090513");  // a second run changes nothing
  EXPECT_EQ(result, 6);
  EXPECT_NE(out.find("Total old rows deleted: [6]\n"), std::string::npos);
  EXPECT_EQ(Rows(), kCompressed);
}

// The row at 05:00 lies before the start time and the one at 22:00 after the end time, yet both
// are compressed, since only the dates count. One client over three days gives three rows, with
// zeros on the 12th.
TEST_F(UpkeepTest, CompressionGivesEveryDayARowAndIgnoresTimeOfDay) {
  Insert("('2009-05-13 22:00:00','10.0.0.1',1048576,3,''),('2009-05-11 05:00:00','10.0.0.1',1,1,'')");
  Compress("20090511 06:00", "20090513 01:00");
  EXPECT_EQ(result, 3);
  EXPECT_EQ(Rows(),
            "2009-05-11 00:00:00|10.0.0.1|1.0|1.0\n"
            "2009-05-12 00:00:00|10.0.0.1|0.0|0.0\n"
            "2009-05-13 00:00:00|10.0.0.1|1048576.0|3.0\n");
}

// A compression must stop with status 1 before it changes a row.
#define EXPECT_COMPRESSION_REFUSED(start, end, message)                            \
  do {                                                                             \
    std::string before = Rows();                                                   \
    std::string out = Compress(start, end);                                        \
    EXPECT_FALSE(status.ok());                                                       \
    EXPECT_EQ(status.code(), 1);                                                     \
    EXPECT_TRUE(std::regex_search(out, std::regex(message))) << out;               \
    EXPECT_EQ(Rows(), before);                                                     \
  } while (0)

// 1 January to 2 April 2009 is 92 days, one over the limit. The inserted rows are from May, so the
// length of the range alone causes the refusal. The brackets are escaped because the macro takes
// the message as a regular expression.
TEST_F(UpkeepTest, CompressionRefusesWhatItCannotPutBack) {
  Insert(kTenRows);
  EXPECT_COMPRESSION_REFUSED(
      "20090101", "20090402",
      "Compression stopped: the range \\[20090101\\] - \\[20090402\\] spans 92 days, more than the "
      "91 days one compression holds; nothing was changed");
}

// 102 clients on a single day are one more than the table's 101, hence the one row that cannot be
// held. Leaving it out would delete its traffic without writing it back, so the compression must
// stop before the delete.
TEST_F(UpkeepTest, CompressionRefusesMoreClientsThanTheTableHolds) {
  std::string values;
  for (int i = 0; i < 102; ++i) {
    values += std::string(i ? "," : "") + "('2009-05-11 01:00:00','10.0.1." + std::to_string(i) +
              "',1,1,'')";
  }
  Insert(values);
  EXPECT_COMPRESSION_REFUSED("20090511", "20090511",
                             "Compression stopped: 1 row\\(s\\) of the range cannot be held in "
                             "memory");
}

TEST_F(UpkeepTest, FailedReinsertRollsTheDeleteBack) {
  Insert(kTenRows);
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                                "NEW.host='10.0.0.2' BEGIN SELECT RAISE(ABORT, 'disk full'); END;"),
            "");
  // In this regular expression syntax a dot does not match a line break, so (.|\n)* is needed to
  // span the lines between the two messages.
  EXPECT_COMPRESSION_REFUSED("20090511", "20090513",
                             "SQL error: disk full\n(.|\n)*Compression stopped: the compressed rows "
                             "could not be written; nothing was changed");
}

TEST_F(UpkeepTest, FailedIpv6ShareRollsTheCompressionBack) {
  ASSERT_EQ(db_test::Exec(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac,"
                                "in6_bytes,out6_bytes) VALUES "
                                "('2009-05-11 09:00:00','10.0.0.1',100,10,'',60,5),"
                                "('2009-05-11 10:00:00','10.0.0.1',200,20,'',40,0);"),
            "");
  // This trigger lets the inserts through and fails the later update that writes the IPv6 share, a
  // step further on than the test above. The two rows at 09:00 and 10:00 must come back in place
  // of the single midnight row.
  ASSERT_EQ(db_test::Exec(path, "CREATE TRIGGER refuse BEFORE UPDATE OF in6_bytes ON "
                                "bandwidthusage BEGIN SELECT RAISE(ABORT, 'disk full'); END;"),
            "");
  EXPECT_COMPRESSION_REFUSED("20090511", "20090511",
                             "Compression stopped: the IPv6 share of the range could not be "
                             "written; nothing was changed");
}

// The first statement that reads the range already fails, so no delete is tried. The expected text
// runs across the join Compress makes: the SQL error is printed by the run, and the sentence after
// it comes from the status.
TEST_F(UpkeepTest, CompressionWithoutTableStops) {
  ASSERT_EQ(db_test::Exec(path, "DROP TABLE bandwidthusage;"), "");
  EXPECT_COMPRESSION_REFUSED(
      "20090511", "20090513",
      "SQL error: no such table: bandwidthusage\nCompression stopped: the range could not be read");
}

}  // namespace
