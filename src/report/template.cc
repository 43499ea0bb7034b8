// Placeholder until this unit is written.
#include "report/template.h"
int isSpecialHTMLTagParameterEnabled(const char*, int, const char* const*) { return 0; }
void DisplayResultsUsingTemplateFile(const char*, const HostUsage*, const HostUsage*, time_t, const char*, const char*, const HostInfoFlags*) {}
