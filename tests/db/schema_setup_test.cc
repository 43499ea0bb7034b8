// Database creation and upgrade from a schema text: new and empty files,
// databases made before the indexes, the DNS table or the counter snapshot
// tables existed, up-to-date
// files left byte for byte, and every file that must be refused unchanged.
#include "db/schema_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// The tests run against the real schema.sql, so the counts and name lists below have to follow
// when a table, column or index is added there.
std::string Schema() { return ReadFile(testing_util::SourceDir() + "/schema.sql"); }

// Names beginning with sqlite are SQLite's own and are left out. Sorting the type in descending
// order puts tables before indexes, the order kAllObjects is written in.
std::string Objects(const std::string& path) {
  return Query(path,
               "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' "
               "ORDER BY type DESC, name");
}

// One line per object as type|name|table, sorted by name within each type: 9 tables and 5 indexes.
// An index that ends up on the wrong table shows in the third column.
const char kAllObjects[] =
    "table|bandwidthusage|bandwidthusage\n"
    "table|counter_epoch|counter_epoch\n"
    "table|counter_snapshot|counter_snapshot\n"
    "table|dns_log_cursor|dns_log_cursor\n"
    "table|dnsusage|dnsusage\n"
    "table|ipv6_neighbours|ipv6_neighbours\n"
    "table|line_kept|line_kept\n"
    "table|line_usage|line_usage\n"
    "table|traffic_kept|traffic_kept\n"
    "index|bandwidthusage_by_day|bandwidthusage\n"
    "index|bandwidthusage_by_host_day|bandwidthusage\n"
    "index|dnsusage_by_day|dnsusage\n"
    "index|dnsusage_by_day_host_site|dnsusage\n"
    "index|line_usage_by_day|line_usage\n";

// Query() reports a failure as text starting with "ERROR". The assertion leaves this helper and
// not the calling test, which goes on with the file as it is.
void Exec(const std::string& path, const std::string& sql) {
  ASSERT_EQ(Query(path, sql).rfind("ERROR", 0), std::string::npos) << sql;
}

// A file of zero bytes is treated like one that does not exist: SQLite takes it as a new database,
// and created is true for both.
TEST(SchemaSetup, MissingOrEmptyFileBecomesTheWholeSchema) {
  TempDir dir;
  for (bool empty : {false, true}) {
    std::string path = dir.File(empty ? "empty.db" : "missing.db");
    if (empty) WriteFile(path, "");
    SchemaSetupResult result;
    Status status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(status.code(), 0);
    EXPECT_TRUE(result.created) << path;
    EXPECT_EQ(result.schemaTables, 9);
    EXPECT_EQ(result.schemaIndexes, 5);
    // The names come in the order of the schema text, unlike kAllObjects, which is sorted, so
    // moving a table within schema.sql changes this list.
    EXPECT_EQ(result.addedTables,
              (std::vector<std::string>{"bandwidthusage", "dnsusage", "counter_snapshot",
                                        "counter_epoch", "dns_log_cursor", "ipv6_neighbours",
                                        "traffic_kept", "line_usage", "line_kept"}));
    // The size is asserted before the elements are read, as reading past the end of the vector
    // would be undefined. Each pair is the index and then its table.
    ASSERT_EQ(result.addedIndexes.size(), 5u);
    EXPECT_EQ(result.addedIndexes[0].first, "bandwidthusage_by_day");
    EXPECT_EQ(result.addedIndexes[0].second, "bandwidthusage");
    EXPECT_EQ(Objects(path), kAllObjects) << path;
  }
}

// A dnsusage made before lookups were counted gets the count column; its
// rows read NULL (unknown), not 0, and a second run changes nothing.
TEST(SchemaSetup, OlderDnsTableGetsTheCountColumn) {
  TempDir dir;
  std::string path = dir.File("old.db");
  // dnsusage is the one table in this file. The others are created whole, with their newer
  // columns, so lookups is the single column that has to be added.
  Exec(path,
       "CREATE TABLE dnsusage (timestamp TEXT NOT NULL, website TEXT NOT NULL, host TEXT NOT NULL,"
       " datestamp TEXT NOT NULL);"
       "INSERT INTO dnsusage VALUES ('2026-12-20 10:00:00', 'a.test', '10.0.0.1',"
       " '2026-12-20 00:00:00');");
  SchemaSetupResult result;
  Status status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(result.addedColumns.size(), 1u);
  EXPECT_EQ(result.addedColumns[0].first, "lookups");
  EXPECT_EQ(result.addedColumns[0].second, "dnsusage");
  // quote() turns a NULL into the text NULL, so it cannot be taken for an empty value or a 0.
  EXPECT_EQ(Query(path, "SELECT website, quote(lookups) FROM dnsusage"), "a.test|NULL\n");
  // The column has integer affinity: a count given as text is stored as a number.
  Exec(path, "INSERT INTO dnsusage VALUES ('2026-12-20 11:00:00', 'b.test', '10.0.0.1',"
             " '2026-12-20 00:00:00', '7')");
  EXPECT_EQ(Query(path, "SELECT typeof(lookups) FROM dnsusage WHERE website = 'b.test'"),
            "integer\n");
  // The extra row goes before the bytes are saved, so that the comparison below covers nothing but
  // the second setup run.
  Exec(path, "DELETE FROM dnsusage WHERE website = 'b.test'");
  std::string before = ReadFile(path);
  status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
  ASSERT_TRUE(status.ok()) << status.message();
  // The same result object goes in again, still holding the column of the first run. The empty
  // list shows both that nothing was added and that the call starts its report anew.
  EXPECT_TRUE(result.addedColumns.empty());
  EXPECT_EQ(ReadFile(path), before);
}

