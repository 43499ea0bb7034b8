// The views say why a query failed where the form allows: beside console
// text on standard output, beside every other form on standard error.
#include "commands/views.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace {

TEST(ViewsTest, FailureGoesToTheStreamOfTheForm) {
  testing_util::TempDir dir;
  std::string empty = dir.path() + "/empty.db";  // no bandwidthusage table
  testing_util::WriteFile(empty, "");
  struct {
    OutputForm form;
    Stream stream;
  } cases[] = {
      {OutputForm::kConsole, Stream::kStdout},
      {OutputForm::kHtml, Stream::kStderr},
      {OutputForm::kJson, Stream::kStderr},
      {OutputForm::kCsv, Stream::kStderr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    for (const std::string& database : {empty, dir.path() + "/missing.db"}) {
      PeriodViewCommandOptions options;
      options.view.startDate = "20090425";
      options.view.endDate = "20090425";
      options.view.database = database;
      options.view.form = c.form;
      testing::internal::CaptureStdout();
      Status status = RunPeriodView(options);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_TRUE(status.stopped());
      EXPECT_EQ(status.code(), kExitFailure);
      if (database == empty) {
        EXPECT_EQ(status.stream(), c.stream);
        EXPECT_EQ(status.message().rfind("SQL error: no such table: ", 0), 0u) << status.message();
      } else {
        // A missing database is said on standard error beside any form.
        EXPECT_EQ(status.stream(), Stream::kStderr);
      }
    }
  }
}

}  // namespace
