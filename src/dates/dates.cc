// Date conversions, day indexes and date keywords, all in local time.
#include "dates/dates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/diag.h"
#include "util/text.h"

const char* const DATE_KEYWORD_TODAY = "today";
const char* const DATE_KEYWORD_BW_START = "bw_startday=";

namespace {

time_t frozenNow = 0;

const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// Keeps day arithmetic far away from int overflow inside struct tm; a
// million days is some 2700 years.
constexpr long kMaxDayShift = 1000000;

int ClampDays(long days) {
  if (days > kMaxDayShift) return static_cast<int>(kMaxDayShift);
  if (days < -kMaxDayShift) return static_cast<int>(-kMaxDayShift);
  return static_cast<int>(days);
}

// Broken-down time of a date value's first 8 digits at 00:00:00, with the
// daylight-saving flag left to the platform.
struct tm DateValueToTm(const char* digits) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_isdst = -1;
  t.tm_year = ClampToInt(ReadFixedDecimal(digits, 0, 4)) - 1900;
  t.tm_mon = ClampToInt(ReadFixedDecimal(digits, 4, 2)) - 1;
  t.tm_mday = ClampToInt(ReadFixedDecimal(digits, 6, 2));
  return t;
}

}  // namespace

#ifdef VETREL_TEST_CLOCK
// Sanitizer builds cannot take a preloaded fake clock library (it deadlocks
// with the sanitizer's allocator at start-up), so their end-to-end runs
// freeze the clock through VETREL_TEST_NOW="YYYY-MM-DD hh:mm:ss" instead.
// Only those test builds read it.
time_t TestClockNow() {
  static bool read = false;
  static time_t value = 0;
  if (!read) {
    read = true;
    const char* text = std::getenv("VETREL_TEST_NOW");
    if (text != nullptr && text[0] != '\0') value = getDateTimeValueFromString(text);
  }
  return value;
}
#endif

time_t CurrentTime() {
  if (frozenNow != 0) return frozenNow;
#ifdef VETREL_TEST_CLOCK
  if (time_t test = TestClockNow()) return test;
#endif
  return std::time(nullptr);
}

void SetCurrentTimeForTesting(time_t frozen) { frozenNow = frozen; }

time_t getDateTimeValue(const char* month, int dayOfMonth, const char* timeText) {
  if (std::strlen(month) < 3) {
    ReportDiagnostic("In [%s] Invalid date specified pMonth [%s]", "getDateTimeValue", month);
  }
  if (dayOfMonth < 1 || dayOfMonth > 31) {
    ReportDiagnostic("In [%s] Invalid date specified dayOfMonth [%d]", "getDateTimeValue",
                     dayOfMonth);
  }
  time_t now = CurrentTime();
  struct tm nowTm;
  std::memset(&nowTm, 0, sizeof nowTm);
  if (localtime_r(&now, &nowTm) == nullptr) {
    ReportDiagnostic("[%s] Invalid date conversion value specified, returned NULL for nowTm : [%ld]",
                     "getDateTimeValue", static_cast<long>(now));
  }

  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = nowTm.tm_year;
  // Daylight saving is that of the line's own date, not of today's: a
  // winter line read in summer keeps its time of day.
  t.tm_isdst = -1;
  t.tm_mon = -1;
  for (int m = 0; m < 12; ++m) {
    if (EqualsNoCase(month, kMonths[m])) {
      t.tm_mon = m;
      break;
    }
  }
  if (t.tm_mon < 0) {
    ReportDiagnostic("[%s] Invalid date conversion value specified, returned NULL for now : [%ld]",
                     "getDateTimeValue", static_cast<long>(now));
    t.tm_mon = 0;
  }
  t.tm_mday = dayOfMonth;
  if (timeText != nullptr) {
    t.tm_hour = ClampToInt(ReadFixedDecimal(timeText, 0, 2));
    t.tm_min = ClampToInt(ReadFixedDecimal(timeText, 3, 2));
    t.tm_sec = ClampToInt(ReadFixedDecimal(timeText, 6, 2));
  }
  struct tm built = t;
  time_t value = std::mktime(&built);
  // A log line carries no year. A time that lands more than a day after now
  // was logged in the year before (a December line read in January).
  if (value > now + 86400) {
    built = t;
    built.tm_year -= 1;
    value = std::mktime(&built);
  }
  if (value < 0) {
    ReportDiagnostic("[%s] Invalid date/time conversion value specified, returned: [%ld]",
                     "getDateTimeValue", static_cast<long>(value));
  }
  return value;
}

time_t getDateTimeValueFromString(const char* dateText) {
  size_t length = std::strlen(dateText);
  if (length < 10) {
    ReportDiagnostic("In [%s] Invalid date(s) specified base_date [%s]",
                     "getDateTimeValueFromString", dateText);
  }
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_isdst = -1;
  t.tm_year = ClampToInt(ReadFixedDecimal(dateText, 0, 4)) - 1900;
  t.tm_mon = ClampToInt(ReadFixedDecimal(dateText, 5, 2)) - 1;
  t.tm_mday = ClampToInt(ReadFixedDecimal(dateText, 8, 2));
  if (length >= 16) {
    t.tm_hour = ClampToInt(ReadFixedDecimal(dateText, 11, 2));
    t.tm_min = ClampToInt(ReadFixedDecimal(dateText, 14, 2));
    if (length >= 19) t.tm_sec = ClampToInt(ReadFixedDecimal(dateText, 17, 2));
  }
  time_t value = std::mktime(&t);
  if (value < 0) {
    ReportDiagnostic("[%s] Invalid date conversion value specified, returned: [%ld]",
                     "getDateTimeValueFromString", static_cast<long>(value));
  }
  return value;
}

