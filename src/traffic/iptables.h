// The iptables command lines the program runs, and the checks that keep text
// from outside from changing what those command lines do.
#ifndef VETREL_TRAFFIC_IPTABLES_H_
#define VETREL_TRAFFIC_IPTABLES_H_

#include <cstddef>

// Default accounting chain.
extern const char* const DEFAULT_CHAIN_NAME;  // "vetrel-traffic-all"

// Command formats; each takes the chain name (and the address where shown).
extern const char* const IPTABLES_LIST_CMD;        // "iptables -L %s -vnx"
extern const char* const IPTABLES_LIST_ALL_CMD;    // "iptables -L %s -vnx 2>&1"
extern const char* const IPTABLES_ZERO_CMD;        // "iptables -Z %s"
extern const char* const IPTABLES_NEW_CHAIN_CMD;   // "iptables -N %s 2>&1"
extern const char* const IPTABLES_JUMP_CMD;        // "iptables -I FORWARD 1 -j %s 2>&1"
extern const char* const IPTABLES_LIST_FORWARD_CMD;  // "iptables -L FORWARD -vn 2>&1"
extern const char* const IPTABLES_RULE_TO_CMD;     // "iptables -A %s -d %s 2>&1"
extern const char* const IPTABLES_RULE_FROM_CMD;   // "iptables -A %s -s %s 2>&1"
// The chain's marker rule, with the chain and its packet and byte counters
// (unsigned long long): "iptables -A %s -i lo -s 0.0.0.0/32 -d 0.0.0.0/32
// -c %llu %llu 2>&1". No forwarded packet comes in on the loopback interface
// or has 0.0.0.0 for an address, so the rule counts nothing and keeps the
// counters it was made with, which name the chain's generation: a chain made
// again gets a marker with other counters, and the capture sees it.
extern const char* const IPTABLES_MARKER_CMD;

// True when name can stand in a shell command line as one word that runs
// nothing else: 1 to 28 characters of letters, digits, '-', '_' and '.', not
// beginning with '-' (iptables limits chain names to 28 characters).
bool IsSafeChainName(const char* name);

#endif  // VETREL_TRAFFIC_IPTABLES_H_
