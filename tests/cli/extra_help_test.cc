// The extra help: its entries come from the option table, stay printable
// in 80 columns and leave out the options of the help screen; no option
// name swallows another.
#include "cli/extra_help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/option_table.h"

namespace {

// The options of the original program (the help screen explains most of
// them); the extra help is for the others.
const OptionId kHelpScreenOptions[] = {
    OptionId::kMoreHostInfo,         OptionId::kMoreHostInfoAppend,
    OptionId::kHostnameOnly,         OptionId::kImportDailyOnly,
    OptionId::kImport,               OptionId::kPurgeOldRecords,
    OptionId::kCommandType,          OptionId::kUseHtmlTemplate,
    OptionId::kDatabase,             OptionId::kStartDate,
    OptionId::kEndDate,              OptionId::kDnsLogFile,
    OptionId::kSortBy,               OptionId::kFilterBy,
    OptionId::kDnsIgnoreHosts,       OptionId::kDnsIgnoreWebsites,
    OptionId::kDnsCombineWebsites,   OptionId::kIptablesGetStatsCmd,
    OptionId::kIptablesClearStatsCmd, OptionId::kLogFilePath,
    OptionId::kLogFileIncomingPrefix, OptionId::kLogFileOutgoingPrefix,
    OptionId::kIptablesTrafficRuleName, OptionId::kTestLogFile,
    OptionId::kHelp,                 OptionId::kVersion};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

TEST(ExtraHelp, EveryAddedOptionHasAnEntryThatFits) {
  std::set<OptionId> helpScreen(std::begin(kHelpScreenOptions), std::end(kHelpScreenOptions));
  size_t entries = 0;
  for (size_t i = 0; i < OptionCount(); ++i) {
    const OptionRow& row = OptionAt(i);
    SCOPED_TRACE(row.text);
    if (helpScreen.count(row.id) == 1) {
      EXPECT_EQ(row.help, nullptr) << "an original option";
      continue;
    }
    ASSERT_NE(row.help, nullptr) << "an added option needs a line of help";
    ++entries;
    EXPECT_LE(ExtraHelpHeading(row).size() + 2, 80u);
    std::istringstream lines(row.help);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_FALSE(line.empty());
      EXPECT_LE(line.size(), kExtraHelpTextWidth) << line;
    }
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 3);
  }
  EXPECT_GT(entries, 0u);
  EXPECT_EQ(ExtraHelpHeading(Option(OptionId::kFormat)),
            "flags=format=FORM  (commands: -1, 0, 1, 3, 4, 9, 10, 12-16)");
  EXPECT_EQ(ExtraHelpHeading(Option(OptionId::kHelpExtra)), "flags=helpextra  (commands: any)");
}

// Options are matched by case-insensitive prefix: an option that begins
// with another one would be taken for it.
TEST(ExtraHelp, NoOptionIsThePrefixOfAnother) {
  // The one pair the option table has always had.
  const std::set<std::pair<std::string, std::string>> kKnownPairs = {
      {OptionText(OptionId::kMoreHostInfo), OptionText(OptionId::kMoreHostInfoAppend)}};
  for (size_t i = 0; i < OptionCount(); ++i) {
    for (size_t j = 0; j < OptionCount(); ++j) {
      const char* a = OptionAt(i).text;
      const char* b = OptionAt(j).text;
      if (i == j) continue;
      if (StartsWithNoCase(b, a)) {
        EXPECT_TRUE(kKnownPairs.count({a, b}) == 1) << a << " is a prefix of " << b;
      }
    }
  }
}

TEST(ExtraHelp, PrintsBannerEntriesAndThePointerToTheManual) {
  testing::internal::CaptureStdout();
  printAppVersion();
  std::string banner = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  PrintExtraOptionsHelp();
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text.rfind(banner, 0), 0u);
  EXPECT_NE(text.find("  flags=helpextra  (commands: any)\n      print this list"), std::string::npos)
      << text;
  EXPECT_NE(text.find("man vetrel\n"), std::string::npos);
  std::istringstream lines(text.substr(banner.size()));
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