// The same tables and indexes as schema.sql run by hand; a second run finds
// nothing to do and leaves every byte of the file as it was.
TEST(SchemaSetup, UpToDateDatabaseIsLeftAsItIs) {
  TempDir dir;
  std::string path = dir.File("vetrel.db");
  ASSERT_TRUE(CreateDatabase(path));
  Exec(path, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-20 10:00:00', '10.0.0.1', 5, 6, '')");
  // Comparing bytes is stricter than comparing objects: a write transaction normally raises the
  // change counter in SQLite's file header, so even a write that alters no table would show.
  std::string before = ReadFile(path);
  SchemaSetupResult result;
  Status status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_FALSE(result.created);
  EXPECT_TRUE(result.addedTables.empty());
  EXPECT_TRUE(result.addedIndexes.empty());
  EXPECT_EQ(ReadFile(path), before);
}

// Databases of older set-ups: tables without the indexes, or the traffic
// table alone. They get what they lack, and keep their rows.
TEST(SchemaSetup, OlderDatabasesGetTheMissingTablesAndIndexes) {
  // tables lists what must be created, in schema order, and indexes how many must be added. Of the
  // schema's 5, the case with bandwidthusage_by_day lacks 4. The last case has three current ones
  // and lacks 2: dnsusage_by_day_host_site and line_usage_by_day. The case in capitals shows that
  // table and column names are matched without regard to case, as SQLite itself does; otherwise a
  // second bandwidthusage would be attempted.
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::string> tables;
    size_t indexes;
  } cases[] = {
      {"no indexes",
       "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, "
       "mac TEXT); CREATE TABLE dnsusage (timestamp TEXT, website TEXT, host TEXT, datestamp "
       "TEXT); INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-20 10:00:00', '10.0.0.1', 5, 6, '');",
       {"counter_snapshot", "counter_epoch", "dns_log_cursor", "ipv6_neighbours", "traffic_kept", "line_usage", "line_kept"}, 5},
      {"one index of two",
       "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, "
       "mac TEXT); CREATE INDEX bandwidthusage_by_day ON bandwidthusage (date(log_datetime)); "
       "CREATE TABLE dnsusage (timestamp TEXT, website TEXT, host TEXT, datestamp TEXT);"
       "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-20 10:00:00', '10.0.0.1', 5, 6, '');",
       {"counter_snapshot", "counter_epoch", "dns_log_cursor", "ipv6_neighbours", "traffic_kept", "line_usage", "line_kept"}, 4},
      {"traffic table alone, in capitals",
       "CREATE TABLE BandwidthUsage (LOG_DATETIME TEXT, HOST TEXT, IN_MB REAL, OUT_MB REAL, "
       "MAC TEXT); INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2026-12-20 10:00:00', '10.0.0.1', 5, 6, '');",
       {"dnsusage", "counter_snapshot", "counter_epoch", "dns_log_cursor", "ipv6_neighbours", "traffic_kept", "line_usage", "line_kept"}, 5},
      {"made before the counter snapshot",
       "CREATE TABLE bandwidthusage (log_datetime TEXT NOT NULL, host TEXT NOT NULL, in_mb REAL "
       "NOT NULL DEFAULT 0, out_mb REAL NOT NULL DEFAULT 0, mac TEXT NOT NULL DEFAULT ''); "
       "CREATE INDEX bandwidthusage_by_day ON bandwidthusage (date(log_datetime)); CREATE INDEX "
       "bandwidthusage_by_host_day ON bandwidthusage (host, date(log_datetime)); CREATE TABLE "
       "dnsusage (timestamp TEXT NOT NULL, website TEXT NOT NULL, host TEXT NOT NULL, datestamp "
       "TEXT NOT NULL); CREATE INDEX dnsusage_by_host_day_site ON dnsusage (host, datestamp, "
       "website); CREATE INDEX dnsusage_by_day ON dnsusage (date(datestamp)); INSERT INTO "
       "bandwidthusage VALUES ('2026-12-20 10:00:00', '10.0.0.1', 5, 6, '');",
       {"counter_snapshot", "counter_epoch", "dns_log_cursor", "ipv6_neighbours", "traffic_kept", "line_usage", "line_kept"}, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.File("old.db");
    Exec(path, c.sql);
    SchemaSetupResult result;
    Status status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
    // A refused file ends the test here, since the checks below read elements of the result that
    // would then be missing.
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
    EXPECT_FALSE(result.created) << c.name;
    EXPECT_EQ(result.addedTables, c.tables) << c.name;
    EXPECT_EQ(result.addedIndexes.size(), c.indexes) << c.name;
    // The lookup index of earlier versions makes way for the one that
    // replaces it.
    const bool hadOldIndex = std::strstr(c.sql, "dnsusage_by_host_day_site") != nullptr;
    ASSERT_EQ(result.droppedIndexes.size(), hadOldIndex ? 1u : 0u) << c.name;
    if (hadOldIndex) {
      EXPECT_EQ(result.droppedIndexes[0], "dnsusage_by_host_day_site");
    }
    // An underscore matches any character in LIKE, so it is escaped to exclude just the names
    // starting with "sqlite_". The final list is the same for every case, whichever indexes the
    // file had before.
    EXPECT_EQ(Query(path, "SELECT lower(name) FROM sqlite_master WHERE type = 'index' AND name NOT "
                          "LIKE 'sqlite!_%' ESCAPE '!' ORDER BY 1"),
              "bandwidthusage_by_day\nbandwidthusage_by_host_day\ndnsusage_by_day\n"
              "dnsusage_by_day_host_site\nline_usage_by_day\n")
        << c.name;
    // The row of the older file is still there, so the table was extended in place and not made
    // anew. The columns are REAL, which is why 5 reads back as 5.0.
    EXPECT_EQ(Query(path, "SELECT host, in_mb FROM bandwidthusage"), "10.0.0.1|5.0\n") << c.name;
    // Every one was made before the IPv6 columns and the lookup counts:
    // they are added, in the schema's order, 0 in the rows that were there
    // (the counts only where dnsusage was there and not made new).
    const bool dnsWasThere =
        std::find(c.tables.begin(), c.tables.end(), "dnsusage") == c.tables.end();
    // A file that had dnsusage gets two traffic columns and lookups, 3 in all. Where dnsusage was
    // missing it is created with lookups already in it, which leaves 2.
    ASSERT_EQ(result.addedColumns.size(), dnsWasThere ? 3u : 2u) << c.name;
    EXPECT_EQ(result.addedColumns[0].first, "in6_bytes");
    EXPECT_EQ(result.addedColumns[1].first, "out6_bytes");
    if (dnsWasThere) {
      EXPECT_EQ(result.addedColumns[2].first, "lookups");
      EXPECT_EQ(result.addedColumns[2].second, "dnsusage");
    }
    EXPECT_EQ(Query(path, "SELECT in6_bytes, out6_bytes FROM bandwidthusage"), "0.0|0.0\n")
        << c.name;
    // lower() is needed for the case in capitals, whose table keeps the spelling BandwidthUsage.
    // Internal tables are not filtered out here, so one created along the way would show as well.
    EXPECT_EQ(Query(path, "SELECT lower(name) FROM sqlite_master WHERE type = 'table' ORDER BY 1"),
              "bandwidthusage\ncounter_epoch\ncounter_snapshot\ndns_log_cursor\ndnsusage\nipv6_neighbours\n"
              "line_kept\nline_usage\ntraffic_kept\n")
        << c.name;
  }
}

// An index of the owner's own stays, and is no reason to refuse the file.
TEST(SchemaSetup, OwnIndexesStay) {
  // An unknown index is accepted where an unknown table or view is refused, as the refusal cases
  // below show. The file already has the complete schema, so nothing is added and the owner's
  // index is the one difference.
  TempDir dir;
  std::string path = dir.File("own.db");
  ASSERT_TRUE(CreateDatabase(path));
  Exec(path, "CREATE INDEX my_hosts ON bandwidthusage (host)");
  SchemaSetupResult result;
  Status status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(result.addedIndexes.empty());
  EXPECT_EQ(Query(path, "SELECT count(*) FROM sqlite_master WHERE name = 'my_hosts'"), "1\n");
}

// Files that must be refused, each left byte for byte as it was.
TEST(SchemaSetup, RefusesWhatIsNotAVetrelDatabase) {
  // A case gives either raw bytes or SQL: with sql null the text is written as the file, otherwise
  // the SQL builds a database and text is not used. The message is the part expected after the
  // path. A view is named in the same message as unknown tables, and the names are listed with
  // commas when there are several. The case without mac marks the limit of an upgrade: in6_bytes
  // and out6_bytes are added to an older table, a column it should have had from the start is not.
  struct Case {
    const char* name;
    std::string text;  // the file's bytes, when not made with sql
    const char* sql;
    const char* message;
  } cases[] = {
      {"a text file", "Dec 20 21:18:00 dnsmasq[812]: query[A] a.test from 10.0.0.1\n", nullptr,
       "is not an SQLite database: nothing changed\n"},
      {"shorter than a header", "SQLite", nullptr, "is not an SQLite database: nothing changed\n"},
      {"a header and nothing else", std::string("SQLite format 3\0", 16), nullptr,
       "is not an SQLite database"},
      {"another program's tables", "",
       "CREATE TABLE accounts (id INTEGER, name TEXT); CREATE TABLE notes (body TEXT)",
       "holds tables vetrel does not use (accounts, notes): nothing changed\n"},
      {"vetrel's tables and one more", "",
       "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, "
       "mac TEXT); CREATE TABLE extra (x)",
       "holds tables vetrel does not use (extra): nothing changed\n"},
      {"a view", "",
       "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, "
       "mac TEXT); CREATE VIEW totals AS SELECT host, sum(in_mb) FROM bandwidthusage GROUP BY 1",
       "holds tables vetrel does not use (totals): nothing changed\n"},
      // Only the columns newer than the table are added.
      {"a table without a column", "",
       "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL)",
       "has a table bandwidthusage without the column mac: nothing changed\n"},
  };
  // Each case has a folder of its own, so neither the file nor a journal beside it can carry over
  // to the next.
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.File("file.db");
    if (c.sql) {
      Exec(path, c.sql);
    } else {
      WriteFile(path, c.text);
    }
    // Read after the file is made and before setup runs, so any byte setup writes shows in the
    // comparison below.
    std::string before = ReadFile(path);
    SchemaSetupResult result;
    Status status = SetupDatabaseSchema(path.c_str(), Schema().c_str(), &result);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.code(), 1) << c.name;
    EXPECT_TRUE(status.stream() == Stream::kStderr) << c.name;
    // The message has to begin with the program name and the path, so the user can tell which file
    // was refused; the reason is looked for separately, anywhere in the text.
    EXPECT_EQ(status.message().rfind("vetrel: " + path + " ", 0), 0u) << c.name << ": " << status.message();
    EXPECT_NE(status.message().find(c.message), std::string::npos) << c.name << ": " << status.message();
    EXPECT_EQ(ReadFile(path), before) << c.name;
    // A refusal must not report work as done: the lists stay empty even where tables are missing,
    // as in the case with one extra table, so the check comes before anything is created.
    EXPECT_TRUE(result.addedTables.empty() && result.addedIndexes.empty()) << c.name;
  }
}

