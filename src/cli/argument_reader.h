// The reader of one run's command line: each value of the chosen command
// read once, by its row of the option table, and checked by its kind. A
// value that does not read is refused with a message that names the option
// and the value as typed; the first refusal of a run is kept, and the front
// end ends the run with it before the command does anything.
#ifndef VETREL_CLI_ARGUMENT_READER_H_
#define VETREL_CLI_ARGUMENT_READER_H_

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/params.h"
#include "dates/civil.h"
#include "report/machine_report.h"
#include "util/status.h"

class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  int count() const { return argc_; }
  // argv[0] as invoked, or "vetrel" when there is none.
  const char* programName() const;

  // The command whose options are read from here on. Before one is chosen
  // only the command type and the options tested before any command read.
  // An option the table does not list for the command reads as not given.
  void ChooseCommand(int type);

  // The options named on the command line that the chosen command does not
  // read, each once, in the order they were first given.
  std::vector<OptionId> UnreadOptions() const;
  // The options the command's reader asked for so far.
  bool Consulted(OptionId id) const { return consulted_[Index(id)]; }

  // A switch: some argument begins with its text (so flags=morehostinfo_append
  // also gives flags=morehostinfo).
  bool Has(OptionId id);
  // A text value: named, else the argument at fallback (unless that is an
  // option), else the row's default when the value is empty; *named tells
  // whether the option was named.
  std::string Text(OptionId id, int fallback, bool* named = nullptr);
  // The items of a list value (see CheckForParameterAsList).
  std::vector<std::string> List(OptionId id, int fallback);
  // A number value; the row's default when not given; nothing when not
  // given without a default, or refused.
  std::optional<long> Number(OptionId id, int fallback = kNoPosition);
  // A range bound resolved (dates/range_bound.h): today when not given or
  // empty, "" when refused.
  std::string Date(OptionId id, int fallback, bool* named = nullptr);
  // A form; with machineOnly only json and csv read (the other commands
  // print a form of their own).
  std::optional<OutputForm> Form(OptionId id, bool machineOnly);
  // A byte limit; nothing when not named or refused.
  std::optional<int64_t> Limit(OptionId id);

  // The value of a named option as typed, unchecked, or nothing: for a look
  // ahead that must not refuse (or count as reading the option).
  std::optional<std::string> NamedValue(OptionId id) const;

  // Reads a resolved range into *range (when given), the value the
  // commands query with; refuses one whose start lies after its end.
  void CheckRange(const std::string& start, const std::string& end, DayRange* range = nullptr);

  // Keeps message as the run's refusal unless one is kept already.
  void Refuse(const std::string& message);
  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  // The refusal as the run's status: exit status 1, the message on
  // standard error.
  Status RefusalStatus() const { return Status::Failure(kExitFailure, refusal_, Stream::kStderr); }

 private:
  static size_t Index(OptionId id) { return static_cast<size_t>(id); }
  // Marks the option as asked for; false when the chosen command does not
  // read it.
  bool Reads(OptionId id);
  // The option as the user wrote it, for a refusal: "flags=top=0", or
  // "[abc] at position 1 (flags=commandtype=)".
  std::string Shown(OptionId id, bool named, const std::string& value, int fallback) const;

  int argc_;
  char** argv_;
  std::optional<int> command_;
  std::bitset<static_cast<size_t>(OptionId::kCount)> consulted_;
  std::string refusal_;
};

#endif  // VETREL_CLI_ARGUMENT_READER_H_
