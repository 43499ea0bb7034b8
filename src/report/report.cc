// Placeholder until this unit is written.
#include "report/report.h"
void DisplayResults(int, const HostUsage*, const HostUsage*, time_t, const char*, const char*, const HostInfoFlags*) {}
