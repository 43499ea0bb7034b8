// One address family's side of a capture that stores counter differences:
// the chain's listing, its counters now as one reading, and how far they
// moved since the reading an earlier capture stored. Also the listings the
// IPv6 side runs: the IPv6 chain and the neighbour table that gives each
// client's IPv6 addresses.
#ifndef VETREL_TRAFFIC_FAMILY_READING_H_
#define VETREL_TRAFFIC_FAMILY_READING_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "traffic/counter_delta.h"
#include "traffic/live_listing.h"

// The most of a chain listing a capture reads: a listing of thousands of
// clients is some hundreds of kilobytes.
constexpr size_t kMaxListingBytes = 8u << 20;

struct FamilyReading {
  bool read = false;  // the chain was listed and compared
  LiveListing listing;
  CounterReading now;
  CounterChange change;
  std::vector<ClientAmount> amounts;  // per client of the listing
  int inexact = 0;  // rules whose counters are no whole numbers, not counted
};

// With family->listing read: the reading now under bootId, the change since
// before (nullptr when no reading is stored, so everything counts whole) and
// the amounts per client. Sets family->read.
void CompareFamily(const CounterReading* before, const std::string& bootId,
                   FamilyReading* family);

// Lists the IPv6 chain ("ip6tables -L CHAIN -vnx", what it prints on
// standard error thrown away) into *listing. A listing that cannot start,
// fails or is longer than kMaxListingBytes leaves listing->header false.
void ListIpv6Chain(LiveListing* listing);

// The clients' IPv6 addresses now: every address of the neighbour table
// ("ip -6 neigh show") whose hardware address addresses holds, paired with
// that client's host (its lease address), in the table's order. Empty when
// the table cannot be listed.
std::vector<std::pair<std::string, std::string>> ClientIpv6Addresses(
    const std::map<std::string, std::string>& addresses);

#endif  // VETREL_TRAFFIC_FAMILY_READING_H_
