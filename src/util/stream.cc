// Token reading with explicit lengths.
#include "util/stream.h"

#include <cctype>

bool ReadToken(FILE* stream, char* dst, size_t size, bool* cut) {
  if (size > 0) dst[0] = '\0';
  if (cut) *cut = false;
  int c;
  do {
    c = std::fgetc(stream);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  size_t n = 0;
  while (c != EOF && !std::isspace(c)) {
    if (n + 1 < size) {
      dst[n++] = static_cast<char>(c);
    } else if (cut) {
      *cut = true;
    }
    c = std::fgetc(stream);
  }
  if (size > 0) dst[n] = '\0';
  return true;
}
