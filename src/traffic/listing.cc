// Placeholder until this unit is written.
#include "traffic/listing.h"
int ProcessIPTablesOutput(FILE*, const char*, HostUsage*, int, int) { return 0; }
void ProcessIPTableRow(const char*, int, const IPTableRow*, HostUsage*, int, int) {}
