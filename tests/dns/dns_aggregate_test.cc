// The aggregating write of the DNS import against the per-line write: for
// the same lookups on the same table both must leave the same rows (row ids
// included), print the same progress lines and count the same changes, in
// the cases that make aggregation hard and on random input.
#include "dns/dns_aggregate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dns/dns_line_write.h"
#include "dns/dns_log_cursor.h"
#include "testing/test_util.h"
#include "util/output_sink.h"

namespace {

using testing_util::CreateDatabase;
using testing_util::Query;
using testing_util::TempDir;

struct Lookup {
  std::string website;
  std::string host;
  std::string time;  // YYYY-MM-DD HH:MM:SS
};
using LogFile = std::vector<Lookup>;

struct RunResult {
  std::string output;
  std::vector<int> totals;
  int refused = 0;
  DnsAggregate::Counts counts;
  bool handedOver = false;
};

struct Limits {
  size_t maxRows = kDnsAggregateMaxRows;
  size_t maxLookups = kDnsAggregateMaxLookups;
  DnsDayReads dayReads = DnsDayReads::kByCost;
};

std::string DayOf(const std::string& time) { return time.substr(0, 10) + " 00:00:00"; }

// Imports the files as the import does, one connection and one write
// transaction each, and prints each file's note. setupSql runs on each
// connection first.
RunResult Run(const std::string& database, const std::vector<LogFile>& files,
              const std::vector<std::string>& combine, bool aggregate, Limits limits = {},
              const std::string& setupSql = "") {
  RunResult result;
  OutputSink sink(stdout, stderr);
  testing::internal::CaptureStdout();
  for (const LogFile& file : files) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    if (!setupSql.empty()) sqlite3_exec(db, setupSql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    int total = 0;
    bool lost = false;
    {
      // Both count where the table has its count column; some lookups are
      // read again after a log was rewritten, and add to no stored count.
      const bool counting = DnsCountsAvailable(db);
      DnsLineWriter writer(db, combine, &sink);
      writer.SetCounting(counting);
      DnsAggregate agg(db, combine, &writer, &sink, limits.maxRows, limits.maxLookups,
                       limits.dayReads);
      agg.SetCounting(counting);
      size_t index = 0;
      for (const Lookup& lookup : file) {
        std::string day = DayOf(lookup.time);
        const bool counted = index++ % 7 != 3;
        if (aggregate) {
          if (agg.transactionLost()) break;
          total += agg.Add(lookup.website.c_str(), lookup.host.c_str(), lookup.time.c_str(),
                           day.c_str(), counted);
        } else {
          if (writer.transactionLost()) break;
          total += writer.Store(lookup.website.c_str(), lookup.host.c_str(), lookup.time.c_str(),
                                day.c_str(), counted);
        }
      }
      if (aggregate) total += agg.Flush();
      lost = aggregate ? agg.transactionLost() : writer.transactionLost();
      result.refused += writer.refused() + agg.refused();
      result.counts = agg.counts();
      result.handedOver = result.handedOver || agg.perLine();
    }
    if (lost) {
      total = 0;
    } else if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
      total = 0;
    }
    sqlite3_close(db);
    std::printf("*NOTE: Total rows inserted = %d\n", total);
    std::fflush(stdout);
    result.totals.push_back(total);
  }
  result.output = testing::internal::GetCapturedStdout();
  return result;
}

const char* const kRows =
    "SELECT rowid, typeof(website), timestamp, website, host, datestamp, quote(lookups)"
    " FROM dnsusage ORDER BY rowid;";

struct Outcome {
  RunResult run;
  std::string rows;
};

// A database file made from schema.sql once, copied for every run: making
// it anew costs a disk sync per statement.
const std::string& SchemaFile() {
  static TempDir dir;
  static std::string path = [] {
    std::string file = dir.File("schema.db");
    EXPECT_TRUE(CreateDatabase(file));
    return file;
  }();
  return path;
}

