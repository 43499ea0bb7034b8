// Placeholder until this unit is written.
#include "cli/help.h"
const char* const VETREL_VERSION = "1.3.4";
void printAppVersion() {}
void PrintHelpScreen(const char*) {}