DateValue getDateValue(const char* dateText) {
  time_t t = getDateTimeValueFromString(dateText);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    ReportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for new_base_tm : [%ld]",
        "getDateValue", static_cast<long>(t));
    return 0;
  }
  char digits[kTimeBufferSize] = {0};
  std::strftime(digits, sizeof digits, "%Y%m%d", &local);
  return ReadLeadingDigits(digits);
}

struct tm modifyDateValueByDays(DateValue date, int days) {
  char digits[kTimeBufferSize] = {0};
  std::snprintf(digits, sizeof digits, "%llu", date);
  struct tm t = DateValueToTm(digits);
  t.tm_mday = ClampDays(static_cast<long>(t.tm_mday) + days);
  time_t value = std::mktime(&t);
  if (value < 0) {
    ReportDiagnostic("In [%s] Invalid date conversion value specified, adding [%d] returned: [%ld]",
                     "modifyDateValueByDays", days, static_cast<long>(value));
  }
  struct tm local;
  if (localtime_r(&value, &local) == nullptr) {
    ReportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for new_base_tm : [%ld]",
        "modifyDateValueByDays", static_cast<long>(value));
    return t;  // the normalised record mktime left behind
  }
  return local;
}

int GetDayIndex(DateValue base, DateValue date) {
  if (base == date) return 0;
  char baseText[kTimeBufferSize] = {0};
  char dateText[kTimeBufferSize] = {0};
  std::snprintf(baseText, sizeof baseText, "%llu", base);
  if (std::strlen(baseText) < 8) {
    ReportDiagnostic("In [%s] Invalid date(s) specified szBase [%s]", "GetDayIndex", baseText);
  }
  struct tm baseTm = DateValueToTm(baseText);
  time_t t1 = std::mktime(&baseTm);
  std::snprintf(dateText, sizeof dateText, "%llu", date);
  if (std::strlen(dateText) < 8) {
    ReportDiagnostic("In [%s] Invalid date(s) specified szCurrent [%s]", "GetDayIndex", dateText);
  }
  struct tm dateTm = DateValueToTm(dateText);
  time_t t2 = std::mktime(&dateTm);
  if (t2 == t1) return 0;
  // Local midnights lie a whole number of days apart except across a
  // daylight-saving change, where the span is an hour short or long: round
  // to the nearest day rather than truncate, so that such a day is not lost.
  double days = std::round(std::difftime(t2, t1) / 86400.0);
  long d = days > 2e9 ? 2000000000L : days < -2e9 ? -2000000000L : static_cast<long>(days);
  return d == -1 ? 0 : static_cast<int>(d);
}

namespace {

// Normalises a keyword's shifted day (the daylight-saving flag left to the
// platform, so that the time of day stays) and breaks it down again. False
// when no local time can be had; tag numbers the message.
bool RebuildKeywordDay(struct tm* t, const char* text, const char* tag) {
  t->tm_isdst = -1;
  time_t value = std::mktime(t);
  if (value < 0) {
    ReportDiagnostic("Invalid logfilter specified [%s] returned: [%ld]", text,
                     static_cast<long>(value));
  }
  if (localtime_r(&value, t) == nullptr) {
    ReportDiagnostic(
        "%s [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]", tag,
        "ProcessSpecialDateParameter", static_cast<long>(value));
    return false;
  }
  return true;
}

}  // namespace

int ProcessSpecialDateParameter(char* text, int formatFlag) {
  time_t now = CurrentTime();
  struct tm t;
  std::memset(&t, 0, sizeof t);
  if (localtime_r(&now, &t) == nullptr) {
    ReportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "ProcessSpecialDateParameter", static_cast<long>(now));
    return 1;  // no local time: the text stays as typed
  }

  if (text[0] == '\0') {
    // today
  } else if (std::strstr(text, DATE_KEYWORD_TODAY) != nullptr) {
    const char* minus = std::strchr(text, '-');
    if (minus != nullptr) {
      long shift = ClampDays(ReadDecimal(minus + 1));
      t.tm_mday = ClampDays(static_cast<long>(t.tm_mday) - shift);
      if (!RebuildKeywordDay(&t, text, "#2")) return 1;
    }
  } else if (StartsWithNoCase(text, DATE_KEYWORD_BW_START)) {
    long day = ReadDecimal(text + std::strlen(DATE_KEYWORD_BW_START));
    if (t.tm_mday < day) {
      t.tm_mday = ClampDays(day);
      t.tm_mon -= 1;
    } else if (t.tm_mday > day) {
      t.tm_mday = ClampDays(day);
    }
    if (!RebuildKeywordDay(&t, text, "#3")) return 1;
  } else {
    return 1;  // not a keyword: left as typed
  }
  size_t written =
      std::strftime(text, kTextBufferSize, formatFlag == 1 ? "%Y-%m-%d" : "%Y%m%d", &t);
  return static_cast<int>(written);
}

bool FormatLocalTime(time_t t, const char* format, char* out, size_t size, const char* caller,
                     const char* fallback) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    ReportDiagnostic("[%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
                     caller, static_cast<long>(t));
    CopyTextN(out, size, fallback);
    return false;
  }
  if (std::strftime(out, size, format, &local) == 0) CopyTextN(out, size, fallback);
  return true;
}
