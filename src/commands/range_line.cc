// The range line.
#include "commands/range_line.h"

#include <cstdio>

void PrintRangeLine(const char* start, const char* end) {
  std::printf("Using filter date-range [%s] - [%s]\n", start, end);
}
