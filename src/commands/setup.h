// Accounting-rule setup: the chain, its jump and the rules of the static
// DHCP leases.
#ifndef VETREL_COMMANDS_SETUP_H_
#define VETREL_COMMANDS_SETUP_H_

#include "commands/options.h"
#include "util/status.h"

// Ends the run with 0 when the leases were read and their rules considered,
// with 1 when the setup could not run or found no lease.
Status RunAutoSetup(const SetupOptions& options);

#endif  // VETREL_COMMANDS_SETUP_H_
