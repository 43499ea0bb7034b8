// The extra help: the options of the table with a line of help, and the
// commands beyond the help screen.
#include "cli/extra_help.h"

#include <cstdio>
#include <cstring>

#include "cli/help.h"

namespace {

// The commands beside those of the help screen, each with one to three
// lines of at most kExtraHelpTextWidth characters.
struct ExtraCommandHelp {
  int type;
  const char* text;
};
const ExtraCommandHelp kExtraCommands[] = {
    {11, "create the database from the schema built into the program, or give\n"
         "an older vetrel database the tables and indexes it lacks:\n"
         "vetrel flags=commandtype=11 flags=database=FILE"},
    {12, "traffic per client and day of a range (named options only):\n"
         "vetrel flags=commandtype=12 flags=database=FILE flags=startdate=today-6"},
    {13, "traffic per client and billing month:\n"
         "vetrel flags=commandtype=13 flags=database=FILE flags=billingday=25"},
    {14, "quota check for cron; ends with 2 when a limit is passed, 3 when near:\n"
         "vetrel flags=commandtype=14 flags=database=FILE flags=billingday=25\n"
         "flags=quota=500GB"},
    {15, "top sites: per client the names looked up on the most days:\n"
         "vetrel flags=commandtype=15 flags=database=FILE flags=top=5"},
};

void PrintIndented(const char* text) {
  for (const char* line = text; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    int length = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
    std::printf("      %.*s\n", length, line);
    line += length;
    if (*line == '\n') ++line;
  }
}

}  // namespace

std::string ExtraHelpHeading(const OptionRow& row) {
  std::string heading = row.text;
  if (row.placeholder != nullptr) heading += row.placeholder;
  return heading + "  (commands: " + CommandSetText(row.readBy) + ")";
}

void PrintExtraOptionsHelp() {
  printAppVersion();
  std::printf("\nOptions beside those of the help screen (%s):\n\n",
              OptionText(OptionId::kHelp));
  for (size_t i = 0; i < OptionCount(); ++i) {
    const OptionRow& row = OptionAt(i);
    if (row.help == nullptr) continue;
    std::printf("  %s\n", ExtraHelpHeading(row).c_str());
    PrintIndented(row.help);
  }
  std::printf("\nCommands beside those of the help screen (%sN):\n\n",
              OptionText(OptionId::kCommandType));
  for (const ExtraCommandHelp& entry : kExtraCommands) {
    std::printf("  %d\n", entry.type);
    PrintIndented(entry.text);
  }
  std::printf(
      "\nEvery command, option, date keyword and exit status: man vetrel\n"
      "(in the source folder: man -l docs/vetrel.1, or docs/commands.md).\n");
}
