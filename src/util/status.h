// The one error channel of the program: a unit returns a Status that says
// how its work ended, the exit status of the run and the message the entry
// point prints; nothing below the entry point ends the process or prints a
// Status.
//
// Three ways a piece of work ends:
//   Ok() / Done(code)         it went to its end and nothing failed; Done
//                             ends the run with a status other than 0 on
//                             purpose (the quota check's findings, a capture
//                             whose listing was cut);
//   PartFailure(code, ...)    it went to its end, but a part of it failed
//                             (log files that could not be read, counters
//                             that were not zeroed): what follows it, such
//                             as a purge, still runs;
//   Failure(code, ...)        it stopped on a failure: nothing after it runs.
// ok() is true only when nothing failed.
#ifndef VETREL_UTIL_STATUS_H_
#define VETREL_UTIL_STATUS_H_

#include <string>

#include "util/exit_codes.h"

// The stream a message is printed on.
enum class Stream { kStdout, kStderr };

class Status {
 public:
  // Nothing failed, status 0.
  Status() = default;

  static Status Ok() { return Status(); }
  static Status Done(int code);
  // message (may be empty) is printed on stream as it stands, line ends
  // included.
  static Status PartFailure(int code, std::string message, Stream stream);
  static Status Failure(int code, std::string message, Stream stream);
  // A Failure with a printf-formatted message.
  static Status FailureF(int code, Stream stream, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Nothing failed (Ok or Done).
  bool ok() const { return kind_ == Kind::kDone; }
  // The work stopped on a failure (Failure).
  bool stopped() const { return kind_ == Kind::kStopped; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  Stream stream() const { return stream_; }

  // This status, with the message of an earlier part of the run that failed
  // and was gone on after printed before its own.
  Status After(const Status& earlier) const;

 private:
  enum class Kind { kDone, kPartFailure, kStopped };

  Status(Kind kind, int code, std::string message, Stream stream);

  Kind kind_ = Kind::kDone;
  int code_ = kExitSuccess;
  std::string message_;
  Stream stream_ = Stream::kStdout;
  std::string earlierMessage_;
  Stream earlierStream_ = Stream::kStdout;

  friend void PrintStatusMessage(const Status& status);
};

// Prints the message of status (standard output is flushed first, so that
// both streams stay in order) and flushes its stream; an earlier message
// (After) comes first. The message of a failure (PartFailure or Failure)
// goes to standard error in any case: one meant for standard output is
// repeated there after "vetrel: ". Only the entry point calls it.
void PrintStatusMessage(const Status& status);

#endif  // VETREL_UTIL_STATUS_H_
