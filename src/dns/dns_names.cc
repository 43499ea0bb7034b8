// Name and client matching of the DNS import.
#include "dns/dns_names.h"

#include <sqlite3.h>

#include <cstring>

#include "util/output_sink.h"
#include "util/text.h"

// Tests hosts and names against the import's lists, scanning each list in order until an entry
// matches. The ending tests find the entry as written with strstr and then compare from there to
// the end of the name, so only a first occurrence that ends the name matches. The LIKE pattern and
// its in-memory test share one escape character, so both take an entry's wildcards as plain
// characters.
bool IsIgnoredDnsHost(const char* host, const std::vector<std::string>& ignoreHosts) {
  for (const std::string& entry : ignoreHosts) {
    if (!entry.empty() && EqualsNoCase(host, entry)) return true;
  }
  return false;
}

bool IsIgnoredDnsWebsite(const char* website, const std::vector<std::string>& ignoreWebsites) {
  for (const std::string& entry : ignoreWebsites) {
    if (entry.empty()) continue;
    if (entry[0] == '*' && entry.size() > 1) {
      const char* ending = entry.c_str() + 1;
      // For the entry "*.lan" the name "pc.lan" matches, but "a.lan.lan" does not: the first
      // ".lan" found has more text after it.
      const char* found = std::strstr(website, ending);
      if (found != nullptr && EqualsNoCase(found, ending)) return true;
    } else if (EqualsNoCase(website, entry)) {
      return true;
    }
  }
  return false;
}

int ChooseCombineEntry(const char* website, const std::vector<std::string>& combine,
                       OutputSink* lookingFor) {
  const int count = static_cast<int>(combine.size());
  for (int i = 0; i < count; ++i) {
    const char* entry = combine[i].c_str();
    if (entry[0] == '\0') continue;  // an empty entry matches nothing
    const char* found = std::strstr(website, entry);
    if (found == nullptr) continue;
    if (lookingFor != nullptr) {
      lookingFor->Print("\n================= [%d] Looking for [%s] in [%s] result [%s]\n\n",
                        count, entry, website, found);
    }
    if (EqualsNoCase(found, entry)) return i;
  }
  return -1;
}

std::string CombineLikePattern(std::string_view entry) {
  std::string pattern = "%";
  pattern.reserve(entry.size() + 8);
  for (char c : entry) {
    // The entry a_b becomes %a\_b, which matches "xa_b" but not "xaxb".
    if (c == '%' || c == '_' || c == kDnsLikeEscape) pattern += kDnsLikeEscape;
    pattern += c;
  }
  return pattern;
}

bool MatchesCombinePattern(const char* text, const std::string& pattern) {
  // sqlite3_strlike is the LIKE operator itself: ASCII letters match
  // regardless of case, other characters byte for byte.
  return sqlite3_strlike(pattern.c_str(), text, static_cast<unsigned char>(kDnsLikeEscape)) == 0;
}
