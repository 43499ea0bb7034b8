// The Status vocabulary: how a piece of work ended, the exit status, the
// message and its stream, and what the entry point prints for each.
#include "util/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Printed {
  std::string out;
  std::string err;
};

Printed Print(const Status& status) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PrintStatusMessage(status);
  Printed printed;
  printed.out = testing::internal::GetCapturedStdout();
  printed.err = testing::internal::GetCapturedStderr();
  return printed;
}

TEST(StatusTest, EachWayAWorkEndsAndWhatIsPrinted) {
  struct Case {
    const char* name;
    Status status;
    bool ok;
    bool stopped;
    int code;
    Stream stream;
    std::string out;
    std::string err;
  } cases[] = {
      {"default", Status(), true, false, kExitSuccess, Stream::kStdout, "", ""},
      {"ok", Status::Ok(), true, false, kExitSuccess, Stream::kStdout, "", ""},
      // A finding, not a failure: the run ends with it and prints nothing.
      {"done", Status::Done(kExitQuotaNear), true, false, kExitQuotaNear, Stream::kStdout, "", ""},
      // A part failed and the run went on; a failure says why on standard
      // error too.
      {"part failure on stdout", Status::PartFailure(kExitFailure, "not zeroed\n", Stream::kStdout),
       false, false, kExitFailure, Stream::kStdout, "not zeroed\n", "vetrel: not zeroed\n"},
      {"part failure on stderr",
       Status::PartFailure(kExitFailure, "vetrel: unread\n", Stream::kStderr), false, false,
       kExitFailure, Stream::kStderr, "", "vetrel: unread\n"},
      // A stop on standard output is repeated on standard error.
      {"failure on stdout",
       Status::Failure(kExitFailure, "Can't open database: x\n", Stream::kStdout), false, true,
       kExitFailure, Stream::kStdout, "Can't open database: x\n",
       "vetrel: Can't open database: x\n"},
      {"failure without a line end", Status::Failure(kExitFailure, "Usage: x", Stream::kStdout),
       false, true, kExitFailure, Stream::kStdout, "Usage: x", "vetrel: Usage: x\n"},
      {"failure on stderr", Status::Failure(kExitFailure, "vetrel: refused\n", Stream::kStderr),
       false, true, kExitFailure, Stream::kStderr, "", "vetrel: refused\n"},
      {"failure without a message", Status::Failure(kExitFailure, "", Stream::kStdout), false, true,
       kExitFailure, Stream::kStdout, "", ""},
      {"formatted failure",
       Status::FailureF(kExitFailure, Stream::kStdout, "SQL error: %s (%d)\n", "busy", 5), false,
       true, kExitFailure, Stream::kStdout, "SQL error: busy (5)\n",
       "vetrel: SQL error: busy (5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.ok(), c.ok);
    EXPECT_EQ(c.status.stopped(), c.stopped);
    EXPECT_EQ(c.status.code(), c.code);
    EXPECT_EQ(c.status.stream(), c.stream);
    EXPECT_EQ(c.status.message(), c.out + (c.stream == Stream::kStderr ? c.err : ""));
    Printed printed = Print(c.status);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.err, c.err);
  }
}

// A failure after a part that failed keeps both messages, the earlier first,
// each on its own stream; the later one decides the exit status.
TEST(StatusTest, FailureAfterAFailedPartPrintsBoth) {
  Status part = Status::PartFailure(kExitFailure, "vetrel: none read\n", Stream::kStderr);
  Status later = Status::Failure(kExitFailure, "Can't open database: x\n", Stream::kStdout);
  Status both = later.After(part);
  EXPECT_TRUE(both.stopped());
  EXPECT_EQ(both.code(), kExitFailure);
  EXPECT_EQ(both.message(), "Can't open database: x\n");
  Printed printed = Print(both);
  EXPECT_EQ(printed.out, "Can't open database: x\n");
  EXPECT_EQ(printed.err, "vetrel: none read\nvetrel: Can't open database: x\n");

  Printed quiet = Print(Status::Ok().After(Status::Ok()));
  EXPECT_EQ(quiet.out + quiet.err, "");
}

}  // namespace
