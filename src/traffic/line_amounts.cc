// Per-client rows of both families and the unattributed remainder.
#include "traffic/line_amounts.h"

#include <unordered_map>

#include "util/text.h"

const char* const UNATTRIBUTED_HOST = "unattributed";

namespace {

uint64_t Add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
uint64_t Beyond(uint64_t total, uint64_t taken) { return total > taken ? total - taken : 0; }

}  // namespace

std::vector<std::string> HostsOfMarks(const LiveListing& listing6,
                                      const std::map<std::string, std::string>& addressOfMac) {
  std::vector<std::string> hosts(listing6.clients.size());
  // Mark texts are written by MarkText alone: compared as they are.
  std::unordered_map<std::string, size_t> clientOf;
  clientOf.reserve(listing6.clients.size());
  for (size_t i = 0; i < listing6.clients.size(); ++i) clientOf.emplace(listing6.clients[i].host, i);
  for (const MacMark& m : listing6.macMarks) {
    char key[HOST_TEXT_SIZE] = {0};
    MarkText(m.mark, key);
    auto address = addressOfMac.find(m.mac);
    auto client = clientOf.find(key);
    if (address == addressOfMac.end() || client == clientOf.end()) continue;
    if (hosts[client->second].empty()) hosts[client->second] = address->second;
  }
  return hosts;
}

std::vector<LineAmount> LineAmounts(const std::vector<ClientAmount>& ipv4,
                                    const FamilyTotals& totals4,
                                    const std::vector<ClientAmount>& ipv6,
                                    const std::vector<std::string>& hostsOfIpv6,
                                    const FamilyTotals& totals6) {
  std::vector<LineAmount> rows;
  rows.reserve(ipv4.size() + 1);
  std::unordered_map<std::string, size_t> rowOf;
  uint64_t taken4In = 0;
  uint64_t taken4Out = 0;
  for (const ClientAmount& a : ipv4) {
    LineAmount row;
    row.host = a.host;
    row.in = a.in;
    row.out = a.out;
    taken4In = Add(taken4In, a.in);
    taken4Out = Add(taken4Out, a.out);
    rowOf.emplace(row.host, rows.size());
    rows.push_back(row);
  }
  uint64_t taken6In = 0;
  uint64_t taken6Out = 0;
  for (size_t i = 0; i < ipv6.size() && i < hostsOfIpv6.size(); ++i) {
    const std::string& host = hostsOfIpv6[i];
    if (host.empty()) continue;
    auto found = rowOf.find(host);
    if (found == rowOf.end()) {
      LineAmount row;
      row.host = host;
      found = rowOf.emplace(host, rows.size()).first;
      rows.push_back(row);
    }
    LineAmount& row = rows[found->second];
    row.in = Add(row.in, ipv6[i].in);
    row.out = Add(row.out, ipv6[i].out);
    row.in6 = Add(row.in6, ipv6[i].in);
    row.out6 = Add(row.out6, ipv6[i].out);
    taken6In = Add(taken6In, ipv6[i].in);
    taken6Out = Add(taken6Out, ipv6[i].out);
  }
  LineAmount rest;
  rest.host = UNATTRIBUTED_HOST;
  if (totals4.present) {
    rest.in = Beyond(totals4.in, taken4In);
    rest.out = Beyond(totals4.out, taken4Out);
  }
  if (totals6.present) {
    rest.in6 = Beyond(totals6.in, taken6In);
    rest.out6 = Beyond(totals6.out, taken6Out);
    rest.in = Add(rest.in, rest.in6);
    rest.out = Add(rest.out, rest.out6);
  }
  if (rest.in > 0 || rest.out > 0) rows.push_back(rest);
  return rows;
}

namespace {

bool IsMacText(std::string_view text) {
  if (text.size() != MAC_TEXT_SIZE - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (i % 3 == 2 ? c != ':' : !hex) return false;
  }
  return true;
}

// An IPv6 address as ip prints it: hexadecimal digits, ':' and '.', at most
// 45 characters, with a ':'.
bool IsIpv6Text(std::string_view text) {
  if (text.empty() || text.size() > 45 || text.find(':') == std::string_view::npos) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
              c == ':' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadNeighbours(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> neighbours;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view words[8];
    size_t n = 0;
    size_t i = 0;
    while (n < 8 && i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i > start) words[n++] = line.substr(start, i - start);
    }
    if (n < 3 || !IsIpv6Text(words[0])) continue;
    for (size_t w = 1; w + 1 < n; ++w) {
      if (words[w] == "lladdr" && IsMacText(words[w + 1])) {
        std::string mac(words[w + 1]);
        for (char& c : mac) {
          if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        }
        neighbours.emplace_back(std::string(words[0]), mac);
        break;
      }
    }
  }
  return neighbours;
}

namespace {
uint64_t Add64(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
}  // namespace

uint64_t AttributedBytes(const std::vector<LineAmount>& amounts) {
  uint64_t attributed = 0;
  for (const LineAmount& a : amounts) {
    if (a.host != UNATTRIBUTED_HOST) attributed = Add64(attributed, Add64(a.in, a.out));
  }
  return attributed;
}

uint64_t CountedBytes(const std::vector<LineAmount>& amounts, const FamilyTotals& totals4,
                      const FamilyTotals& totals6) {
  if (totals4.present || totals6.present) {
    return Add64(Add64(totals4.in, totals4.out), Add64(totals6.in, totals6.out));
  }
  uint64_t counted = 0;
  for (const LineAmount& a : amounts) counted = Add64(counted, Add64(a.in, a.out));
  return counted;
}
