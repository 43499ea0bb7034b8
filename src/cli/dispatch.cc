// Placeholder until this unit is written.
#include "cli/dispatch.h"
int VetrelMain(int, char**) { return 0; }
