// Lookup times of the DNS import as numbers: the text "YYYY-MM-DD HH:MM:SS"
// that the import writes and that datetime() gives back, as the integer
// YYYYMMDDhhmmss, which orders as the text does. The aggregating write keeps
// every time of its model this way: 8 bytes instead of a text, compared in
// one instruction.
#ifndef VETREL_DNS_DNS_MOMENT_H_
#define VETREL_DNS_DNS_MOMENT_H_

#include <cstddef>
#include <cstdint>

// A time that has no number: NULL, or a text datetime() would not give back.
constexpr int64_t kNoDnsMoment = -1;
// Time texts are 19 characters, YYYY-MM-DD HH:MM:SS.
constexpr size_t kDnsMomentLength = 19;
constexpr size_t kDnsMomentSize = kDnsMomentLength + 1;

// The number of text[0..length); kNoDnsMoment unless the text has exactly the
// form above with a month of 1-12, a day of 1-31, an hour of 0-23 and minutes
// and seconds of 0-59. A year past 9999 or a leap second, which strftime
// could write but datetime() would not give back unchanged, has no number,
// so that a time given to a row is also the time its later comparisons see.
int64_t EncodeDnsMoment(const char* text, size_t length);

// The text of a number EncodeDnsMoment gave.
void DecodeDnsMoment(int64_t moment, char (&out)[kDnsMomentSize]);

#endif  // VETREL_DNS_DNS_MOMENT_H_
