// The local time zone of a run. Every date of the program is local time, and
// the C library takes the zone from the TZ variable. Tomato-family firmwares
// keep the router's zone in /etc/TZ instead (a POSIX TZ string such as
// CET-1CEST,M3.5.0/2,M10.5.0/3 on one line), which a static musl program
// never reads, and the scheduler starts its jobs without TZ. So a run that
// finds no TZ at all takes the zone from that file, once, before any time is
// read.
#ifndef VETREL_DATES_ZONE_H_
#define VETREL_DATES_ZONE_H_

#include <cstddef>

// Where the firmware writes the router's zone.
extern const char* const FIRMWARE_ZONE_FILE;  // "/etc/TZ"

// Room for a zone text: POSIX TZ strings are a few dozen characters; up to
// 127 are taken.
constexpr size_t kZoneTextSize = 128;

// Reads the zone text of the file at path into out (size bytes): its one
// line with the blanks and line ends around it removed. Returns false, with
// out empty, for a file that is missing, unreadable or not a regular file,
// and for one whose text is empty, longer than size - 1 characters, more
// than one line, or holds anything but printable ASCII without blanks.
bool ReadZoneFile(const char* path, char* out, size_t size);

// When TZ is not in the environment (set to anything, even empty, it is
// left alone), sets it to the zone text of the file at path, if that reads,
// and has the C library take it. Returns true when TZ was set.
bool TakeZoneFileWhenTzUnset(const char* path);

#endif  // VETREL_DATES_ZONE_H_
