// Automatic accounting-rule setup: the accounting chain, its jump
// from FORWARD and one rule pair per static DHCP lease without rules.
#ifndef VETREL_SETUP_AUTO_SETUP_H_
#define VETREL_SETUP_AUTO_SETUP_H_

#include <vector>

#include "setup/static_leases.h"
#include "traffic/host_table.h"
#include "util/status.h"

class OutputSink;

// The run ends with status 0 when the leases were read (the count is in its
// printed lines); a chain name that is refused, a command that cannot be
// started, a lease list that cannot be read (no nvram) and a list without a
// lease stop it with a failure (status 1).
// leases, when not null, receives the entries of the lease list. With a
// leaseFile (the DHCP server's lease file), its IPv4 leases whose address
// and hardware address no static lease has get rules as well (after the
// static ones, in file order), and are appended to leases. Its progress
// and notes go through sink.
Status AutoSetupBandwidthMonitoring(HostUsage* table, const char* chainName,
                                    std::vector<StaticLease>* leases, const char* leaseFile,
                                    OutputSink* sink);

#endif  // VETREL_SETUP_AUTO_SETUP_H_
