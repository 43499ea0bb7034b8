// The line held against what the accounting rules counted: the WAN
// interface's byte counters (/proc/net/dev), and the firmware's forwarding
// acceleration, whose packets pass the firewall's tables by and so are in no
// counter of the chain.
#ifndef VETREL_TRAFFIC_LINE_CHECK_H_
#define VETREL_TRAFFIC_LINE_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>

#include "traffic/counter_delta.h"

extern const char* const PROC_NET_DEV_PATH;  // "/proc/net/dev"
extern const char* const PROC_MODULES_PATH;  // "/proc/modules"

// The bytes interface received and sent, from the text of /proc/net/dev at
// path; false when the file cannot be read or does not list it.
bool ReadInterfaceBytes(const char* path, const std::string& interface, uint64_t* received,
                        uint64_t* sent);

// The forwarding acceleration module that /proc/modules at path lists
// (Broadcom's "ctf", "fastnat"), or "" when none is loaded or the list
// cannot be read.
std::string LoadedAccelerationModule(const char* path);

// The warning that names the setting that turns the acceleration off.
std::string AccelerationWarning(const std::string& module);

// Over one capture interval: the line's bytes on the WAN interface, and the
// bytes the chain's totals rules (or, without them, its client rules)
// counted. Too little counted is below half the line, over at least
// kLineCheckMinBytes (an idle line says nothing either way).
constexpr uint64_t kLineCheckMinBytes = 10u << 20;
bool CountedTooLittle(uint64_t line, uint64_t counted);

// The WAN interface's counters in one capture, compared as a family of
// their own with the reading the last capture stored, so that each capture
// knows what crossed the line since the one before.
struct WanReading {
  bool read = false;  // the interface's counters were read
  std::string interface;
  // Two rules of client interface: "wan IF rx" (direction 0, received) and
  // "wan IF tx" (direction 1, sent).
  CounterReading now;
  CounterChange change;
  bool compared = false;  // the line's bytes since the last capture are known
  uint64_t bytes = 0;     // both directions since the last capture
};

// The WAN interface: chosen when given, else the first line that "nvram get
// wan_ifname" prints; "" when neither names one.
std::string WanInterface(const std::optional<std::string>& chosen);

// Reads interface's counters from the /proc/net/dev text at netDevPath into
// wan (interface, now under bootId, read); false when interface is "" or
// the file does not list it.
bool ReadWanCounters(const std::string& interface, const char* netDevPath,
                     const std::string& bootId, WanReading* wan);

// Compares wan->now with before (nullptr: no reading stored). The line's
// bytes are known (compared) only when both counters moved on from before,
// with no restart, new rule or lower counter between.
void CompareWan(const CounterReading* before, WanReading* wan);

#endif  // VETREL_TRAFFIC_LINE_CHECK_H_
