// The version banner and the help screen.
#ifndef VETREL_CLI_HELP_H_
#define VETREL_CLI_HELP_H_

// Version text printed by the banner and by every report header.
extern const char* const VETREL_VERSION;  // "1.3.4"

// Prints "vetrel v<version> [<build date> <build time>] <notice>\n".
void printAppVersion();

// Prints the whole help screen; programName is argv[0] as invoked.
void PrintHelpScreen(const char* programName);

#endif  // VETREL_CLI_HELP_H_
