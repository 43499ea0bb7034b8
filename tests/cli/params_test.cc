// Option lookup by name and by fallback position, the list reader, the
// refusal of values that do not fit their buffers and of unknown options.
#include "cli/params.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "testing/test_util.h"

namespace {

using Args = testing_util::ArgVector;

// Reads one text value; *refusal gets the message of a refused value.
int ReadText(Args& args, const char* option, char* buf, int fallback,
             std::string* refusal = nullptr) {
  std::string ignored;
  return CheckForParameter(option, args.argc(), args.argv(), buf, fallback, kTextBufferSize,
                           refusal != nullptr ? refusal : &ignored);
}

TEST(GetParameterIndex, MatchesCaseInsensitivePrefixFromPositionOne) {
  struct {
    std::vector<std::string> args;
    const char* option;
    int expected;
  } cases[] = {
      {{"vetrel", "flags=database=x.db"}, OptionText(OptionId::kDatabase), 1},
      {{"vetrel", "FLAGS=DataBase=x.db"}, OptionText(OptionId::kDatabase), 1},
      // Shorter than the option: no match.
      {{"vetrel", "flags=database"}, OptionText(OptionId::kDatabase), -1},
      // Prefix rule: the longer switch switches the shorter one on too.
      {{"vetrel", "flags=morehostinfo_append"}, OptionText(OptionId::kMoreHostInfo), 1},
      {{"vetrel", "flags=morehostinfo"}, OptionText(OptionId::kMoreHostInfoAppend), -1},
      {{"vetrel", "--helpme"}, OptionText(OptionId::kHelp), 1},
      // The program's own name is never an option.
      {{"--help", "3"}, OptionText(OptionId::kHelp), -1},
      {{"vetrel", "3", "flags=sortby=a", "flags=sortby=b"}, OptionText(OptionId::kSortBy), 2},
      {{"vetrel"}, OptionText(OptionId::kSortBy), -1},
  };
  for (auto& c : cases) {
    Args args(c.args);
    EXPECT_EQ(GetParameterIndex(c.option, args.argc(), args.argv()), c.expected)
        << c.option << " in " << c.args.back();
    EXPECT_EQ(IsParameterEnabled(c.option, args.argc(), args.argv()), c.expected >= 0)
        << c.option << " in " << c.args.back();
  }
}

TEST(CheckForParameter, NamedValueFallbackAndAbsence) {
  Args args({"vetrel", "3", "flags=Database=My.DB", "flags=filterby=", "flags=logfile-incomingprefix=in_",
            "flags=sortby=first", "flags=sortby=second"});
  char buf[kTextBufferSize];

  // Named: the value keeps its case; the result is the position.
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kDatabase), buf, 4), 2);
  EXPECT_STREQ(buf, "My.DB");
  // The first occurrence wins.
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kSortBy), buf, kNoPosition), 5);
  EXPECT_STREQ(buf, "first");
  // Named with an empty value: position, empty destination.
  CopyText(buf, "old");
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kFilterBy), buf, kNoPosition), 3);
  EXPECT_STREQ(buf, "");
  // Not named: the whole argument at the fallback position, unless that is
  // an option itself.
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kEndDate), buf, 1), -1);
  EXPECT_STREQ(buf, "3");
  CopyText(buf, "old");
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kLogFilePath), buf, 4), -1);
  EXPECT_STREQ(buf, "");
  // Not named, no position, or a position past the end: nothing.
  CopyText(buf, "old");
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kTestLogFile), buf, kNoPosition), -1);
  EXPECT_STREQ(buf, "");
  CopyText(buf, "old");
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kTestLogFile), buf, args.argc()), -1);
  EXPECT_STREQ(buf, "");
  // Without a destination only the position is asked for.
  EXPECT_EQ(ReadText(args, OptionText(OptionId::kDatabase), nullptr, 4), 2);
}

// The items of a list option, as the front end reads them.
std::vector<std::string> ReadList(Args& args, const char* option, size_t itemSize, int fallback,
                                  std::string* refusal = nullptr) {
  std::string ignored;
  return CheckForParameterAsList(option, args.argc(), args.argv(), ',', itemSize, fallback,
                                 refusal != nullptr ? refusal : &ignored);
}

