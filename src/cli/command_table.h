// The command table of the front end: each command type with its banner
// and range-line rules, its report form, the reader that fills its options
// from the command line and the command unit it runs.
#ifndef VETREL_CLI_COMMAND_TABLE_H_
#define VETREL_CLI_COMMAND_TABLE_H_

#include <ctime>

#include "cli/argument_reader.h"
#include "util/output_form.h"
#include "util/status.h"

struct CommandRow;

// Reads the options of row's command from args and runs the command. Every
// option is read before anything is done, and a value refused while
// reading stops the run before the command starts.
typedef Status (*CommandRunner)(ArgumentReader* args, const CommandRow& row, time_t runStart);

// Whether the version banner comes first.
enum class Banner { kNone, kVersion };

// "Using filter date-range [start] - [end]" after the range is resolved; the
// database reports also show their statement.
enum class RangeLine { kNone, kShown };

// The range the report title shows: that of the loaded data, or the range
// asked for.
enum class Title { kDataRange, kAskedRange };

// "flags=import=" is read, and a database named with it is written.
enum class Import { kNone, kNamedDatabase };

// Which forms "flags=format=" can choose. kOwnOrDocument: json or csv
// replaces the command's own form, and the banner and lead line are left
// out so that standard output holds the document alone; kAny: the views,
// whose form is console, html, json or csv; kAnyOrMetrics: a view that also
// gives the metrics ("prometheus").
enum class FormChoice { kOwn, kOwnOrDocument, kAny, kAnyOrMetrics };

// A command without a lead line.
constexpr const char* kNoLead = nullptr;

// One command type: how the front end frames its run (banner, lead line,
// range line, form) and the runner that reads its options and runs it.
struct CommandRow {
  int type;
  const char* name;
  CommandRunner run;
  Banner banner;
  // Printed after the banner, when not kNoLead.
  const char* lead;
  RangeLine rangeLine;
  // The form of the command's own report; kNone when it prints none.
  OutputForm form;
  FormChoice formChoice;
  Title title;
  Import import;
};

// The row of a command type, or null for a type without one. Every type
// from kFirstCommandType to kLastCommandType (cli/option_table.h) has one.
const CommandRow* FindCommand(int type);

#endif  // VETREL_CLI_COMMAND_TABLE_H_
