// Token reading with explicit lengths.
#include "util/stream.h"

#include <cctype>

namespace {
// The C locale's white space, without a call per character.
inline bool IsBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

bool ReadToken(FILE* stream, char* dst, size_t size, bool* cut) {
  if (size > 0) dst[0] = '\0';
  if (cut) *cut = false;
  int c;
  do {
    c = getc_unlocked(stream);
  } while (c != EOF && IsBlank(c));
  if (c == EOF) return false;
  size_t n = 0;
  while (c != EOF && !IsBlank(c)) {
    if (n + 1 < size) {
      dst[n++] = static_cast<char>(c);
    } else if (cut) {
      *cut = true;
    }
    c = getc_unlocked(stream);
  }
  if (size > 0) dst[n] = '\0';
  return true;
}
