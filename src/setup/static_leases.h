// The firmware's list of static DHCP leases ("nvram get dhcpd_static"): one
// text of entries, each ending with '>', whose fields are separated by '<':
// the client's hardware address (or several, comma-separated), its address,
// its name and, on newer firmware, an ARP-binding flag:
//   aa:bb:cc:dd:ee:ff<192.168.1.10<laptop>aa:bb:cc:dd:ee:00<192.168.1.11<phone<1>
// The accounting-rule setup takes the addresses; the reports take the names.
#ifndef VETREL_SETUP_STATIC_LEASES_H_
#define VETREL_SETUP_STATIC_LEASES_H_

#include <string>
#include <string_view>
#include <vector>

// Longest entry read, its '>' not counted; a longer one is passed over.
constexpr size_t kMaxStaticLeaseEntry = 1023;

struct StaticLease {
  std::string mac;      // before the first '<': one or more, comma-separated
  std::string address;  // between the first and the second '<'
  std::string name;     // after the second '<', up to the next '<' or the '>'
  bool overlong = false;  // the entry is longer than kMaxStaticLeaseEntry: no fields
};

// The entries of a lease list in their order. An entry with fewer than two
// '<' is no lease and is left out; text after the last '>' (such as a final
// line end) is not an entry. A NUL byte reads as '?', a character that no
// address contains.
std::vector<StaticLease> ParseStaticLeases(std::string_view list);

// Runs the firmware's "nvram get dhcpd_static" without a shell and without
// showing what it prints on standard error: off the router, where there is
// no nvram, this is no error. True with *list holding its output when nvram
// ran and ended with status 0.
bool ReadStaticLeaseList(std::string* list);

#endif  // VETREL_SETUP_STATIC_LEASES_H_
