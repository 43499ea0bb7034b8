// Dates and day indexes: conversions between date texts, log timestamps,
// calendar times and date values (unsigned integers whose digits read
// YYYYMMDD), the day index of a date within a loaded range, and the date
// keywords ("today", "today-N", "bw_startday=N") resolved in place.
// Everything works in the local time zone. Problems are reported through
// perror() with the function's name and the conversion goes on.
#ifndef VETREL_DATES_DATES_H_
#define VETREL_DATES_DATES_H_

#include <cstddef>
#include <ctime>

// A calendar day whose decimal digits read YYYYMMDD.
typedef unsigned long long DateValue;

// Keyword texts.
extern const char* const DATE_KEYWORD_TODAY;     // "today"
extern const char* const DATE_KEYWORD_BW_START;  // "bw_startday="

// The clock every "now" of the program is read from. Tests may freeze it;
// 0 restores the system clock.
time_t CurrentTime();
void SetCurrentTimeForTesting(time_t frozen);

// Calendar time of month text (jan..dec, any case), day of month and an
// optional HH:MM:SS time text, in the year of the current local time.
time_t getDateTimeValue(const char* month, int dayOfMonth, const char* timeText);

// Calendar time of YYYY-MM-DD[ HH:MM[:SS]], read by character positions.
time_t getDateTimeValueFromString(const char* dateText);

// Date value of the local day that the date text names.
DateValue getDateValue(const char* dateText);

// Broken-down local time of midnight of the date value's day moved by days.
struct tm modifyDateValueByDays(DateValue date, int days);

// Days from base to date (first 8 digits of each); the day just before base
// counts as day 0.
int GetDayIndex(DateValue base, DateValue date);

// Resolves a date keyword in place in text (a buffer of kTextBufferSize
// bytes) as YYYYMMDD (formatFlag 0) or YYYY-MM-DD (1). Returns the number of
// characters written, or a nonzero value for a text left as typed.
int ProcessSpecialDateParameter(char* text, int formatFlag);

// Formats the calendar time t in local time with the strftime format into
// out. When no local time can be had it reports "[caller] Invalid date
// conversion value specified, returned NULL for tm_now : [t]" through perror,
// writes fallback instead and returns false.
bool FormatLocalTime(time_t t, const char* format, char* out, size_t size, const char* caller,
                     const char* fallback);

#endif  // VETREL_DATES_DATES_H_
