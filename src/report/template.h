// Template-driven HTML report: a template file printed line by line with its
// <#TAGS> filled in from the report and, inside a detail block repeated once
// per client, from each client's traffic.
#ifndef VETREL_REPORT_TEMPLATE_H_
#define VETREL_REPORT_TEMPLATE_H_

#include <ctime>
#include <string>
#include <vector>

#include "dns/dns_views.h"
#include "report/host_name.h"
#include "traffic/host_table.h"
#include "util/byte_units.h"

struct DailyTraffic;

extern const char* const GLOBAL_TAGS[];
extern const char* const DETAIL_TAGS[];
extern const char* const HOST_TAGS[];

// Tag counts and the index of each tag in its table.
constexpr int GLOBAL_TAG_COUNT = 7;
constexpr int DETAIL_TAG_COUNT = 2;
constexpr int HOST_TAG_COUNT = 6;

enum GlobalTagIndex {
  TAG_INDEX_VETREL_VERSION = 0,
  TAG_INDEX_VETREL_FILTER_START = 1,
  TAG_INDEX_VETREL_FILTER_END = 2,
  TAG_INDEX_VETREL_EXECUTE_TIMESTAMP = 3,
  TAG_INDEX_TOTAL_DL = 4,
  TAG_INDEX_TOTAL_UL = 5,
  TAG_INDEX_TOTAL_TOTAL = 6,
};

enum DetailTagIndex {
  TAG_INDEX_DETAIL_START = 0,
  TAG_INDEX_DETAIL_END = 1,
};

enum HostTagIndex {
  TAG_INDEX_HOST_ROW_TYPE = 0,
  TAG_INDEX_HOST_IP = 1,
  TAG_INDEX_HOST_NAME = 2,
  TAG_INDEX_HOST_DL = 3,
  TAG_INDEX_HOST_UL = 4,
  TAG_INDEX_HOST_TOTAL = 5,
};

// Tags of this system beside the three tables:
//   <#VETREL_FILTER_START_ISO>, <#VETREL_FILTER_END_ISO>: the range that
//     <#VETREL_FILTER_START> and <#VETREL_FILTER_END> show, with the day
//     written YYYY-MM-DD (a time of day after it is kept; a text that is no
//     day is shown as those tags show it)
//   <#TOTAL_BYTES>: download and upload of all clients in bytes, as a whole
//     number (a report tag: 0 until a block with host tags has been printed)
//   <#HOST_BYTES>: a client's download and upload in bytes (a host tag)
//   <#AMOUNT_UNIT>: what follows an amount tag: " MB" in megabytes, nothing
//     in readable units (each amount then carries its own unit); filled
//     everywhere, in blocks too
extern const char* const FILTER_START_ISO_TAG;
extern const char* const FILTER_END_ISO_TAG;
extern const char* const TOTAL_BYTES_TAG;
extern const char* const HOST_BYTES_TAG;
extern const char* const AMOUNT_UNIT_TAG;
// <#HOST_TOP_SITES>: in a detail block, the client's most looked-up sites of
// the range, most first, each with its lookups ("news.site.test (120)"), or
// its days where the count is unknown ("old.test (2 days)"), joined by ", ",
// HTML-escaped; nothing for a client without lookups.
extern const char* const HOST_TOP_SITES_TAG;

// The sites <#HOST_TOP_SITES> shows: each client's (by host text), most
// first.
using ClientTopSites = std::vector<TopSite>;

// Whether the file at path holds <#HOST_TOP_SITES> (false when it cannot be
// read: the report then says why).
bool FileHasTopSitesTag(const char* path);

// 1 when one of the first count tags of table occurs in text, else 0.
int isSpecialHTMLTagParameterEnabled(const char* text, int count, const char* const* table);

// Prints the template report of current; without fromText/toText the range
// shown is that of the table's data (the texts are shown HTML-escaped). The
// day tags (report/daily_page.h) show dailyTraffic, or when that is null the
// table's own days (as a listing report loads them). The amount tags show
// "%.2f" of the table's figures, or in readable units the readable form of
// their bytes with its unit ("1.50 GB"). The name tags show the names of
// names (report/client_names.h), looked up only for blocks that hold a name
// tag; names may be null (no name is known). Returns false when the template
// cannot be opened (nothing is printed) or a read fails part-way.
bool DisplayResultsUsingTemplateFile(const char* templatePath, const UsageTable& current,
                                     const HostUsage* baseline, time_t runStart,
                                     const char* fromText, const char* toText,
                                     const HostInfoFlags* flags, ClientNames* names,
                                     const DailyTraffic* dailyTraffic = nullptr,
                                     AmountStyle amounts = AmountStyle::kMegabytes,
                                     const ClientTopSites* topSites = nullptr);

#endif  // VETREL_REPORT_TEMPLATE_H_
