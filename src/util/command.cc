// The command runs in a child made with posix_spawn: unlike popen, this
// lets the caller block signals around a step that must not be cut short
// while the child still gets the default signal handling.
#include "util/command.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t kReadSize = 4096;
constexpr int kSignalStatusBase = 128;

int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return kSignalStatusBase + WTERMSIG(waitStatus);
  return -1;
}

// Spawns words (through PATH when search is set) with its standard output
// on a pipe (and its standard error on /dev/null when quiet is set), reads
// all of it and waits for the end.
CommandResult Spawn(const char* path, char* const* words, bool search, size_t maxOutput,
                    bool quiet) {
  CommandResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    result.startError = errno;
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = search ? posix_spawnp(&pid, path, &actions, &attr, words, environ)
                  : posix_spawn(&pid, path, &actions, &attr, words, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    result.startError = rc;
    return result;
  }
  result.started = true;

  char buffer[kReadSize];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t room = maxOutput - result.output.size();
    size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    result.output.append(buffer, take);
    if (take < static_cast<size_t>(n)) result.cut = true;
  }
  close(fds[0]);

  int waitStatus = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &waitStatus, 0);
  } while (waited < 0 && errno == EINTR);
  result.status = waited == pid ? StatusOf(waitStatus) : -1;
  return result;
}

}  // namespace

CommandResult RunCommand(const char* command, size_t maxOutput) {
  char sh[] = "sh";
  char dashC[] = "-c";
  char* words[] = {sh, dashC, const_cast<char*>(command), nullptr};
  return Spawn("/bin/sh", words, false, maxOutput, false);
}

CommandResult RunProgram(const char* const* words, size_t maxOutput, bool quiet) {
  // posix_spawn takes char* const*; it does not change the texts.
  return Spawn(words[0], const_cast<char* const*>(words), true, maxOutput, quiet);
}
