// Option lookup by name and by fallback position, the integer and list
// readers, and the refusal of values that do not fit their buffers.
#include "cli/params.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// An argument vector built from texts; argv[0] is the program name.
class Args {
 public:
  Args(std::initializer_list<std::string> args) : texts_(args) {
    for (auto& t : texts_) pointers_.push_back(&t[0]);
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

TEST(GetParameterIndex, MatchesCaseInsensitivePrefixFromPositionOne) {
  struct {
    std::vector<std::string> args;
    const char* option;
    int expected;
  } cases[] = {
      {{"vetrel", "flags=database=x.db"}, OPT_DATABASE, 1},
      {{"vetrel", "FLAGS=DataBase=x.db"}, OPT_DATABASE, 1},
      // Shorter than the option: no match.
      {{"vetrel", "flags=database"}, OPT_DATABASE, -1},
      // Prefix rule: the longer switch switches the shorter one on too.
      {{"vetrel", "flags=morehostinfo_append"}, OPT_MOREHOSTINFO, 1},
      {{"vetrel", "flags=morehostinfo"}, OPT_MOREHOSTINFO_APPEND, -1},
      {{"vetrel", "--helpme"}, OPT_HELP, 1},
      // The program's own name is never an option.
      {{"--help", "3"}, OPT_HELP, -1},
      {{"vetrel", "3", "flags=sortby=a", "flags=sortby=b"}, OPT_SORTBY, 2},
      {{"vetrel"}, OPT_SORTBY, -1},
  };
  for (auto& c : cases) {
    std::vector<char*> argv;
    for (auto& a : c.args) argv.push_back(&a[0]);
    int argc = static_cast<int>(argv.size());
    EXPECT_EQ(GetParameterIndex(c.option, argc, argv.data()), c.expected)
        << c.option << " in " << c.args.back();
    EXPECT_EQ(IsParameterEnabled(c.option, argc, argv.data()), c.expected >= 0 ? 1 : 0)
        << c.option << " in " << c.args.back();
  }
}

TEST(CheckForParameter, NamedValueFallbackAndAbsence) {
  Args args{"vetrel", "3", "flags=Database=My.DB", "flags=filterby=", "flags=logfile-incomingprefix=in_",
            "flags=sortby=first", "flags=sortby=second"};
  char buf[kTextBufferSize];

  // Named: the value keeps its case; the result is the position.
  EXPECT_EQ(CheckForParameter(OPT_DATABASE, args.argc(), args.argv(), buf, 4), 2);
  EXPECT_STREQ(buf, "My.DB");
  // The first occurrence wins.
  EXPECT_EQ(CheckForParameter(OPT_SORTBY, args.argc(), args.argv(), buf, kNoPosition), 5);
  EXPECT_STREQ(buf, "first");
  // Named with an empty value: position, empty destination.
  CopyText(buf, "old");
  EXPECT_EQ(CheckForParameter(OPT_FILTERBY, args.argc(), args.argv(), buf, kNoPosition), 3);
  EXPECT_STREQ(buf, "");
  // Not named: the whole argument at the fallback position, whatever it is.
  EXPECT_EQ(CheckForParameter(OPT_LOGFILEPATH, args.argc(), args.argv(), buf, 4), -1);
  EXPECT_STREQ(buf, "flags=logfile-incomingprefix=in_");
  // Not named, no position, or a position past the end: nothing.
  CopyText(buf, "old");
  EXPECT_EQ(CheckForParameter(OPT_TEST_LOGFILE, args.argc(), args.argv(), buf, kNoPosition), -1);
  EXPECT_STREQ(buf, "");
  CopyText(buf, "old");
  EXPECT_EQ(CheckForParameter(OPT_TEST_LOGFILE, args.argc(), args.argv(), buf, args.argc()), -1);
  EXPECT_STREQ(buf, "");
  // Without a destination only the position is asked for.
  EXPECT_EQ(CheckForParameter(OPT_DATABASE, args.argc(), args.argv(), nullptr, 4), 2);
}

TEST(CheckForParameterAsInteger, ReadsNamedOrPositionalNumbers) {
  struct {
    std::vector<std::string> args;
    int fallback;
    int expectedValue;
    int expectedResult;
  } cases[] = {
      {{"vetrel", "3"}, 1, 3, -1},
      {{"vetrel", "flags=commandtype=7", "3"}, 1, 7, 1},
      // A named option at the fallback position begins with no number.
      {{"vetrel", "flags=database=x.db"}, 1, 0, -1},
      {{"vetrel", "flags=commandtype="}, 1, 0, 1},
      {{"vetrel", "flags=commandtype=  -1x"}, 1, -1, 1},
      {{"vetrel", "flags=commandtype=99999999999999999999"}, 1, 2147483647, 1},
      // Absent without a fallback: the caller's default stays.
      {{"vetrel", "3"}, kNoPosition, 42, -1},
      {{"vetrel"}, 1, 42, -1},
  };
  for (auto& c : cases) {
    std::vector<char*> argv;
    for (auto& a : c.args) argv.push_back(&a[0]);
    int value = 42;
    int result = CheckForParameterAsInteger(OPT_COMMANDTYPE, static_cast<int>(argv.size()),
                                            argv.data(), &value, c.fallback);
    EXPECT_EQ(value, c.expectedValue) << c.args.back();
    EXPECT_EQ(result, c.expectedResult) << c.args.back();
  }
}

TEST(CheckForParameterAs2DString, SplitsAtTheSeparatorKeepingEmptyItems) {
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
    Args args{"vetrel", "8", std::string("flags=dnslogfile=") + c.value};
    char** list = reinterpret_cast<char**>(1);
    int count = CheckForParameterAs2DString(OPT_DNSLOGFILE, args.argc(), args.argv(), &list, ',',
                                            kTextBufferSize, 3);
    ASSERT_EQ(count, static_cast<int>(c.items.size())) << c.value;
    for (int i = 0; i < count; ++i) EXPECT_EQ(list[i], c.items[i]) << c.value << " item " << i;
    CleanupMemoryFor2DString(&list, count);
    EXPECT_EQ(list, nullptr);
  }
}

TEST(CheckForParameterAs2DString, NoValueGivesNoList) {
  Args args{"vetrel", "8", "flags=dnsignorehosts="};
  char** list = reinterpret_cast<char**>(1);
  EXPECT_EQ(CheckForParameterAs2DString(OPT_DNSIGNOREHOSTS, args.argc(), args.argv(), &list, ',',
                                        20, kNoPosition),
            0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(CheckForParameterAs2DString(OPT_DNSCOMBINEWEBSITES, args.argc(), args.argv(), &list,
                                        ',', 100, kNoPosition),
            0);
  EXPECT_EQ(list, nullptr);
  // The list reader also takes a fallback position.
  EXPECT_EQ(CheckForParameterAs2DString(OPT_DNSLOGFILE, args.argc(), args.argv(), &list, ',',
                                        kTextBufferSize, 1),
            1);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0], "8");
  CleanupMemoryFor2DString(&list, 1);
  // Cleaning up nothing is harmless.
  CleanupMemoryFor2DString(&list, 3);
  CleanupMemoryFor2DString(nullptr, 3);
}

