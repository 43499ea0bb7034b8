// Canonical dotted IPv4 addresses for the accounting rules. iptables reads
// a part with a leading zero as octal ("010" is 8) and accepts shortened
// forms ("10.1" is 10.0.0.1), while its listings print the canonical form:
// a lease written any other way would get a rule for another client, or a
// new rule pair on every run because the listing never shows it as covered.
// Some well-formed addresses are no client's: 0.0.0.0 is the any-address of
// a rule (a rule for it counts all traffic and is listed as "0.0.0.0/0",
// never as covered), and broadcast, multicast and loopback addresses are
// never the source or destination of one client's forwarded traffic.
#include "setup/ipv4_address.h"

#include "util/text.h"

namespace {

constexpr int kParts = 4;
constexpr int kMaxPart = 255;
constexpr int kMaxPartDigits = 3;
// First parts of the multicast (224.0.0.0/4) and loopback (127.0.0.0/8)
// ranges.
constexpr int kFirstMulticast = 224;
constexpr int kLastMulticast = 239;
constexpr int kLoopbackPart = 127;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one part at text[*pos]: 1 to 3 digits, at most 255, into
// *partValue. Sets *leadingZero for a part of two or more digits that
// begins with '0'.
bool ReadPart(std::string_view text, size_t* pos, int* partValue, bool* leadingZero) {
  size_t start = *pos;
  int value = 0;
  while (*pos < text.size() && IsDigit(text[*pos])) {
    if (*pos - start == kMaxPartDigits) return false;
    value = value * 10 + (text[*pos] - '0');
    ++*pos;
  }
  size_t digits = *pos - start;
  if (digits == 0 || value > kMaxPart) return false;
  if (digits > 1 && text[start] == '0') *leadingZero = true;
  *partValue = value;
  return true;
}

// The addresses that are well formed but no client's own.
IPv4Check CheckClientAddress(const int (&parts)[kParts]) {
  if (parts[0] == 0 && parts[1] == 0 && parts[2] == 0 && parts[3] == 0) {
    return IPv4Check::kAnyAddress;
  }
  if (parts[0] == kMaxPart && parts[1] == kMaxPart && parts[2] == kMaxPart &&
      parts[3] == kMaxPart) {
    return IPv4Check::kBroadcast;
  }
  if (parts[0] >= kFirstMulticast && parts[0] <= kLastMulticast) return IPv4Check::kMulticast;
  if (parts[0] == kLoopbackPart) return IPv4Check::kLoopback;
  return IPv4Check::kCanonical;
}

}  // namespace

IPv4Check CanonicalIPv4Address(std::string_view text, char* canonical, size_t size) {
  if (size > 0) canonical[0] = '\0';
  size_t pos = 0;
  bool leadingZero = false;
  int parts[kParts] = {0};
  for (int part = 0; part < kParts; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return IPv4Check::kNotAnAddress;
      ++pos;
    }
    if (!ReadPart(text, &pos, &parts[part], &leadingZero)) return IPv4Check::kNotAnAddress;
  }
  size_t addressEnd = pos;
  if (pos < text.size()) {
    if (text[pos] != '/') return IPv4Check::kNotAnAddress;
    std::string_view prefix = text.substr(pos + 1);
    if (prefix.empty() || prefix.size() > 2 || !IsDigit(prefix[0]) ||
        (prefix.size() == 2 && !IsDigit(prefix[1]))) {
      return IPv4Check::kNotAnAddress;
    }
    if (prefix != "32") {
      return ReadDecimal(prefix) <= 32 ? IPv4Check::kNotOneHost : IPv4Check::kNotAnAddress;
    }
  }
  if (leadingZero) return IPv4Check::kLeadingZero;
  IPv4Check client = CheckClientAddress(parts);
  if (client != IPv4Check::kCanonical) return client;
  if (size < kIPv4TextSize || !CopyTextN(canonical, size, text.substr(0, addressEnd))) {
    if (size > 0) canonical[0] = '\0';
    return IPv4Check::kNotAnAddress;
  }
  return IPv4Check::kCanonical;
}

const char* IPv4CheckText(IPv4Check check) {
  switch (check) {
    case IPv4Check::kCanonical:
      return "";
    case IPv4Check::kLeadingZero:
      return "a part of the address has a leading zero, which iptables would read as an octal "
             "number";
    case IPv4Check::kNotOneHost:
      return "the address names a network, not one client (only /32 may follow it)";
    case IPv4Check::kAnyAddress:
      return "0.0.0.0 is no client address: iptables reads it as every address";
    case IPv4Check::kBroadcast:
      return "255.255.255.255 is the broadcast address, no client address";
    case IPv4Check::kMulticast:
      return "a multicast address (224.0.0.0 to 239.255.255.255) is no client address";
    case IPv4Check::kLoopback:
      return "a loopback address (127.x.x.x) is the router itself, no client address";
    case IPv4Check::kNotAnAddress:
      break;
  }
  return "not a dotted IPv4 address";
}
