// /proc/net/dev and /proc/modules, read with bounds; the WAN interface's
// counters as a reading of their own.
#include "traffic/line_check.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "util/command.h"
#include "util/text.h"

const char* const PROC_NET_DEV_PATH = "/proc/net/dev";
const char* const PROC_MODULES_PATH = "/proc/modules";

namespace {

// Both files are a few kilobytes; a longer line is no line of theirs.
constexpr size_t kLineSize = 512;
constexpr int kMaxLines = 4096;

bool ReadNumber(const char** p, uint64_t* value) {
  while (**p == ' ' || **p == '\t') ++*p;
  if (**p < '0' || **p > '9') return false;
  uint64_t v = 0;
  while (**p >= '0' && **p <= '9') {
    uint64_t digit = static_cast<uint64_t>(**p - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++*p;
  }
  *value = v;
  return true;
}

}  // namespace

bool ReadInterfaceBytes(const char* path, const std::string& interface, uint64_t* received,
                        uint64_t* sent) {
  if (interface.empty()) return false;
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return false;
  char line[kLineSize];
  bool found = false;
  for (int n = 0; !found && n < kMaxLines && std::fgets(line, sizeof line, file) != nullptr; ++n) {
    const char* p = line;
    while (*p == ' ') ++p;
    const char* colon = std::strchr(p, ':');
    if (colon == nullptr || std::string_view(p, static_cast<size_t>(colon - p)) != interface) {
      continue;
    }
    // Received: bytes packets errs drop fifo frame compressed multicast;
    // then sent: bytes ...
    const char* q = colon + 1;
    uint64_t fields[9];
    bool ok = true;
    for (int i = 0; ok && i < 9; ++i) ok = ReadNumber(&q, &fields[i]);
    if (ok) {
      *received = fields[0];
      *sent = fields[8];
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

std::string LoadedAccelerationModule(const char* path) {
  static const char* const kModules[] = {"ctf", "fastnat"};
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return std::string();
  char line[kLineSize];
  std::string found;
  for (int n = 0; found.empty() && n < kMaxLines && std::fgets(line, sizeof line, file) != nullptr;
       ++n) {
    std::string_view text(line);
    std::string_view name = text.substr(0, text.find(' '));
    for (const char* module : kModules) {
      if (name == module) found = module;
    }
  }
  std::fclose(file);
  return found;
}

std::string AccelerationWarning(const std::string& module) {
  return "Warning: the firmware's forwarding acceleration is on (kernel module " + module +
         " loaded): the packets it forwards pass the accounting rules by, and every figure is "
         "far too low. Turn it off: Advanced > Miscellaneous > CTF (Cut-Through Forwarding) "
         "off, or nvram set ctf_disable=1; nvram commit; then reboot\n";
}

bool CountedTooLittle(uint64_t line, uint64_t counted) {
  return line >= kLineCheckMinBytes && counted < line / 2;
}

std::string WanInterface(const std::optional<std::string>& chosen) {
  if (chosen) return *chosen;
  static const char* const kWords[] = {"nvram", "get", "wan_ifname", nullptr};
  CommandResult result = RunProgram(kWords, 256, true);
  if (!result.started || result.status != 0) return std::string();
  return result.output.substr(0, result.output.find('\n'));
}

bool ReadWanCounters(const std::string& interface, const char* netDevPath,
                     const std::string& bootId, WanReading* wan) {
  uint64_t received = 0;
  uint64_t sent = 0;
  if (interface.empty() || !ReadInterfaceBytes(netDevPath, interface, &received, &sent)) {
    return false;
  }
  wan->read = true;
  wan->interface = interface;
  wan->now = CounterReading();
  wan->now.bootId = bootId;
  const uint64_t counters[2] = {received, sent};
  for (int direction = 0; direction < 2; ++direction) {
    RuleCount rule = {};
    rule.match = "wan " + interface + (direction == 0 ? " rx" : " tx");
    CopyText(rule.client, interface);
    rule.direction = direction;
    rule.bytes = counters[direction];
    wan->now.rules.push_back(rule);
  }
  return true;
}

void CompareWan(const CounterReading* before, WanReading* wan) {
  wan->change = CompareCounters(before, wan->now);
  wan->compared = wan->change.reset == CounterReset::kNone && wan->change.newRules == 0 &&
                  wan->change.lowerRules == 0;
  wan->bytes = 0;
  for (uint64_t amount : wan->change.amounts) wan->bytes += amount;
}
