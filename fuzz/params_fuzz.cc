// Fuzz target: the parameter scanners and the checked reader over an
// arbitrary argument vector (the input split at NUL bytes). Every option of
// the table is looked up with every scanner, and the results are checked
// against what the arguments say: a named value is the argument's text after
// the option, a list's items joined with the separator give the value back,
// an argument refused as an unknown option looks like an option and is the
// first such, a number read lies in its range and a range read is in order.
// An overlong value is refused (the value comes back empty with a message);
// the checks of values are made where every item fits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/argument_reader.h"
#include "cli/option_table.h"
#include "cli/params.h"
#include "dates/range_bound.h"
#include "util/text.h"

namespace {

constexpr int kMaxArgs = 12;
constexpr size_t kMaxArgLength = 1000;

struct ListOption {
  const char* option;
  size_t itemSize;
};

bool ItemsFit(const char* value, char separator, size_t itemSize) {
  size_t run = 0;
  for (const char* p = value;; ++p) {
    if (*p == separator || *p == '\0') {
      if (run + 1 > itemSize) return false;
      run = 0;
      if (*p == '\0') return true;
    } else {
      ++run;
    }
  }
}

void CheckList(const ListOption& list, int argc, char** argv, int fallback) {
  char value[kParameterWorkSize];
  std::string refusal;
  CheckForParameter(list.option, argc, argv, value, fallback, sizeof value, &refusal);
  const char separator = ',';
  bool fits = ItemsFit(value, separator, list.itemSize);
  std::string listRefusal;
  std::vector<std::string> items = CheckForParameterAsList(list.option, argc, argv, separator,
                                                           list.itemSize, fallback, &listRefusal);
  if (!fits) {
    if (!items.empty() || listRefusal.empty()) __builtin_trap();
    return;
  }
  if (!listRefusal.empty()) __builtin_trap();
  if (value[0] == '\0') {
    if (!items.empty()) __builtin_trap();
    return;
  }
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined.push_back(separator);
    if (items[i].size() >= list.itemSize) __builtin_trap();
    joined += items[i];
  }
  if (joined != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  args.emplace_back("vetrel");
  std::string current;
  for (size_t i = 0; i < size && static_cast<int>(args.size()) < kMaxArgs; ++i) {
    if (data[i] == '\0') {
      args.push_back(current);
      current.clear();
    } else if (current.size() < kMaxArgLength) {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (static_cast<int>(args.size()) < kMaxArgs) args.push_back(current);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  int fallback = -1;
  for (size_t i = 0; i < OptionCount(); ++i) {
    const char* option = OptionAt(i).text;
    const size_t optionLength = std::strlen(option);
    int index = GetParameterIndex(option, argc, argv.data());
    if (IsParameterEnabled(option, argc, argv.data()) != (index >= 0)) __builtin_trap();
    if (index == 0 || index >= argc) __builtin_trap();
    char dest[kTextBufferSize];
    std::string refusal;
    int found = CheckForParameter(option, argc, argv.data(), dest, fallback, sizeof dest, &refusal);
    if (!refusal.empty()) __builtin_trap();  // every argument fits
    if (found != index) __builtin_trap();
    if (index > 0 && std::strcmp(dest, argv[index] + optionLength) != 0) __builtin_trap();
    // A fallback position gives its whole argument, unless that looks like
    // an option.
    if (index < 0 && fallback >= 1 && fallback < argc &&
        std::strcmp(dest, LooksLikeOption(argv[fallback]) ? "" : argv[fallback]) != 0)
      __builtin_trap();
    fallback = fallback >= argc ? -1 : fallback + 1;
    if (OptionAt(i).kind == ValueKind::kList) {
      CheckList({option, static_cast<size_t>(OptionAt(i).maxValue)}, argc, argv.data(), 3);
    }
  }

  // The checked reader of every command over the same arguments: a number
  // it gives lies in its range, a range it gives is in order.
  for (int type = kFirstCommandType; type <= kLastCommandType; ++type) {
    ArgumentReader reader(argc, argv.data());
    reader.ChooseCommand(type);
    for (size_t i = 0; i < OptionCount(); ++i) {
      const OptionRow& row = OptionAt(i);
      if (row.kind != ValueKind::kNumber || !row.readBy.Has(type)) continue;
      std::optional<long> number = reader.Number(row.id, 1);
      if (number && (*number < row.minValue || *number > row.maxValue)) __builtin_trap();
    }
    if (CommandSet{0, 1, 3, 4, 5}.Has(type)) {
      std::string start = reader.Date(OptionId::kStartDate, 2);
      std::string end = reader.Date(OptionId::kEndDate, 3);
      bool refusedBefore = reader.refused();
      reader.CheckRange(start, end);
      if (!refusedBefore && !reader.refused() && !start.empty() &&
          RangeIsReversed(start.c_str(), end.c_str()))
        __builtin_trap();
    }
    reader.UnreadOptions();
  }

  // An unknown option is one that looks like an option and is none of the
  // table; the nearest name offered is always one of the table.
  std::string nearest;
  int unknown = FindUnknownOption(argc, argv.data(), &nearest);
  if (unknown == 0 || unknown >= argc) __builtin_trap();
  if (unknown > 0) {
    if (!LooksLikeOption(argv[unknown])) __builtin_trap();
    bool listed = nearest.empty();
    for (size_t i = 0; i < OptionCount(); ++i) listed = listed || nearest == OptionAt(i).text;
    if (!listed) __builtin_trap();
    for (int i = 1; i < unknown; ++i) {
      if (LooksLikeOption(argv[i]) && FindUnknownOption(i + 1, argv.data(), nullptr) == i)
        __builtin_trap();
    }
  }
  return 0;
}
