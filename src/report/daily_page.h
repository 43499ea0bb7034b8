// Traffic per day for template pages: the data behind the day tags (one
// entry per day of the range, each with the clients that had traffic that
// day) and the filling of the day block and the day report tags.
//
// Tags, beside the template report's own:
//   <#DAYS_MAX_BYTES>  the largest day's traffic of all clients, in bytes
//                      (at least 1: the scale of the day bars)
//   <#DAYS_COUNT>      the number of days shown
// The day block <#START_DAYS> ... <#END_DAYS> is printed once per day with
//   <#DAY_DATE> (YYYY-MM-DD), <#DAY_ROW_TYPE> (even, odd, ...),
//   <#DAY_DL>, <#DAY_UL>, <#DAY_TOTAL> (megabytes, "%.2f", or the readable
//   form with its unit), <#DAY_BYTES>
// and inside it the client block <#START_DAY_HOSTS> ... <#END_DAY_HOSTS>,
// printed once per client with traffic that day, with
//   <#DAY_HOST_IP>, <#DAY_HOST_NAME>, <#DAY_HOST_INDEX> (the client's number,
//   as <#HOST_INDEX> gives it in the detail block), <#DAY_HOST_DL>,
//   <#DAY_HOST_UL>, <#DAY_HOST_TOTAL> (as the day's), <#DAY_HOST_BYTES>, and the
//   day's own tags.
// Addresses and names are HTML-escaped.
#ifndef VETREL_REPORT_DAILY_PAGE_H_
#define VETREL_REPORT_DAILY_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/usage_views.h"
#include "report/machine_report.h"
#include "traffic/host_table.h"
#include "util/byte_units.h"

extern const char* const DAY_BLOCK_START;  // "<#START_DAYS>"
extern const char* const DAY_BLOCK_END;    // "<#END_DAYS>"
extern const char* const HOST_INDEX_TAG;   // "<#HOST_INDEX>"

// A range longer than this shows only the days that had traffic.
constexpr long MAX_PAGE_DAYS = 366;

struct DayClientUsage {
  int client;  // index into DailyTraffic::clients
  int64_t in;
  int64_t out;
};

struct DayTraffic {
  long day;  // day number (dates/civil.h)
  std::vector<DayClientUsage> clients;  // in client order
};

struct DailyTraffic {
  std::vector<std::string> clients;  // host texts; a client's index is its number
  std::vector<DayTraffic> days;      // in day order
};

// From per-day rows (SelectUsageRows): every day of first..last (only the
// days with rows when the range is longer than MAX_PAGE_DAYS or not a range).
// Clients are numbered in the order of clientOrder (the report's clients,
// as the detail block lists them); clients missing there come after, in
// the order the rows name them.
DailyTraffic DailyTrafficFromRows(const std::vector<UsageRow>& dayRows, long first, long last,
                                  const std::vector<std::string>& clientOrder);

// From a host usage table whose day index 0 is firstDay, over dayCount days
// (at most MAX_DAYS), in bytes (bytesPerUnit per unit of the table), with the
// baseline's day-0 amounts taken off day 0 as the reports take them off the
// totals. Clients are numbered by their slot.
DailyTraffic DailyTrafficFromTable(const HostUsage* current, const HostUsage* baseline,
                                   long firstDay, int dayCount, double bytesPerUnit);

// The host texts of a table's clients, in slot order.
std::vector<std::string> ClientsOfTable(const HostUsage* current);

// Whether text holds any day tag or block marker.
bool HasDayTags(std::string_view text);

// Whether the template file at path holds any (false when it cannot be read).
bool FileHasDayTags(const char* path);

// Appends the whole file at path to *text; false when it cannot be opened.
bool ReadTemplateText(const char* path, std::string* text);

// Appends the day block (the text between the markers, markers removed) once
// per day, each copy followed by afterEachDay, with its client block once per
// client of that day; amounts in the given style. <#DAY_HOST_NAME> shows
// what names gives (looked up only when the client block holds the tag;
// names may be null: no name).
void ExpandDayBlock(std::string_view block, const DailyTraffic& traffic, ClientNames* names,
                    std::string* out, std::string_view afterEachDay = "",
                    AmountStyle amounts = AmountStyle::kMegabytes);

// Fills <#DAYS_MAX_BYTES> and <#DAYS_COUNT> wherever they occur in text.
void FillDayReportTags(std::string* text, const DailyTraffic& traffic);

#endif  // VETREL_REPORT_DAILY_PAGE_H_
