// The front end: the start of a run. The thin executable's main() hands its
// arguments straight here and exits with the status returned (one of
// util/exit_codes.h).
#ifndef VETREL_CLI_DISPATCH_H_
#define VETREL_CLI_DISPATCH_H_

#include "util/exit_codes.h"

// Runs one command as the command line asks and returns the exit status.
int VetrelMain(int argc, char** argv);

#endif  // VETREL_CLI_DISPATCH_H_
