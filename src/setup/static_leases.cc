// The static lease list of the firmware: its parse and the nvram run.
#include "setup/static_leases.h"

#include "util/command.h"

namespace {

// The list of a router with hundreds of leases is a few tens of kilobytes.
constexpr size_t kMaxListOutput = 1u << 20;

// The fields of one whole entry (its '>' not included).
void TakeEntry(const std::string& entry, std::vector<StaticLease>* leases) {
  size_t first = entry.find('<');
  if (first == std::string::npos) return;
  size_t second = entry.find('<', first + 1);
  if (second == std::string::npos) return;
  StaticLease lease;
  lease.mac = entry.substr(0, first);
  lease.address = entry.substr(first + 1, second - first - 1);
  size_t nameEnd = entry.find('<', second + 1);
  lease.name = entry.substr(second + 1, nameEnd == std::string::npos ? std::string::npos
                                                                     : nameEnd - second - 1);
  leases->push_back(lease);
}

}  // namespace

std::vector<StaticLease> ParseStaticLeases(std::string_view list) {
  std::vector<StaticLease> leases;
  std::string entry;
  bool overlong = false;
  for (char c : list) {
    if (c == '>') {
      if (overlong) {
        StaticLease passedOver;
        passedOver.overlong = true;
        leases.push_back(passedOver);
      } else {
        TakeEntry(entry, &leases);
      }
      entry.clear();
      overlong = false;
    } else if (entry.size() < kMaxStaticLeaseEntry) {
      entry.push_back(c == '\0' ? '?' : c);
    } else {
      overlong = true;
    }
  }
  return leases;
}

bool ReadStaticLeaseList(std::string* list) {
  static const char* const kWords[] = {"nvram", "get", "dhcpd_static", nullptr};
  CommandResult result = RunProgram(kWords, kMaxListOutput, true);
  if (!result.started || result.status != 0) return false;
  *list = result.output;
  return true;
}
