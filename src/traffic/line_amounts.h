// One capture's amounts per client over both families, and what the totals
// rules counted that no client took. A client is its IPv4 lease address;
// its IPv6 bytes (rules per connection mark, the mark's hardware address
// found in the leases) go into the same row, with the IPv6 share kept
// apart as well. What the totals rules of a family counted beyond the sum
// of its clients (an unleased device, a connection opened from outside
// before its first reply, a hardware address no lease names) is the row of
// UNATTRIBUTED_HOST, so that the rows of a capture add up to the line.
#ifndef VETREL_TRAFFIC_LINE_AMOUNTS_H_
#define VETREL_TRAFFIC_LINE_AMOUNTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "traffic/counter_delta.h"
#include "traffic/live_listing.h"

// The host text of the row of traffic no client rule took.
extern const char* const UNATTRIBUTED_HOST;  // "unattributed"

struct LineAmount {
  std::string host;
  uint64_t in = 0;   // both families
  uint64_t out = 0;
  uint64_t in6 = 0;  // of which IPv6
  uint64_t out6 = 0;
};

// The lease address of each client of an IPv6 listing (keyed by mark), in
// the order of its clients: the address whose lease holds a hardware
// address of the mark's upload rules; empty when no lease does.
// addressOfMac holds lower-case hardware addresses.
std::vector<std::string> HostsOfMarks(const LiveListing& listing6,
                                      const std::map<std::string, std::string>& addressOfMac);

// The rows of a capture: the IPv4 clients in their order, then IPv6
// clients without IPv4 rules, then the unattributed row when a family's
// totals rules counted more than its clients (never less than 0). IPv6
// amounts of a client whose host is empty are left to the unattributed
// row. Sums stop at 2^64 - 1.
std::vector<LineAmount> LineAmounts(const std::vector<ClientAmount>& ipv4,
                                    const FamilyTotals& totals4,
                                    const std::vector<ClientAmount>& ipv6,
                                    const std::vector<std::string>& hostsOfIpv6,
                                    const FamilyTotals& totals6);

// The IPv6 addresses and hardware addresses (lower case) of the text that
// "ip -6 neigh show" prints ("ADDRESS dev IF lladdr MAC STATE"), in its
// order; entries without a hardware address (FAILED, INCOMPLETE) and lines
// of another shape are left out.
std::vector<std::pair<std::string, std::string>> ReadNeighbours(std::string_view text);

// The bytes of both directions the clients' rules counted in amounts, the
// unattributed row left out; sums stop at UINT64_MAX.
uint64_t AttributedBytes(const std::vector<LineAmount>& amounts);

// The bytes of both directions the chains counted: the totals rules of both
// families when either has them, else every row of amounts.
uint64_t CountedBytes(const std::vector<LineAmount>& amounts, const FamilyTotals& totals4,
                      const FamilyTotals& totals6);

#endif  // VETREL_TRAFFIC_LINE_AMOUNTS_H_
