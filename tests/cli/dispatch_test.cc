// Paths of the dispatcher that an end-to-end run cannot reach.
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "dates/dates.h"

namespace {

TEST(VetrelMain, TestListingWithoutLocalTimeReadsNothingAndFails) {
  // No broken-down local time exists for this calendar time.
  SetCurrentTimeForTesting(static_cast<time_t>(LLONG_MAX));
  char program[] = "vetrel";
  char command[] = "-1";
  char file[] = "listing.txt";
  char* argv[] = {program, command, file, nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = VetrelMain(3, argv);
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

}  // namespace
