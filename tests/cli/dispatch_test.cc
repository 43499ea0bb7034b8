// Paths of the front end that an end-to-end run cannot reach, and the rules
// of the command table.
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/option_table.h"
#include "dates/dates.h"
#include "testing/test_util.h"

namespace {

TEST(VetrelMain, TestListingWithoutLocalTimeReadsNothingAndFails) {
  // No broken-down local time exists for this calendar time.
  SetCurrentTimeForTesting(static_cast<time_t>(LLONG_MAX));
  testing_util::ArgVector args({"vetrel", "-1", "listing.txt"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = VetrelMain(args.argc(), args.argv());
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  SetCurrentTimeForTesting(0);

  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("Using filter date-range [today] - [today]\n"), std::string::npos) << out;
  EXPECT_NE(err.find("#1 [main] Invalid date conversion value specified, returned NULL for "
                     "tm_now : [9223372036854775807]"),
            std::string::npos)
      << err;
}

// Each command type's banner, range line, report form and import; a type
// without a row is refused before anything runs (see
// argument_reader_test.cc).
TEST(CommandTable, RulesOfEachType) {
  constexpr Banner kV = Banner::kVersion;
  constexpr Banner kNo = Banner::kNone;
  constexpr RangeLine kRange = RangeLine::kShown;
  constexpr RangeLine kNoRange = RangeLine::kNone;
  struct {
    int type;
    Banner banner;
    RangeLine rangeLine;
    OutputForm form;
    Import import;
  } rows[] = {
      {-1, kV, kRange, OutputForm::kConsole, Import::kNone},
      {0, kV, kRange, OutputForm::kConsole, Import::kNamedDatabase},
      {1, kNo, kNoRange, OutputForm::kHtml, Import::kNamedDatabase},
      {2, kV, kNoRange, OutputForm::kConsole, Import::kNone},
      {3, kV, kRange, OutputForm::kConsole, Import::kNone},
      {4, kNo, kNoRange, OutputForm::kHtml, Import::kNone},
      {5, kV, kNoRange, OutputForm::kNone, Import::kNone},
      {6, kNo, kNoRange, OutputForm::kNone, Import::kNone},
      {7, kV, kNoRange, OutputForm::kNone, Import::kNone},
      {8, kV, kNoRange, OutputForm::kNone, Import::kNone},
      {9, kV, kRange, OutputForm::kConsole, Import::kNone},
      {10, kNo, kNoRange, OutputForm::kHtml, Import::kNone},
      {11, kV, kNoRange, OutputForm::kNone, Import::kNone},
      {12, kNo, kNoRange, OutputForm::kConsole, Import::kNone},
      {13, kNo, kNoRange, OutputForm::kConsole, Import::kNone},
      {14, kNo, kNoRange, OutputForm::kConsole, Import::kNone},
      {15, kNo, kNoRange, OutputForm::kConsole, Import::kNone},
  };
  for (const auto& row : rows) {
    const CommandRow* found = FindCommand(row.type);
    ASSERT_NE(found, nullptr) << row.type;
    EXPECT_EQ(found->banner, row.banner) << row.type;
    EXPECT_EQ(found->rangeLine, row.rangeLine) << row.type;
    EXPECT_EQ(found->form, row.form) << row.type;
    EXPECT_EQ(found->import, row.import) << row.type;
    EXPECT_NE(found->run, nullptr) << row.type;
  }
}

// The range of the command type in the option table is the command table.
TEST(CommandTable, EveryTypeOfTheOptionTableHasARow) {
  const OptionRow& commandType = Option(OptionId::kCommandType);
  EXPECT_EQ(commandType.minValue, kFirstCommandType);
  EXPECT_EQ(commandType.maxValue, kLastCommandType);
  for (int type = kFirstCommandType; type <= kLastCommandType; ++type) {
    EXPECT_NE(FindCommand(type), nullptr) << type;
  }
  for (int type : {kFirstCommandType - 1, kLastCommandType + 1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(FindCommand(type), nullptr) << type;
  }
}

// Every command's reader asks for exactly the options the option table
// lists for it, so that the warning about options a command does not read
// tells the truth. The reader runs with every option named and a refusal
// already kept: it reads everything and stops before its command.
TEST(CommandTable, EachReaderReadsTheOptionsTheTableListsForIt) {
  std::vector<std::string> argv = {"vetrel"};
  for (size_t i = 0; i < OptionCount(); ++i) {
    const OptionRow& row = OptionAt(i);
    if (row.readBy.beforeAnyCommand() || row.id == OptionId::kCommandType) continue;
    argv.push_back(std::string(row.text) + (row.kind == ValueKind::kSwitch ? "" : "1"));
  }
  testing_util::ArgVector args(argv);
  for (int type = kFirstCommandType; type <= kLastCommandType; ++type) {
    SCOPED_TRACE(type);
    ArgumentReader reader(args.argc(), args.argv());
    reader.ChooseCommand(type);
    reader.Refuse("stop\n");
    const CommandRow* row = FindCommand(type);
    ASSERT_NE(row, nullptr);
    Status status = row->run(&reader, *row, 0);
    EXPECT_EQ(status.code(), 1);
    EXPECT_EQ(status.message(), "stop\n");
    for (size_t i = 0; i < OptionCount(); ++i) {
      const OptionRow& option = OptionAt(i);
      if (option.readBy.beforeAnyCommand() || option.id == OptionId::kCommandType) continue;
      EXPECT_EQ(reader.Consulted(option.id), option.readBy.Has(type))
          << option.text << (option.readBy.Has(type) ? " is listed but not read"
                                                      : " is read but not listed");
    }
  }
}

// A refused value stops the run after the banner, before the command runs.
TEST(VetrelMain, OverlongValueStopsBeforeTheCommand) {
  testing_util::ArgVector args({"vetrel", "8", "x.db", std::string(1024, 'l')});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = VetrelMain(args.argc(), args.argv());
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("\ncalling mainInsertDnsQueries...\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Processing file"), std::string::npos) << out;
  EXPECT_EQ(err, "vetrel: an item of flags=dnslogfile= is too long (at most 1023 characters): " +
                     std::string(40, 'l') + "...\n");
}

}  // namespace

namespace {

// Runs the front end; returns its status with stdout and stderr.
int RunMain(std::vector<std::string> argv, std::string* out, std::string* err) {
  testing_util::ArgVector args(argv);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = VetrelMain(args.argc(), args.argv());
  *out = testing::internal::GetCapturedStdout();
  *err = testing::internal::GetCapturedStderr();
  return status;
}

// Nothing runs, not even the banner, while an argument is an option of no
// known name; the help screen still wins.
TEST(VetrelMain, UnknownOptionStopsBeforeAnything) {
  std::string out, err;
  EXPECT_EQ(RunMain({"vetrel", "7", "x.db", "flags=purgeoldrecords=1", "flags=vacum"}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "vetrel: unknown option [flags=vacum]\n");

  std::string help, ignored;
  EXPECT_EQ(RunMain({"vetrel", "--help"}, &help, &ignored), kExitHelp);
  EXPECT_EQ(RunMain({"vetrel", "flags=vacum", "-h"}, &out, &err), kExitHelp);
  EXPECT_EQ(out, help);
  EXPECT_EQ(err, "");
}

// A value the command cannot do without, missing because its position holds
// an option, is named with its option and position.
TEST(VetrelMain, MissingRequiredValueIsNamed) {
  struct {
    std::vector<std::string> argv;
    const char* message;
  } cases[] = {
      {{"vetrel", "3", "today", "today", "flags=morehostinfo"},
       "vetrel: command 3 (database report, console) needs a database: name it with "
       "flags=database= or give it at position 4\n"},
      {{"vetrel", "flags=commandtype=7", "flags=purgeoldrecords=9"},
       "vetrel: command 7 (purge and shrink) needs a database: name it with flags=database= or "
       "give it at position 2\n"},
      {{"vetrel", "flags=commandtype=10"},
       "vetrel: command 10 (DNS report, HTML) needs a database: name it with flags=database=\n"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunMain(c.argv, &out, &err), 1) << c.message;
    EXPECT_EQ(err, c.message);
  }
}

}  // namespace
