// Client names: the lease sources first, then the bounded name service.
#include "report/client_names.h"

#include <arpa/inet.h>

#include <utility>

#include "report/host_name.h"
#include "setup/ipv4_address.h"
#include "setup/static_leases.h"

namespace {

// Finds client names and keeps each answer, found or not, in known_, so that a repeated host text
// costs no second search. Find tries known_, then the direct lookup if one was given, else the
// lease names and last the name service. Lookup differs only for host texts that are no dotted
// address, which go to the name service without the leases.
bool IsDottedAddress(const std::string& host) {
  return !host.empty() && inet_addr(host.c_str()) != INADDR_NONE;
}

}  // namespace

NameWorld SystemNameWorld() { return NameWorld{ReadStaticLeaseList, GetHostNameOrIP}; }

ClientNames::ClientNames(const NameSources& sources, const NameWorld& world)
    : sources_(sources), world_(world) {}

// The world's functions can be null here because Find answers from lookup_ before it would reach
// them.
ClientNames::ClientNames(NameLookup lookup) : world_{nullptr, nullptr}, lookup_(lookup) {}

ClientNames::~ClientNames() = default;

// Stores an empty name as no name. The pointer returned leads into known_, whose elements stay in
// place as others are added, so it holds as long as this object does.
const std::string* ClientNames::Remember(const std::string& host,
                                         std::optional<std::string> name) {
  if (name && name->empty()) name.reset();
  auto stored = known_.emplace(host, std::move(name)).first;
  return stored->second ? &*stored->second : nullptr;
}

void ClientNames::ReadLeaseSources() {
  if (leasesRead_) return;
  // Set before the reading, so a source that fails is not tried again.
  leasesRead_ = true;
  // The static leases come first: the owner gave those names.
  std::string list;
  if (sources_.staticLeases && world_.readStaticLeases != nullptr &&
      world_.readStaticLeases(&list)) {
    AddStaticLeaseNames(list, &leaseNames_);
  }
  if (sources_.leaseFile) AddLeaseFileNames(sources_.leaseFilePath.c_str(), &leaseNames_);
}

std::optional<std::string> ClientNames::FromNameService(const std::string& host) {
  if (!sources_.nameService || world_.resolve == nullptr) return std::nullopt;
  // One object serves all lookups, so that they share a single wait limit.
  if (!lookups_) lookups_.reset(new BoundedLookups(world_.resolve, sources_.waitMilliseconds));
  std::string answer;
  if (!lookups_->Resolve(host, &answer)) return std::nullopt;
  return answer;
}

const std::string* ClientNames::Find(const std::string& host) {
  if (lookup_ == nullptr && !IsDottedAddress(host)) return nullptr;
  auto known = known_.find(host);
  if (known != known_.end()) return known->second ? &*known->second : nullptr;
  if (lookup_ != nullptr) return Remember(host, lookup_(host));
  ReadLeaseSources();
  // Leases are searched by the canonical address, while the answer is remembered under the host
  // text as given.
  char canonical[kIPv4TextSize] = {0};
  if (CanonicalIPv4Address(host, canonical, sizeof canonical) == IPv4Check::kCanonical) {
    auto leased = leaseNames_.find(canonical);
    if (leased != leaseNames_.end()) return Remember(host, leased->second);
  }
  return Remember(host, FromNameService(host));
}

const std::string* ClientNames::Lookup(const std::string& host) {
  if (lookup_ != nullptr || IsDottedAddress(host)) return Find(host);
  auto known = known_.find(host);
  if (known != known_.end()) return known->second ? &*known->second : nullptr;
  return Remember(host, FromNameService(host));
}
