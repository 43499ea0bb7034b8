// Bounded text handling shared by every subsystem: copies into fixed buffers
// that always terminate and tell whether they cut, case-insensitive
// comparisons, and the few number readers whose rules the program fixes.
#ifndef VETREL_UTIL_TEXT_H_
#define VETREL_UTIL_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// Size of every caller-owned text value buffer (1023 characters and a terminator).
constexpr size_t kTextBufferSize = 1024;
// Size of formatted time buffers.
constexpr size_t kTimeBufferSize = 50;
// Size of diagnostic message buffers.
constexpr size_t kMessageBufferSize = 100;

// Copies src into dst[0..size-1], always terminating. Returns true when the
// whole of src fit, false when it was cut. size 0 copies nothing and returns
// false unless src is empty.
bool CopyTextN(char* dst, size_t size, std::string_view src);

template <size_t N>
bool CopyText(char (&dst)[N], std::string_view src) {
  return CopyTextN(dst, N, src);
}

// Appends src at dst[*len], keeping the terminator and never writing past
// size. Returns false (and leaves dst terminated, possibly cut) when src did
// not fit whole; *len is updated to the new length in every case.
bool AppendTextN(char* dst, size_t size, size_t* len, std::string_view src);

// snprintf into a fixed buffer; returns false when the output was cut or
// the format failed.
// The text printf's "%f" makes of value, into dst (size bytes). A whole
// number below 2^53, which every byte count is, is written from its digits
// without printf's conversion of the fraction. False when it was cut.
bool FormatFixedSix(char* dst, size_t size, double value);

bool FormatText(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends formatted text like AppendTextN.
bool AppendFormat(char* dst, size_t size, size_t* len, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The entity that stands for c in HTML text (& < > " '), or null for a
// character that stands for itself.
const char* HtmlEntityFor(char c);

// Appends text with & < > " ' written as entities, so that text from outside
// never becomes markup. A text that does not fit is cut before a whole
// character or entity. Returns false when it was cut.
bool AppendHtmlEscaped(char* dst, size_t size, size_t* len, std::string_view text);

// ASCII case-insensitive comparisons.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// text with its ASCII letters in lower case: texts that EqualsNoCase finds
// equal have the same folded text, a key for a hash table.
std::string FoldedCase(std::string_view text);

// The number of single-character insertions, deletions and substitutions
// (letter case ignored) that turn a into b, when it is at most limit;
// otherwise limit + 1. Cheap for texts of very different lengths.
size_t EditDistanceNoCase(std::string_view a, std::string_view b, size_t limit);

// The decimal reading rule of the program: leading blanks skipped, an
// optional sign, then digits up to the first other character; 0 when there
// are none. Values beyond the range of long saturate instead of overflowing.
long ReadDecimal(std::string_view text);

// Reads up to count characters at offset of text (stopping at the end of the
// text) as ReadDecimal does. An offset past the end reads 0.
long ReadFixedDecimal(std::string_view text, size_t offset, size_t count);

// The leading unsigned digits of text as an unsigned 64-bit value (0 when
// none; saturating), as used to read YYYYMMDD date values out of date texts.
unsigned long long ReadLeadingDigits(std::string_view text);

// Clamps a long into the range of int.
int ClampToInt(long value);

#endif  // VETREL_UTIL_TEXT_H_
