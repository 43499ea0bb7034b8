// Where the lines of the units below the command layer go. The command layer
// makes one sink for a run, on standard output and standard error, and hands
// it down; a unit that reports its progress, shows the statements it runs or
// writes a report prints through it and never on its own, so that a caller
// (a test, say) can send the lines elsewhere.
//
// The output stream takes the progress, statement and report lines, the error
// stream the diagnostics. A diagnostic is written after what the output holds
// so far, so the two streams stay in order when they end in one file (a cron
// mail). Output is not flushed line by line: a unit flushes where a line must
// be seen at once (an SQL error, a file's note).
//
// The calls are direct (no virtual dispatch) and format as printf does: a
// line through the sink costs what printing it directly costs, which matters
// to the DNS import, with three to five lines for every line of a log.
#ifndef VETREL_UTIL_OUTPUT_SINK_H_
#define VETREL_UTIL_OUTPUT_SINK_H_

#include <cstdarg>
#include <cstdio>
#include <string_view>

class OutputSink {
 public:
  // Both streams stay the caller's; the sink neither closes nor owns them.
  OutputSink(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // printf-formatted text on the output stream; the format holds the line
  // ends.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Text as it stands on the output stream.
  void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  // Hands what the output stream holds to its file.
  void Flush() { std::fflush(out_); }

  // printf-formatted text on the error stream (a note that must not go into
  // a report on the output stream), after the output stream is flushed; the
  // error stream is flushed after it.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // A diagnostic in the form of perror(): the printf-formatted message (cut
  // to 99 characters), ": " and the system's text for errno (as it was when
  // called), and a line end; on the error stream, after the output stream is
  // flushed, and the output stream flushed again after it.
  void Diagnostic(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void DiagnosticV(const char* format, va_list args);

 private:
  std::FILE* out_;
  std::FILE* err_;
};

#endif  // VETREL_UTIL_OUTPUT_SINK_H_
