// The help text of the options beyond the help screen: `vetrel
// flags=helpextra` prints one entry per option of the option table that has
// a line of help (cli/option_table.h), the commands beside those of the
// help screen, and points to the manual for everything else.
#ifndef VETREL_CLI_EXTRA_HELP_H_
#define VETREL_CLI_EXTRA_HELP_H_

#include <cstddef>
#include <string>

#include "cli/option_table.h"

// Width of a text line, so that the indented help fits 80 columns.
constexpr size_t kExtraHelpTextWidth = 72;

// The entry of an option as the extra help prints it: its text with the
// placeholder of its value, then the commands that read it.
std::string ExtraHelpHeading(const OptionRow& row);

// Prints the banner, every entry and the pointer to the manual.
void PrintExtraOptionsHelp();

#endif  // VETREL_CLI_EXTRA_HELP_H_
