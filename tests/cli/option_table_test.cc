// The option table: rows that agree with their kind, the command sets as
// the extra help shows them, and the two references (docs/commands.md and
// the man page) listing exactly the options of the table.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "cli/extra_help.h"
#include "testing/test_util.h"

namespace {

TEST(OptionTable, EveryRowAgreesWithItsKind) {
  std::set<std::string> texts;
  for (size_t i = 0; i < OptionCount(); ++i) {
    const OptionRow& row = OptionAt(i);
    std::string text = row.text;
    SCOPED_TRACE(text);
    EXPECT_EQ(&Option(row.id), &row);
    EXPECT_TRUE(texts.insert(text).second) << "listed twice";
    bool takesValue = text.back() == '=';
    EXPECT_EQ(takesValue, row.kind != ValueKind::kSwitch);
    EXPECT_EQ(row.placeholder != nullptr, takesValue);
    switch (row.kind) {
      case ValueKind::kNumber:
        ASSERT_NE(row.meaning, nullptr);
        EXPECT_LT(row.minValue, row.maxValue);
        if (row.hasDefault) {
          EXPECT_GE(row.numberDefault, row.minValue);
          EXPECT_LE(row.numberDefault, row.maxValue);
        }
        break;
      case ValueKind::kList:
        EXPECT_GT(row.maxValue, 1);
        break;
      case ValueKind::kDate:
        EXPECT_NE(row.meaning, nullptr);
        break;
      default:
        EXPECT_FALSE(row.hasDefault);
    }
    if (row.readBy.beforeAnyCommand()) {
      EXPECT_EQ(row.kind, ValueKind::kSwitch);
    }
  }
}

TEST(OptionTable, AnArgumentNamesTheOptionItSpells) {
  struct {
    const char* argument;
    const char* option;  // null: none
  } cases[] = {
      {"flags=database=x.db", "flags=database="},
      {"FLAGS=DATABASE=", "flags=database="},
      {"flags=morehostinfo", "flags=morehostinfo"},
      {"flags=morehostinfo_append", "flags=morehostinfo_append"},
      // A switch is the whole argument.
      {"flags=morehostinfo=1", nullptr},
      {"flags=database", nullptr},
      {"-h", "-h"},
      {"-hx", nullptr},
      {"--version", "--version"},
      {"3", nullptr},
  };
  for (const auto& c : cases) {
    const OptionRow* row = OptionNamedBy(c.argument);
    if (c.option == nullptr) {
      EXPECT_EQ(row, nullptr) << c.argument;
    } else {
      ASSERT_NE(row, nullptr) << c.argument;
      EXPECT_STREQ(row->text, c.option) << c.argument;
    }
  }
}

TEST(CommandSetText, ListsTheHelpScreenTypesOneByOneAndRunsOfTheOthers) {
  struct {
    CommandSet set;
    const char* text;
  } cases[] = {
      {CommandSet{-1, 0, 1, 3, 4, 9, 10} | CommandSet::Span(12, 15), "-1, 0, 1, 3, 4, 9, 10, 12-15"},
      {CommandSet{-1, 0, 1, 2, 3, 4} | CommandSet::Span(12, 14), "-1, 0, 1, 2, 3, 4, 12-14"},
      {CommandSet{14}, "14"},
      {CommandSet{11, 12, 14, 15}, "11, 12, 14, 15"},
      {CommandSet{7, 11, 12, 13}, "7, 11-13"},
      {CommandSet::BeforeAnyCommand(), "any"},
      // Types beyond the table belong to no set.
      {CommandSet{17, -2}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandSetText(c.set), c.text) << c.text;
  EXPECT_TRUE(CommandSet::All().Has(kFirstCommandType));
  EXPECT_TRUE(CommandSet::All().Has(kLastCommandType));
  EXPECT_FALSE(CommandSet::All().Has(kLastCommandType + 1));
  EXPECT_FALSE(CommandSet::BeforeAnyCommand().Has(0));
}

// The option name a reference writes for an entry: a value option up to its
// '=', a switch whole ("flags=dnslogfile=a,b" names flags=dnslogfile=).
std::string OptionName(std::string entry) {
  size_t equals = entry.find('=', entry.rfind("flags=", 0) == 0 ? 6 : 0);
  return equals == std::string::npos ? entry : entry.substr(0, equals + 1);
}

std::set<std::string> TableOptions() {
  std::set<std::string> options;
  for (size_t i = 0; i < OptionCount(); ++i) options.insert(OptionAt(i).text);
  return options;
}

// The options of the table under "## Options" in docs/commands.md (up to
// the next heading): every `...` in the first column of its rows.
std::set<std::string> CommandsPageOptions() {
  std::istringstream page(
      testing_util::ReadFile(testing_util::SourceDir() + "/docs/commands.md"));
  std::set<std::string> options;
  bool inTable = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("#", 0) == 0) inTable = line == "## Options";
    if (!inTable || line.rfind("| `", 0) != 0) continue;
    std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (size_t open = cell.find('`'); open != std::string::npos;
         open = cell.find('`', cell.find('`', open + 1) + 1)) {
      size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      options.insert(OptionName(cell.substr(open + 1, close - open - 1)));
    }
  }
  return options;
}

// The options of the OPTIONS section of the man page: the first word of each
// .B or .BI line that heads an entry (after .TP or .TQ).
std::set<std::string> ManPageOptions() {
  std::istringstream page(testing_util::ReadFile(testing_util::SourceDir() + "/docs/vetrel.1"));
  std::set<std::string> options;
  bool inOptions = false;
  bool heading = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line == ".TP" || line == ".TQ") {
      heading = true;
      continue;
    }
    if (heading && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0)) {
      std::string word = line.substr(line.find(' ') + 1);
      word = word.substr(0, word.find(' '));
      std::string unescaped;
      for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '-') continue;
        unescaped += word[i];
      }
      options.insert(OptionName(unescaped));
    }
    heading = false;
  }
  return options;
}

TEST(OptionTable, TheReferencesListEveryOptionOfTheTable) {
  const std::set<std::string> table = TableOptions();
  const std::set<std::string> page = CommandsPageOptions();
  const std::set<std::string> man = ManPageOptions();
  for (const std::string& option : table) {
    EXPECT_EQ(page.count(option), 1u) << option << " is missing from the options of docs/commands.md";
    EXPECT_EQ(man.count(option), 1u) << option << " is missing from the OPTIONS of docs/vetrel.1";
  }
  for (const std::string& option : page) {
    EXPECT_EQ(table.count(option), 1u) << "docs/commands.md lists " << option
                                       << ", which is no option of the table";
  }
  for (const std::string& option : man) {
    EXPECT_EQ(table.count(option), 1u) << "docs/vetrel.1 lists " << option
                                       << ", which is no option of the table";
  }
}

}  // namespace
