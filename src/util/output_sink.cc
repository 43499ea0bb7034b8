// The output sink of the lower units.
#include "util/output_sink.h"

#include <cerrno>
#include <cstring>

#include "util/text.h"

void OutputSink::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out_, format, args);
  va_end(args);
}

void OutputSink::Error(const char* format, ...) {
  std::fflush(out_);
  va_list args;
  va_start(args, format);
  std::vfprintf(err_, format, args);
  va_end(args);
  std::fflush(err_);
}

void OutputSink::Diagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DiagnosticV(format, args);
  va_end(args);
}

void OutputSink::DiagnosticV(const char* format, va_list args) {
  const int savedErrno = errno;
  char message[kMessageBufferSize] = {0};
  std::vsnprintf(message, sizeof message, format, args);
  std::fflush(out_);
  // What perror() writes: the message and ": " unless it is empty, then the
  // system's text, in one call (one write on an unbuffered stream).
  std::fprintf(err_, "%s%s%s\n", message, message[0] != '\0' ? ": " : "",
               std::strerror(savedErrno));
  std::fflush(err_);
  std::fflush(out_);
  errno = savedErrno;
}
