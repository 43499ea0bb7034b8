// The one form of a client address that the accounting rules are made for:
// canonical dotted IPv4 ("192.168.1.10"), so that a lease address and the
// address a chain listing shows for its rule compare equal as texts, and so
// that iptables reads the address as it was written; and one that can be a
// client's at all.
#ifndef VETREL_SETUP_IPV4_ADDRESS_H_
#define VETREL_SETUP_IPV4_ADDRESS_H_

#include <cstddef>
#include <string_view>

// The longest canonical address, "255.255.255.255", and its terminator.
constexpr size_t kIPv4TextSize = 16;

enum class IPv4Check {
  kCanonical,     // four parts 0..255, no leading zeros, optional "/32" (dropped)
  kLeadingZero,   // a part such as "010", which iptables would read as octal
  kNotOneHost,    // a prefix other than /32: a network, not one client
  kAnyAddress,    // 0.0.0.0, which iptables takes (and lists) as every address
  kBroadcast,     // 255.255.255.255
  kMulticast,     // 224.0.0.0/4: a group, never one client's own address
  kLoopback,      // 127.0.0.0/8: the router itself, never forwarded
  kNotAnAddress,  // anything else
};

// Checks text as a client address. On kCanonical the address without its
// "/32" is copied into canonical (size bytes, at least kIPv4TextSize); on
// any other result canonical is left empty.
IPv4Check CanonicalIPv4Address(std::string_view text, char* canonical, size_t size);

// Why a checked address was refused ("not a dotted IPv4 address"); empty
// for kCanonical.
const char* IPv4CheckText(IPv4Check check);

#endif  // VETREL_SETUP_IPV4_ADDRESS_H_
