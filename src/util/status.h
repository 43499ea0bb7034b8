// The one error channel of the program: a unit that cannot go on returns a
// Status that carries the exit status of the run and the message its caller
// prints; nothing below the entry point ends the process.
#ifndef VETREL_UTIL_STATUS_H_
#define VETREL_UTIL_STATUS_H_

#include <string>

// Exit status of a run that failed.
constexpr int kExitFailure = 1;

struct Status {
  // False when the work stopped on a failure; a finished run may still end
  // with a status other than 0 (the quota check reports what it found).
  bool ok = true;
  int code = 0;
  // Printed by the caller as it stands (line ends included); may be empty.
  std::string message;
  bool toStderr = false;
};

// A finished step whose run ends with code.
Status OkStatus(int code = 0);
// A step that stopped; the message goes to standard output or to standard
// error as the program has always written it.
Status FailureOnStdout(int code, std::string message);
Status FailureOnStderr(int code, std::string message);
// A Status with a printf-formatted message on standard output.
Status FailureOnStdoutF(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints the message of status (standard output is flushed first, so that
// both streams stay in order) and flushes its stream. The message of a run
// that stopped with a nonzero code goes to standard error in any case: one
// meant for standard output is repeated there after "vetrel: ".
void PrintStatusMessage(const Status& status);

#endif  // VETREL_UTIL_STATUS_H_
