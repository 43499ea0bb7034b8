// The command table of the front end: each command type with its banner
// and range-line rules, its report form, the reader that fills its options
// from the command line and the command unit it runs.
#ifndef VETREL_CLI_COMMAND_TABLE_H_
#define VETREL_CLI_COMMAND_TABLE_H_

#include <ctime>

#include "cli/argument_reader.h"
#include "report/host_name.h"
#include "util/status.h"

struct CommandRow;

// Reads the options of row's command from args and runs the command. Every
// option is read before anything is done, and a value refused while
// reading stops the run before the command starts.
typedef Status (*CommandRunner)(ArgumentReader* args, const CommandRow& row, time_t runStart);

struct CommandRow {
  int type;
  const char* name;
  // The version banner comes first, then the lead line (when not null).
  bool banner;
  const char* lead;
  // "Using filter date-range [start] - [end]" after the range is resolved;
  // the database reports also show their statement.
  bool rangeLine;
  ReportForm form;
  // The report title shows the range asked for, not that of the data.
  bool askedRangeTitle;
  // "flags=import=" is read (and a named database is written).
  bool imports;
  CommandRunner run;
  // "flags=format=" can ask for the JSON or CSV form: with json or csv the
  // banner and the lead line are left out, so that standard output holds the
  // document alone.
  bool machineForms;
};

// The row of a command type, or null for a type without one. Every type
// from kFirstCommandType to kLastCommandType (cli/option_table.h) has one.
const CommandRow* FindCommand(int type);

#endif  // VETREL_CLI_COMMAND_TABLE_H_
