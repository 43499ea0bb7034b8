// The checked reader of a run's command line.
#include "cli/argument_reader.h"

#include <cstring>

#include "dates/civil.h"
#include "dates/range_bound.h"
#include "util/byte_units.h"
#include "util/text.h"

namespace {

// A value shown in a message: a few hundred characters are enough to
// recognise it.
constexpr size_t kShownValue = 200;

std::string Shortened(const std::string& value) {
  return value.size() > kShownValue ? value.substr(0, kShownValue) + "..." : value;
}

}  // namespace

const char* ArgumentReader::programName() const {
  return argc_ > 0 && argv_[0] != nullptr ? argv_[0] : "vetrel";
}

void ArgumentReader::ChooseCommand(int type) { command_ = type; }

std::vector<OptionId> ArgumentReader::UnreadOptions() const {
  std::vector<OptionId> unread;
  if (!command_) return unread;
  for (int i = 1; i < argc_; ++i) {
    const OptionRow* row = argv_[i] != nullptr ? OptionNamedBy(argv_[i]) : nullptr;
    if (row == nullptr || row->readBy.beforeAnyCommand() || row->readBy.Has(*command_)) continue;
    bool listed = false;
    for (OptionId id : unread) listed = listed || id == row->id;
    if (!listed) unread.push_back(row->id);
  }
  return unread;
}

bool ArgumentReader::Reads(OptionId id) {
  consulted_.set(Index(id));
  const OptionRow& row = Option(id);
  if (row.readBy.beforeAnyCommand()) return true;
  if (!command_) return id == OptionId::kCommandType;
  return row.readBy.Has(*command_);
}

std::string ArgumentReader::Shown(OptionId id, bool named, const std::string& value,
                                  int fallback) const {
  if (named) return OptionText(id) + Shortened(value);
  return "[" + Shortened(value) + "] at position " + std::to_string(fallback) + " (" +
         OptionText(id) + ")";
}

void ArgumentReader::Refuse(const std::string& message) {
  if (refusal_.empty()) refusal_ = message;
}

bool ArgumentReader::Has(OptionId id) {
  if (!Reads(id)) return false;
  return IsParameterEnabled(OptionText(id), argc_, argv_);
}

std::string ArgumentReader::Text(OptionId id, int fallback, bool* named) {
  if (named != nullptr) *named = false;
  const OptionRow& row = Option(id);
  if (!Reads(id)) return row.textDefault != nullptr ? row.textDefault : "";
  char value[kTextBufferSize] = {0};
  int index = CheckForParameter(row.text, argc_, argv_, value, fallback, sizeof value, &refusal_);
  if (named != nullptr) *named = index >= 0;
  if (value[0] == '\0' && row.textDefault != nullptr) return row.textDefault;
  return value;
}

std::vector<std::string> ArgumentReader::List(OptionId id, int fallback) {
  if (!Reads(id)) return {};
  const OptionRow& row = Option(id);
  return CheckForParameterAsList(row.text, argc_, argv_, ',', static_cast<size_t>(row.maxValue),
                                 fallback, &refusal_);
}

std::optional<long> ArgumentReader::Number(OptionId id, int fallback) {
  const OptionRow& row = Option(id);
  std::optional<long> absent;
  if (row.hasDefault) absent = row.numberDefault;
  if (!Reads(id)) return absent;
  char work[kParameterWorkSize] = {0};
  std::string overlong;
  int index = CheckForParameter(row.text, argc_, argv_, work, fallback, sizeof work, &overlong);
  if (!overlong.empty()) {
    Refuse(overlong);
    return std::nullopt;
  }
  bool named = index >= 0;
  if (!named && work[0] == '\0') return absent;
  long value = 0;
  if (!ReadWholeNumber(work, row.minValue, row.maxValue, &value)) {
    Refuse("vetrel: " + Shown(id, named, work, fallback) + ": " + row.meaning +
           " is a whole number from " + std::to_string(row.minValue) + " to " +
           std::to_string(row.maxValue) + "\n");
    return std::nullopt;
  }
  return value;
}

std::string ArgumentReader::Date(OptionId id, int fallback, bool* named) {
  bool given = false;
  bool refusedBefore = refused();
  std::string typed = Text(id, fallback, &given);
  if (named != nullptr) *named = given;
  // An overlong value is refused already.
  if (!refusedBefore && refused()) return "";
  char resolved[kTextBufferSize] = {0};
  if (!ResolveRangeBound(typed.c_str(), resolved, sizeof resolved)) {
    Refuse(std::string("vetrel: ") + Option(id).meaning + " [" + Shortened(typed) + "] (" +
           OptionText(id) +
           ") is not a date: write YYYYMMDD or YYYY-MM-DD (a day of the years 1970 to 9999), "
           "today, today-N (N days ago, back to 1970) or bw_startday=D (D from 1 to 31), each "
           "with HH:MM or HH:MM:SS after a blank if need be\n");
    return "";
  }
  return resolved;
}

std::optional<OutputForm> ArgumentReader::Form(OptionId id, bool machineOnly) {
  bool named = false;
  std::string text = Text(id, kNoPosition, &named);
  if (!named) return std::nullopt;
  OutputForm format = OutputForm::kConsole;
  bool reads = ParseOutputForm(text, &format);
  if (machineOnly && reads && format != OutputForm::kJson && format != OutputForm::kCsv) {
    reads = false;
  }
  if (!reads) {
    Refuse("vetrel: " + Shown(id, true, text, kNoPosition) +
           (machineOnly ? ": this command prints its own form, or json or csv in its place\n"
                        : ": the form is one of console, html, json, csv\n"));
    return std::nullopt;
  }
  return format;
}

std::optional<int64_t> ArgumentReader::Limit(OptionId id) {
  bool named = false;
  std::string text = Text(id, kNoPosition, &named);
  if (!named) return std::nullopt;
  int64_t limit = 0;
  if (!ParseByteLimit(text, &limit)) {
    Refuse("vetrel: " + Shown(id, true, text, kNoPosition) +
           ": a limit is a number of bytes above 0 with an optional unit KB, MB, GB or TB "
           "(powers of 1024), such as 500GB or 1.5TB\n");
    return std::nullopt;
  }
  return limit;
}

std::optional<std::string> ArgumentReader::NamedValue(OptionId id) const {
  const char* text = OptionText(id);
  int index = GetParameterIndex(text, argc_, argv_);
  if (index < 0) return std::nullopt;
  return std::string(argv_[index] + std::strlen(text));
}

void ArgumentReader::CheckRange(const std::string& start, const std::string& end,
                                DayRange* range) {
  // A bound that did not resolve is refused already (and left empty).
  if (start.empty() || end.empty()) return;
  DayRange read;
  if (!ParseDayRange(start, end, &read)) {
    // Every resolved bound reads; a range that does not never reaches a query.
    Refuse("vetrel: the range [" + start + "] - [" + end + "] is not a range of dates\n");
    return;
  }
  if (range != nullptr) *range = read;
  if (!IsReversed(read)) return;
  Refuse("vetrel: " + std::string(Option(OptionId::kStartDate).meaning) + " [" + start + "] (" +
         OptionText(OptionId::kStartDate) + ") is after " + Option(OptionId::kEndDate).meaning +
         " [" + end + "] (" + OptionText(OptionId::kEndDate) + ")\n");
}
