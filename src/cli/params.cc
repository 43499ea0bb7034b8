// The argument-vector scanners and the check of unknown options.
#include "cli/params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/option_table.h"

namespace {

// Keeps the first refusal of a run.
void Refuse(std::string* refusal, const char* format, const char* option, size_t limit,
            const char* item = nullptr) {
  // With a null refusal the message is dropped, but the readers below still empty the value.
  if (refusal == nullptr || !refusal->empty()) return;
  char message[kTextBufferSize] = {0};
  if (item != nullptr) {
    FormatText(message, sizeof message, format, option, limit, item);
  } else {
    FormatText(message, sizeof message, format, option, limit);
  }
  *refusal = message;
}

// Refuse passes the option text, then a size_t, then the item if there is one, so the conversions
// of both formats must keep that order and those types.
const char* const kValueTooLong = "vetrel: the value of %s is too long (at most %zu characters)\n";
const char* const kItemTooLong =
    "vetrel: an item of %s is too long (at most %zu characters): %.40s...\n";

const char* const kOptionPrefix = "flags=";

// The name part of an option text or of an argument, for the nearest-name
// search: what follows "flags=" or the leading dashes, up to and including
// the first '='.
std::string_view NamePart(std::string_view text) {
  // The prefix goes first because its own '=' would otherwise end the name: "flags=quota=5GB"
  // gives "quota=", not "flags=".
  if (StartsWithNoCase(text, kOptionPrefix)) {
    text.remove_prefix(std::strlen(kOptionPrefix));
  } else {
    while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  }
  size_t equals = text.find('=');
  // Keeping the '=' lets a value option and a switch of the same name differ by one edit, while
  // the value typed after it costs none.
  return equals == std::string_view::npos ? text : text.substr(0, equals + 1);
}

// Up to two edits, and fewer than half the name's characters: a guess that
// is likely to be what was meant.
constexpr size_t kMaxSuggestionEdits = 2;

std::string NearestOption(const char* argument) {
  std::string_view name = NamePart(argument);
  const char* best = nullptr;
  size_t bestDistance = kMaxSuggestionEdits + 1;
  for (size_t i = 0; i < OptionCount(); ++i) {
    const char* text = OptionAt(i).text;
    size_t d = EditDistanceNoCase(name, NamePart(text), kMaxSuggestionEdits);
    // A name of four characters may be one edit away (2 < 4) but not two (4 < 4), and an empty
    // name matches nothing. On a tie the earlier table row stays.
    if (d < bestDistance && 2 * d < name.size()) {
      best = text;
      bestDistance = d;
    }
  }
  return best != nullptr ? std::string(best) : std::string();
}

// An argument shown in a message: a few hundred characters are enough to
// recognise it.
constexpr size_t kShownArgument = 200;

}  // namespace

bool LooksLikeOption(const char* argument) {
  if (argument == nullptr) return false;
  if (StartsWithNoCase(argument, kOptionPrefix)) return true;
  // A lone "-" counts as a value, as does "-1"; "-x" is an option.
  return argument[0] == '-' && argument[1] != '\0' && !(argument[1] >= '0' && argument[1] <= '9');
}

int FindUnknownOption(int argc, char** argv, std::string* nearest) {
  for (int i = 1; i < argc; ++i) {
    // LooksLikeOption is false for a null entry, so such an entry never reaches OptionNamedBy.
    if (!LooksLikeOption(argv[i]) || OptionNamedBy(argv[i]) != nullptr) continue;
    if (nearest != nullptr) *nearest = NearestOption(argv[i]);
    return i;
  }
  return -1;
}

// The argument must not be null, which holds for the one at an index FindUnknownOption returned.
std::string UnknownOptionMessage(const char* argument, const std::string& nearest) {
  std::string shown(argument);
  if (shown.size() > kShownArgument) shown = shown.substr(0, kShownArgument) + "...";
  std::string message = "vetrel: unknown option [" + shown + "]";
  if (!nearest.empty()) message += "; did you mean " + nearest + "?";
  return message + "\n";
}

int GetParameterIndex(const char* option, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The first match wins, so a repeated option's later values are ignored.
    if (argv[i] != nullptr && StartsWithNoCase(argv[i], option)) return i;
  }
  return -1;
}

bool IsParameterEnabled(const char* option, int argc, char** argv) {
  return GetParameterIndex(option, argc, argv) >= 0;
}

// The result is -1 even when the fallback position filled dest, so a caller must look at dest to
// learn whether there is a value. A refused named option still returns its position.
int CheckForParameter(const char* option, int argc, char** argv, char* dest, int fallback,
                      size_t destSize, std::string* refusal) {
  if (dest != nullptr && destSize > 0) dest[0] = '\0';
  int index = GetParameterIndex(option, argc, argv);
  if (index < 0) {
    if (fallback >= 0 && fallback < argc && dest != nullptr && argv[fallback] != nullptr &&
        !LooksLikeOption(argv[fallback])) {
      if (!CopyTextN(dest, destSize, argv[fallback])) {
        dest[0] = '\0';
        Refuse(refusal, kValueTooLong, option, destSize - 1);
      }
    }
    return -1;
  }
  if (dest == nullptr) return index;
  const char* value = argv[index] + std::strlen(option);
  if (*value != '\0' && !CopyTextN(dest, destSize, value)) {
    dest[0] = '\0';
    Refuse(refusal, kValueTooLong, option, destSize - 1);
  }
  return index;
}

std::vector<std::string> CheckForParameterAsList(const char* option, int argc, char** argv,
                                                 char separator, size_t itemSize, int fallback,
                                                 std::string* refusal) {
  std::vector<std::string> items;
  char work[kParameterWorkSize] = {0};
  // A value too long for the work buffer is refused here and leaves it empty, so the list comes
  // back empty too.
  CheckForParameter(option, argc, argv, work, fallback, sizeof work, refusal);
  if (work[0] == '\0') return items;

  // Refuse an overlong item before any is kept.
  std::string_view rest(work);
  while (true) {
    size_t end = rest.find(separator);
    std::string_view item = rest.substr(0, end);
    // Adding 1 on the left avoids wrapping when itemSize is 0. With an itemSize of 16, 15
    // characters pass and 16 are refused.
    if (item.size() + 1 > itemSize) {
      Refuse(refusal, kItemTooLong, option, itemSize > 0 ? itemSize - 1 : 0,
             std::string(rest.substr(0, 40)).c_str());
      // Items before the overlong one are already in the list; dropping them gives the caller the
      // whole list or nothing.
      items.clear();
      return items;
    }
    items.emplace_back(item);
    if (end == std::string_view::npos) break;
    // After a trailing separator the rest is empty and the next round adds it as an item: "a,"
    // gives "a" and "".
    rest.remove_prefix(end + 1);
  }
  return items;
}
