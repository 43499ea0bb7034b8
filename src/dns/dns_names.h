// How the DNS import matches names and clients against its lists: the
// ignore lists, the choice of the combine entry a name is stored under, and
// the test "the stored name ends with the entry" that the combined update
// and insert make with LIKE, as a pattern and in memory.
#ifndef VETREL_DNS_DNS_NAMES_H_
#define VETREL_DNS_DNS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

class OutputSink;

// The escape character of the combine patterns.
constexpr char kDnsLikeEscape = '\\';

// True when host equals an entry of the list, ASCII letter case ignored.
// Empty entries match nothing.
bool IsIgnoredDnsHost(const char* host, const std::vector<std::string>& ignoreHosts);

// "*ending" matches a name whose first occurrence of "ending" ends it (found
// as written, then compared ignoring ASCII case); any other entry, "*" alone
// included, matches the whole name ignoring case. Empty entries match nothing.
bool IsIgnoredDnsWebsite(const char* website, const std::vector<std::string>& ignoreWebsites);

// The index of the combine entry the name is stored under, or -1: the first
// entry whose first occurrence in the name (found as written) ends it, the
// ending compared ignoring ASCII case. With a sink, prints
// "\n================= [%d] Looking for [%s] in [%s] result [%s]\n\n" to it
// for every entry tried that occurs in the name, as the import's progress
// shows; with none (null), prints nothing.
int ChooseCombineEntry(const char* website, const std::vector<std::string>& combine,
                       OutputSink* lookingFor);

// The LIKE pattern that matches the texts ending with entry, letter case of
// ASCII letters ignored: '%' and then the entry with '%', '_' and the escape
// character each preceded by kDnsLikeEscape, so that they stand for
// themselves.
std::string CombineLikePattern(std::string_view entry);

// What "text LIKE pattern ESCAPE '\'" gives in SQL, for a pattern made by
// CombineLikePattern; text is read up to its first NUL, as SQL reads it.
bool MatchesCombinePattern(const char* text, const std::string& pattern);

#endif  // VETREL_DNS_DNS_NAMES_H_
