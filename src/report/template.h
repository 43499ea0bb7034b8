// Template-driven HTML report: a template file printed line by line with its
// <#TAGS> filled in from the report and, inside a detail block repeated once
// per client, from each client's traffic.
#ifndef VETREL_REPORT_TEMPLATE_H_
#define VETREL_REPORT_TEMPLATE_H_

#include <ctime>

#include "report/report.h"
#include "traffic/host_table.h"

extern const char* const GLOBAL_TAGS[];
extern const char* const DETAIL_TAGS[];
extern const char* const HOST_TAGS[];

extern const int GLOBAL_TAG_COUNT;  // 7
extern const int DETAIL_TAG_COUNT;  // 2
extern const int HOST_TAG_COUNT;    // 6

extern const int TAG_INDEX_VETREL_VERSION;
extern const int TAG_INDEX_VETREL_FILTER_START;
extern const int TAG_INDEX_VETREL_FILTER_END;
extern const int TAG_INDEX_VETREL_EXECUTE_TIMESTAMP;
extern const int TAG_INDEX_TOTAL_DL;
extern const int TAG_INDEX_TOTAL_UL;
extern const int TAG_INDEX_TOTAL_TOTAL;

extern const int TAG_INDEX_DETAIL_START;
extern const int TAG_INDEX_DETAIL_END;

extern const int TAG_INDEX_HOST_ROW_TYPE;
extern const int TAG_INDEX_HOST_IP;
extern const int TAG_INDEX_HOST_NAME;
extern const int TAG_INDEX_HOST_DL;
extern const int TAG_INDEX_HOST_UL;
extern const int TAG_INDEX_HOST_TOTAL;

// 1 when one of the first count tags of table occurs in text, else 0.
int isSpecialHTMLTagParameterEnabled(const char* text, int count, const char* const* table);

void DisplayResultsUsingTemplateFile(const char* templatePath, const HostUsage* current,
                                     const HostUsage* baseline, time_t runStart,
                                     const char* fromText, const char* toText,
                                     const HostInfoFlags* flags);

#endif  // VETREL_REPORT_TEMPLATE_H_
