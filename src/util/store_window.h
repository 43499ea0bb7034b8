// A window in which a run cannot be stopped halfway through a store.
#ifndef VETREL_UTIL_STORE_WINDOW_H_
#define VETREL_UTIL_STORE_WINDOW_H_

#include <signal.h>

// Holds off the signals that end a run (interrupt, terminate, hang-up,
// quit) and ignores a closed standard output, from the listing to the
// commit: a capture with named commands stopped there would have zeroed
// counters it never stored, and a capture whose output goes to a reader
// that quit early would never reach its commit.
// Blocked signals arrive once the store is done.
class StoreWindow {
 public:
  StoreWindow();
  ~StoreWindow() { Close(); }
  // Flushes standard output, then lets the held signals in; once only.
  void Close();
  StoreWindow(const StoreWindow&) = delete;
  StoreWindow& operator=(const StoreWindow&) = delete;

 private:
  sigset_t savedMask_;
  struct sigaction savedPipe_;
  bool closed_ = false;
};

#endif  // VETREL_UTIL_STORE_WINDOW_H_
