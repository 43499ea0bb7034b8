// Rates per client between two readings of the accounting chains.
#include "traffic/live_rates.h"

#include <unordered_map>

#include "traffic/line_amounts.h"

namespace {

// Whether the rate of each direction means something.
struct Known {
  bool in = true;
  bool out = true;
};

void Forget(Known* known, int direction) { (direction == 0 ? known->in : known->out) = false; }

void Meet(Known* into, const Known& k) {
  into->in = into->in && k.in;
  into->out = into->out && k.out;
}

// What one family's rules counted between its two readings, per client of
// the later listing, with the directions whose difference means nothing.
struct FamilyDelta {
  std::vector<ClientAmount> amounts;
  std::vector<Known> known;  // per client
  FamilyTotals totals;
  // The totals, and the remainder of the family that rests on them.
  Known totalsKnown;
};

FamilyDelta CompareFamily(const ChainReading& before, const ChainReading& after) {
  FamilyDelta d;
  const size_t clients = after.listing.clients.size();
  d.known.resize(clients);
  CounterChange change = CompareCounters(&before.counters, after.counters);
  const std::vector<RuleCount>& prior = before.counters.rules;
  std::vector<char> kept(prior.size(), 0);
  for (size_t r = 0; r < after.counters.rules.size() && r < change.amounts.size(); ++r) {
    const RuleCount& rule = after.counters.rules[r];
    const long at = change.matched[r];
    bool known = change.reset == CounterReset::kNone && at >= 0;
    if (at >= 0) {
      const RuleCount& was = prior[static_cast<size_t>(at)];
      kept[static_cast<size_t>(at)] = 1;
      known = known && rule.packets >= was.packets && rule.bytes >= was.bytes;
    }
    if (known) continue;
    change.amounts[r] = 0;
    if (rule.total) {
      Forget(&d.totalsKnown, rule.direction);
    } else if (rule.clientIndex < clients) {
      Forget(&d.known[rule.clientIndex], rule.direction);
    }
  }
  // A rule of the earlier reading that is gone counted part of its
  // client's traffic until it went: neither the rest of that direction nor
  // the family's remainder (which the totals counted on) is a whole rate.
  std::unordered_map<std::string, size_t> clientOf;
  for (size_t i = 0; i < clients; ++i) clientOf.emplace(after.listing.clients[i].host, i);
  for (size_t i = 0; i < prior.size(); ++i) {
    if (kept[i] != 0) continue;
    Forget(&d.totalsKnown, prior[i].direction);
    auto client = prior[i].total ? clientOf.end() : clientOf.find(prior[i].client);
    if (client != clientOf.end()) Forget(&d.known[client->second], prior[i].direction);
  }
  d.amounts = AmountsPerClient(after.listing, after.counters, change);
  d.totals = TotalsOfChange(after.counters, change);
  return d;
}

}  // namespace

bool RatesBetween(const ChainReading& before4, const ChainReading& after4,
                  const ChainReading& before6, const ChainReading& after6,
                  const std::vector<std::string>& hostsOfIpv6, double seconds,
                  LiveRates* rates) {
  *rates = LiveRates();
  if (!(seconds > 0)) return false;
  rates->seconds = seconds;
  rates->ipv6 = before6.read && after6.read;
  const FamilyDelta v4 =
      before4.read && after4.read ? CompareFamily(before4, after4) : FamilyDelta();
  const FamilyDelta v6 = rates->ipv6 ? CompareFamily(before6, after6) : FamilyDelta();

  std::vector<LineAmount> amounts =
      LineAmounts(v4.amounts, v4.totals, v6.amounts, hostsOfIpv6, v6.totals);
  // The rows: the IPv4 clients first, in their order, then the IPv6
  // clients without IPv4 rules, then maybe the remainder.
  std::vector<Known> rowKnown(amounts.size());
  std::unordered_map<std::string, size_t> rowOf;
  for (size_t r = 0; r < amounts.size(); ++r) {
    rowOf.emplace(amounts[r].host, r);
    if (r < v4.known.size()) rowKnown[r] = v4.known[r];
  }
  // The remainder of a family is known when its totals and every client
  // counted against them are.
  Known rest;
  if (v4.totals.present) {
    Meet(&rest, v4.totalsKnown);
    for (const Known& k : v4.known) Meet(&rest, k);
  }
  if (v6.totals.present) Meet(&rest, v6.totalsKnown);
  for (size_t i = 0; i < v6.known.size() && i < hostsOfIpv6.size(); ++i) {
    auto row = hostsOfIpv6[i].empty() ? rowOf.end() : rowOf.find(hostsOfIpv6[i]);
    if (row == rowOf.end()) continue;
    Meet(&rowKnown[row->second], v6.known[i]);
    if (v6.totals.present) Meet(&rest, v6.known[i]);
  }
  const bool hasRest = !amounts.empty() && amounts.back().host == UNATTRIBUTED_HOST;
  if (hasRest) rowKnown.back() = rest;
  // A remainder that is unknown is shown even when it came out as 0.
  const bool unknownRest =
      !hasRest && (v4.totals.present || v6.totals.present) && !(rest.in && rest.out);
  const LineAmount none;

  rates->clients = std::vector<ClientRate>(amounts.size() + (unknownRest ? 1 : 0));
  for (size_t i = 0; i < rates->clients.size(); ++i) {
    const bool isRest = i == amounts.size();
    const LineAmount& a = isRest ? none : amounts[i];
    const Known& k = isRest ? rest : rowKnown[i];
    ClientRate& rate = rates->clients[i];
    if (isRest) rate.host = UNATTRIBUTED_HOST;
    if (!isRest) rate.host = a.host;
    rate.inKnown = k.in;
    rate.outKnown = k.out;
    if (k.in) {
      rate.in = static_cast<double>(a.in) / seconds;
      rate.in6 = static_cast<double>(a.in6) / seconds;
    }
    if (k.out) {
      rate.out = static_cast<double>(a.out) / seconds;
      rate.out6 = static_cast<double>(a.out6) / seconds;
    }
    rates->unknown += (k.in ? 0 : 1) + (k.out ? 0 : 1);
  }
  return true;
}
