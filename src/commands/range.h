// The start and end of a report or compression range: date keywords
// resolved (today, today-N, bw_startday=N), then each text checked to name a
// calendar day, so that no command runs on a range that is no range, and
// read once into the value every query takes.
#ifndef VETREL_COMMANDS_RANGE_H_
#define VETREL_COMMANDS_RANGE_H_

#include <string>

#include "dates/civil.h"
#include "util/status.h"
#include "util/text.h"

// The range as resolved texts (for the lines and titles that show them) and
// as the value the queries read.
struct RangeTexts {
  char start[kTextBufferSize] = {0};
  char end[kTextBufferSize] = {0};
  DayRange days;
};

// Resolves start and end into range. A text that is then neither YYYYMMDD
// nor YYYY-MM-DD (each maybe with a time of day) stops the run: the failure
// names the text. The YYYY-MM-DD form comes back as YYYYMMDD.
Status ResolveRange(const std::string& start, const std::string& end, RangeTexts* range);

#endif  // VETREL_COMMANDS_RANGE_H_
