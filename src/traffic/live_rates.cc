// Rates per client between two readings of the accounting chains.
#include "traffic/live_rates.h"

#include <unordered_map>

#include "traffic/line_amounts.h"

namespace {

// What one family's rules counted between its two readings, per client of
// the later listing, with the directions whose difference means nothing.
struct FamilyDelta {
  std::vector<ClientAmount> amounts;
  std::vector<bool> inKnown;
  std::vector<bool> outKnown;
  FamilyTotals totals;
  bool totalsInKnown = true;
  bool totalsOutKnown = true;
};

void MarkUnknown(FamilyDelta* d, bool total, size_t client, int direction) {
  if (total) {
    (direction == 0 ? d->totalsInKnown : d->totalsOutKnown) = false;
  } else if (client < d->inKnown.size()) {
    (direction == 0 ? d->inKnown : d->outKnown)[client] = false;
  }
}

FamilyDelta CompareFamily(const ChainReading& before, const ChainReading& after) {
  FamilyDelta d;
  const size_t clients = after.listing.clients.size();
  d.inKnown.assign(clients, true);
  d.outKnown.assign(clients, true);
  CounterChange change = CompareCounters(&before.counters, after.counters);
  const std::vector<RuleCount>& prior = before.counters.rules;
  std::vector<bool> kept(prior.size(), false);
  for (size_t r = 0; r < after.counters.rules.size() && r < change.amounts.size(); ++r) {
    const RuleCount& rule = after.counters.rules[r];
    const long at = change.matched[r];
    if (at >= 0) kept[static_cast<size_t>(at)] = true;
    bool known = change.reset == CounterReset::kNone && at >= 0;
    if (known) {
      const RuleCount& was = prior[static_cast<size_t>(at)];
      known = rule.packets >= was.packets && rule.bytes >= was.bytes;
    }
    if (!known) {
      change.amounts[r] = 0;
      MarkUnknown(&d, rule.total, rule.clientIndex, rule.direction);
    }
  }
  // A rule of the earlier reading that is gone counted part of its
  // client's traffic until it went: neither the rest of that direction nor
  // the family's remainder (which the totals counted on) is a whole rate.
  std::unordered_map<std::string, size_t> clientOf;
  for (size_t i = 0; i < clients; ++i) clientOf.emplace(after.listing.clients[i].host, i);
  for (size_t i = 0; i < prior.size(); ++i) {
    if (kept[i]) continue;
    MarkUnknown(&d, true, 0, prior[i].direction);
    if (prior[i].total) continue;
    auto client = clientOf.find(prior[i].client);
    if (client != clientOf.end()) MarkUnknown(&d, false, client->second, prior[i].direction);
  }
  d.amounts = AmountsPerClient(after.listing, after.counters, change);
  d.totals = TotalsOfChange(after.counters, change);
  return d;
}

struct Known {
  bool in = true;
  bool out = true;
};

}  // namespace

bool RatesBetween(const ChainReading& before4, const ChainReading& after4,
                  const ChainReading& before6, const ChainReading& after6,
                  const std::vector<std::string>& hostsOfIpv6, double seconds,
                  LiveRates* rates) {
  *rates = LiveRates();
  if (!(seconds > 0)) return false;
  rates->seconds = seconds;
  FamilyDelta v4;
  FamilyDelta v6;
  if (before4.read && after4.read) v4 = CompareFamily(before4, after4);
  rates->ipv6 = before6.read && after6.read;
  std::vector<std::string> hosts6;
  if (rates->ipv6) {
    v6 = CompareFamily(before6, after6);
    hosts6 = hostsOfIpv6;
    hosts6.resize(v6.amounts.size());
  }

  // The remainder of a family is known when its totals and every client
  // counted against them are.
  std::unordered_map<std::string, Known> known;
  Known rest;
  rest.in = !v4.totals.present || v4.totalsInKnown;
  rest.out = !v4.totals.present || v4.totalsOutKnown;
  for (size_t i = 0; i < v4.amounts.size(); ++i) {
    Known& k = known[v4.amounts[i].host];
    k.in = k.in && v4.inKnown[i];
    k.out = k.out && v4.outKnown[i];
    if (v4.totals.present) {
      rest.in = rest.in && v4.inKnown[i];
      rest.out = rest.out && v4.outKnown[i];
    }
  }
  if (v6.totals.present) {
    rest.in = rest.in && v6.totalsInKnown;
    rest.out = rest.out && v6.totalsOutKnown;
  }
  for (size_t i = 0; i < v6.amounts.size(); ++i) {
    if (hosts6[i].empty()) continue;
    Known& k = known[hosts6[i]];
    k.in = k.in && v6.inKnown[i];
    k.out = k.out && v6.outKnown[i];
    if (v6.totals.present) {
      rest.in = rest.in && v6.inKnown[i];
      rest.out = rest.out && v6.outKnown[i];
    }
  }

  std::vector<LineAmount> amounts =
      LineAmounts(v4.amounts, v4.totals, v6.amounts, hosts6, v6.totals);
  const bool hasRest = !amounts.empty() && amounts.back().host == UNATTRIBUTED_HOST;
  if (!hasRest && (v4.totals.present || v6.totals.present) && !(rest.in && rest.out)) {
    LineAmount unknownRest;
    unknownRest.host = UNATTRIBUTED_HOST;
    amounts.push_back(unknownRest);
  }
  rates->clients.reserve(amounts.size());
  for (size_t i = 0; i < amounts.size(); ++i) {
    const LineAmount& a = amounts[i];
    // Client hosts are lease addresses: only the remainder has this one.
    Known k = a.host == UNATTRIBUTED_HOST ? rest : known[a.host];
    ClientRate rate;
    rate.host = a.host;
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
    rates->clients.push_back(rate);
  }
  return true;
}
