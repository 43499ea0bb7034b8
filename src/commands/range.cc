// Range texts resolved and checked.
#include "commands/range.h"

#include "dates/dates.h"

namespace {

// The text as typed, a few hundred characters at most, in the message.
constexpr size_t kShownText = 200;

Status NotADate(const char* which, const std::string& typed) {
  std::string shown = typed.size() > kShownText ? typed.substr(0, kShownText) + "..." : typed;
  return FailureOnStderr(kExitFailure,
                         std::string("vetrel: the ") + which + " [" + shown +
                             "] is not a date: write YYYYMMDD or YYYY-MM-DD, with HH:MM or "
                             "HH:MM:SS after a blank if need be, or a keyword (today, today-N, "
                             "bw_startday=N)\n");
}

}  // namespace

Status ResolveRange(const std::string& start, const std::string& end, RangeTexts* range) {
  CopyText(range->start, start);
  CopyText(range->end, end);
  ProcessSpecialDateParameter(range->start, 0);
  ProcessSpecialDateParameter(range->end, 0);
  if (!NormaliseRangeBound(range->start)) return NotADate("start date", start);
  if (!NormaliseRangeBound(range->end)) return NotADate("end date", end);
  // A normalised bound always reads; the check keeps a range that does not
  // from ever reaching a query.
  if (!ParseRangeBound(range->start, &range->days.first)) return NotADate("start date", start);
  if (!ParseRangeBound(range->end, &range->days.last)) return NotADate("end date", end);
  return OkStatus();
}
