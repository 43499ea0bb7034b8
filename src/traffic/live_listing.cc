// Reading a live chain listing line by line into per-client byte sums.
#include "traffic/live_listing.h"

#include <charconv>
#include <cstdio>
#include <cstring>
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

bool IsWholeAnyAddress(std::string_view a) { return a == "0.0.0.0/0" || a == "::/0"; }

bool IsAllProtocols(std::string_view prot) { return prot == "all" || prot == "0"; }

// A target-less rule of all protocols naming one interface, in or out.
bool IsTotalsRule(std::string_view prot, std::string_view in, std::string_view out) {
  return IsAllProtocols(prot) && ((in == "*") != (out == "*")) && in != "lo";
}

// The rule's match as the snapshot names it: its fields from the target or
// protocol on, one blank between.
std::string MatchText(const std::string_view* fields, size_t count) {
  std::string match;
  for (size_t f = 0; f < count; ++f) {
    if (f > 0) match += ' ';
    match.append(fields[f].data(), fields[f].size());
  }
  return match;
}

void BookTotal(LiveListing* listing, bool incoming, bool exact, uint64_t packets, uint64_t bytes,
               const std::string_view* matchFields, size_t matchCount) {
  RuleCounters rule;
  rule.match = MatchText(matchFields, matchCount);
  rule.host[0] = '\0';
  rule.clientIndex = NO_CLIENT;
  rule.incoming = incoming;
  rule.exact = exact;
  rule.total = true;
  rule.packets = exact ? packets : 0;
  rule.bytes = exact ? bytes : 0;
  listing->rules.push_back(std::move(rule));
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

// Adds one client rule's counters to the listing's rules, under client
// (one of the listing's own clients).
void BookRule(LiveListing* listing, const ClientCounters& client, bool incoming, bool exact,
              uint64_t packets, uint64_t bytes, std::string match) {
  RuleCounters rule;
  rule.match = std::move(match);
  CopyText(rule.host, client.host);
  rule.clientIndex = static_cast<size_t>(&client - listing->clients.data());
  rule.incoming = incoming;
  rule.exact = exact;
  rule.total = false;
  rule.packets = exact ? packets : 0;
  rule.bytes = exact ? bytes : 0;
  listing->rules.push_back(std::move(rule));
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
  if (IsTotalsRule(fields[kProtField], fields[kInField], fields[kOutField]) &&
      IsWholeAnyAddress(source) && IsWholeAnyAddress(destination)) {
    BookTotal(listing, fields[kOutField] != "*", exact, packets, bytes, fields + kProtField,
              kRowFields - kProtField);
    return;
  }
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

  std::string match;
  match.reserve(line.size());
  for (size_t f = kProtField; f < kRowFields; ++f) {
    if (f > kProtField) match += ' ';
    match.append(fields[f].data(), fields[f].size());
  }
  BookRule(listing, *client, incoming, exact, packets, bytes, std::move(match));
}

// Starts *listing afresh, passes over text up to its column header line
// (the first with "destination") and hands every line after it to
// readRule(line, listing, &index).
template <typename ReadRule>
void ReadListingLines(std::string_view text, LiveListing* listing, ReadRule readRule) {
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
    readRule(line, listing, &index);
  }
}

}  // namespace

void ReadLiveListing(std::string_view text, LiveListing* listing) {
  ReadListingLines(text, listing, ReadRuleLine);
}

// ---- IPv6 listings ----

namespace {

// Fields of one IPv6 rule row, whichever form the listing has.
struct Row6 {
  std::string_view target;  // empty: none
  std::string_view prot;
  std::string_view in;
  std::string_view out;
  std::string_view source;
  std::string_view destination;
  const std::string_view* rest;  // the match text after the addresses
  size_t restCount;
};

constexpr size_t kMaxRow6Fields = 24;

bool HasColon(std::string_view text) { return text.find(':') != std::string_view::npos; }

// Finds the layout of a row of n fields: the addresses are the first two
// fields in a row holding ':' at field 5 (no target, no opt column), 6
// (target or opt) or 7 (both); the two before them are the interfaces.
bool LayoutOf6(const std::string_view* f, size_t n, Row6* row) {
  for (size_t s = 5; s <= 7; ++s) {
    if (s + 1 >= n) return false;
    if (!HasColon(f[s]) || !HasColon(f[s + 1])) continue;
    size_t middle = s - 4;  // fields between the counters and the interfaces
    *row = Row6();
    if (middle == 1) {
      row->prot = f[2];
    } else if (middle == 2) {
      if (f[3] == "--") {
        row->prot = f[2];
      } else {
        row->target = f[2];
        row->prot = f[3];
      }
    } else {
      if (f[4] != "--") return false;
      row->target = f[2];
      row->prot = f[3];
    }
    row->in = f[s - 2];
    row->out = f[s - 1];
    row->source = f[s];
    row->destination = f[s + 1];
    row->rest = f + s + 2;
    row->restCount = n - (s + 2);
    return true;
  }
  return false;
}

bool IsAny6(std::string_view a) { return a == "::/0"; }
bool IsZero6(std::string_view a) { return a == "::" || a == "::/128"; }

bool ReadHex32(std::string_view text, uint32_t* value) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  const char* end = text.data() + text.size();
  std::from_chars_result r = std::from_chars(text.data() + 2, end, *value, 16);
  return r.ec == std::errc() && r.ptr == end;
}

