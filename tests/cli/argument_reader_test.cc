// The values of a run as the front end reads them: per kind, the values that
// are taken and those refused (exit status 1, the message naming the option
// and the value on standard error, nothing done); the warning about options
// the chosen command does not read; the reader's first refusal.
#include "cli/argument_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/help.h"
#include "dates/civil.h"
#include "dates/dates.h"
#include "report/top_sites_report.h"
#include "testing/test_util.h"

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunMain(std::vector<std::string> argv) {
  testing_util::ArgVector args(argv);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome run;
  run.status = VetrelMain(args.argc(), args.argv());
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

std::string Banner() {
  testing::internal::CaptureStdout();
  printAppVersion();
  return testing::internal::GetCapturedStdout();
}

// A database of one client with a row on 20 April 2009, and the clock at
// 25 April 2009, 12:00 (the tests run in UTC).
class FrontEndValues : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_util::CreateDatabase(db_));
    AddRow();
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = 2009 - 1900;
    t.tm_mon = 3;
    t.tm_mday = 25;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    SetCurrentTimeForTesting(std::mktime(&t));
  }
  void TearDown() override { SetCurrentTimeForTesting(0); }

  void AddRow() {
    ASSERT_EQ(testing_util::Query(db_, "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES "
                                       "('2009-04-20 10:00:00','10.0.0.1',1048576,0,'')"),
              "");
  }
  int Rows() {
    return std::stoi(testing_util::Query(db_, "SELECT COUNT(*) FROM bandwidthusage"));
  }

  testing_util::TempDir dir_;
  const std::string db_ = dir_.File("bw.db");
};

// A refused value: status 1, the message alone on standard error, at most
// the banner on standard output, and the database untouched.
void ExpectRefused(const Outcome& run, const std::string& message, const std::string& out) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, message);
  EXPECT_EQ(run.out, out);
}

TEST_F(FrontEndValues, PurgeAgesAreWholeDaysBackTo1970) {
  Outcome purge = RunMain({"vetrel", "7", db_, "flags=purgeoldrecords=3"});
  EXPECT_EQ(purge.status, 0) << purge.err;
  EXPECT_NE(purge.out.find("calling deleteStatsFromSqlite to PURGE old records with date range "
                           "[19700101] - [20090422]\n"),
            std::string::npos)
      << purge.out;
  EXPECT_NE(purge.out.find("Total old rows deleted: [1]\n"), std::string::npos) << purge.out;
  AddRow();
  for (const char* age : {"0", "14359", "007"}) {
    Outcome kept = RunMain({"vetrel", "7", db_, std::string("flags=purgeoldrecords=") + age});
    EXPECT_EQ(kept.status, 0) << age << kept.err;
    EXPECT_EQ(Rows(), 1) << age;
  }

  const char* const refused[] = {"1,000", "1e3",  "2.5", "30 days", "abc",
                                 "-5",    "0x10", "",    " 1",      "99999999999999999999",
                                 "36501"};
  for (const char* age : refused) {
    SCOPED_TRACE(age);
    ExpectRefused(RunMain({"vetrel", "7", db_, std::string("flags=purgeoldrecords=") + age}),
                  std::string("vetrel: flags=purgeoldrecords=") + age +
                      ": the purge age in days is a whole number from 0 to 36500\n",
                  Banner());
    EXPECT_EQ(Rows(), 1);
  }
  // Further back than 1970-01-01 is no purge range.
  ExpectRefused(RunMain({"vetrel", "2", db_, "flags=purgeoldrecords=14360"}),
                "vetrel: flags=purgeoldrecords=14360: 14360 days before today is before "
                "1970-01-01, the first day a purge deletes\n",
                Banner() + "calling mainInsertLatestStats...\n");
  EXPECT_EQ(Rows(), 1);
}

// The live view's values are refused before any chain is listed.
TEST_F(FrontEndValues, TheLiveViewTakesWholeIntervalsAndOneJsonRound) {
  const std::string interval = ": the interval in seconds is a whole number from 1 to 3600\n";
  const std::string form =
      "vetrel: command 16 (live view) prints its console view, or with flags=format=json one "
      "JSON object of one round\n";
  struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"flags=interval=0"}, "vetrel: flags=interval=0" + interval},
      {{"flags=interval=3601"}, "vetrel: flags=interval=3601" + interval},
      {{"flags=interval=2.5"}, "vetrel: flags=interval=2.5" + interval},
      {{"flags=interval="}, "vetrel: flags=interval=" + interval},
      {{"flags=rounds=0"},
       "vetrel: flags=rounds=0: the number of rounds is a whole number from 1 to 604800\n"},
      {{"flags=format=csv"}, form},
      {{"flags=format=json", "flags=rounds=2"}, form},
      {{"flags=format=html"},
       "vetrel: flags=format=html: this command prints its own form, or json or csv in its "
       "place\n"},
  };
  for (auto& c : refused) {
    std::vector<std::string> argv = {"vetrel", "flags=commandtype=16"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    ExpectRefused(RunMain(argv), c.message, "");
  }
}

