// Name-service lookups with one bound on the wait of a whole run. A lookup
// of the C library cannot be cut short (a name server that does not answer
// holds it for the resolver's timeouts and retries: 10 s and more per
// address), so the lookups run in a child process that answers them one
// after the other through a socket, and the run waits for the answers with
// poll() only as long as its budget lasts. When the budget is spent the
// child is killed and reaped, and every later lookup fails at once: the
// report shows the address, as for a lookup that found nothing.
//
// The child is made at the first lookup and ended (killed and reaped) when
// the lookups end, so no process outlives the run; should the run itself be
// killed, the child is killed with it.
#ifndef VETREL_REPORT_NAME_LOOKUPS_H_
#define VETREL_REPORT_NAME_LOOKUPS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

// How long a run waits for the name service in all: about a second.
constexpr int NAME_SERVICE_WAIT_MS = 1000;

// Longest text looked up or answered; longer ones are not looked up (an
// address is at most 15 characters, a DNS name at most 253).
constexpr size_t kMaxLookupText = 1023;

// A lookup as GetHostNameOrIP makes it: a newly allocated text the caller
// frees with free(), or null when nothing is found. It runs in the child.
typedef char* (*NameResolver)(const char* text);

class BoundedLookups {
 public:
  // resolve answers in the child; the run waits at most budgetMilliseconds
  // for all its lookups together.
  BoundedLookups(NameResolver resolve, int budgetMilliseconds);
  ~BoundedLookups();
  BoundedLookups(const BoundedLookups&) = delete;
  BoundedLookups& operator=(const BoundedLookups&) = delete;

  // True with *answer set when resolve(text) found something before the
  // budget was spent; false when it found nothing, when the budget is spent
  // (now or before), or when no child could be made or it died.
  bool Resolve(const std::string& text, std::string* answer);

  // The budget is spent: nothing is asked any more.
  bool expired() const { return expired_; }
  // Lookups handed to the child so far.
  int asked() const { return asked_; }
  // The child's process id while it runs, else 0.
  pid_t child() const { return pid_; }

 private:
  bool Start();
  void Stop();
  // Waits (within the budget) for the whole reply to the request just sent.
  bool ReadReply(int64_t started, std::string* answer, bool* found);

  NameResolver resolve_;
  int64_t budget_;  // milliseconds
  int64_t spent_ = 0;
  pid_t pid_ = 0;
  int fd_ = -1;
  int asked_ = 0;
  bool expired_ = false;
  bool broken_ = false;  // no child could be made, or it died
};

#endif  // VETREL_REPORT_NAME_LOOKUPS_H_
