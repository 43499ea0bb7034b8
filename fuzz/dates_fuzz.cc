// Fuzz target: the date conversions over arbitrary texts and numbers: the
// log time stamp reader, the date text reader, day indexes between arbitrary
// date values, the day shifts and the in-place date keywords.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dates/dates.h"
#include "fuzz/fuzz_util.h"
#include "util/text.h"

namespace {

uint64_t TakeNumber(const uint8_t** data, size_t* size) {
  uint64_t value = 0;
  for (int i = 0; i < 8 && *size > 0; ++i) {
    value = (value << 8) | **data;
    ++*data;
    --*size;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_util::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t a = TakeNumber(&data, &size);
  const uint64_t b = TakeNumber(&data, &size);
  std::string month = fuzz_util::TakeLine(&data, &size);
  std::string timeText = fuzz_util::TakeLine(&data, &size);
  std::string text = fuzz_util::TakeLine(&data, &size);
  if (text.size() >= kTextBufferSize) text.resize(kTextBufferSize - 1);

  // Frozen half of the time at an arbitrary instant, so "today" moves too.
  SetCurrentTimeForTesting((a & 1) ? static_cast<time_t>(b % 4102444800ULL) : 0);

  getDateTimeValue(month.c_str(), static_cast<int>(a >> 32), timeText.c_str());
  getDateTimeValue(month.c_str(), static_cast<int>(a & 0xff), nullptr);
  getDateTimeValueFromString(text.c_str());
  getDateTimeValueFromString(month.c_str());
  getDateValue(text.c_str());

  int index = GetDayIndex(a, b);
  (void)index;
  GetDayIndex(a % 100000000ULL, b % 100000000ULL);
  modifyDateValueByDays(a, static_cast<int>(b));
  modifyDateValueByDays(a % 100000000ULL, static_cast<int>(b % 200000) - 100000);

  for (int formatFlag = 0; formatFlag <= 1; ++formatFlag) {
    char buffer[kTextBufferSize] = {0};
    std::memcpy(buffer, text.data(), text.size());
    ProcessSpecialDateParameter(buffer, formatFlag);
    if (std::memchr(buffer, '\0', sizeof buffer) == nullptr) __builtin_trap();
  }
  SetCurrentTimeForTesting(0);
  return 0;
}