TEST_F(FrontEndValues, OtherNumbersReadWholeInTheirRanges) {
  struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"flags=commandtype=15", "flags=top=0"},
       "vetrel: flags=top=0: the number of sites per client is a whole number from 1 to 1000\n"},
      {{"flags=commandtype=15", "flags=top=5x"},
       "vetrel: flags=top=5x: the number of sites per client is a whole number from 1 to 1000\n"},
      {{"flags=commandtype=13", "flags=billingday=32"},
       "vetrel: flags=billingday=32: the billing day (a day of the month) is a whole number "
       "from 1 to 31\n"},
      {{"flags=commandtype=14", "flags=quota=1GB", "flags=quotanear=1.5"},
       "vetrel: flags=quotanear=1.5: the near threshold (a percentage of the limit) is a whole "
       "number from 1 to 100\n"},
  };
  for (auto& c : refused) {
    std::vector<std::string> argv = {"vetrel", "flags=database=" + db_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ExpectRefused(RunMain(argv), c.message, "");
  }
  Outcome top = RunMain({"vetrel", "flags=commandtype=15", "flags=database=" + db_, "flags=top=05"});
  EXPECT_EQ(top.status, 0) << top.err;
}

TEST_F(FrontEndValues, TheCommandTypeIsAWholeNumberOfTheTable) {
  for (std::vector<std::string> taken : {std::vector<std::string>{"7", db_},
                                         {"flags=commandtype=7", "flags=database=" + db_},
                                         {"flags=commandtype=07", db_, "flags=database=" + db_}}) {
    taken.insert(taken.begin(), "vetrel");
    Outcome run = RunMain(taken);
    EXPECT_EQ(run.status, 0) << taken[1] << run.err;
    EXPECT_EQ(run.out.rfind(Banner(), 0), 0u) << taken[1];
  }

  const std::string range = ": the command type is a whole number from -1 to 16\n";
  struct {
    std::string argument;
    std::string message;
  } refused[] = {
      {"flags=commandtype=abc", "vetrel: flags=commandtype=abc" + range},
      {"flags=commandtype=", "vetrel: flags=commandtype=" + range},
      {"flags=commandtype=3x", "vetrel: flags=commandtype=3x" + range},
      {"flags=commandtype=17", "vetrel: flags=commandtype=17" + range},
      {"flags=commandtype=-2", "vetrel: flags=commandtype=-2" + range},
      {"flags=commandtype=+3", "vetrel: flags=commandtype=+3" + range},
      {"flags=commandtype=99999999999999999999",
       "vetrel: flags=commandtype=99999999999999999999" + range},
      {"abc", "vetrel: [abc] at position 1 (flags=commandtype=)" + range},
      {"3x", "vetrel: [3x] at position 1 (flags=commandtype=)" + range},
      {"33", "vetrel: [33] at position 1 (flags=commandtype=)" + range},
      // No command type at all: position 1 holds an option.
      {"flags=startdate=today",
       "vetrel: no command type: name it with flags=commandtype=N or give it at position 1 "
       "(see --help)\n"},
  };
  for (const auto& c : refused) {
    ExpectRefused(RunMain({"vetrel", c.argument, "flags=database=" + db_}), c.message, "");
    EXPECT_EQ(Rows(), 1);
  }
}

// The range line of command 3 shows the resolved range.
std::string RangeLine(const std::string& start, const std::string& end) {
  return "Using filter date-range [" + start + "] - [" + end + "]\n";
}

