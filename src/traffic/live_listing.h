// The listing a live capture reads: one chain's rules with their counters,
// summed per client and direction. Unlike the saved-listing parser, which
// books successive listings as successive counter readings, the rows of one
// live listing are summed (two rules of one client count different
// packets), every client is kept however many there are, and the caller
// learns whether the text was a chain listing at all before it stores or
// zeroes anything. Beside the per-client sums it keeps every rule with its
// counters as exact integers, and the marker rule whose counters name the
// chain's generation, for the capture that stores counter differences.
#ifndef VETREL_TRAFFIC_LIVE_LISTING_H_
#define VETREL_TRAFFIC_LIVE_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "traffic/host_table.h"

// One client's bytes in one listing.
struct ClientCounters {
  char host[HOST_TEXT_SIZE];
  double in;   // to the client (the rules naming it as destination)
  double out;  // from the client (as source)
  // Rules of the form the auto-setup makes (all protocols, any interface)
  // per direction: more than one counts the same packets again.
  int plainInRules;
  int plainOutRules;
};

constexpr size_t NO_CLIENT = static_cast<size_t>(-1);

// One rule row booked under a client, or a totals rule.
struct RuleCounters {
  // The rule's match as listed: prot opt in out source destination, one
  // blank between; with the rule's place among rules of the same match it
  // names the rule from one listing to the next.
  std::string match;
  char host[HOST_TEXT_SIZE];
  size_t clientIndex;  // the client in LiveListing::clients
  bool incoming;
  // Both counters are whole decimal numbers below 2^64 (a listing with -x);
  // otherwise packets and bytes are 0 and only the client's sums hold them.
  bool exact;
  // One of the chain's totals rules (all forwarded traffic to the LAN,
  // incoming, or from it): booked under no client (clientIndex is
  // NO_CLIENT, host empty).
  bool total;
  uint64_t packets;
  uint64_t bytes;
};

// The chain's marker rule (see IPTABLES_MARKER_CMD): it matches no forwarded
// packet, so its counters keep the values they were made with.
struct ChainMarker {
  int count = 0;  // marker rows in the listing; the first one counts
  uint64_t packets = 0;
  uint64_t bytes = 0;
};

// An IPv6 upload rule: the client's hardware address (lower case) and the
// connection mark it sets, which its download rule matches.
constexpr size_t MAC_TEXT_SIZE = 18;
struct MacMark {
  char mac[MAC_TEXT_SIZE];
  uint32_t mark;
};

struct LiveListing {
  bool header = false;  // the column header line (with "destination") was found
  int rows = 0;         // rule rows read after the header
  // Clients in the order of their first row; a client appears once.
  std::vector<ClientCounters> clients;
  // The rows booked under the clients, in listing order.
  std::vector<RuleCounters> rules;
  ChainMarker marker;
  // IPv6 listings: the upload rules' addresses and marks, in listing order.
  std::vector<MacMark> macMarks;
  // Lines after the header that are no target-less rule row (a rule with a
  // target or a match printed after the addresses, text that is no
  // listing), not counting the line iptables prints when it zeroes.
  int unreadLines = 0;
  std::string firstUnreadLine;
};

// Reads text, the whole output of "iptables -L CHAIN -vnx" (with or without
// -Z). Everything up to the first line containing "destination" is passed
// over; after it every line of exactly eight fields (pkts bytes prot opt in
// out source destination) is a rule row. A row's client and direction follow
// the listing parser's rule: a row whose source is the any-address counts
// to its destination, else from its source. Rows whose client would be the
// any-address are passed over; rows with an address longer than a host
// text or a counter that is no number count as unread lines. The marker rule
// is read as the marker, never as a client.
// A totals rule, in either family, is a target-less rule of all protocols
// and any addresses that names the LAN interface on one side only: "-o LAN"
// counts everything forwarded to the LAN (incoming), "-i LAN" everything
// from it.
void ReadLiveListing(std::string_view text, LiveListing* listing);

// The client of an IPv6 rule: its connection mark as ip6tables prints it
// ("0x10000"); the clients of an IPv6 listing carry these as host texts.
void MarkText(uint32_t mark, char (&text)[HOST_TEXT_SIZE]);

// Reads text, the whole output of "ip6tables -L CHAIN -vnx", into listing.
// Both forms of the listing are read: ip6tables 1.8 prints the opt column
// as "--" (pkts bytes [target] prot opt in out source destination [match]),
// 1.4 leaves it blank (one field less). Rows are:
//   upload:   CONNMARK ... LAN * ::/0 ::/0 MAC aa:bb:.. CONNMARK xset V/M
//             (or "set V", "or V"): bytes from the client with mark V, and
//             its address in macMarks;
//   download: ... * LAN ::/0 ::/0 connmark match V/M: bytes to the client
//             with mark V;
//   totals, as in IPv4, with ::/0 for the any-address;
//   the marker: -i lo -s ::/128 -d ::/128 (listed "::").
// Clients are keyed by mark (MarkText); any other row is an unread line.
void ReadLive6Listing(std::string_view text, LiveListing* listing);

#endif  // VETREL_TRAFFIC_LIVE_LISTING_H_
