// Reading a live chain listing line by line into per-client byte sums.
#include "traffic/live_listing.h"

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "util/text.h"

namespace {

constexpr size_t kRowFields = 8;
constexpr size_t kPacketsField = 0;
constexpr size_t kBytesField = 1;
constexpr size_t kOptField = 3;
constexpr size_t kProtField = 2;
constexpr size_t kInField = 4;
constexpr size_t kOutField = 5;
constexpr size_t kSourceField = 6;
constexpr size_t kDestinationField = 7;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAnyAddress(std::string_view address) {
  return StartsWithNoCase(address, "0.0.0.0") || StartsWithNoCase(address, "anywhere");
}

// Splits line into at most max + 1 fields; returns how many were found (max + 1
// meaning "more than max").
size_t SplitFields(std::string_view line, std::string_view* fields, size_t max) {
  size_t count = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (count == max) return max + 1;
    fields[count++] = line.substr(start, i - start);
  }
  return count;
}

// A rule for all protocols and interfaces: legacy iptables names the
// protocol "all", nf_tables prints its number 0.
bool IsPlainRule(const std::string_view* fields) {
  return (fields[kProtField] == "all" || fields[kProtField] == "0") && fields[kInField] == "*" &&
         fields[kOutField] == "*";
}

bool IsZeroAddress(std::string_view a) { return a == "0.0.0.0" || a == "0.0.0.0/32"; }

// The marker rule as iptables lists it: -i lo -s 0.0.0.0/32 -d 0.0.0.0/32.
bool IsMarkerRule(const std::string_view* fields) {
  return (fields[kProtField] == "all" || fields[kProtField] == "0") && fields[kOptField] == "--" &&
         fields[kInField] == "lo" && fields[kOutField] == "*" &&
         IsZeroAddress(fields[kSourceField]) && IsZeroAddress(fields[kDestinationField]);
}

// A counter as an exact integer: decimal digits only, below 2^64.
bool ReadCounter(std::string_view text, uint64_t* value) {
  if (text.empty() || !IsDigit(text[0])) return false;
  const char* end = text.data() + text.size();
  std::from_chars_result r = std::from_chars(text.data(), end, *value);
  return r.ec == std::errc() && r.ptr == end;
}

// The line iptables prints after the listing when it zeroes the chain.
bool IsZeroingNote(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return StartsWithNoCase(line, "Zeroing chain ");
}

// The clients of a listing by their folded host text.
using ClientIndex = std::unordered_map<std::string, size_t>;

ClientCounters* ClientFor(LiveListing* listing, ClientIndex* index, std::string_view host) {
  auto found = index->emplace(FoldedCase(host), listing->clients.size());
  if (!found.second) return &listing->clients[found.first->second];
  ClientCounters fresh;
  CopyText(fresh.host, host);
  fresh.in = 0.0;
  fresh.out = 0.0;
  fresh.plainInRules = 0;
  fresh.plainOutRules = 0;
  listing->clients.push_back(fresh);
  return &listing->clients.back();
}

void NoteUnread(LiveListing* listing, std::string_view line) {
  if (listing->unreadLines++ == 0) listing->firstUnreadLine = std::string(line);
}

// Books one line after the header.
void ReadRuleLine(std::string_view line, LiveListing* listing, ClientIndex* index) {
  std::string_view fields[kRowFields];
  size_t count = SplitFields(line, fields, kRowFields);
  if (count == 0 || IsZeroingNote(line)) return;
  if (count != kRowFields || fields[kBytesField].size() >= IPT_COUNTER_SIZE ||
      !IsDigit(fields[kBytesField][0])) {
    NoteUnread(listing, line);
    return;
  }
  ++listing->rows;
  uint64_t packets = 0;
  uint64_t bytes = 0;
  bool exact = ReadCounter(fields[kPacketsField], &packets) &&
               ReadCounter(fields[kBytesField], &bytes);
  if (IsMarkerRule(fields)) {
    if (listing->marker.count++ == 0) {
      listing->marker.packets = exact ? packets : 0;
      listing->marker.bytes = exact ? bytes : 0;
    }
    return;
  }
  std::string_view source = fields[kSourceField];
  std::string_view destination = fields[kDestinationField];
  bool incoming = IsAnyAddress(source);
  std::string_view host = incoming ? destination : source;
  if (IsAnyAddress(host)) return;
  // A NUL byte would cut the host text short and merge it with another.
  if (host.size() >= HOST_TEXT_SIZE || host.find('\0') != std::string_view::npos) {
    NoteUnread(listing, line);
    return;
  }

  char counter[IPT_COUNTER_SIZE] = {0};
  CopyText(counter, fields[kBytesField]);
  // A whole number reads as the same double either way.
  double reading = exact ? static_cast<double>(bytes) : ConvertBytesStringToNumber(counter, 'B');
  if (!std::isfinite(reading)) {
    NoteUnread(listing, line);
    return;
  }
  ClientCounters* client = ClientFor(listing, index, host);
  (incoming ? client->in : client->out) += reading;
  if (IsPlainRule(fields)) ++(incoming ? client->plainInRules : client->plainOutRules);

  RuleCounters rule;
  rule.match.reserve(line.size());
  for (size_t f = kProtField; f < kRowFields; ++f) {
    if (f > kProtField) rule.match += ' ';
    rule.match.append(fields[f].data(), fields[f].size());
  }
  CopyText(rule.host, client->host);
  rule.clientIndex = static_cast<size_t>(client - listing->clients.data());
  rule.incoming = incoming;
  rule.exact = exact;
  rule.packets = exact ? packets : 0;
  rule.bytes = exact ? bytes : 0;
  listing->rules.push_back(std::move(rule));
}

}  // namespace

void ReadLiveListing(std::string_view text, LiveListing* listing) {
  *listing = LiveListing();
  ClientIndex index;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!listing->header) {
      listing->header = line.find("destination") != std::string_view::npos;
      continue;
    }
    ReadRuleLine(line, listing, &index);
  }
}
