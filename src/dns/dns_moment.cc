// Lookup times as numbers YYYYMMDDhhmmss.
#include "dns/dns_moment.h"

#include <cstring>

namespace {

// The number of text[from..from+count) when it is all digits and lies in
// min..max, else -1.
int NumberIn(const char* text, size_t from, size_t count, int min, int max) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value >= min && value <= max ? value : -1;
}

}  // namespace

int64_t EncodeDnsMoment(const char* text, size_t length) {
  if (length != kDnsMomentLength || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':') {
    return kNoDnsMoment;
  }
  const int parts[] = {NumberIn(text, 0, 4, 0, 9999),  NumberIn(text, 5, 2, 1, 12),
                       NumberIn(text, 8, 2, 1, 31),    NumberIn(text, 11, 2, 0, 23),
                       NumberIn(text, 14, 2, 0, 59),   NumberIn(text, 17, 2, 0, 59)};
  const int64_t scale[] = {10000000000, 100000000, 1000000, 10000, 100, 1};
  int64_t value = 0;
  for (int i = 0; i < 6; ++i) {
    if (parts[i] < 0) return kNoDnsMoment;
    value += parts[i] * scale[i];
  }
  return value;
}

void DecodeDnsMoment(int64_t moment, char (&out)[kDnsMomentSize]) {
  static const char kPattern[] = "0000-00-00 00:00:00";
  std::memcpy(out, kPattern, sizeof kPattern);
  // Digits from the last: seconds, minutes, hours, day, month, year.
  static const size_t kDigitAt[] = {18, 17, 15, 14, 12, 11, 9, 8, 6, 5, 3, 2, 1, 0};
  uint64_t value = static_cast<uint64_t>(moment);
  for (size_t at : kDigitAt) {
    out[at] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}