// Each of these reads one overlong value and must not come back.
void ReadOverlongText(std::string argument, int fallback, const char* option) {
  Args args{"vetrel", "0", "x", "y", argument};
  char buf[kTextBufferSize];
  CheckForParameter(option, args.argc(), args.argv(), buf, fallback);
}

void ReadOverlongInteger(std::string argument) {
  Args args{"vetrel", argument};
  int value = -1;
  CheckForParameterAsInteger(OPT_PURGEOLDRECORDS, args.argc(), args.argv(), &value, kNoPosition);
}

void ReadOverlongItem(std::string argument) {
  Args args{"vetrel", argument};
  char** items = nullptr;
  CheckForParameterAs2DString(OPT_DNSIGNOREHOSTS, args.argc(), args.argv(), &items, ',', 20,
                              kNoPosition);
  CleanupMemoryFor2DString(&items, 2);
}

TEST(OverlongValues, FitExactlyOrAreRefused) {
  const std::string fits(kTextBufferSize - 1, 'a');
  const std::string tooLong(kTextBufferSize, 'a');
  char buf[kTextBufferSize];

  Args ok{"vetrel", "flags=database=" + fits, fits};
  EXPECT_EQ(CheckForParameter(OPT_DATABASE, ok.argc(), ok.argv(), buf, 2), 1);
  EXPECT_EQ(std::string(buf), fits);
  EXPECT_EQ(CheckForParameter(OPT_LOGFILEPATH, ok.argc(), ok.argv(), buf, 2), -1);
  EXPECT_EQ(std::string(buf), fits);

  EXPECT_EXIT(ReadOverlongText("flags=database=" + tooLong, 2, OPT_DATABASE),
              testing::ExitedWithCode(kExitValueTooLong), "flags=database=.*too long");
  // A positional value is held to the same limit, under the option it stands for.
  EXPECT_EXIT(ReadOverlongText(tooLong, 4, OPT_LOGFILEPATH),
              testing::ExitedWithCode(kExitValueTooLong), "flags=logfilepath=.*too long");
  // Integer values have a 4095-character work buffer.
  int days = -1;
  Args longNumber{"vetrel", "flags=purgeoldrecords=" + std::string(4095 - 22, '0') + "60"};
  CheckForParameterAsInteger(OPT_PURGEOLDRECORDS, longNumber.argc(), longNumber.argv(), &days,
                             kNoPosition);
  EXPECT_EQ(days, 60);
  EXPECT_EXIT(ReadOverlongInteger("flags=purgeoldrecords=" + std::string(4096, '1')),
              testing::ExitedWithCode(kExitValueTooLong), "flags=purgeoldrecords=.*too long");
}

TEST(OverlongValues, ListItemsMustFitTheirItemSize) {
  const std::string fits(19, '1');
  Args ok{"vetrel", "flags=dnsignorehosts=" + fits + ",10.0.0.1"};
  char** list = nullptr;
  ASSERT_EQ(CheckForParameterAs2DString(OPT_DNSIGNOREHOSTS, ok.argc(), ok.argv(), &list, ',', 20,
                                        kNoPosition),
            2);
  EXPECT_EQ(std::string(list[0]), fits);
  CleanupMemoryFor2DString(&list, 2);

  EXPECT_EXIT(ReadOverlongItem("flags=dnsignorehosts=10.0.0.1," + fits + "2"),
              testing::ExitedWithCode(kExitValueTooLong), "flags=dnsignorehosts=.*too long");
}

}  // namespace
