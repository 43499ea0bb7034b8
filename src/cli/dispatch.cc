// The front end of a run: the help, extra-help and version tests, the
// refusal of arguments that look like options of no known name, the command
// type (refused unless it is a type of the command table), the warning about
// options the command does not read, and the command table row that reads
// the command's options and runs it. The row's banner and lead line come
// first; the message of the command's Status is printed here, and its code
// becomes the exit status.
#include "cli/dispatch.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command_table.h"
#include "cli/extra_help.h"
#include "cli/help.h"
#include "cli/option_table.h"
#include "cli/params.h"
#include "cli/view_options.h"
#include "dates/dates.h"

namespace {

// "-h", the short form of "--help", is the whole argument: "-hx" is no
// help but an unknown option.
bool HasShortHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], OptionText(OptionId::kShortHelp)) == 0) {
      return true;
    }
  }
  return false;
}

// Ends a run that was refused before its command: the message on standard
// error, status 1.
int Refused(const Status& refused) {
  PrintStatusMessage(refused);
  return refused.code();
}

}  // namespace

int VetrelMain(int argc, char** argv) {
  ArgumentReader args(argc, argv);
  if (argc < 2 || args.Has(OptionId::kHelp) || HasShortHelp(argc, argv)) {
    PrintHelpScreen(args.programName());
    std::fflush(stdout);
    return kExitHelp;
  }
  if (args.Has(OptionId::kHelpExtra)) {
    PrintExtraOptionsHelp();
    std::fflush(stdout);
    return kExitExtraHelp;
  }
  if (args.Has(OptionId::kVersion)) {
    printAppVersion();
    std::fflush(stdout);
    return kExitSuccess;
  }

  // A mistyped option must not leave a command to run on guessed values:
  // nothing runs while any argument is an option of no known name.
  std::string nearest;
  int unknown = FindUnknownOption(argc, argv, &nearest);
  if (unknown >= 0) {
    return Refused(Status::Failure(kExitFailure, UnknownOptionMessage(argv[unknown], nearest),
                                   Stream::kStderr));
  }

  time_t runStart = CurrentTime();
  // Nor does a command run that was not asked for by a number of the table.
  std::optional<long> commandType = args.Number(OptionId::kCommandType, 1);
  if (!commandType && !args.refused()) {
    args.Refuse(std::string("vetrel: no command type: name it with ") +
                OptionText(OptionId::kCommandType) +
                "N or give it at position 1 (see --help)\n");
  }
  const CommandRow* row = commandType ? FindCommand(static_cast<int>(*commandType)) : nullptr;
  if (row == nullptr) return Refused(args.RefusalStatus());

  // An option the command does not read changes nothing: the run goes on,
  // but says so.
  args.ChooseCommand(row->type);
  for (OptionId unread : args.UnreadOptions()) {
    std::fprintf(stderr, "vetrel: warning: %s has no effect on command %d (%s)\n",
                 OptionText(unread), row->type, row->name);
  }

  bool documentOnly = row->formChoice != FormChoice::kOwn && MachineFormatNamed(args);
  if (row->banner == Banner::kVersion && !documentOnly) printAppVersion();
  if (row->lead != kNoLead && !documentOnly) std::fputs(row->lead, stdout);
  Status status = row->run(&args, *row, runStart);
  PrintStatusMessage(status);
  std::fflush(stdout);
  return status.code();
}