// Two failures with different sources: a folder is recognised and named as not being a file, while
// a path inside a folder that does not exist fails in the attempt to open it and carries the
// "Can't open database" text instead.
TEST(SchemaSetup, RefusesPathsThatCannotHoldADatabase) {
  TempDir dir;
  SchemaSetupResult result;
  Status status = SetupDatabaseSchema(dir.path().c_str(), Schema().c_str(), &result);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "vetrel: " + dir.path() + " is not a file: nothing changed\n");

  std::string nowhere = dir.File("no-such-folder/vetrel.db");
  status = SetupDatabaseSchema(nowhere.c_str(), Schema().c_str(), &result);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(status.message().rfind("Can't open database: ", 0), 0u) << status.message();
  struct stat info;
  // stat() fails when the path does not exist, so a nonzero result means the folder was not made
  // on the way to the file.
  EXPECT_NE(stat(dir.File("no-such-folder").c_str(), &info), 0);
}

// A schema text SQLite refuses changes nothing.
TEST(SchemaSetup, BrokenSchemaChangesNothing) {
  // The first statement is valid and the second breaks off, so a setup that ran them straight into
  // the file would leave table t behind.
  TempDir dir;
  std::string path = dir.File("new.db");
  SchemaSetupResult result;
  Status status = SetupDatabaseSchema(path.c_str(), "CREATE TABLE t (a); CREATE TABLE oops (",
                                      &result);
  EXPECT_FALSE(status.ok());
  // The text blames the built-in schema, since the error does not come from the user's file.
  EXPECT_EQ(status.message().rfind("SQL error: in the built-in schema: ", 0), 0u) << status.message();
  struct stat info;
  // Not even an empty file may remain: a later run would find it there, though the setup had
  // reported a failure.
  EXPECT_NE(stat(path.c_str(), &info), 0);
}

}  // namespace
