// Status values and their printer.
#include "util/status.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

Status::Status(Kind kind, int code, std::string message, Stream stream)
    : kind_(kind), code_(code), message_(std::move(message)), stream_(stream) {}

Status Status::Done(int code) { return Status(Kind::kDone, code, std::string(), Stream::kStdout); }

Status Status::PartFailure(int code, std::string message, Stream stream) {
  return Status(Kind::kPartFailure, code, std::move(message), stream);
}

Status Status::Failure(int code, std::string message, Stream stream) {
  return Status(Kind::kStopped, code, std::move(message), stream);
}

Status Status::FailureF(int code, Stream stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int length = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string message;
  if (length > 0) {
    message.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&message[0], message.size(), format, again);
    message.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return Failure(code, std::move(message), stream);
}

Status Status::After(const Status& earlier) const {
  Status joined = *this;
  joined.earlierMessage_ = earlier.message_;
  joined.earlierStream_ = earlier.stream_;
  return joined;
}

namespace {

void PrintOn(Stream stream, const std::string& text) {
  if (text.empty()) return;
  FILE* out = stream == Stream::kStderr ? stderr : stdout;
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

}  // namespace

void PrintStatusMessage(const Status& status) {
  std::fflush(stdout);
  PrintOn(status.earlierStream_, status.earlierMessage_);
  if (status.message_.empty()) return;
  PrintOn(status.stream_, status.message_);
  // A run that failed says why where a scheduler or a web server looks,
  // also when the message has always gone to standard output.
  if (!status.ok() && status.stream_ == Stream::kStdout && status.code_ != 0) {
    std::fputs("vetrel: ", stderr);
    std::fputs(status.message_.c_str(), stderr);
    if (status.message_.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}