// Runs the same import on two copies of a database made by schemaSql (empty:
// schema.sql) and seedSql: one per line, one aggregated.
std::pair<Outcome, Outcome> RunBoth(const std::string& schemaSql, const std::string& seedSql,
                                    const std::vector<LogFile>& files,
                                    const std::vector<std::string>& combine, Limits limits,
                                    const std::string& setupSql = "") {
  TempDir dir;
  std::pair<Outcome, Outcome> outcomes;
  for (int aggregate = 0; aggregate < 2; ++aggregate) {
    std::string database = dir.File(aggregate ? "aggregate.db" : "line.db");
    if (schemaSql.empty()) testing_util::WriteFile(database, testing_util::ReadFile(SchemaFile()));
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    std::string sql = "PRAGMA synchronous = OFF; BEGIN; " + schemaSql + seedSql + " COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // Seeded rows with counts and without (stored before counts were kept),
    // where the table has its count column.
    sqlite3_exec(db, "UPDATE dnsusage SET lookups = nullif(length(website) % 4, 0);", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    Outcome& outcome = aggregate ? outcomes.second : outcomes.first;
    outcome.run = Run(database, files, combine, aggregate != 0, limits, setupSql);
    outcome.rows = Query(database, kRows);
  }
  return outcomes;
}

void ExpectSame(const Outcome& line, const Outcome& aggregate) {
  EXPECT_EQ(aggregate.rows, line.rows);
  EXPECT_EQ(aggregate.run.totals, line.run.totals);
  EXPECT_EQ(aggregate.run.refused, line.run.refused);
  // Compared whole, the texts of a large run are hard to read: find the
  // first difference.
  if (aggregate.run.output != line.run.output) {
    size_t at = 0;
    while (at < line.run.output.size() && at < aggregate.run.output.size() &&
           line.run.output[at] == aggregate.run.output[at]) {
      ++at;
    }
    size_t from = at > 200 ? at - 200 : 0;
    ADD_FAILURE() << "outputs differ at byte " << at << "\nper line:\n"
                  << line.run.output.substr(from, 400) << "\naggregate:\n"
                  << aggregate.run.output.substr(from, 400);
  }
}

Lookup L(const std::string& website, const std::string& host, const std::string& time) {
  return {website, host, "2026-12-" + time};
}

struct AgreementCase {
  const char* name;
  std::string seedSql;
  std::vector<LogFile> files;
  std::vector<std::string> combine;
  Limits limits;
  std::string schemaSql;  // empty: schema.sql
  std::string setupSql;
  // The path the case is meant to show.
  enum Path { kAggregated, kLineByLine, kHandedOver } path;
  size_t minReleases;
  enum Failure { kNone, kFails, kFailsAfterWriting } failure;
  const char* mustPrint;  // by both writes
};

const char* const kHost = "192.168.1.10";
const char* const kOther = "192.168.1.11";

std::string Seed(const std::string& timestamp, const std::string& website, const std::string& host,
                 const std::string& day) {
  return "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES (" + timestamp + ", " +
         website + ", '" + host + "', '2026-12-" + day + " 00:00:00');";
}

TEST(DnsAggregateTest, AgreesWithThePerLineWrite) {
  const LogFile morning = {L("news.site.test", kHost, "20 10:00:00"),
                           L("news.site.test", kHost, "20 10:05:00"),
                           L("news.site.test", kHost, "20 09:00:00"),
                           L("news.site.test", kHost, "20 10:05:00"),
                           L("mail.site.test", kOther, "20 10:01:00"),
                           L("news.site.test", kHost, "21 00:00:01")};
  const LogFile older = {L("news.site.test", kHost, "19 23:00:00"),
                         L("news.site.test", kHost, "20 08:00:00"),
                         L("mail.site.test", kOther, "20 11:00:00"),
                         L("img.site.test", kHost, "19 12:00:00")};
  // Three days in time order, six names a day.
  LogFile threeDays;
  for (int i = 0; i < 36; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "%02d %02d:%02d:00", 18 + i / 12, 10 + i % 5, i);
    threeDays.push_back(
        L("site" + std::to_string(i % 3) + ".test", (i / 3) % 2 ? kHost : kOther, time));
  }
  // Three days mixed, more names than the aggregate is let hold.
  LogFile manyKeys;
  for (int i = 0; i < 40; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "%02d %02d:%02d:00", 18 + i % 3, 10 + i % 5, i);
    manyKeys.push_back(L("site" + std::to_string(i % 9) + ".test", i % 2 ? kHost : kOther, time));
    manyKeys.push_back(L("a" + std::to_string(i % 4) + ".cdn.test", kHost, time));
  }
  // Long names fill pages quickly, so that a small page limit (which counts
  // the pages of every table and index of the schema too) is met part way
  // through, after some writes of the aggregate have gone in.
  LogFile longNames;
  for (int i = 0; i < 300; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "%02d %02d:%02d:%02d", 18 + i % 3, 10 + i % 7, i % 60, i % 13);
    longNames.push_back(L(std::string(60, 'a' + i % 26) + std::to_string(i % 150) + ".cdn.test",
                          i % 3 ? kHost : kOther, time));
  }
  // clang-format off
  // Every connection runs "PRAGMA synchronous = OFF" (the disk's syncs would
  // be most of the time here) and then the case's own setup.
  const AgreementCase cases[] = {
      {"re-import of the same file", "", {morning, morning}, {}, {}, "", "", AgreementCase::kAggregated, 0, AgreementCase::kNone, nullptr},
      {"older log after a newer one", "", {morning, older}, {}, {}, "", "", AgreementCase::kAggregated, 0, AgreementCase::kNone, nullptr},
      {"same key across two files of one run", "",
       {{L("news.site.test", kHost, "20 10:00:00")},
        {L("news.site.test", kHost, "20 11:00:00"), L("news.site.test", kHost, "20 09:00:00")}},
       {}, {}, "", "", AgreementCase::kAggregated, 0, AgreementCase::kNone, nullptr},
      {"combine entries that match stored rows",
       Seed("'2026-12-20 10:00:00'", "'news.site.test'", kHost, "20") +
       Seed("'2026-12-20 12:00:00'", "'MAIL.SITE.TEST'", kHost, "20") +
       Seed("'2026-12-20 09:00:00'", "'site.test'", kHost, "20") +
       Seed("'2026-12-20 08:00:00'", "'news.site.test'", kOther, "20") +
       Seed("'2026-12-20 08:00:00'", "'xsite.test'", kHost, "21"),
       {{L("a.site.test", kHost, "20 11:00:00"), L("b.site.test", kHost, "20 13:00:00"),
         L("news.SITE.TEST", kHost, "20 14:00:00"), L("site.test.other.test", kHost, "20 14:00:00"),
         L("a.site.test", kOther, "20 07:00:00"), L("a.site.test", kHost, "21 07:00:00"),
         L("b.site.test", kHost, "21 08:00:00")}},
       {"other.test", "site.test"}, {}, "", "", AgreementCase::kAggregated, 0, AgreementCase::kNone, nullptr},
      {"combine entries with LIKE wildcards match literally",
       Seed("'2026-12-20 08:00:00'", "'myxsite.test'", kHost, "20") +
       Seed("'2026-12-20 08:00:00'", "'a100x.test'", kHost, "20") +
       Seed("'2026-12-20 08:00:00'", "'back\\slash.test'", kHost, "20"),
       {{L("a.my_site.test", kHost, "20 09:00:00"), L("b.100%.test", kHost, "20 09:00:00"),
         L("c.back\\slash.test", kHost, "20 09:00:00"), L("d.myxsite.test", kHost, "20 10:00:00")}},
       {"my_site.test", "100%.test", "back\\slash.test", "myxsite.test"}, {}, "", "", AgreementCase::kAggregated, 0, AgreementCase::kNone, nullptr},
      {"rows the statements see through their types and times",
       Seed("'2026-12-20T10:30:00'", "'t.site.test'", kHost, "20") +
       Seed("'2026-12-20 10:30'", "'u.site.test'", kHost, "20") +
       Seed("'not a time'", "'v.site.test'", kHost, "20") +
       Seed("'2026-12-20 10:30:00'", "CAST('w.site.test' AS BLOB)", kHost, "20") +
       Seed("'2026-12-20 10:30:00'", "CAST('plain.test' AS BLOB)", kHost, "20") +
       Seed("'2026-12-20 10:30:00'", "'dup.test'", kHost, "20") +
       Seed("'2026-12-20 10:40:00'", "'dup.test'", kHost, "20"),
       {{L("t.site.test", kHost, "20 10:00:00"), L("t.site.test", kHost, "20 11:00:00"),
         L("u.site.test", kHost, "20 11:00:00"), L("v.site.test", kHost, "20 11:00:00"),
         L("plain.test", kHost, "20 11:00:00"), L("dup.test", kHost, "20 10:35:00"),
         L("dup.test", kHost, "20 10:50:00"), L("z.w.site.test", kHost, "20 12:00:00")},
        {L("z.w.site.test", kHost, "20 13:00:00")}},
       {"w.site.test"}, {}, "", "", AgreementCase::kAggregated, 0, AgreementCase::kNone, nullptr},
      {"flushes and days let go in the middle of a file", "", {threeDays, threeDays},
       {"cdn.test"}, {8, 5}, "", "", AgreementCase::kAggregated, 2, AgreementCase::kNone, nullptr},
      {"a day with more rows than the aggregate holds", "", {manyKeys, manyKeys},
       {"cdn.test"}, {3, 4}, "", "", AgreementCase::kHandedOver, 0, AgreementCase::kNone, nullptr},
      {"time texts the aggregate does not model",
       "", {{L("a.test", kHost, "20 10:00:00"), {"b.test", kHost, "2026-12-20 10:00:00.5"},
             L("a.test", kHost, "20 11:00:00")}}, {}, {}, "", "", AgreementCase::kHandedOver, 0, AgreementCase::kNone,
       nullptr},
      {"a table with a trigger is written line by line",
       "CREATE TABLE log (n); CREATE TRIGGER counted AFTER UPDATE ON dnsusage"
       " BEGIN INSERT INTO log VALUES (1); END;",
       {morning}, {}, {}, "", "", AgreementCase::kLineByLine, 0, AgreementCase::kNone, nullptr},
      {"a missing table", "", {morning}, {},
       {}, "CREATE TABLE other (x);", "", AgreementCase::kLineByLine, 0, AgreementCase::kNone, "SQL error: no such table: dnsusage\n"},
      {"a full disk in the middle of a batch of new rows", "", {longNames}, {}, {1000, 1000}, "",
       "PRAGMA max_page_count = 32;", AgreementCase::kHandedOver, 0, AgreementCase::kFailsAfterWriting,
       "SQL error: database or disk is full\n"},
      {"a full disk in the middle of a file", "", {longNames}, {}, {30, 50}, "",
       "PRAGMA max_page_count = 23;", AgreementCase::kHandedOver, 2, AgreementCase::kFails, "SQL error: database or disk is full\n"},
  };
  // clang-format on
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcomes = RunBoth(c.schemaSql, c.seedSql, c.files, c.combine, c.limits,
                            "PRAGMA synchronous = OFF; " + c.setupSql);
    ExpectSame(outcomes.first, outcomes.second);
    // Each case takes the path it is meant to show.
    const DnsAggregate::Counts& counts = outcomes.second.run.counts;
    EXPECT_EQ(counts.daysRead == 0, c.path == AgreementCase::kLineByLine);
    EXPECT_EQ(outcomes.second.run.handedOver, c.path != AgreementCase::kAggregated);
    EXPECT_GE(counts.releases, c.minReleases);
    EXPECT_EQ(counts.failedWrites > 0, c.failure != AgreementCase::kNone);
    EXPECT_EQ(counts.takenBack > 0, c.failure == AgreementCase::kFailsAfterWriting);
    if (c.mustPrint != nullptr) {
      EXPECT_NE(outcomes.first.run.output.find(c.mustPrint), std::string::npos);
    }
  }
  // The same cases with every client's day read whole when first met, and
  // read by name, as a long day is: the rows of the names the waiting
  // lookups need, the rest of the day when a combined lookup needs it.
  size_t namesRead = 0;
  size_t restsRead = 0;
  for (const AgreementCase& c : cases) {
    for (DnsDayReads reads : {DnsDayReads::kWhole, DnsDayReads::kByName}) {
      SCOPED_TRACE(std::string(c.name) +
                   (reads == DnsDayReads::kWhole ? ", days read whole" : ", days read by name"));
      Limits limits = c.limits;
      limits.dayReads = reads;
      auto outcomes = RunBoth(c.schemaSql, c.seedSql, c.files, c.combine, limits,
                              "PRAGMA synchronous = OFF; " + c.setupSql);
      ExpectSame(outcomes.first, outcomes.second);
      namesRead += outcomes.second.run.counts.namesRead;
      restsRead += outcomes.second.run.counts.restsRead;
    }
  }
  EXPECT_GT(namesRead, 0u);
  EXPECT_GT(restsRead, 0u);
}