TEST_F(FrontEndValues, DateKeywordsAndDatesResolveOrAreRefused) {
  struct {
    const char* start;
    const char* end;
    const char* shownStart;
    const char* shownEnd;
  } taken[] = {
      {"today", "today", "20090425", "20090425"},
      {"", "", "20090425", "20090425"},
      {"today-5", "today", "20090420", "20090425"},
      {"bw_startday=15", "today-0", "20090415", "20090425"},
      {"BW_STARTDAY=31", "today", "20090331", "20090425"},
      {"today-1 12:00", "today 06:30:15", "20090424 12:00", "20090425 06:30:15"},
      {"2009-04-01", "20090425", "20090401", "20090425"},
      {"20090420 10:00", "20090420 10:00", "20090420 10:00", "20090420 10:00"},
      {"20090420T09:00", "2009-04-20 11:00:00", "20090420T09:00", "20090420 11:00:00"},
  };
  for (const auto& c : taken) {
    Outcome run = RunMain({"vetrel", "3", c.start, c.end, db_});
    EXPECT_EQ(run.status, 0) << c.start << run.err;
    EXPECT_EQ(run.out.find(RangeLine(c.shownStart, c.shownEnd)), Banner().size())
        << c.start << "\n"
        << run.out;
  }

  const std::string forms =
      " is not a date: write YYYYMMDD or YYYY-MM-DD (a day of the years 1970 to 9999), today, "
      "today-N (N days ago, back to 1970) or bw_startday=D (D from 1 to 31), each with HH:MM or "
      "HH:MM:SS after a blank if need be\n";
  const char* const refused[] = {"today-abc",      "today-",          "today-1x",
                                 "today+5",        "TODAY",           "bw_startday=abc",
                                 "bw_startday=0",  "bw_startday=-5",  "bw_startday=99",
                                 "bw_startday=",   "today-1 25:00",   "today-14360",
                                 "20090431",       "20090425 24:00",  "2009-4-25",
                                 "today-1 12:00x", "yesterday"};
  for (const char* typed : refused) {
    ExpectRefused(RunMain({"vetrel", "3", typed, "today", db_}),
                  std::string("vetrel: the start date [") + typed + "] (flags=startdate=)" + forms,
                  Banner());
    ExpectRefused(
        RunMain({"vetrel", "flags=commandtype=9", "flags=database=" + db_,
                 std::string("flags=enddate=") + typed}),
        std::string("vetrel: the end date [") + typed + "] (flags=enddate=)" + forms, Banner());
  }
}

TEST_F(FrontEndValues, ARangeThatEndsBeforeItStartsIsRefused) {
  struct {
    std::vector<std::string> args;
    std::string out;
    const char* message;
  } refused[] = {
      {{"3", "today", "today-1", db_}, Banner(),
       "vetrel: the start date [20090425] (flags=startdate=) is after the end date [20090424] "
       "(flags=enddate=)\n"},
      {{"4", "20090425 10:00", "20090425 09:59:59", db_}, "",
       "vetrel: the start date [20090425 10:00] (flags=startdate=) is after the end date "
       "[20090425 09:59:59] (flags=enddate=)\n"},
      {{"5", "20090426", "20090425 23:00", db_}, Banner(),
       "vetrel: the start date [20090426] (flags=startdate=) is after the end date [20090425 "
       "23:00] (flags=enddate=)\n"},
      {{"flags=commandtype=10", "flags=database=" + db_, "flags=enddate=today-1"}, "",
       "vetrel: the start date [20090425] (flags=startdate=) is after the end date [20090424] "
       "(flags=enddate=)\n"},
      // A view's range that starts with the billing month.
      {{"flags=commandtype=12", "flags=database=" + db_, "flags=billingday=20",
        "flags=enddate=20090419"},
       "",
       "vetrel: the start date [20090420] (flags=startdate=) is after the end date [20090419] "
       "(flags=enddate=)\n"},
      {{"0", "today", "today-3", dir_.path()}, Banner(),
       "vetrel: the start date [20090425] (flags=startdate=) is after the end date [20090422] "
       "(flags=enddate=)\n"},
  };
  for (auto& c : refused) {
    c.args.insert(c.args.begin(), "vetrel");
    ExpectRefused(RunMain(c.args), c.message, c.out);
    EXPECT_EQ(Rows(), 1);
  }
  Outcome sameDay = RunMain({"vetrel", "3", "20090420 10:00", "20090420", db_});
  EXPECT_EQ(sameDay.status, 0) << sameDay.err;
}

