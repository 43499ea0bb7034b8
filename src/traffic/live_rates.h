// The current rates of the live view: what each client's rules counted
// between two readings of the accounting chains, a moment apart, divided by
// the time between them. Both families are read; a client's IPv6 rules
// (keyed by connection mark) join its IPv4 row as the capture joins them,
// and what a family's totals rules counted beyond its clients is the rate
// of UNATTRIBUTED_HOST.
//
// Counters only move on between two readings, unless something zeroed them
// (a capture with named commands) or made the rules again (command 6, a
// firewall restart) meanwhile. Such a rule's difference means nothing, and
// counting it whole would show a burst that never happened: the direction
// of the client it belongs to is unknown for that round, never negative.
// The same holds for a client direction that lost a rule, for a rule new
// in the later reading, and for every rule of a family whose chain was
// made again or whose router restarted (the capture's reset rules,
// traffic/counter_delta.h). The unattributed rate of a family is unknown
// when its totals or any attributed client of it is.
#ifndef VETREL_TRAFFIC_LIVE_RATES_H_
#define VETREL_TRAFFIC_LIVE_RATES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "traffic/counter_delta.h"
#include "traffic/live_listing.h"

// One family's chain as read at one moment.
struct ChainReading {
  bool read = false;  // the chain was listed (false: the family is left out)
  LiveListing listing;
  CounterReading counters;
};

// Rates in bytes per second. A direction that is not known has rate 0.
struct ClientRate {
  std::string host;  // the IPv4 lease address, or UNATTRIBUTED_HOST
  double in = 0;     // to the client, both families
  double out = 0;
  double in6 = 0;    // of which IPv6
  double out6 = 0;
  bool inKnown = true;
  bool outKnown = true;
};

struct LiveRates {
  double seconds = 0;  // between the two readings
  bool ipv6 = false;   // the IPv6 chain was read both times
  // The IPv4 clients in the order of the later listing, then IPv6 clients
  // without IPv4 rules, then the unattributed row (when a family's totals
  // counted more than its clients, or that remainder is unknown).
  std::vector<ClientRate> clients;
  int unknown = 0;  // client directions whose rate is unknown this round
};

// The rates between before and after, seconds apart. hostsOfIpv6 holds the
// lease address of each client of after's IPv6 listing (HostsOfMarks);
// IPv6 clients with an empty host count only towards the unattributed row.
// A family is compared only when it was read both times. Returns false,
// with *rates empty, when seconds is not above 0.
bool RatesBetween(const ChainReading& before4, const ChainReading& after4,
                  const ChainReading& before6, const ChainReading& after6,
                  const std::vector<std::string>& hostsOfIpv6, double seconds,
                  LiveRates* rates);

#endif  // VETREL_TRAFFIC_LIVE_RATES_H_