// Random lookups, lists, stored rows and limits: whatever the mix, the two
// writes agree.
TEST(DnsAggregateTest, RandomImportsAgreeWithThePerLineWrite) {
  const std::vector<std::string> names = {
      "a.test",     "b.site.test", "SITE.test",  "news.site.test", "x_y.test",  "x%y.test",
      "xzy.test",   "a.cdn.test",  "cdn.test.a", "100%.test",      "site.test", "m.x_y.test",
      "m.xzy.test", "w\\z.test",   "wz.test"};
  const std::vector<std::string> entries = {"site.test", "cdn.test", "x_y.test", "a.test",
                                            "x%y.test",  "",         "Site.Test", "w\\z.test"};
  const std::vector<std::string> hosts = {"192.168.1.10", "192.168.1.11", "10.0.0.1"};
  std::mt19937 random(20261221);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  auto name = [&]() {
    std::string text = names[pick(names.size())];
    if (pick(4) == 0) {
      for (char& c : text) {
        if (c >= 'a' && c <= 'z' && pick(2) == 0) c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return text;
  };
  auto time = [&](int day) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-%02d %02d:%02d:%02d", day, static_cast<int>(pick(3)),
                  static_cast<int>(pick(4)) * 15, static_cast<int>(pick(2)));
    return std::string(text);
  };
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::string> combine;
    for (size_t n = pick(4); n > 0; --n) combine.push_back(entries[pick(entries.size())]);
    std::string seed;
    for (size_t n = pick(12); n > 0; --n) {
      int day = 18 + static_cast<int>(pick(3));
      std::string stamp = pick(6) == 0 ? "2026-12-20T01:00:00" : time(day);
      seed += "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES ('" + stamp +
              "', '" + name() + "', '" + hosts[pick(hosts.size())] + "', '2026-12-" +
              std::to_string(day) + " 00:00:00');";
    }
    std::vector<LogFile> files;
    for (size_t n = 1 + pick(3); n > 0; --n) {
      if (!files.empty() && pick(3) == 0) {
        files.push_back(files[pick(files.size())]);
        continue;
      }
      LogFile file;
      for (size_t k = pick(50); k > 0; --k) {
        file.push_back({name(), hosts[pick(hosts.size())], time(18 + static_cast<int>(pick(3)))});
      }
      files.push_back(file);
    }
    Limits limits;
    if (pick(2) == 0) limits = {1 + pick(12), 1 + pick(20)};
    // Days read by cost, whole, or by name.
    limits.dayReads = static_cast<DnsDayReads>(pick(3));
    // The disk's syncs would be most of the time here.
    auto outcomes = RunBoth("", seed, files, combine, limits, "PRAGMA synchronous = OFF;");
    ExpectSame(outcomes.first, outcomes.second);
    if (HasFailure()) break;
  }
}

}  // namespace
