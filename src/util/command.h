// Running one shell command line and reading all it writes to its standard
// output, with the way it ended. The command starts with the default
// handling of every signal and none blocked, whatever the caller holds off
// for itself meanwhile.
#ifndef VETREL_UTIL_COMMAND_H_
#define VETREL_UTIL_COMMAND_H_

#include <string>

struct CommandResult {
  bool started = false;  // false: nothing could be started (nothing ran)
  int startError = 0;    // then the errno of the attempt
  // The exit status of the shell (that of its last command), 128 + N when a
  // signal N ended it, -1 when it could not be waited for.
  int status = -1;
  std::string output;     // what it wrote to standard output
  bool cut = false;       // output beyond the limit was read and dropped
};

// Runs command with "/bin/sh -c"; its standard error stays the caller's.
// Keeps at most maxOutput bytes of its output.
CommandResult RunCommand(const char* command, size_t maxOutput);

// Runs words[0], found on PATH, with the arguments words[1..] (words ends with
// a null pointer), without a shell in between: none of the words is read by
// a shell, and nothing waits for a shell to end after the program did. With
// quiet set, what the program writes to standard error is thrown away.
CommandResult RunProgram(const char* const* words, size_t maxOutput, bool quiet = false);

#endif  // VETREL_UTIL_COMMAND_H_