TEST_F(FrontEndValues, AnOptionTheCommandDoesNotReadIsWarnedAbout) {
  Outcome run = RunMain({"vetrel", "7", db_, "flags=sortby=host", "flags=top=5", "flags=SortBy=x",
                     "flags=morehostinfo_append", "flags=startdate=garbage"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "vetrel: warning: flags=sortby= has no effect on command 7 (purge and shrink)\n"
            "vetrel: warning: flags=top= has no effect on command 7 (purge and shrink)\n"
            "vetrel: warning: flags=morehostinfo_append has no effect on command 7 (purge and "
            "shrink)\n"
            "vetrel: warning: flags=startdate= has no effect on command 7 (purge and shrink)\n");
  Outcome plain = RunMain({"vetrel", "7", db_});
  EXPECT_EQ(run.out, plain.out);

  // The status of the command stays its own.
  Outcome refused = RunMain({"vetrel", "flags=commandtype=3", "flags=importdailyonly"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vetrel: warning: flags=importdailyonly has no effect on command 3 (database report, "
            "console)\n"
            "vetrel: command 3 (database report, console) needs a database: name it with "
            "flags=database= or give it at position 4\n");
}

TEST(ArgumentReader, KeepsTheFirstRefusalAndReadsOn) {
  const std::string tooLong(kTextBufferSize, 'a');
  testing_util::ArgVector args(
      {"vetrel", "3", tooLong, "flags=database=" + tooLong, "flags=sortby=host", "flags=top=x"});
  ArgumentReader reader(args.argc(), args.argv());
  EXPECT_EQ(reader.Number(OptionId::kCommandType, 1), 3);
  reader.ChooseCommand(3);
  EXPECT_EQ(reader.Date(OptionId::kStartDate, 2), "");
  EXPECT_EQ(reader.Text(OptionId::kDatabase, 4), "");
  bool named = false;
  EXPECT_EQ(reader.Text(OptionId::kSortBy, kNoPosition, &named), "host");
  EXPECT_TRUE(named);
  // Command 3 reads no top sites: the value is not looked at.
  EXPECT_EQ(reader.Number(OptionId::kTop), kDefaultTopSites);
  EXPECT_TRUE(reader.refused());
  EXPECT_EQ(reader.refusal(),
            "vetrel: the value of flags=startdate= is too long (at most 1023 characters)\n");
  EXPECT_STREQ(reader.programName(), "vetrel");
  EXPECT_EQ(reader.UnreadOptions(), std::vector<OptionId>{OptionId::kTop});
}

// The range is read once, into the value the queries take.
TEST(ArgumentReader, ReadsTheRangeIntoItsValue) {
  testing_util::ArgVector args({"vetrel", "3", "2009-05-11T22:15", "20090512"});
  ArgumentReader reader(args.argc(), args.argv());
  reader.ChooseCommand(3);
  std::string start = reader.Date(OptionId::kStartDate, 2);
  std::string end = reader.Date(OptionId::kEndDate, 3);
  DayRange range;
  reader.CheckRange(start, end, &range);
  EXPECT_FALSE(reader.refused()) << reader.refusal();
  EXPECT_EQ(start, "20090511 22:15");
  EXPECT_EQ(range.first.day, DaysFromCivil({2009, 5, 11}));
  EXPECT_TRUE(range.first.hasTime);
  EXPECT_EQ(range.first.hour, 22);
  EXPECT_EQ(range.first.minute, 15);
  EXPECT_EQ(range.last.day, DaysFromCivil({2009, 5, 12}));
  EXPECT_FALSE(range.last.hasTime);
  EXPECT_TRUE(range.byTime());
  EXPECT_EQ(SqlEndText(range), "2009-05-12 23:59:59");
}

TEST(ArgumentReader, NumbersHoldUpTo4095Characters) {
  testing_util::ArgVector fits(
      {"vetrel", "flags=purgeoldrecords=" + std::string(4095 - 24, '0') + "60"});
  ArgumentReader reader(fits.argc(), fits.argv());
  reader.ChooseCommand(7);
  EXPECT_EQ(reader.Number(OptionId::kPurgeOldRecords), 60);
  EXPECT_FALSE(reader.refused());

  testing_util::ArgVector tooLong({"vetrel", "flags=purgeoldrecords=" + std::string(4096, '1')});
  ArgumentReader refused(tooLong.argc(), tooLong.argv());
  refused.ChooseCommand(7);
  EXPECT_EQ(refused.Number(OptionId::kPurgeOldRecords), std::nullopt);
  EXPECT_EQ(refused.refusal(),
            "vetrel: the value of flags=purgeoldrecords= is too long (at most 4095 characters)\n");
}

}  // namespace
