// Live capture: list the accounting chain's counters, store what they
// counted since the last capture (or, with named commands, list, zero and
// store the amounts read), print a summary, then maybe purge old rows.
#ifndef VETREL_COMMANDS_CAPTURE_H_
#define VETREL_COMMANDS_CAPTURE_H_

#include "commands/options.h"
#include "util/status.h"

// Fails (status 1) on a usage error and on the failures that stop a
// capture; a capture that stops zeroes no counter it did not store or keep.
Status RunCapture(const CaptureOptions& options);

#endif  // VETREL_COMMANDS_CAPTURE_H_
