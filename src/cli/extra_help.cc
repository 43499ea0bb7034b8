// The extra help: one table of the options beyond the help screen.
#include "cli/extra_help.h"

#include <cstdio>
#include <cstring>

#include "cli/help.h"
#include "cli/params.h"

namespace {

// Add an option here when you add it to the option table: its text with a
// placeholder for the value, the commands it serves, and one to three short
// lines of what it does (split with \n, each at most kExtraHelpTextWidth
// characters). Every detail goes into docs/commands.md and docs/vetrel.1.
const ExtraOptionHelp kExtraOptions[] = {
    {"flags=helpextra", "any", "print this list of the options beyond the help screen and end"},
    {"flags=format=FORM", "-1, 0, 1, 3, 4, 9, 10, 12-15",
     "json or csv in place of the report: exact bytes, nothing else on\n"
     "standard output; the views 12-15 also take console (default) or html"},
    {"flags=readableunits", "-1, 0, 1, 2, 3, 4, 12-14",
     "amounts in the largest unit that keeps the number at or above 1\n"
     "(KB, MB, GB, TB as powers of 1024) instead of megabytes"},
    {"flags=billingday=D", "12-15",
     "billing day 1 to 31 (a shorter month starts on its last day); with no\n"
     "start date the range begins with the current billing month"},
    {"flags=quota=LIMIT", "14", "limit of all clients together: 500GB, 1.5TB, 750MB, 2048 (bytes)"},
    {"flags=clientquota=LIMIT", "14", "limit of each client, as flags=quota="},
    {"flags=quotanear=P", "14", "near from P percent of a limit (default 90)"},
    {"flags=top=N", "15", "sites per client, 1 to 1000 (default 10)"},
    {"flags=namesources=LIST", "-1, 0, 1, 3, 4, 9, 10, 12-15",
     "where client names come from, always in this order: static (the\n"
     "firmware's static leases), leases (the DHCP lease file), dns (at most\n"
     "about 1 s per run); default static,leases,dns; empty: no names"},
    {"flags=leasefile=FILE", "-1, 0, 1, 3, 4, 9, 10, 12-15",
     "the DHCP server's lease file (default /var/lib/misc/dnsmasq.leases)"},
    {"-h", "any", "the help screen, as --help"},
};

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

size_t ExtraOptionCount() { return sizeof kExtraOptions / sizeof kExtraOptions[0]; }

const ExtraOptionHelp& ExtraOption(size_t index) { return kExtraOptions[index]; }

void PrintExtraOptionsHelp() {
  printAppVersion();
  std::printf("\nOptions beside those of the help screen (%s):\n\n", OPT_HELP);
  for (const ExtraOptionHelp& entry : kExtraOptions) {
    std::printf("  %s  (commands: %s)\n", entry.option, entry.commands);
    PrintIndented(entry.text);
  }
  std::printf("\nCommands beside those of the help screen (%sN):\n\n", OPT_COMMANDTYPE);
  for (const ExtraCommandHelp& entry : kExtraCommands) {
    std::printf("  %d\n", entry.type);
    PrintIndented(entry.text);
  }
  std::printf(
      "\nEvery command, option, date keyword and exit status: man vetrel\n"
      "(in the source folder: man -l docs/vetrel.1, or docs/commands.md).\n");
}
