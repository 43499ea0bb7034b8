// The output sink: lines on the output stream, diagnostics in the form of
// perror() on the error stream, the two kept in order.
#include "util/output_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/captured_sink.h"
#include "testing/test_util.h"

namespace {

using testing_util::CapturedSink;

TEST(OutputSinkTest, LinesGoToTheOutputAsFormatted) {
  CapturedSink captured;
  OutputSink* sink = captured.sink();
  sink->Print("Processing host [%s]\n", "192.168.1.10");
  sink->Write("Trying to Update SQL [x]\n");
  sink->Write(std::string_view("no line end\0hidden", 11));
  sink->Print("%s", "");
  EXPECT_EQ(captured.out(), "Processing host [192.168.1.10]\nTrying to Update SQL [x]\nno line end");
  EXPECT_EQ(captured.err(), "");
  sink->Error("*NOTE: %d row(s) left out\n", 3);
  EXPECT_EQ(captured.err(), "*NOTE: 3 row(s) left out\n");
}

TEST(OutputSinkTest, DiagnosticsTakeTheFormOfPerror) {
  struct Case {
    std::string message;
    int error;
    std::string expected;
  } cases[] = {
      {"[getDateTimeValue] Invalid month [Dex]", EINVAL,
       "[getDateTimeValue] Invalid month [Dex]: " + std::string(std::strerror(EINVAL)) + "\n"},
      {"", ENOENT, std::string(std::strerror(ENOENT)) + "\n"},
      // The message is cut to 99 characters, as the program always did.
      {std::string(150, 'x'), 0, std::string(99, 'x') + ": " + std::strerror(0) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CapturedSink captured;
    errno = c.error;
    captured.sink()->Diagnostic("%s", c.message.c_str());
    EXPECT_EQ(errno, c.error) << "errno is the caller's";
    EXPECT_EQ(captured.err(), c.expected);
    EXPECT_EQ(captured.out(), "");
  }
}

// Both streams on one file, as in a cron mail: what the output holds comes
// before the diagnostic, though the output is not flushed line by line.
TEST(OutputSinkTest, DiagnosticsComeAfterWhatTheOutputHolds) {
  testing_util::TempDir dir;
  const std::string path = dir.File("mail");
  std::FILE* out = std::fopen(path.c_str(), "a");
  std::FILE* err = std::fopen(path.c_str(), "a");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  static char buffer[BUFSIZ];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  std::setvbuf(err, nullptr, _IONBF, 0);
  {
    OutputSink sink(out, err);
    sink.Print("first line\n");
    errno = EINVAL;
    sink.Diagnostic("[%s] bad", "f");
    sink.Print("second line\n");
    sink.Error("*NOTE: %d left out\n", 2);
    sink.Print("third line\n");
    sink.Flush();
  }
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(testing_util::ReadFile(path), "first line\n[f] bad: " +
                                              std::string(std::strerror(EINVAL)) +
                                              "\nsecond line\n*NOTE: 2 left out\nthird line\n");
}

}  // namespace
