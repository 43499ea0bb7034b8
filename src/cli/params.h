// Parameter scanning: the option table and the five readers that look an
// option up in the argument vector, by name (case-insensitive prefix match) or
// by its fallback position.
#ifndef VETREL_CLI_PARAMS_H_
#define VETREL_CLI_PARAMS_H_

#include <cstddef>

#include "util/text.h"

// The option table, in the program's table order.
extern const char* const OPT_MOREHOSTINFO;              // "flags=morehostinfo"
extern const char* const OPT_MOREHOSTINFO_APPEND;       // "flags=morehostinfo_append"
extern const char* const OPT_HOSTNAME_ONLY;             // "flags=hostname_only"
extern const char* const OPT_IMPORTDAILYONLY;           // "flags=importdailyonly"
extern const char* const OPT_IMPORT;                    // "flags=import="
extern const char* const OPT_PURGEOLDRECORDS;           // "flags=purgeoldrecords="
extern const char* const OPT_COMMANDTYPE;               // "flags=commandtype="
extern const char* const OPT_USEHTMLTEMPLATE;           // "flags=usehtmltemplate="
extern const char* const OPT_DATABASE;                  // "flags=database="
extern const char* const OPT_STARTDATE;                 // "flags=startdate="
extern const char* const OPT_ENDDATE;                   // "flags=enddate="
extern const char* const OPT_DNSLOGFILE;                // "flags=dnslogfile="
extern const char* const OPT_SORTBY;                    // "flags=sortby="
extern const char* const OPT_FILTERBY;                  // "flags=filterby="
extern const char* const OPT_DNSIGNOREHOSTS;            // "flags=dnsignorehosts="
extern const char* const OPT_DNSIGNOREWEBSITES;         // "flags=dnsignorewebsites="
extern const char* const OPT_DNSCOMBINEWEBSITES;        // "flags=dnscombinewebsites="
extern const char* const OPT_IPTABLES_GET_STATS_CMD;    // "flags=iptables-get-stats-cmd="
extern const char* const OPT_IPTABLES_CLEAR_STATS_CMD;  // "flags=iptables-clear-stats-cmd="
extern const char* const OPT_IPTABLES_TRAFFICRULE_NAME; // "flags=iptables-trafficrule-name="
extern const char* const OPT_TEST_LOGFILE;              // "flags=test-logfile="
extern const char* const OPT_LOGFILEPATH;               // "flags=logfilepath="
extern const char* const OPT_LOGFILE_INCOMINGPREFIX;    // "flags=logfile-incomingprefix="
extern const char* const OPT_LOGFILE_OUTGOINGPREFIX;    // "flags=logfile-outgoingprefix="
extern const char* const OPT_VERSION;                   // "--version"
extern const char* const OPT_HELP;                      // "--help"

// No fallback position.
constexpr int kNoPosition = -1;

// Exit status of a run refused because a command-line value does not fit
// its buffer.
constexpr int kExitValueTooLong = 1;

// 1 when an argument at positions 1..argc-1 begins with the option text
// (letter case ignored), else 0.
int IsParameterEnabled(const char* option, int argc, char** argv);

// Position (1 or more) of the first argument that begins with the option,
// else -1.
int GetParameterIndex(const char* option, int argc, char** argv);

// Copies the option's value (or, when the option is not named, the whole
// argument at the fallback position) into dest, which holds destSize bytes
// and is emptied first. Returns the position of the named option, or -1.
// A value longer than destSize - 1 characters is refused: a message names the
// option on standard error and the run ends with kExitValueTooLong.
int CheckForParameter(const char* option, int argc, char** argv, char* dest, int fallback,
                      size_t destSize = kTextBufferSize);

// As CheckForParameter, storing the decimal conversion of the value into
// *dest when the option is named or the fallback supplied a value; otherwise
// *dest keeps the caller's default.
int CheckForParameterAsInteger(const char* option, int argc, char** argv, int* dest, int fallback);

// Splits the option's value at the separator into a newly allocated array of
// items of itemSize bytes each; *list receives the array (null when there is
// no value). Returns the item count. An item longer than itemSize - 1
// characters is refused like an overlong value.
int CheckForParameterAs2DString(const char* option, int argc, char** argv, char*** list,
                                char separator, size_t itemSize, int fallback);

// Frees the items and the array of a list and sets *list to null.
void CleanupMemoryFor2DString(char*** list, int count);

#endif  // VETREL_CLI_PARAMS_H_