// "V/M" or "V": the value (the mask is the chain's and not needed here).
bool ReadMarkValue(std::string_view text, uint32_t* value) {
  size_t slash = text.find('/');
  uint32_t mask = 0;
  if (slash != std::string_view::npos && !ReadHex32(text.substr(slash + 1), &mask)) return false;
  return ReadHex32(text.substr(0, slash), value) && *value != 0;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A MAC as ip6tables prints it (1.4 in upper case), in lower case.
bool ReadMac(std::string_view text, char (&mac)[MAC_TEXT_SIZE]) {
  if (text.size() != MAC_TEXT_SIZE - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i % 3 == 2 ? c != ':' : !IsHexDigit(c)) return false;
    mac[i] = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  mac[MAC_TEXT_SIZE - 1] = '\0';
  return true;
}

// The CONNMARK target's text: "CONNMARK xset V/M", "CONNMARK set V" or
// "CONNMARK or V" (how ip6tables prints --set-xmark for some values).
bool ReadSetMark(const std::string_view* f, size_t n, uint32_t* value) {
  if (n != 3 || f[0] != "CONNMARK") return false;
  if (f[1] == "xset" || f[1] == "set" || f[1] == "or") return ReadMarkValue(f[2], value);
  return false;
}

void BookClient6(LiveListing* listing, ClientIndex* index, uint32_t mark, bool incoming,
                 bool exact, uint64_t packets, uint64_t bytes, std::string match) {
  char host[HOST_TEXT_SIZE] = {0};
  MarkText(mark, host);
  ClientCounters* client = ClientFor(listing, index, host);
  (incoming ? client->in : client->out) += static_cast<double>(bytes);
  ++(incoming ? client->plainInRules : client->plainOutRules);
  BookRule(listing, *client, incoming, exact, packets, bytes, std::move(match));
}

void ReadRule6Line(std::string_view line, LiveListing* listing, ClientIndex* index) {
  std::string_view f[kMaxRow6Fields];
  size_t n = SplitFields(line, f, kMaxRow6Fields);
  if (n == 0 || IsZeroingNote(line)) return;
  Row6 row;
  uint64_t packets = 0;
  uint64_t bytes = 0;
  if (n > kMaxRow6Fields || n < 7 || !ReadCounter(f[kPacketsField], &packets) ||
      !ReadCounter(f[kBytesField], &bytes) || !LayoutOf6(f, n, &row)) {
    NoteUnread(listing, line);
    return;
  }
  ++listing->rows;
  // The match text with the opt column as 1.8 prints it, so that both
  // forms name a rule alike.
  std::string match;
  match.reserve(line.size());
  if (!row.target.empty()) match.append(row.target.data(), row.target.size()).append(" ");
  match.append(row.prot.data(), row.prot.size()).append(" -- ");
  match.append(row.in.data(), row.in.size()).append(" ");
  match.append(row.out.data(), row.out.size()).append(" ");
  match.append(row.source.data(), row.source.size()).append(" ");
  match.append(row.destination.data(), row.destination.size());
  for (size_t i = 0; i < row.restCount; ++i) {
    // Hardware addresses in lower case, as 1.8 prints them.
    char lower[MAC_TEXT_SIZE] = {0};
    match.append(" ");
    if (ReadMac(row.rest[i], lower)) {
      match.append(lower);
    } else {
      match.append(row.rest[i].data(), row.rest[i].size());
    }
  }

  const bool all = IsAllProtocols(row.prot);
  if (row.target.empty() && row.restCount == 0 && all && row.in == "lo" && row.out == "*" &&
      IsZero6(row.source) && IsZero6(row.destination)) {
    if (listing->marker.count++ == 0) {
      listing->marker.packets = packets;
      listing->marker.bytes = bytes;
    }
    return;
  }
  const bool any = IsAny6(row.source) && IsAny6(row.destination);
  if (row.target.empty() && row.restCount == 0 && any && IsTotalsRule(row.prot, row.in, row.out)) {
    std::string_view whole[1] = {match};
    BookTotal(listing, row.out != "*", true, packets, bytes, whole, 1);
    return;
  }
  uint32_t mark = 0;
  char mac[MAC_TEXT_SIZE] = {0};
  if (row.target == "CONNMARK" && all && any && row.in != "*" && row.out == "*" &&
      row.restCount == 5 && row.rest[0] == "MAC" && ReadMac(row.rest[1], mac) &&
      ReadSetMark(row.rest + 2, 3, &mark)) {
    MacMark entry;
    std::memcpy(entry.mac, mac, sizeof entry.mac);
    entry.mark = mark;
    listing->macMarks.push_back(entry);
    BookClient6(listing, index, mark, false, true, packets, bytes, std::move(match));
    return;
  }
  if (row.target.empty() && all && any && row.in == "*" && row.out != "*" &&
      row.restCount == 3 && row.rest[0] == "connmark" && row.rest[1] == "match" &&
      ReadMarkValue(row.rest[2], &mark)) {
    BookClient6(listing, index, mark, true, true, packets, bytes, std::move(match));
    return;
  }
  --listing->rows;
  NoteUnread(listing, line);
}

}  // namespace

void MarkText(uint32_t mark, char (&text)[HOST_TEXT_SIZE]) {
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(mark));
}

void ReadLive6Listing(std::string_view text, LiveListing* listing) {
  ReadListingLines(text, listing, ReadRule6Line);
}
