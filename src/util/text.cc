// Bounded copies and the program's number reading rules.
#include "util/text.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

bool CopyTextN(char* dst, size_t size, std::string_view src) {
  if (size == 0) return src.empty();
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  if (n > 0) std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  return n == src.size();
}

bool AppendTextN(char* dst, size_t size, size_t* len, std::string_view src) {
  if (size == 0) return src.empty();
  if (*len >= size) *len = size - 1;
  bool fit = CopyTextN(dst + *len, size - *len, src);
  *len += std::strlen(dst + *len);
  return fit;
}

namespace {
bool VFormatAt(char* dst, size_t size, const char* format, va_list ap) {
  if (size == 0) return false;
  int n = std::vsnprintf(dst, size, format, ap);
  if (n < 0) {
    dst[0] = '\0';
    return false;
  }
  return static_cast<size_t>(n) < size;
}
}  // namespace

bool FormatFixedSix(char* dst, size_t size, double value) {
  // 2^53: every whole number below it is a double of its own.
  constexpr double kExactWholes = 9007199254740992.0;
  if (!(value >= 0 && value < kExactWholes) || std::signbit(value) ||
      value != static_cast<double>(static_cast<unsigned long long>(value))) {
    return FormatText(dst, size, "%f", value);
  }
  unsigned long long whole = static_cast<unsigned long long>(value);
  char reversed[24];
  size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  char text[32];
  size_t len = 0;
  while (n > 0) text[len++] = reversed[--n];
  std::memcpy(text + len, ".000000", 8);
  return CopyTextN(dst, size, std::string_view(text, len + 7));
}

bool FormatText(char* dst, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  bool ok = VFormatAt(dst, size, format, ap);
  va_end(ap);
  return ok;
}

bool AppendFormat(char* dst, size_t size, size_t* len, const char* format, ...) {
  if (size == 0) return false;
  if (*len >= size) *len = size - 1;
  va_list ap;
  va_start(ap, format);
  bool ok = VFormatAt(dst + *len, size - *len, format, ap);
  va_end(ap);
  *len += std::strlen(dst + *len);
  return ok;
}

const char* HtmlEntityFor(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

bool AppendHtmlEscaped(char* dst, size_t size, size_t* len, std::string_view text) {
  if (size == 0) return text.empty();
  for (char c : text) {
    const char* entity = HtmlEntityFor(c);
    std::string_view piece = entity != nullptr ? std::string_view(entity) : std::string_view(&c, 1);
    if (*len + piece.size() >= size) return false;
    AppendTextN(dst, size, len, piece);
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // From the end: addresses of one network differ in their last characters.
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i] && std::tolower(static_cast<unsigned char>(a[i])) !=
                            std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string FoldedCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

long ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    if (negative) {
      if (value < (LONG_MIN + digit) / 10) return LONG_MIN;
      value = value * 10 - digit;
    } else {
      if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
      value = value * 10 + digit;
    }
  }
  return value;
}

long ReadFixedDecimal(std::string_view text, size_t offset, size_t count) {
  if (offset >= text.size()) return 0;
  return ReadDecimal(text.substr(offset, count));
}

unsigned long long ReadLeadingDigits(std::string_view text) {
  unsigned long long value = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (ULLONG_MAX - digit) / 10) return ULLONG_MAX;
    value = value * 10 + digit;
  }
  return value;
}

int ClampToInt(long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

size_t EditDistanceNoCase(std::string_view a, std::string_view b, size_t limit) {
  size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  // One row of the classic table at a time; the texts are option names.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                  std::tolower(static_cast<unsigned char>(b[j - 1]));
      size_t cost = diagonal + (same ? 0 : 1);
      if (above + 1 < cost) cost = above + 1;
      if (row[j - 1] + 1 < cost) cost = row[j - 1] + 1;
      row[j] = cost;
      diagonal = above;
      if (cost < best) best = cost;
    }
    if (best > limit) return limit + 1;  // no later row can come back under it
  }
  return row[b.size()] <= limit ? row[b.size()] : limit + 1;
}
