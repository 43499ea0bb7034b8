// Lookup counts under re-reads: each query line of a log counts once,
// however often the log is read, across its rotation, when it shrinks or is
// rewritten, and when a run stops between files. The cursor of a log is
// kept with its rows, so what a run stored and how far it read go together.
#include "dns/dns_log_cursor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/dns_import.h"
#include "dates/dates.h"
#include "db/schema_setup.h"
#include "db/sqlite_util.h"
#include "dns/dns_import.h"
#include "testing/test_util.h"
#include "util/output_sink.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// 2026-12-20 22:00:00 UTC.
constexpr time_t kDecember20 = 1797804000;

const char* const kCounts =
    "SELECT website, host, substr(datestamp, 1, 10), quote(lookups) FROM dnsusage"
    " ORDER BY 1, 2, 3;";

std::string Line(const std::string& when, const std::string& name,
                 const std::string& client = "192.168.1.10", const std::string& type = "A") {
  return "Dec " + when + " router daemon.info dnsmasq[812]: query[" + type + "] " + name +
         " from " + client + "\n";
}

// One step of a case: write a file anew (or append to it), rename one, or
// import a list of them (file names inside the case's folder).
struct Step {
  enum Kind { kWrite, kAppend, kRename, kImport } kind;
  std::string file;
  std::string text;  // the lines; the new name for kRename
  std::vector<std::string> list;
};

Step Write(const std::string& file, const std::string& text) {
  return {Step::kWrite, file, text, {}};
}
Step Append(const std::string& file, const std::string& text) {
  return {Step::kAppend, file, text, {}};
}
Step Rename(const std::string& from, const std::string& to) {
  return {Step::kRename, from, to, {}};
}
Step Import(std::vector<std::string> list) { return {Step::kImport, "", "", std::move(list)}; }

struct CountCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> combine;
  const char* counts;  // kCounts at the end
};

class DnsLogCursorTest : public testing::Test {
 protected:
  void SetUp() override {
    SetCurrentTimeForTesting(kDecember20);
    database_ = File("vetrel.db");
    ASSERT_TRUE(CreateDatabase(database_));
  }
  void TearDown() override { SetCurrentTimeForTesting(0); }

  // Runs command 8 on the files; returns what it printed.
  std::string RunImport(const std::vector<std::string>& files,
                        const std::vector<std::string>& combine = {}) {
    DnsImportOptions options;
    options.programName = "vetrel";
    options.database = database_;
    for (const std::string& file : files) options.logFiles.push_back(File(file));
    options.filters.combineWebsites = combine;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunDnsImport(options).code(), 0);
    return testing::internal::GetCapturedStdout();
  }

  void RunSteps(const std::vector<Step>& steps, const std::vector<std::string>& combine) {
    for (const Step& step : steps) {
      const std::string path = File(step.file);
      switch (step.kind) {
        case Step::kWrite:
          WriteFile(path, step.text);
          break;
        case Step::kAppend:
          WriteFile(path, ReadFile(path) + step.text);
          break;
        case Step::kRename:
          ASSERT_EQ(std::rename(path.c_str(), File(step.text).c_str()), 0);
          break;
        case Step::kImport:
          RunImport(step.list, combine);
          break;
      }
    }
  }

  std::string File(const std::string& name) const { return folder_ + "/" + name; }

  TempDir dir_;
  std::string folder_ = dir_.path();
  std::string database_;
};