TEST(CheckForParameterAsList, SplitsAtTheSeparatorKeepingEmptyItems) {
  struct {
    const char* value;
    std::vector<std::string> items;
  } cases[] = {
      {"/var/log/messages,/var/log/messages.0", {"/var/log/messages", "/var/log/messages.0"}},
      {"one", {"one"}},
      {",a,", {"", "a", ""}},
      {"a,,b", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    Args args({"vetrel", "8", std::string("flags=dnslogfile=") + c.value});
    EXPECT_EQ(ReadList(args, OptionText(OptionId::kDnsLogFile), kTextBufferSize, 3), c.items) << c.value;
  }
}

TEST(CheckForParameterAsList, NoValueGivesNoList) {
  Args args({"vetrel", "8", "flags=dnsignorehosts="});
  EXPECT_TRUE(ReadList(args, OptionText(OptionId::kDnsIgnoreHosts), 20, kNoPosition).empty());
  EXPECT_TRUE(ReadList(args, OptionText(OptionId::kDnsCombineWebsites), 100, kNoPosition).empty());
  // The list reader also takes a fallback position.
  EXPECT_EQ(ReadList(args, OptionText(OptionId::kDnsLogFile), kTextBufferSize, 1), std::vector<std::string>{"8"});
}

TEST(OverlongValues, FitExactlyOrAreRefused) {
  const std::string fits(kTextBufferSize - 1, 'a');
  const std::string tooLong(kTextBufferSize, 'a');
  char buf[kTextBufferSize];

  Args ok({"vetrel", "flags=database=" + fits, fits});
  std::string refusal;
  EXPECT_EQ(ReadText(ok, OptionText(OptionId::kDatabase), buf, 2, &refusal), 1);
  EXPECT_EQ(std::string(buf), fits);
  EXPECT_EQ(ReadText(ok, OptionText(OptionId::kLogFilePath), buf, 2, &refusal), -1);
  EXPECT_EQ(std::string(buf), fits);
  EXPECT_EQ(refusal, "");

  struct {
    std::string argument;
    const char* option;
    int fallback;
  } refused[] = {
      {"flags=database=" + tooLong, OptionText(OptionId::kDatabase), 4},
      // A positional value is held to the same limit, under the option it stands for.
      {tooLong, OptionText(OptionId::kLogFilePath), 4},
  };
  for (auto& c : refused) {
    Args args({"vetrel", "0", "x", "y", c.argument});
    std::string message;
    ReadText(args, c.option, buf, c.fallback, &message);
    EXPECT_EQ(std::string(buf), "") << c.option;
    EXPECT_EQ(message, std::string("vetrel: the value of ") + c.option +
                           " is too long (at most 1023 characters)\n");
  }

}

TEST(OverlongValues, ListItemsMustFitTheirItemSize) {
  const std::string fits(19, '1');
  Args ok({"vetrel", "flags=dnsignorehosts=" + fits + ",10.0.0.1"});
  EXPECT_EQ(ReadList(ok, OptionText(OptionId::kDnsIgnoreHosts), 20, kNoPosition),
            (std::vector<std::string>{fits, "10.0.0.1"}));

  Args refused({"vetrel", "flags=dnsignorehosts=10.0.0.1," + fits + "2"});
  std::string message;
  EXPECT_TRUE(ReadList(refused, OptionText(OptionId::kDnsIgnoreHosts), 20, kNoPosition, &message).empty());
  EXPECT_EQ(message, "vetrel: an item of flags=dnsignorehosts= is too long (at most 19 "
                     "characters): " + fits + "2...\n");
}

}  // namespace

namespace {

TEST(LooksLikeOption, FlagsTextsAndDashesButNotNegativeNumbers) {
  const char* const options[] = {"flags=database=x", "FLAGS=x", "flags=", "-h", "--database=u",
                                 "--", "-x1"};
  const char* const values[] = {"-1", "-5", "3", "x.db", "-", "", "today-30", "flag=x",
                                "20090425"};
  for (const char* a : options) EXPECT_TRUE(LooksLikeOption(a)) << a;
  for (const char* a : values) EXPECT_FALSE(LooksLikeOption(a)) << a;
}

// Each row: the argument that is refused, and the option offered instead.
TEST(FindUnknownOption, RefusesNamesOfNoOptionAndOffersTheNearest) {
  struct {
    const char* argument;
    const char* nearest;
  } cases[] = {
      {"flags=comandtype=3", "flags=commandtype="},
      {"FLAGS=CommandTyp=3", "flags=commandtype="},
      {"flags=database", "flags=database="},  // a value option without its '='
      {"flags=filterbyy=host", "flags=filterby="},
      {"flags=morehostinfo_apend", "flags=morehostinfo_append"},
      {"flags=morehostinfo=1", "flags=morehostinfo"},  // a switch takes no value
      {"flags=dnsignorehost=10.0.0.1", "flags=dnsignorehosts="},
      {"--database=/tmp/u", "flags=database="},
      {"--verison", "--version"},
      {"flags=xyzzy=1", ""},
      {"-x", ""},
      {"flags=", ""},
  };
  for (const auto& c : cases) {
    testing_util::ArgVector args({"vetrel", "3", c.argument, "flags=database=x.db"});
    std::string nearest = "old";
    EXPECT_EQ(FindUnknownOption(args.argc(), args.argv(), &nearest), 2) << c.argument;
    EXPECT_EQ(nearest, c.nearest) << c.argument;
  }
  EXPECT_EQ(UnknownOptionMessage("flags=comandtype=3", "flags=commandtype="),
            "vetrel: unknown option [flags=comandtype=3]; did you mean flags=commandtype=?\n");
  EXPECT_EQ(UnknownOptionMessage("-x", ""), "vetrel: unknown option [-x]\n");
  EXPECT_EQ(UnknownOptionMessage(std::string(300, 'f').c_str(), ""),
            "vetrel: unknown option [" + std::string(200, 'f') + "...]\n");
}

TEST(FindUnknownOption, EveryOptionOfTheTableIsKnown) {
  for (size_t i = 0; i < OptionCount(); ++i) {
    std::string option = OptionAt(i).text;
    std::string withValue = option.back() == '=' ? option + "some value" : option;
    std::string upper = withValue;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    testing_util::ArgVector args({"vetrel", "-1", withValue, upper, "20090425", "x.db"});
    std::string nearest;
    EXPECT_EQ(FindUnknownOption(args.argc(), args.argv(), &nearest), -1) << option;
  }
}

}  // namespace
