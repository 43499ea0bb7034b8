// The rows of the command table read consistently: each names its command
// and runner, and its banner, lead line, range line and forms agree with the
// kind of command it is.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <set>

#include "cli/option_table.h"

namespace {

TEST(CommandTableRows, EachRowIsConsistentWithItsKind) {
  std::set<int> types;
  for (int type = kFirstCommandType; type <= kLastCommandType; ++type) {
    const CommandRow* row = FindCommand(type);
    ASSERT_NE(row, nullptr) << type;
    SCOPED_TRACE(row->name);
    EXPECT_EQ(row->type, type);
    EXPECT_TRUE(types.insert(row->type).second);
    EXPECT_NE(row->run, nullptr);
    ASSERT_NE(row->name, nullptr);
    EXPECT_STRNE(row->name, "");
    // An HTML page, a view's form and the setup (a web page's script) start
    // with no banner; a lead line follows a banner.
    if (row->form == OutputForm::kHtml || row->formChoice == FormChoice::kAny ||
        row->formChoice == FormChoice::kAnyOrMetrics) {
      EXPECT_EQ(row->banner, Banner::kNone);
    }
    if (row->lead != kNoLead) {
      EXPECT_EQ(row->banner, Banner::kVersion);
    }
    // The range line stands before console text only.
    if (row->rangeLine == RangeLine::kShown) {
      EXPECT_EQ(row->form, OutputForm::kConsole);
    }
    // "flags=format=" chooses among forms only of a command that reports;
    // the table holds a command's own form, never a template or a document.
    if (row->formChoice != FormChoice::kOwn) {
      EXPECT_NE(row->form, OutputForm::kNone);
    }
    EXPECT_NE(row->form, OutputForm::kTemplate);
    EXPECT_FALSE(IsDocumentForm(row->form));
    // Only the saved-listing reports import.
    if (row->import == Import::kNamedDatabase) {
      EXPECT_NE(row->form, OutputForm::kNone);
    }
  }
}

TEST(OutputFormTest, NamesAndStreams) {
  struct {
    const char* text;
    bool reads;
    OutputForm form;
  } names[] = {
      {"console", true, OutputForm::kConsole}, {"HTML", true, OutputForm::kHtml},
      {"Json", true, OutputForm::kJson},       {"csv", true, OutputForm::kCsv},
      {"template", false, OutputForm::kNone},  {"", false, OutputForm::kNone},
      {"jsonx", false, OutputForm::kNone},
  };
  for (const auto& c : names) {
    OutputForm form = OutputForm::kNone;
    EXPECT_EQ(ParseOutputForm(c.text, &form), c.reads) << c.text;
    EXPECT_EQ(form, c.form) << c.text;
  }
  EXPECT_EQ(FailureStream(OutputForm::kConsole), Stream::kStdout);
  for (OutputForm form :
       {OutputForm::kHtml, OutputForm::kTemplate, OutputForm::kJson, OutputForm::kCsv}) {
    EXPECT_EQ(FailureStream(form), Stream::kStderr);
  }
  EXPECT_TRUE(IsDocumentForm(OutputForm::kJson));
  EXPECT_TRUE(IsDocumentForm(OutputForm::kCsv));
  EXPECT_FALSE(IsDocumentForm(OutputForm::kTemplate));
}

}  // namespace
