// The start and end of a date range as a user types them, checked and
// resolved into the one form every reader of a range takes. A bound is one
// of
//
//   (empty)          today
//   today            today
//   today-N          N days before today (N a whole number of days)
//   bw_startday=D    the latest day D on or before today: day D of this
//                    month when D is below today's day, today when equal,
//                    day D of the month before when above (D from 1 to 31;
//                    the prefix in any letter case)
//   YYYYMMDD         that day
//   YYYY-MM-DD       that day
//
// each but the empty text optionally followed by one blank or 'T' and a
// time of day, HH:MM or HH:MM:SS (00:00 to 23:59:59). Every day lies in the
// years kFirstRangeYear to kLastRangeYear and exists in the calendar. The
// keywords are resolved with the clock of the moment (CurrentTime).
//
// The resolved form is YYYYMMDD, then, when a time was given, a separator
// and the time as typed: a blank, or the 'T' of a text typed YYYYMMDDTHH:MM.
#ifndef VETREL_DATES_RANGE_BOUND_H_
#define VETREL_DATES_RANGE_BOUND_H_

#include <cstddef>

// First and last year a range bound may name.
constexpr int kFirstRangeYear = 1970;
constexpr int kLastRangeYear = 9999;

// Resolves a bound as typed into out (size bytes, at least 32). False, with
// out emptied, for a text that is none of the forms above: "TODAY",
// "today+5", "today-1x", "bw_startday=0", "20090431", "20090425 24:00".
bool ResolveRangeBound(const char* typed, char* out, size_t size);

// True when a resolved start lies after a resolved end (IsReversed of the
// range the two read as; false when either is no resolved bound): 20090511
// 22:15 to 20090511 is a range, 20090512 to 20090511 23:00 is not.
bool RangeIsReversed(const char* start, const char* end);

// The D of a bound typed bw_startday=D (in any letter case, maybe with a
// time after it). False for any other text.
bool BillingDayOfBound(const char* typed, int* day);

// The most days before today that today-N and a purge may reach back: to
// 1 January of kFirstRangeYear. -1 when no local time can be had.
long MaxDaysBack();

#endif  // VETREL_DATES_RANGE_BOUND_H_
