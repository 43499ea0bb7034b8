// The line held against what the accounting rules counted: the WAN
// interface's byte counters (/proc/net/dev), and the firmware's forwarding
// acceleration, whose packets pass the firewall's tables by and so are in no
// counter of the chain.
#ifndef VETREL_TRAFFIC_LINE_CHECK_H_
#define VETREL_TRAFFIC_LINE_CHECK_H_

#include <cstdint>
#include <string>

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

#endif  // VETREL_TRAFFIC_LINE_CHECK_H_
