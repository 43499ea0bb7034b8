// Command texts of the packet filter tool and the checks applied to the
// outside text placed into them.
#include "traffic/iptables.h"

#include <cstring>

const char* const DEFAULT_CHAIN_NAME = "vetrel-traffic-all";

const char* const IPTABLES_LIST_CMD = "iptables -L %s -vnx";
const char* const IPTABLES_LIST_ALL_CMD = "iptables -L %s -vnx 2>&1";
const char* const IPTABLES_ZERO_CMD = "iptables -Z %s";
const char* const IPTABLES_NEW_CHAIN_CMD = "iptables -N %s 2>&1";
const char* const IPTABLES_JUMP_CMD = "iptables -I FORWARD 1 -j %s 2>&1";
const char* const IPTABLES_LIST_FORWARD_CMD = "iptables -L FORWARD -vn 2>&1";
const char* const IPTABLES_RULE_TO_CMD = "iptables -A %s -d %s 2>&1";
const char* const IPTABLES_RULE_FROM_CMD = "iptables -A %s -s %s 2>&1";
const char* const IPTABLES_MARKER_CMD =
    "iptables -A %s -i lo -s 0.0.0.0/32 -d 0.0.0.0/32 -c %llu %llu 2>&1";

namespace {
constexpr size_t kMaxChainName = 28;

bool IsChainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

bool IsSafeChainName(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > kMaxChainName || name[0] == '-') return false;
  for (size_t i = 0; i < n; ++i) {
    if (!IsChainChar(name[i])) return false;
  }
  return true;
}
