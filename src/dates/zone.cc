// The zone of the firmware's /etc/TZ for runs without TZ.
#include "dates/zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

const char* const FIRMWARE_ZONE_FILE = "/etc/TZ";

namespace {

// A zone file holds one short line; a longer file is no zone file, and is
// not read past this.
constexpr size_t kZoneFileLimit = 512;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Printable ASCII other than the blank: what a POSIX TZ string is made of.
bool IsZoneCharacter(char c) { return c > ' ' && c < 0x7f; }

// Reads at most limit + 1 bytes of the regular file at path into raw;
// returns the count, or -1 when the file cannot be read or is no regular
// file. O_NONBLOCK keeps a FIFO in the file's place from holding the run.
long ReadSmallFile(const char* path, char* raw, size_t limit) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  size_t total = 0;
  while (total <= limit) {
    ssize_t got = read(fd, raw + total, limit + 1 - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return -1;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  close(fd);
  return static_cast<long>(total);
}

}  // namespace

bool ReadZoneFile(const char* path, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  char raw[kZoneFileLimit + 1];
  long count = ReadSmallFile(path, raw, kZoneFileLimit);
  if (count < 0 || static_cast<size_t>(count) > kZoneFileLimit) return false;
  size_t begin = 0;
  size_t end = static_cast<size_t>(count);
  while (begin < end && IsBlank(raw[begin])) ++begin;
  while (end > begin && IsBlank(raw[end - 1])) --end;
  size_t length = end - begin;
  if (length == 0 || length >= size) return false;
  for (size_t i = begin; i < end; ++i) {
    if (!IsZoneCharacter(raw[i])) return false;
  }
  for (size_t i = 0; i < length; ++i) out[i] = raw[begin + i];
  out[length] = '\0';
  return true;
}

bool TakeZoneFileWhenTzUnset(const char* path) {
  if (std::getenv("TZ") != nullptr) return false;
  char zone[kZoneTextSize];
  if (!ReadZoneFile(path, zone, sizeof zone)) return false;
  if (setenv("TZ", zone, 1) != 0) return false;
  tzset();
  return true;
}
