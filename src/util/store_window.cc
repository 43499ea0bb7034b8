// The signals of a store window held off and let in again.
#include "util/store_window.h"

#include <cstdio>

StoreWindow::StoreWindow() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGQUIT);
  sigprocmask(SIG_BLOCK, &block, &savedMask_);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &savedPipe_);
}

void StoreWindow::Close() {
  if (closed_) return;
  closed_ = true;
  std::fflush(stdout);
  sigaction(SIGPIPE, &savedPipe_, nullptr);
  sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}
