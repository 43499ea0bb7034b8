// The vetrel executable: all work happens in the dispatcher. The zone comes
// first, before any time is read: a run without TZ (the router's scheduler
// gives it none) takes the firmware's /etc/TZ.
#include "cli/dispatch.h"
#include "dates/zone.h"

int main(int argc, char** argv) {
  TakeZoneFileWhenTzUnset(FIRMWARE_ZONE_FILE);
  return VetrelMain(argc, argv);
}
