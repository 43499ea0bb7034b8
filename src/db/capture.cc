// Placeholder until this unit is written.
#include "db/capture.h"
int mainInsertLatestStats(int, char**) { return 0; }
