// Parameter scanning: the scanners that look an option text up in the
// argument vector, by name (case-insensitive prefix match) or by its
// fallback position, and the check of arguments that look like options but
// are none of the option table (cli/option_table.h). The reader of a run's
// values (cli/argument_reader.h) is built on them. Only the front end
// includes this header.
#ifndef VETREL_CLI_PARAMS_H_
#define VETREL_CLI_PARAMS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "util/text.h"

// No fallback position.
constexpr int kNoPosition = -1;

// Size of the work buffer of the number and list readers (4095 characters).
constexpr size_t kParameterWorkSize = 4096;

// True for an argument that looks like an option rather than a value: it
// begins with "flags=" (letter case ignored), or with '-' and then anything
// but a digit (so that a negative number such as the command type -1 stays
// a value). Such an argument is never taken as the value of a fallback
// position.
bool LooksLikeOption(const char* argument);

// The first argument at positions 1..argc-1 that looks like an option but
// names none of the option table (OptionNamedBy), or -1 when there is none:
// a switch with anything after it is a typo, not the switch. When one is
// found, *nearest receives the option text closest to it (a couple of edits
// away), or stays empty.
int FindUnknownOption(int argc, char** argv, std::string* nearest);

// The message that refuses an unknown option: "vetrel: unknown option
// [argument]", then "; did you mean nearest?" when there is one, and a line end.
std::string UnknownOptionMessage(const char* argument, const std::string& nearest);

// True when an argument at positions 1..argc-1 begins with the option text
// (letter case ignored).
bool IsParameterEnabled(const char* option, int argc, char** argv);

// Position (1 or more) of the first argument that begins with the option,
// else -1.
int GetParameterIndex(const char* option, int argc, char** argv);

// The readers below refuse a value longer than its buffer holds: the value
// is left empty and, unless *refusal already holds one, *refusal receives
// the message that names the option ("vetrel: the value of ... is too
// long ...\n"), for the caller to print on standard error before the run
// ends with status 1.

// Copies the option's value (or, when the option is not named, the whole
// argument at the fallback position, unless that argument looks like an
// option) into dest, which holds destSize bytes and is emptied first.
// Returns the position of the named option, or -1.
int CheckForParameter(const char* option, int argc, char** argv, char* dest, int fallback,
                      size_t destSize, std::string* refusal);

// Splits the option's value (up to 4095 characters) at the separator into
// its items, empty ones included; no value gives no items. An item longer
// than itemSize - 1 characters is refused like an overlong value.
std::vector<std::string> CheckForParameterAsList(const char* option, int argc, char** argv,
                                                 char separator, size_t itemSize, int fallback,
                                                 std::string* refusal);

#endif  // VETREL_CLI_PARAMS_H_
