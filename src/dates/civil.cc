// Day numbers of the proleptic Gregorian calendar (the algorithms of
// H. Hinnant's "chrono-compatible low-level date algorithms", eras of 400
// years) and ISO 8601 texts.
#include "dates/civil.h"

#include <cstdio>
#include <cstring>

#include "util/text.h"

namespace {
// Digits a long holds whatever their values.
constexpr size_t kMaxDigits = 18;
}  // namespace

long DaysFromCivil(CivilDay date) {
  long y = date.year - (date.month <= 2 ? 1 : 0);
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;                                         // 0..399
  long m = date.month;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;  // 0..365
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                 // 0..146096
  return era * 146097 + doe - 719468;
}

CivilDay CivilFromDays(long days) {
  long z = days + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  CivilDay date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ReadDigits(std::string_view text, size_t pos, size_t count, long* value) {
  if (count == 0 || count > kMaxDigits || pos > text.size() || text.size() - pos < count) {
    return false;
  }
  long v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

bool ReadWholeNumber(std::string_view text, long min, long max, long* value) {
  bool negative = min < 0 && !text.empty() && text[0] == '-';
  size_t first = negative ? 1 : 0;
  // Leading zeros are digits like any other; past them, more digits than
  // any bound has mean a number out of range.
  while (first + 1 < text.size() && text[first] == '0') ++first;
  long digits = 0;
  if (!ReadDigits(text, first, text.size() - first, &digits)) return false;
  long v = negative ? -digits : digits;
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

namespace {
// The fixed fields of a date as ints.
bool ReadField(std::string_view text, size_t pos, size_t count, int* value) {
  long v = 0;
  if (!ReadDigits(text, pos, count, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}
}  // namespace

bool ParseCivilDay(std::string_view text, CivilDay* date) {
  CivilDay d = {0, 0, 0};
  bool dashed = text.size() >= 10 && text[4] == '-' && text[7] == '-';
  bool ok = dashed ? ReadField(text, 0, 4, &d.year) && ReadField(text, 5, 2, &d.month) &&
                         ReadField(text, 8, 2, &d.day)
                   : ReadField(text, 0, 4, &d.year) && ReadField(text, 4, 2, &d.month) &&
                         ReadField(text, 6, 2, &d.day);
  if (!ok || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) return false;
  *date = d;
  return true;
}

bool ParseRangeBound(std::string_view text, RangeBound* bound) {
  constexpr size_t kDayLength = 8;       // YYYYMMDD
  constexpr size_t kMinutesLength = 14;  // YYYYMMDD HH:MM
  constexpr size_t kSecondsLength = 17;  // YYYYMMDD HH:MM:SS
  CivilDay date;
  if (text.size() < kDayLength || !ParseCivilDay(text.substr(0, kDayLength), &date)) {
    return false;
  }
  RangeBound b;
  b.day = DaysFromCivil(date);
  if (text.size() != kDayLength) {
    if (text.size() != kMinutesLength && text.size() != kSecondsLength) return false;
    if ((text[8] != ' ' && text[8] != 'T') || text[11] != ':') return false;
    b.hasTime = true;
    b.hasSeconds = text.size() == kSecondsLength;
    if (!ReadField(text, 9, 2, &b.hour) || !ReadField(text, 12, 2, &b.minute) ||
        (b.hasSeconds && (text[14] != ':' || !ReadField(text, 15, 2, &b.second))) ||
        b.hour > 23 || b.minute > 59 || b.second > 59) {
      return false;
    }
  }
  *bound = b;
  return true;
}

bool ParseDayRange(std::string_view first, std::string_view last, DayRange* range) {
  DayRange r;
  if (!ParseRangeBound(first, &r.first) || !ParseRangeBound(last, &r.last)) return false;
  *range = r;
  return true;
}

bool IsReversed(const DayRange& range) {
  if (range.first.day != range.last.day) return range.first.day > range.last.day;
  auto second = [](const RangeBound& bound, long missing) {
    return bound.hasTime ? bound.hour * 3600L + bound.minute * 60L + bound.second : missing;
  };
  return second(range.first, 0) > second(range.last, 86399);
}

namespace {
// "YYYY-MM-DD", then the time of day after separator as it was written.
std::string BoundText(const RangeBound& bound, char separator, bool withSeconds) {
  char text[ISO_TIME_SIZE];
  FormatIsoDay(bound.day, text, sizeof text);
  std::string result = text;
  if (bound.hasTime) {
    FormatText(text, sizeof text, "%c%02d:%02d", separator, bound.hour, bound.minute);
    result += text;
    if (withSeconds) {
      FormatText(text, sizeof text, ":%02d", bound.second);
      result += text;
    }
  }
  return result;
}
}  // namespace

std::string SqlDateText(const RangeBound& bound) {
  return BoundText(bound, ' ', bound.hasSeconds);
}

std::string SqlEndText(const DayRange& range) {
  std::string text = SqlDateText(range.last);
  if (range.byTime() && !range.last.hasTime) text += " 23:59:59";
  return text;
}

std::string IsoBoundText(const RangeBound& bound) { return BoundText(bound, 'T', true); }

unsigned long long DateDigitsOfDay(long day) {
  CivilDay d = CivilFromDays(day);
  return static_cast<unsigned long long>(d.year) * 10000ULL +
         static_cast<unsigned long long>(d.month) * 100ULL + static_cast<unsigned long long>(d.day);
}

void FormatIsoDay(long days, char* out, size_t size) {
  CivilDay d = CivilFromDays(days);
  FormatText(out, size, "%04d-%02d-%02d", d.year, d.month, d.day);
}

namespace {
void FormatWithOffset(const struct tm& local, char* out, size_t size) {
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  FormatText(out, size, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
             offset / 3600, (offset % 3600) / 60);
}
}  // namespace

bool FormatIsoLocalTime(time_t t, char* out, size_t size) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    CopyTextN(out, size, "");
    return false;
  }
  FormatWithOffset(local, out, size);
  return true;
}

bool StoredTimeToUnix(const char* stored, time_t* value, struct tm* local) {
  CivilDay day;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string_view text(stored);
  bool shaped = text.size() == 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':' &&
                ParseCivilDay(text, &day) && text[4] == '-' && ReadField(text, 11, 2, &hour) &&
                ReadField(text, 14, 2, &minute) && ReadField(text, 17, 2, &second) &&
                hour < 24 && minute < 60 && second < 60;
  if (!shaped) return false;
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = day.year - 1900;
  t.tm_mon = day.month - 1;
  t.tm_mday = day.day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  struct tm asked = t;
  *value = std::mktime(&t);
  if (local != nullptr) *local = t;
  // A time inside a daylight-saving gap does not exist: mktime moves it.
  return *value != static_cast<time_t>(-1) && t.tm_hour == asked.tm_hour &&
         t.tm_min == asked.tm_min && t.tm_mday == asked.tm_mday;
}

bool StoredTimeToIso(const char* stored, char* out, size_t size) {
  time_t value = 0;
  struct tm t;
  if (StoredTimeToUnix(stored, &value, &t)) {
    FormatWithOffset(t, out, size);
    return true;
  }
  CopyTextN(out, size, stored);
  return false;
}
