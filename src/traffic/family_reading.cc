// One family's counters compared with its stored reading; the IPv6 chain
// and neighbour listings.
#include "traffic/family_reading.h"

#include "traffic/iptables.h"
#include "traffic/line_amounts.h"
#include "util/command.h"

// Compares one family's counters with its stored reading, and fetches the IPv6 chain and neighbour
// addresses by running system tools. CompareFamily needs family->listing filled beforehand, since
// the reading, the change and the amounts are each built from the step before. The two fetching
// functions give an empty result when their program fails.
void CompareFamily(const CounterReading* before, const std::string& bootId,
                   FamilyReading* family) {
  family->read = true;
  family->now = ReadingOfListing(family->listing, bootId, &family->inexact);
  family->change = CompareCounters(before, family->now);
  family->amounts = AmountsPerClient(family->listing, family->now, family->change);
}

void ListIpv6Chain(LiveListing* listing) {
  const char* const words[] = {"ip6tables", "-L", DEFAULT_CHAIN_NAME, "-vnx", nullptr};
  CommandResult listed = RunProgram(words, kMaxListingBytes, true);
  *listing = LiveListing();
  // A cut listing is dropped whole, because rules lost from its end would look absent from the
  // chain.
  if (listed.started && listed.status == 0 && !listed.cut) {
    ReadLive6Listing(listed.output, listing);
  }
}

std::vector<std::pair<std::string, std::string>> ClientIpv6Addresses(
    const std::map<std::string, std::string>& addresses) {
  static const char* const kNeighWords[] = {"ip", "-6", "neigh", "show", nullptr};
  std::vector<std::pair<std::string, std::string>> found;
  CommandResult neigh = RunProgram(kNeighWords, kMaxListingBytes, true);
  if (!neigh.started || neigh.status != 0) return found;
  for (const auto& entry : ReadNeighbours(neigh.output)) {
    auto host = addresses.find(entry.second);
    // A client with several IPv6 neighbour entries gets a pair for each.
    if (host != addresses.end()) found.emplace_back(entry.first, host->second);
  }
  return found;
}
