// Template-driven HTML report: a template file printed line by line with its
// <#TAGS> filled in from the report and, inside a detail block repeated once
// per client, from each client's traffic.
#ifndef VETREL_REPORT_TEMPLATE_H_
#define VETREL_REPORT_TEMPLATE_H_

#include <ctime>

#include "report/host_name.h"
#include "traffic/host_table.h"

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

// 1 when one of the first count tags of table occurs in text, else 0.
int isSpecialHTMLTagParameterEnabled(const char* text, int count, const char* const* table);

// Prints the template report of current; without fromText/toText the range
// shown is that of the table's data (the texts are shown HTML-escaped). The
// day tags (report/daily_page.h) show dailyTraffic, or when that is null the
// table's own days (as a listing report loads them). The name tags show the
// names of names (report/client_names.h), looked up only for blocks that
// hold a name tag; names may be null (no name is known). Returns false when
// the template cannot be opened (nothing is printed) or a read fails
// part-way.
bool DisplayResultsUsingTemplateFile(const char* templatePath, const UsageTable& current,
                                     const HostUsage* baseline, time_t runStart,
                                     const char* fromText, const char* toText,
                                     const HostInfoFlags* flags, ClientNames* names,
                                     const DailyTraffic* dailyTraffic = nullptr);

#endif  // VETREL_REPORT_TEMPLATE_H_
