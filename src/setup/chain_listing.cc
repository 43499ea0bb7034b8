// Line-by-line reading of chain listings for the auto-setup.
#include "setup/chain_listing.h"

namespace {

constexpr size_t kMaxFields = 12;
// pkts bytes target prot opt in out source destination
constexpr size_t kVerboseFields = 9;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t SplitFields(std::string_view line, std::string_view* fields, size_t max) {
  size_t count = 0;
  size_t i = 0;
  while (i < line.size() && count < max) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    fields[count++] = line.substr(start, i - start);
  }
  return count;
}

// Calls f on each line of text.
template <typename F>
void EachLine(std::string_view text, F f) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    f(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

bool IsAnyAddress(std::string_view a) { return a == "0.0.0.0/0" || a == "anywhere" || a == "::/0"; }

}  // namespace

bool ListsChain(std::string_view listing, std::string_view chain) {
  bool found = false;
  EachLine(listing, [&](std::string_view line) {
    std::string_view fields[3];
    if (SplitFields(line, fields, 3) >= 3 && fields[0] == "Chain" && fields[1] == chain &&
        fields[2].substr(0, 1) == "(") {
      found = true;
    }
  });
  return found;
}

JumpCount CountJumps(std::string_view listing, std::string_view chain) {
  JumpCount count;
  bool header = false;
  EachLine(listing, [&](std::string_view line) {
    if (!header) {
      header = line.find("destination") != std::string_view::npos;
      return;
    }
    std::string_view f[kMaxFields];
    size_t n = SplitFields(line, f, kMaxFields);
    // ip6tables 1.4 leaves the opt column blank: one field less.
    if (n < kVerboseFields - 1 || f[2] != chain) return;
    ++count.jumps;
    if (n == kVerboseFields && (f[3] == "all" || f[3] == "0") && f[4] == "--" && f[5] == "*" &&
        f[6] == "*" && IsAnyAddress(f[7]) && IsAnyAddress(f[8])) {
      ++count.plainJumps;
    }
  });
  return count;
}
