// The clients' lease addresses by hardware address and back, from the
// firmware's static lease list and the DHCP server's lease file. A capture
// uses them to book IPv6 traffic (whose rules name hardware addresses) under
// the client's IPv4 lease address, and to store each client's hardware
// address beside its rows.
#ifndef VETREL_SETUP_LEASE_ADDRESSES_H_
#define VETREL_SETUP_LEASE_ADDRESSES_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "setup/lease_names.h"

// The lease address of each hardware address (lower case, as CanonicalMac
// writes it): first the static leases of staticList (the text "nvram get
// dhcpd_static" prints; a lease with several hardware addresses gives each
// of them its address), then the dynamic leases for hardware addresses no
// static lease holds. Leases whose address is no canonical client address
// or whose hardware address is malformed are passed over.
std::map<std::string, std::string> AddressesOfMacs(std::string_view staticList,
                                                   const std::vector<DynamicLease>& dynamic);

// The hardware address of each address of the lease file; the first lease
// of an address holds it.
std::map<std::string, std::string> MacsOfAddresses(const std::vector<DynamicLease>& dynamic);

#endif  // VETREL_SETUP_LEASE_ADDRESSES_H_
