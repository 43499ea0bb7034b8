// Client names that the router's DHCP service already holds: the names of
// the firmware's static leases and those of the DHCP server's lease file,
// by client address. Reading them costs a file read and one nvram run, far
// less than a name-service lookup, and they answer even when no name server
// does.
//
// The lease file of the DHCP server (dnsmasq) has one lease per line:
//   EXPIRY MAC IP NAME CLIENTID
//   1715012345 aa:bb:cc:dd:ee:ff 192.168.1.23 laptop 01:aa:bb:cc:dd:ee:ff
// EXPIRY is a time in seconds (0: never), NAME is "*" when the client gave
// none; lines of IPv6 leases ("duid ..." and those with an IPv6 address) are
// not client addresses of the accounting chain and are passed over.
#ifndef VETREL_SETUP_LEASE_NAMES_H_
#define VETREL_SETUP_LEASE_NAMES_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Where the DHCP server of Tomato-family firmware keeps its leases (the
// server's own default place, which the firmware does not change).
extern const char* const DEFAULT_LEASE_FILE;

// Names by canonical dotted IPv4 address; the first name given for an
// address is kept.
typedef std::map<std::string, std::string> LeaseNameTable;

// Whether text can stand as a client's name: not empty, not the "*" of an
// unknown name, and free of control characters (which would garble a
// console line or a terminal).
bool IsUsableLeaseName(std::string_view text);

// The address and name of one lease-file line (its line end may be there
// or not); false for a line that is no IPv4 lease with a usable name.
bool ParseLeaseFileLine(std::string_view line, std::string* address, std::string* name);

// One IPv4 lease of the lease file: its hardware address as written, its
// canonical address and its name ("" when the client gave none).
struct DynamicLease {
  std::string mac;
  std::string address;
  std::string name;
};

// The IPv4 leases of the lease file at path, in file order (the rules of
// AddLeaseFileNames: a regular file, whole lines); none when it cannot be
// read.
std::vector<DynamicLease> ReadLeaseFile(const char* path);

// Adds the names of a static lease list (the text nvram prints).
void AddStaticLeaseNames(std::string_view list, LeaseNameTable* names);

// The lease addresses by hardware address (lower case): those of a static
// lease list (the text nvram prints; a lease may name several hardware
// addresses), then those of the lease file's leases for hardware addresses
// no static lease holds. Leases without a canonical address or a single
// unicast hardware address are passed over.
std::map<std::string, std::string> LeaseAddressesByMac(std::string_view staticList,
                                                       const std::vector<DynamicLease>& dynamic);

// Adds the names of the lease file at path. A file that cannot be read, or
// is no regular file, adds nothing: names then come from elsewhere.
void AddLeaseFileNames(const char* path, LeaseNameTable* names);

#endif  // VETREL_SETUP_LEASE_NAMES_H_
