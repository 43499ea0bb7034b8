// Fuzz target: the name sources over arbitrary bytes, read as the firmware's
// static lease list, as lines of the DHCP server's lease file and as a whole
// lease file. Whatever the input, every name taken belongs to a canonical
// dotted IPv4 address and is usable (not empty, not "*", no control
// character), a lease-file name holds no blank, and a static lease's fields
// hold no separator.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "setup/lease_names.h"
#include "setup/ipv4_address.h"
#include "setup/static_leases.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void RequireCanonical(const std::string& address) {
  char canonical[kIPv4TextSize] = {0};
  Require(CanonicalIPv4Address(address, canonical, sizeof canonical) == IPv4Check::kCanonical);
  Require(address == canonical);
}

void RequireTable(const LeaseNameTable& names) {
  for (const auto& entry : names) {
    RequireCanonical(entry.first);
    Require(IsUsableLeaseName(entry.second));
  }
}

std::string leasePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  leasePath = fuzz_util::Scratch() + "/dnsmasq.leases";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  for (const StaticLease& lease : ParseStaticLeases(input)) {
    if (lease.overlong) {
      Require(lease.address.empty() && lease.name.empty());
      continue;
    }
    Require(lease.address.find_first_of("<>") == std::string::npos);
    Require(lease.name.find_first_of("<>") == std::string::npos);
    Require(lease.address.find('\0') == std::string::npos);
    Require(lease.address.size() + lease.name.size() < kMaxStaticLeaseEntry);
  }
  LeaseNameTable fromList;
  AddStaticLeaseNames(input, &fromList);
  RequireTable(fromList);

  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    std::string_view line = input.substr(start, end == std::string_view::npos ? end : end - start);
    std::string address;
    std::string name;
    if (ParseLeaseFileLine(line, &address, &name)) {
      RequireCanonical(address);
      Require(IsUsableLeaseName(name));
      Require(name.find_first_of(" \t\r\n") == std::string::npos);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  FILE* out = std::fopen(leasePath.c_str(), "wb");
  if (out == nullptr) return 0;
  bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  std::fclose(out);
  if (!written) return 0;
  LeaseNameTable fromFile;
  AddLeaseFileNames(leasePath.c_str(), &fromFile);
  RequireTable(fromFile);
  return 0;
}
