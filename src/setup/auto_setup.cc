// Placeholder until this unit is written.
#include "setup/auto_setup.h"
int AutoSetupBandwidthMonitoring(HostUsage*, const char*) { return 0; }
