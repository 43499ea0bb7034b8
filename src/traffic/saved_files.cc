// Placeholder until this unit is written.
#include "traffic/saved_files.h"
void ProcessLogFile(const char*, const char*, HostUsage*, int, int, const char*) {}
void ProcessTrafficByDirectionFlow(const char*, const char*, int, const char*, const char*, HostUsage*, HostUsage*) {}
