// Lease addresses by hardware address and back.
#include "setup/lease_addresses.h"

#include "setup/ipv4_address.h"
#include "setup/line_rules.h"
#include "setup/static_leases.h"

std::map<std::string, std::string> AddressesOfMacs(std::string_view staticList,
                                                   const std::vector<DynamicLease>& dynamic) {
  std::map<std::string, std::string> addresses;
  for (const StaticLease& lease : ParseStaticLeases(staticList)) {
    char address[kIPv4TextSize] = {0};
    if (lease.overlong ||
        CanonicalIPv4Address(lease.address, address, sizeof address) != IPv4Check::kCanonical) {
      continue;
    }
    size_t start = 0;
    while (start <= lease.mac.size()) {
      size_t comma = lease.mac.find(',', start);
      if (comma == std::string::npos) comma = lease.mac.size();
      std::string mac;
      if (CanonicalMac(lease.mac.substr(start, comma - start), &mac)) {
        addresses.emplace(mac, address);
      }
      start = comma + 1;
    }
  }
  for (const DynamicLease& lease : dynamic) {
    std::string mac;
    if (CanonicalMac(lease.mac, &mac)) addresses.emplace(mac, lease.address);
  }
  return addresses;
}

std::map<std::string, std::string> MacsOfAddresses(const std::vector<DynamicLease>& dynamic) {
  std::map<std::string, std::string> macs;
  for (const DynamicLease& lease : dynamic) {
    std::string mac;
    if (CanonicalMac(lease.mac, &mac)) macs.emplace(lease.address, mac);
  }
  return macs;
}
