// Every exit status a run of vetrel ends with. Only the entry point ends a
// run; the units below it return one of these in a Status (util/status.h).
#ifndef VETREL_UTIL_EXIT_CODES_H_
#define VETREL_UTIL_EXIT_CODES_H_

// The command did its work; also "--version" and the extra help.
constexpr int kExitSuccess = 0;
// The run stopped on a failure or a refused value, or a part of its work
// failed (the message says which).
constexpr int kExitFailure = 1;
// The help screen was shown (the shell sees 255).
constexpr int kExitHelp = -1;
// The extra help ("flags=helpextra") was shown.
constexpr int kExitExtraHelp = kExitSuccess;
// A capture stored what it read, but its listing was cut at the size limit:
// the clients after the cut were not read.
constexpr int kExitListingCut = 1;
// The quota check: at least one limit passed; none passed, at least one near.
constexpr int kExitQuotaOver = 2;
constexpr int kExitQuotaNear = 3;

#endif  // VETREL_UTIL_EXIT_CODES_H_