TEST_F(DnsLogCursorTest, EachQueryLineCountsOnce) {
  const std::string three = Line("20 10:00:00", "a.test") +
                            Line("20 10:00:00", "a.test", "192.168.1.10", "AAAA") +
                            Line("20 10:01:00", "b.test");
  // More than the 4096 bytes of a log's identity, so that a log can shrink
  // while it keeps its first bytes.
  std::string big;
  for (int i = 0; i < 60; ++i) {
    char when[16];
    std::snprintf(when, sizeof when, "20 09:%02d:00", i);
    big += Line(when, "big.test");
  }
  const std::string two = Line("20 11:00:00", "c.test") + Line("20 11:00:05", "c.test");
  // clang-format off
  const CountCase cases[] = {
      {"one log read twice",
       {Write("messages", three), Import({"messages"}), Import({"messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|2\nb.test|192.168.1.10|2026-12-20|1\n"},
      {"lines appended between reads",
       {Write("messages", three), Import({"messages"}), Append("messages", Line("20 10:02:00", "a.test")),
        Import({"messages"}), Import({"messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|3\nb.test|192.168.1.10|2026-12-20|1\n"},
      {"a rotation between two reads",
       {Write("messages", three), Import({"messages.0", "messages"}),
        Append("messages", Line("20 10:30:00", "a.test")), Rename("messages", "messages.0"),
        Write("messages", two), Import({"messages.0", "messages"}), Import({"messages.0", "messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|3\nb.test|192.168.1.10|2026-12-20|1\n"
       "c.test|192.168.1.10|2026-12-20|2\n"},
      {"a rotation, the new log read before the old",
       {Write("messages", three), Import({"messages", "messages.0"}),
        Append("messages", Line("20 10:30:00", "a.test")), Rename("messages", "messages.0"),
        Write("messages", two), Import({"messages", "messages.0"}), Import({"messages", "messages.0"})}, {},
       "a.test|192.168.1.10|2026-12-20|3\nb.test|192.168.1.10|2026-12-20|1\n"
       "c.test|192.168.1.10|2026-12-20|2\n"},
      {"two rotations, the log read only under its first names",
       {Write("messages", three), Import({"messages.1", "messages.0", "messages"}),
        Rename("messages", "messages.0"), Write("messages", two),
        Rename("messages.0", "messages.1"), Rename("messages", "messages.0"),
        Write("messages", Line("20 12:00:00", "d.test")),
        Import({"messages.1", "messages.0", "messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|2\nb.test|192.168.1.10|2026-12-20|1\n"
       "c.test|192.168.1.10|2026-12-20|2\nd.test|192.168.1.10|2026-12-20|1\n"},
      {"a log that shrank, keeping its first lines",
       {Write("messages", big + three), Import({"messages"}),
        Write("messages", big + Line("20 10:00:00", "a.test") + Line("20 12:00:00", "e.test")),
        Import({"messages"}), Import({"messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|2\nb.test|192.168.1.10|2026-12-20|1\n"
       "big.test|192.168.1.10|2026-12-20|60\ne.test|192.168.1.10|2026-12-20|1\n"},
      {"a small log rewritten with its first line",
       {Write("messages", three), Import({"messages"}),
        Write("messages", Line("20 10:00:00", "a.test") + Line("20 10:00:00", "a.test", "192.168.1.10", "HTTPS") +
                          Line("20 10:01:00", "b.test") + Line("20 10:01:00", "b.test") +
                          Line("20 12:00:00", "e.test")),
        Import({"messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|2\nb.test|192.168.1.10|2026-12-20|2\n"
       "e.test|192.168.1.10|2026-12-20|1\n"},
      {"a log truncated and begun anew",
       {Write("messages", three), Import({"messages"}), Write("messages", two), Import({"messages"})}, {},
       "a.test|192.168.1.10|2026-12-20|2\nb.test|192.168.1.10|2026-12-20|1\n"
       "c.test|192.168.1.10|2026-12-20|2\n"},
      {"combined names add their counts",
       {Write("messages", Line("20 10:00:00", "news.site.test") + Line("20 10:00:01", "mail.site.test") +
                          Line("20 10:00:02", "site.test") + Line("20 10:00:03", "site.test.other.test")),
        Import({"messages"}), Append("messages", Line("20 10:05:00", "img.site.test")), Import({"messages"})},
       {"site.test"},
       "site.test|192.168.1.10|2026-12-20|4\nsite.test.other.test|192.168.1.10|2026-12-20|1\n"},
      {"two logs with the same first line",
       {Write("a.log", Line("20 08:00:00", "same.test") + Line("20 08:01:00", "a.test")),
        Write("b.log", Line("20 08:00:00", "same.test") + Line("20 08:02:00", "b.test")),
        Import({"a.log", "b.log"}), Import({"b.log", "a.log"})}, {},
       "a.test|192.168.1.10|2026-12-20|1\nb.test|192.168.1.10|2026-12-20|1\n"
       "same.test|192.168.1.10|2026-12-20|2\n"},
      {"a log that is the start of another",
       {Write("a.log", Line("20 08:00:00", "same.test")),
        Write("b.log", Line("20 08:00:00", "same.test") + Line("20 08:02:00", "b.test")),
        Import({"a.log", "b.log"})}, {},
       "b.test|192.168.1.10|2026-12-20|1\nsame.test|192.168.1.10|2026-12-20|2\n"},
  };
  // clang-format on
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    folder_ = dir.path();
    database_ = File("vetrel.db");
    ASSERT_TRUE(CreateDatabase(database_));
    RunSteps(c.steps, c.combine);
    EXPECT_EQ(Query(database_, kCounts), c.counts);
  }
}

// A run that finds nothing new reads no line: it prints the file's lines and
// its note, and nothing per lookup; the latest times stay as they are.
TEST_F(DnsLogCursorTest, AReadOfNothingNewPrintsOnlyTheSummary) {
  WriteFile(File("messages"), Line("20 10:00:00", "a.test") + Line("20 10:05:00", "a.test"));
  std::string first = RunImport({"messages"});
  EXPECT_NE(first.find("Processing host [192.168.1.10]\n"), std::string::npos) << first;
  std::string rows = Query(database_, "SELECT * FROM dnsusage;");
  EXPECT_EQ(rows, "2026-12-20 10:05:00|a.test|192.168.1.10|2026-12-20 00:00:00|2\n");
  const std::string path = File("messages");
  EXPECT_EQ(RunImport({"messages"}), "Processing file [" + path + "]\nfile opened [" + path +
                                         "]\n*NOTE: Total rows inserted = 0\n");
  EXPECT_EQ(Query(database_, "SELECT * FROM dnsusage;"), rows);
}

// A run stopped after its first file (killed, or failing on the next) keeps
// that file's rows and cursor together: the next run counts neither twice.
TEST_F(DnsLogCursorTest, ARunStoppedBetweenFilesLosesAndRepeatsNothing) {
  WriteFile(File("messages.0"), Line("19 10:00:00", "a.test") + Line("19 10:01:00", "a.test"));
  WriteFile(File("messages"), Line("20 10:00:00", "a.test"));
  {
    // The first file, as a run would import it before it stopped.
    FILE* stream = std::fopen(File("messages.0").c_str(), "r");
    ASSERT_NE(stream, nullptr);
    sqlite3* db = nullptr;
    ASSERT_EQ(OpenDatabase(database_.c_str(), &db), SQLITE_OK);
    DnsImportFilters filters;
    DnsImportTally tally;
    OutputSink sink(stdout, stderr);
    testing::internal::CaptureStdout();
    ProcessDNSLog(stream, File("messages.0").c_str(), db, filters, &tally, &sink);
    testing::internal::GetCapturedStdout();
    std::fclose(stream);
    sqlite3_close(db);
  }
  // The second file is refused: another run holds the write lock.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    FILE* stream = std::fopen(File("messages").c_str(), "r");
    sqlite3* db = nullptr;
    ASSERT_EQ(OpenDatabase(database_.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 0);
    DnsImportFilters filters;
    DnsImportTally tally;
    OutputSink sink(stdout, stderr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProcessDNSLog(stream, File("messages").c_str(), db, filters, &tally, &sink), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SQL error: database is locked"),
              std::string::npos);
    EXPECT_EQ(tally.unstoredLookups, 1);
    std::fclose(stream);
    sqlite3_close(db);
  }
  sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(Query(database_, kCounts), "a.test|192.168.1.10|2026-12-19|2\n");
  RunImport({"messages.0", "messages"});
  RunImport({"messages.0", "messages"});
  EXPECT_EQ(Query(database_, kCounts),
            "a.test|192.168.1.10|2026-12-19|2\na.test|192.168.1.10|2026-12-20|1\n");
}

// A database that cannot grow (a full disk): a log of which lookups were
// refused is taken back whole, cursor and all, so that the run that finds
// room counts every line once.
int CapDatabaseSize(sqlite3* db, char**, const void*) {
  sqlite3_exec(db, "PRAGMA max_page_count = 12;", nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

TEST_F(DnsLogCursorTest, ALogTheDatabaseRefusedIsReadAgainWhole) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += Line("20 10:00:00", "site" + std::to_string(i % 1500) + ".some-longer-name.test");
  }
  WriteFile(File("messages"), text);
  DnsImportOptions options;
  options.programName = "vetrel";
  options.database = database_;
  options.logFiles = {File("messages")};
  sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(CapDatabaseSize));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Status full = RunDnsImport(options);
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  sqlite3_reset_auto_extension();
  EXPECT_EQ(full.code(), 1);
  EXPECT_NE(out.find("SQL error: database or disk is full\n"), std::string::npos);
  EXPECT_NE(out.find("*NOTE: Total rows inserted = 0\n"), std::string::npos);
  EXPECT_EQ(Query(database_, "SELECT COUNT(*) FROM dnsusage;"), "0\n");
  EXPECT_EQ(Query(database_, "SELECT COUNT(*) FROM dns_log_cursor;"), "0\n");
  RunImport({"messages"});
  RunImport({"messages"});
  EXPECT_EQ(Query(database_, "SELECT COUNT(*), min(lookups), max(lookups) FROM dnsusage;"),
            "1500|2|2\n");
}

// A database whose dnsusage predates the counts: the import stores the rows
// as before, keeps no cursor and leaves the rows' counts unknown; once the
// database setup has added the column, new rows count and old ones stay
// unknown (a lookup added to an unknown count leaves it unknown).
TEST_F(DnsLogCursorTest, DatabasesWithoutCountsImportAsBefore) {
  const std::string old = File("old.db");
  ASSERT_EQ(Query(old, "CREATE TABLE dnsusage (timestamp TEXT NOT NULL, website TEXT NOT NULL,"
                       " host TEXT NOT NULL, datestamp TEXT NOT NULL);"),
            "");
  database_ = old;
  WriteFile(File("messages"), Line("20 10:00:00", "a.test"));
  RunImport({"messages"});
  RunImport({"messages"});
  EXPECT_EQ(Query(old, "SELECT website FROM dnsusage;"), "a.test\n");
  // The database setup (command 11) brings it up to date.
  SchemaSetupResult setup;
  const std::string schema = ReadFile(testing_util::SourceDir() + "/schema.sql");
  ASSERT_TRUE(SetupDatabaseSchema(old.c_str(), schema.c_str(), &setup).ok());
  ASSERT_EQ(setup.addedColumns.size(), 1u);
  WriteFile(File("messages"), Line("20 10:00:00", "a.test") + Line("20 11:00:00", "b.test"));
  RunImport({"messages"});
  RunImport({"messages"});
  EXPECT_EQ(Query(old, kCounts),
            "a.test|192.168.1.10|2026-12-20|NULL\nb.test|192.168.1.10|2026-12-20|1\n");
}

}  // namespace
