// Parameter scanning: the option table and the readers that look an option
// up in the argument vector, by name (case-insensitive prefix match) or by
// its fallback position. Only the front end includes this header.
#ifndef VETREL_CLI_PARAMS_H_
#define VETREL_CLI_PARAMS_H_

#include <cstddef>
#include <string>
#include <vector>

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
extern const char* const OPT_FORMAT;                    // "flags=format="
extern const char* const OPT_READABLEUNITS;             // "flags=readableunits"
extern const char* const OPT_BILLINGDAY;                // "flags=billingday="
extern const char* const OPT_QUOTA;                     // "flags=quota="
extern const char* const OPT_CLIENTQUOTA;               // "flags=clientquota="
extern const char* const OPT_QUOTANEAR;                 // "flags=quotanear="
extern const char* const OPT_TOP;                       // "flags=top="
extern const char* const OPT_HELPEXTRA;                 // "flags=helpextra"
extern const char* const OPT_NAMESOURCES;               // "flags=namesources="
extern const char* const OPT_LEASEFILE;                 // "flags=leasefile="
extern const char* const OPT_LAN_INTERFACE;             // "flags=lan-interface="
extern const char* const OPT_IPV6_MARK_MASK;            // "flags=ipv6-mark-mask="
extern const char* const OPT_VERSION;                   // "--version"
extern const char* const OPT_HELP;                      // "--help"
extern const char* const OPT_SHORT_HELP;                // "-h" (the whole argument)

// The whole option table, in table order: every option above. An argument
// that looks like an option and is none of these is refused (see
// FindUnknownOption), so a new option must be added here too.
extern const char* const kOptionTable[];
extern const size_t kOptionTableSize;

// No fallback position.
constexpr int kNoPosition = -1;

// Exit status of a run refused because a command-line value does not fit
// its buffer.
constexpr int kExitValueTooLong = 1;

// Size of the work buffer of the integer and list readers (4095 characters).
constexpr size_t kParameterWorkSize = 4096;

// True for an argument that looks like an option rather than a value: it
// begins with "flags=" (letter case ignored), or with '-' and then anything
// but a digit (so that a negative number such as the command type -1 stays
// a value). Such an argument is never taken as the value of a fallback
// position.
bool LooksLikeOption(const char* argument);

// The first argument at positions 1..argc-1 that looks like an option but
// is none of the option table, or -1 when there is none. An argument is an
// option when it begins with the text of a value option (one ending in '=')
// or is the whole text of a switch, letter case ignored: a switch with
// anything after it is a typo, not the switch. When one is found, *nearest
// receives the option text closest to it (a couple of edits away), or stays
// empty.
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
// ends with kExitValueTooLong.

// Copies the option's value (or, when the option is not named, the whole
// argument at the fallback position, unless that argument looks like an
// option) into dest, which holds destSize bytes and is emptied first.
// Returns the position of the named option, or -1.
int CheckForParameter(const char* option, int argc, char** argv, char* dest, int fallback,
                      size_t destSize, std::string* refusal);

// As CheckForParameter, storing the decimal conversion of the value into
// *dest when the option is named or the fallback supplied a value; otherwise
// *dest keeps the caller's default. The value may hold 4095 characters.
int CheckForParameterAsInteger(const char* option, int argc, char** argv, int* dest, int fallback,
                               std::string* refusal);

// Splits the option's value (up to 4095 characters) at the separator into
// its items, empty ones included; no value gives no items. An item longer
// than itemSize - 1 characters is refused like an overlong value.
std::vector<std::string> CheckForParameterAsList(const char* option, int argc, char** argv,
                                                 char separator, size_t itemSize, int fallback,
                                                 std::string* refusal);

// The argument vector of one run and the first refusal met while reading
// it: the front end reads every option of a command through one reader and
// then asks whether anything was refused.
class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  int count() const { return argc_; }
  // argv[0] as invoked, or "vetrel" when there is none.
  const char* programName() const;

  bool Has(const char* option) const { return IsParameterEnabled(option, argc_, argv_); }
  // The value (named, else at fallback) of at most size - 1 characters;
  // *named tells whether the option was named.
  std::string Text(const char* option, int fallback, bool* named = nullptr,
                   size_t size = kTextBufferSize);
  // The integer value, or defaultValue when there is none.
  int Integer(const char* option, int fallback, int defaultValue, bool* named = nullptr);
  std::vector<std::string> List(const char* option, char separator, size_t itemSize,
                                int fallback);

  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }

 private:
  int argc_;
  char** argv_;
  std::string refusal_;
};

#endif  // VETREL_CLI_PARAMS_H_
