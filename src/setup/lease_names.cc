// Names from the static leases and from the DHCP server's lease file.
#include "setup/lease_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "setup/ipv4_address.h"
#include "setup/line_rules.h"
#include "setup/static_leases.h"

const char* const DEFAULT_LEASE_FILE = "/var/lib/misc/dnsmasq.leases";

namespace {

// A lease line is well under 400 characters (a 255-character name and a
// long client id); a longer one is passed over whole.
constexpr size_t kLeaseLineSize = 1024;
// A lease file of the router holds at most a few thousand leases.
constexpr size_t kMaxLeaseFileBytes = 4u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next blank-separated field of *rest, or empty at the end.
std::string_view NextField(std::string_view* rest) {
  size_t start = 0;
  while (start < rest->size() && IsBlank((*rest)[start])) ++start;
  size_t end = start;
  while (end < rest->size() && !IsBlank((*rest)[end])) ++end;
  std::string_view field = rest->substr(start, end - start);
  rest->remove_prefix(end);
  return field;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The canonical form of a lease's address, or false for one that is no
// single dotted IPv4 address.
bool CanonicalAddress(std::string_view text, std::string* address) {
  char canonical[kIPv4TextSize] = {0};
  if (CanonicalIPv4Address(text, canonical, sizeof canonical) != IPv4Check::kCanonical) {
    return false;
  }
  *address = canonical;
  return true;
}

}  // namespace

bool IsUsableLeaseName(std::string_view text) {
  if (text.empty() || text == "*") return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool ParseLeaseFileLine(std::string_view line, std::string* address, std::string* name) {
  std::string_view rest = line;
  std::string_view expiry = NextField(&rest);
  NextField(&rest);  // the hardware address
  std::string_view ip = NextField(&rest);
  std::string_view host = NextField(&rest);
  if (!AllDigits(expiry) || !IsUsableLeaseName(host)) return false;
  if (!CanonicalAddress(ip, address)) return false;
  *name = std::string(host);
  return true;
}

void AddStaticLeaseNames(std::string_view list, LeaseNameTable* names) {
  for (const StaticLease& lease : ParseStaticLeases(list)) {
    std::string address;
    if (lease.overlong || !IsUsableLeaseName(lease.name)) continue;
    if (!CanonicalAddress(lease.address, &address)) continue;
    names->emplace(address, lease.name);
  }
}

namespace {

// Calls take(line) for each whole line of the lease file at path.
template <typename F>
void EachLeaseLine(const char* path, F take) {
  if (path == nullptr || path[0] == '\0') return;
  // Not blocking on a FIFO or a device: only a regular file is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
  }
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    return;
  }
  // Lines too long, or holding a NUL byte, are passed over whole.
  std::string line;
  bool usable = true;
  size_t read = 0;
  int c;
  while (read < kMaxLeaseFileBytes && (c = std::getc(file)) != EOF) {
    ++read;
    if (c != '\n') {
      if (c == '\0' || line.size() >= kLeaseLineSize) {
        usable = false;
      } else {
        line.push_back(static_cast<char>(c));
      }
      continue;
    }
    if (usable) take(line);
    line.clear();
    usable = true;
  }
  // A last line without its line end is a line being written: not read.
  std::fclose(file);
}

}  // namespace

void AddLeaseFileNames(const char* path, LeaseNameTable* names) {
  EachLeaseLine(path, [names](const std::string& line) {
    std::string address;
    std::string name;
    if (ParseLeaseFileLine(line, &address, &name)) names->emplace(address, name);
  });
}

std::vector<DynamicLease> ReadLeaseFile(const char* path) {
  std::vector<DynamicLease> leases;
  EachLeaseLine(path, [&leases](const std::string& line) {
    std::string_view rest = line;
    std::string_view expiry = NextField(&rest);
    std::string_view mac = NextField(&rest);
    std::string_view ip = NextField(&rest);
    std::string_view host = NextField(&rest);
    DynamicLease lease;
    if (!AllDigits(expiry) || !CanonicalAddress(ip, &lease.address)) return;
    lease.mac = std::string(mac);
    if (IsUsableLeaseName(host)) lease.name = std::string(host);
    leases.push_back(std::move(lease));
  });
  return leases;
}

std::map<std::string, std::string> LeaseAddressesByMac(std::string_view staticList,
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
