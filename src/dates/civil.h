// Calendar days as plain numbers: proleptic Gregorian dates counted in days
// from 1970-01-01, with no time zone and no clock, so that day arithmetic
// (per-day and per-billing-month views, day ranges) never meets a
// daylight-saving change. Also the ISO 8601 texts of the machine-readable
// reports, and the one reader of digits that dates, times and the numbers
// of the command line are checked with.
#ifndef VETREL_DATES_CIVIL_H_
#define VETREL_DATES_CIVIL_H_

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

struct CivilDay {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};

// Day number of a date (1970-01-01 is 0) and back.
long DaysFromCivil(CivilDay date);
CivilDay CivilFromDays(long days);

bool IsLeapYear(int year);
// Days of the month (28 to 31); 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// The digit reader of every date, time and number the program checks: the
// count characters of text at pos, all of them decimal digits, as a number.
// False (and *value untouched) when text is shorter or another character
// stands among them. count is at most 18, so that no value overflows.
bool ReadDigits(std::string_view text, size_t pos, size_t count, long* value);

// A whole decimal number that fills the whole text: digits only, after a
// '-' when min is below 0, no blanks, no '+', no separators, no exponent; in
// min..max. False (and *value untouched) for anything else: "1,000", "1e3",
// "2.5", "0x10", "", "3x" and a number beyond the range.
bool ReadWholeNumber(std::string_view text, long min, long max, long* value);

// Reads the date at the start of text, "YYYY-MM-DD" or "YYYYMMDD" (what
// follows, such as a time, is ignored). False for anything else or for a day
// that does not exist (2009-02-30).
bool ParseCivilDay(std::string_view text, CivilDay* date);

// A bound of a report range once its date keywords are resolved: a day, and
// a time of day when one was given.
struct RangeBound {
  long day = 0;  // day number
  bool hasTime = false;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool hasSeconds = false;  // written HH:MM:SS rather than HH:MM
};

// The range of a report, a view or a compression: by time when either bound
// carries a time of day, else by whole days.
struct DayRange {
  RangeBound first;
  RangeBound last;
  bool byTime() const { return first.hasTime || last.hasTime; }
};

// Reads a resolved range bound, the one form every range takes once its
// keywords are resolved: YYYYMMDD, alone (8 characters) or followed by one
// separator (a blank or 'T') and HH:MM (14 characters) or HH:MM:SS (17).
// False for anything else, for a day the calendar does not have and for a
// time outside 00:00:00..23:59:59.
bool ParseRangeBound(std::string_view text, RangeBound* bound);

// Both bounds of a range; false when either is no bound.
bool ParseDayRange(std::string_view first, std::string_view last, DayRange* range);

// True when the start lies after the end. A start without a time begins its
// day, an end without a time ends its day, and HH:MM is HH:MM:00.
bool IsReversed(const DayRange& range);

// The SQL date text of a bound: "YYYY-MM-DD", then " HH:MM" and ":SS" as the
// bound was written (what the queries hand SQL's date() and datetime()).
std::string SqlDateText(const RangeBound& bound);

// The SQL date text of the end of a range: as SqlDateText, except that an
// end without a time of day in a range by time stands for the whole of its
// day ("YYYY-MM-DD 23:59:59"): 20090511 22:15 to 20090512 ends with that day.
std::string SqlEndText(const DayRange& range);

// A bound as ISO 8601: "2009-05-11", or "2009-05-11T22:15:00" when it has a
// time (the seconds 00 when it was written HH:MM).
std::string IsoBoundText(const RangeBound& bound);

// The date value of a day: the number whose decimal digits read YYYYMMDD.
unsigned long long DateDigitsOfDay(long day);

// Room for "YYYY-MM-DD" and for an ISO local time with its offset.
constexpr size_t ISO_DAY_SIZE = 16;
constexpr size_t ISO_TIME_SIZE = 40;

// "YYYY-MM-DD" of a day number.
void FormatIsoDay(long days, char* out, size_t size);

// The local time of t as "YYYY-MM-DDTHH:MM:SS+HH:MM" (the zone's offset at
// that moment). False, with out emptied, when no local time can be had.
bool FormatIsoLocalTime(time_t t, char* out, size_t size);

// A stored local time text "YYYY-MM-DD HH:MM:SS" in ISO form with the offset
// the zone had then ("2009-04-25T10:00:01+02:00"). A text of another shape,
// or one that names no real time, is copied as it is; returns false then.
bool StoredTimeToIso(const char* stored, char* out, size_t size);

// The calendar time of a stored local time text "YYYY-MM-DD HH:MM:SS", and
// (when local is not null) its broken-down local time. False for a text of
// another shape or one that names no real time.
bool StoredTimeToUnix(const char* stored, time_t* value, struct tm* local);

#endif  // VETREL_DATES_CIVIL_H_
