// The lookup child and the run's side of its socket. A request is the
// text's length (two bytes) and the text; a reply is one byte (1 found, 0
// not), the answer's length (two bytes) and the answer. Both sides are the
// same program, so the lengths travel in the machine's own byte order.
#include "report/name_lookups.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLengthSize = sizeof(uint16_t);
constexpr size_t kReplyHeadSize = 1 + kLengthSize;

int64_t NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Blocking whole reads and writes of the child; false at the end of the
// socket or on an error.
bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a peer that is gone is an error, not a SIGPIPE.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The child: answers requests until the run closes its end, then ends
// without running anything of the run's (no exit handlers, no stream
// flushes: the run's buffered output is the run's to write).
[[noreturn]] void ServeLookups(int fd, NameResolver resolve) {
  char text[kMaxLookupText + 1];
  char reply[kReplyHeadSize + kMaxLookupText];
  for (;;) {
    uint16_t length = 0;
    if (!ReadAll(fd, reinterpret_cast<char*>(&length), sizeof length)) _exit(0);
    if (length > kMaxLookupText || !ReadAll(fd, text, length)) _exit(0);
    text[length] = '\0';
    char* name = resolve(text);
    size_t answerLength = name != nullptr ? std::strlen(name) : 0;
    if (answerLength > kMaxLookupText) answerLength = kMaxLookupText;
    uint16_t shown = static_cast<uint16_t>(answerLength);
    reply[0] = name != nullptr ? 1 : 0;
    std::memcpy(reply + 1, &shown, sizeof shown);
    if (answerLength > 0) std::memcpy(reply + kReplyHeadSize, name, answerLength);
    std::free(name);
    if (!SendAll(fd, reply, kReplyHeadSize + answerLength)) _exit(0);
  }
}

}  // namespace

BoundedLookups::BoundedLookups(NameResolver resolve, int budgetMilliseconds)
    : resolve_(resolve), budget_(budgetMilliseconds > 0 ? budgetMilliseconds : 0) {}

BoundedLookups::~BoundedLookups() { Stop(); }

bool BoundedLookups::Start() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    broken_ = true;
    return false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    broken_ = true;
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // Ends with the run, however the run ends; a run that ended before
    // this line leaves the child to another parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    ServeLookups(fds[1], resolve_);
  }
  close(fds[1]);
  fd_ = fds[0];
  pid_ = pid;
  return true;
}

void BoundedLookups::Stop() {
  if (pid_ == 0) return;
  close(fd_);
  fd_ = -1;
  // The child may be inside a lookup that would go on for seconds.
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

bool BoundedLookups::ReadReply(int64_t started, std::string* answer, bool* found) {
  char head[kReplyHeadSize];
  size_t have = 0;
  size_t want = kReplyHeadSize;
  answer->clear();
  for (;;) {
    int64_t left = budget_ - spent_ - (NowMilliseconds() - started);
    if (left <= 0) return false;
    struct pollfd ready = {fd_, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return false;
    if (polled == 0) continue;  // the budget is checked at the top
    char buffer[kReplyHeadSize + kMaxLookupText];
    ssize_t n = read(fd_, buffer, want - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;  // the child died
      return false;
    }
    size_t got = static_cast<size_t>(n);
    if (have < kReplyHeadSize) {
      std::memcpy(head + have, buffer, got);
      have += got;
      if (have == kReplyHeadSize) {
        uint16_t length = 0;
        std::memcpy(&length, head + 1, sizeof length);
        if (length > kMaxLookupText) {
          broken_ = true;  // no reply of the lookup child
          return false;
        }
        *found = head[0] == 1;
        want = kReplyHeadSize + length;
      }
    } else {
      answer->append(buffer, got);
      have += got;
    }
    if (have == want && have >= kReplyHeadSize) return true;
  }
}

bool BoundedLookups::Resolve(const std::string& text, std::string* answer) {
  if (expired_ || broken_) return false;
  if (text.size() > kMaxLookupText || text.find('\0') != std::string::npos) return false;
  if (spent_ >= budget_) {
    expired_ = true;
    return false;
  }
  int64_t started = NowMilliseconds();
  if (pid_ == 0 && !Start()) return false;
  ++asked_;
  uint16_t length = static_cast<uint16_t>(text.size());
  std::string request(reinterpret_cast<const char*>(&length), sizeof length);
  request += text;
  bool found = false;
  std::string reply;
  bool sent = SendAll(fd_, request.data(), request.size());
  if (!sent) broken_ = true;
  bool answered = sent && ReadReply(started, &reply, &found);
  spent_ += NowMilliseconds() - started;
  if (!answered) {
    // Out of time, or the child is gone: no lookup after this one.
    if (!broken_) expired_ = true;
    Stop();
    return false;
  }
  if (spent_ >= budget_) {
    expired_ = true;
    Stop();
  }
  if (!found) return false;
  *answer = reply;
  return true;
}
