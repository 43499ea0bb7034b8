// What a live capture tells the owner: its lines on standard output (the
// resets, the summary, the line's share) and its notes on standard error
// (rules that count nothing or twice, the acceleration that passes the chain
// by), and the texts of the failures it ends with. The capture command's
// own helper; nothing here reads or stores counters.
#ifndef VETREL_COMMANDS_CAPTURE_NOTES_H_
#define VETREL_COMMANDS_CAPTURE_NOTES_H_

#include <ctime>
#include <string>
#include <vector>

#include "commands/options.h"
#include "dates/dates.h"
#include "db/kept_capture.h"
#include "traffic/counter_delta.h"
#include "traffic/line_amounts.h"
#include "traffic/line_check.h"
#include "traffic/live_listing.h"
#include "util/command.h"

// format's text with its values, cut at four text buffers.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What to tell the owner when the chain could not be listed by command.
std::string ListingFailure(const std::string& command, const CommandResult& result);

// Says on standard output why every counter of a family counts whole, when
// it is not the usual reading of counters that moved on; family is "" for
// IPv4 and "IPv6 " for IPv6 (a restart is said once, with IPv4's).
void ReportResets(const CounterChange& change, const char* family = "");

// Notes on standard error about rules that count nothing or count twice.
void ReportListingNotes(const LiveListing& listing);

// Notes on standard error about IPv6 clients no lease names (hosts: per
// mark, empty for those) and about rules whose counters are no whole
// numbers (inexact, both families).
void ReportUncountedRules(const std::vector<std::string>* ipv6Hosts, int inexact);

// The console summary of the first MAX_HOSTS clients, in megabytes as every
// other report shows.
void PrintSummary(const std::vector<CaptureRow>& rows, time_t runStart, DateValue today,
                  AmountStyle amounts);

// After the summary: the share of the line the clients took, and the
// warnings of acceleration and of a chain that counted far less than the
// line.
void ReportLine(const CaptureOptions& options, const WanReading& wan,
                const std::vector<LineAmount>& amounts, const FamilyTotals& totals4,
                const FamilyTotals& totals6);

#endif  // VETREL_COMMANDS_CAPTURE_NOTES_H_
