// Range bounds: the grammar of the day part and the time part, the keywords
// resolved through ProcessSpecialDateParameter, the order of two bounds.
#include "dates/range_bound.h"

#include <cstring>
#include <string>
#include <string_view>

#include "dates/billing.h"
#include "dates/civil.h"
#include "dates/dates.h"
#include "util/text.h"

namespace {

// Length of "YYYYMMDD", the resolved day.
constexpr size_t kDayLength = 8;

// A time of day "HH:MM" or "HH:MM:SS" that fills the whole text.
bool IsTimeOfDay(std::string_view text) {
  if (text.size() != 5 && text.size() != 8) return false;
  long hour = 0;
  long minute = 0;
  long second = 0;
  if (!ReadDigits(text, 0, 2, &hour) || text[2] != ':' || !ReadDigits(text, 3, 2, &minute)) {
    return false;
  }
  if (text.size() == 8 && (text[5] != ':' || !ReadDigits(text, 6, 2, &second))) return false;
  return hour <= 23 && minute <= 59 && second <= 59;
}

// The digits of text from pos on, up to the first other character.
size_t DigitRun(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - pos;
}

// A real calendar day of the range years, written YYYYMMDD.
bool IsRangeDay(std::string_view digits) {
  CivilDay day;
  return digits.size() == kDayLength && ParseCivilDay(digits, &day) &&
         day.year >= kFirstRangeYear && day.year <= kLastRangeYear;
}

// The day part at the start of a bound.
struct DayPart {
  // The keyword as typed (resolved by ProcessSpecialDateParameter), or
  // empty for a date.
  std::string keyword;
  // The day as YYYYMMDD for a date.
  char digits[kDayLength + 1] = {0};
  // A date typed YYYYMMDD: its separator and time stay as typed.
  bool plainDigits = false;
  // Characters the day part takes.
  size_t length = 0;
};

bool ReadDayPart(std::string_view text, DayPart* part) {
  const std::string_view today = DATE_KEYWORD_TODAY;
  const std::string_view billing = DATE_KEYWORD_BW_START;
  long number = 0;
  if (text.substr(0, today.size()) == today) {
    part->length = today.size();
    if (part->length < text.size() && text[part->length] == '-') {
      size_t run = DigitRun(text, part->length + 1);
      if (!ReadWholeNumber(text.substr(part->length + 1, run), 0, MaxDaysBack(), &number)) {
        return false;
      }
      part->length += 1 + run;
    }
    part->keyword = std::string(text.substr(0, part->length));
    return true;
  }
  if (StartsWithNoCase(text, billing)) {
    size_t run = DigitRun(text, billing.size());
    if (!ReadWholeNumber(text.substr(billing.size(), run), MIN_BILLING_DAY, MAX_BILLING_DAY,
                         &number)) {
      return false;
    }
    part->length = billing.size() + run;
    part->keyword = std::string(text.substr(0, part->length));
    return true;
  }
  if (DigitRun(text, 0) == kDayLength) {
    std::memcpy(part->digits, text.data(), kDayLength);
    part->plainDigits = true;
    part->length = kDayLength;
  } else if (text.size() >= 10 && DigitRun(text, 0) == 4 && text[4] == '-' &&
             DigitRun(text, 5) == 2 && text[7] == '-' && DigitRun(text, 8) == 2) {
    std::memcpy(part->digits, text.data(), 4);
    std::memcpy(part->digits + 4, text.data() + 5, 2);
    std::memcpy(part->digits + 6, text.data() + 8, 2);
    part->length = 10;
  } else {
    return false;
  }
  return IsRangeDay(part->digits);
}

}  // namespace

long MaxDaysBack() {
  time_t now = CurrentTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return -1;
  long days = DaysFromCivil({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}) -
              DaysFromCivil({kFirstRangeYear, 1, 1});
  return days < 0 ? -1 : days;
}

bool ResolveRangeBound(const char* typed, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  std::string_view text(typed);
  DayPart part;
  if (!text.empty() && !ReadDayPart(text, &part)) return false;

  // Nothing after the day, or one separator and a time of day.
  std::string_view rest = text.substr(part.length);
  if (!rest.empty() && ((rest[0] != ' ' && rest[0] != 'T') || !IsTimeOfDay(rest.substr(1)))) {
    return false;
  }

  if (text.empty() || !part.keyword.empty()) {
    char day[kTextBufferSize] = {0};
    CopyText(day, part.keyword);
    ProcessSpecialDateParameter(day, 0);
    // Without a local time the keyword stays as typed: no day.
    if (!IsRangeDay(day)) return false;
    std::memcpy(part.digits, day, kDayLength);
  }
  bool fits = part.plainDigits ? CopyTextN(out, size, text)
              : rest.empty()   ? CopyTextN(out, size, part.digits)
                               : FormatText(out, size, "%s %.*s", part.digits,
                                            static_cast<int>(rest.size() - 1), rest.data() + 1);
  if (!fits) out[0] = '\0';
  return fits;
}

bool BillingDayOfBound(const char* typed, int* day) {
  std::string_view text(typed);
  const std::string_view billing = DATE_KEYWORD_BW_START;
  DayPart part;
  long number = 0;
  if (!StartsWithNoCase(text, billing) || !ReadDayPart(text, &part) ||
      !ReadWholeNumber(text.substr(billing.size(), part.length - billing.size()), MIN_BILLING_DAY, MAX_BILLING_DAY,
                       &number)) {
    return false;
  }
  *day = static_cast<int>(number);
  return true;
}

bool RangeIsReversed(const char* start, const char* end) {
  DayRange range;
  return ParseDayRange(start, end, &range) && IsReversed(range);
}
