// Automatic accounting-rule setup (command 6): the accounting chain, its jump
// from FORWARD and one rule pair per static DHCP lease without rules.
#ifndef VETREL_SETUP_AUTO_SETUP_H_
#define VETREL_SETUP_AUTO_SETUP_H_

#include "traffic/host_table.h"

// Returns the number of static leases found; ends the process with status 1
// when a command cannot be started.
int AutoSetupBandwidthMonitoring(HostUsage* table, const char* chainName);

#endif  // VETREL_SETUP_AUTO_SETUP_H_
