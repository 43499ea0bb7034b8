// The option table: every option of the command line, once, with its kind
// of value, its range or item size, its default, the commands that read it
// and its line of the extra help. The reader (cli/argument_reader.h), the
// refusal of unknown options and of values that do not read, the warning
// about options a command does not read and the extra help all go by it.
//
// A new option is one OptionId and one row of kOptions in option_table.cc,
// in the same place; then its reader, and its entries in docs/commands.md
// and docs/vetrel.1 (a test holds the three to the same options).
#ifndef VETREL_CLI_OPTION_TABLE_H_
#define VETREL_CLI_OPTION_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// One per row of the option table, in table order.
enum class OptionId {
  kMoreHostInfo,
  kMoreHostInfoAppend,
  kHostnameOnly,
  kImportDailyOnly,
  kImport,
  kPurgeOldRecords,
  kCommandType,
  kUseHtmlTemplate,
  kDatabase,
  kStartDate,
  kEndDate,
  kDnsLogFile,
  kSortBy,
  kFilterBy,
  kDnsIgnoreHosts,
  kDnsIgnoreWebsites,
  kDnsCombineWebsites,
  kIptablesGetStatsCmd,
  kIptablesClearStatsCmd,
  kIptablesTrafficRuleName,
  kTestLogFile,
  kLogFilePath,
  kLogFileIncomingPrefix,
  kLogFileOutgoingPrefix,
  kHelpExtra,
  kFormat,
  kReadableUnits,
  kBillingDay,
  kQuota,
  kClientQuota,
  kQuotaNear,
  kTop,
  kNameSources,
  kLeaseFile,
  kDnsLookups,
  kLanInterface,
  kIpv6MarkMask,
  kWanInterface,
  kInterval,
  kRounds,
  kVersion,
  kHelp,
  kShortHelp,
  // Not an option: the number of them.
  kCount,
};

// What an option's value is, and how it is checked.
enum class ValueKind {
  kSwitch,  // present or not; the whole argument is the option text
  kText,    // any text of at most kTextBufferSize - 1 characters
  kList,    // items separated by ',', each of at most itemSize - 1 characters
  kNumber,  // a whole decimal number from min to max (dates/civil.h ReadWholeNumber)
  kDate,    // the start or end of a range (dates/range_bound.h)
  kForm,    // console, html, json or csv
  kLimit,   // a number of bytes with an optional unit (util/byte_units.h)
};

// First and last command type of the command table.
constexpr int kFirstCommandType = -1;
constexpr int kLastCommandType = 16;

// A set of command types, or the mark of the options that are tested
// before any command is chosen (the help, the extra help, the version).
class CommandSet {
 public:
  constexpr CommandSet() = default;
  constexpr CommandSet(std::initializer_list<int> types) {
    for (int type : types) bits_ |= Bit(type);
  }
  static constexpr CommandSet Span(int first, int last) {
    CommandSet set;
    for (int type = first; type <= last; ++type) set.bits_ |= Bit(type);
    return set;
  }
  static constexpr CommandSet All() { return Span(kFirstCommandType, kLastCommandType); }
  static constexpr CommandSet BeforeAnyCommand() {
    CommandSet set;
    set.bits_ = kBeforeAnyCommandBit;
    return set;
  }

  constexpr CommandSet operator|(CommandSet other) const {
    CommandSet set;
    set.bits_ = bits_ | other.bits_;
    return set;
  }
  constexpr bool Has(int type) const { return (bits_ & Bit(type)) != 0; }
  constexpr bool beforeAnyCommand() const { return bits_ == kBeforeAnyCommandBit; }

 private:
  static constexpr uint32_t kBeforeAnyCommandBit = 1u << 31;
  static constexpr uint32_t Bit(int type) {
    return type >= kFirstCommandType && type <= kLastCommandType
               ? 1u << (type - kFirstCommandType)
               : 0;
  }
  uint32_t bits_ = 0;
};

// A row of the option table. Build rows with the functions below, one per
// kind, so that every row names what its values mean.
struct OptionRow {
  OptionId id;
  // As typed: a value option ends in '='; matched ignoring letter case.
  const char* text;
  ValueKind kind;
  CommandSet readBy;
  // Stands for the value in the extra help ("FILE"); null for a switch.
  const char* placeholder = nullptr;
  // kNumber: the range, and what the number is, for the refusal ("the
  // billing day"); kList: maxValue is the item size; kDate: meaning names
  // the bound ("the start date").
  long minValue = 0;
  long maxValue = 0;
  const char* meaning = nullptr;
  // The value of a number option that is not given, when it has one.
  bool hasDefault = false;
  long numberDefault = 0;
  // The value of a text option that is not given or empty, or null.
  const char* textDefault = nullptr;
  // The extra help: one to three lines of at most kExtraHelpTextWidth
  // characters split with '\n'. Null for the options of the original
  // program, which the help screen explains (--help, --version and the
  // first 24 rows); every option added beside them has one.
  const char* help = nullptr;
};

// The row of an option, its text, and the table in order.
const OptionRow& Option(OptionId id);
const char* OptionText(OptionId id);
size_t OptionCount();
const OptionRow& OptionAt(size_t index);

// The row of the option that an argument names, or null: a value option
// when the argument begins with its text, a switch when the argument is its
// whole text, letter case ignored.
const OptionRow* OptionNamedBy(const char* argument);

// The commands of a set as the extra help shows them: the types of the help
// screen one by one, the later ones with runs as first-last
// ("-1, 0, 1, 3, 4, 9, 10, 12-15"); "any" for the options tested before any
// command.
std::string CommandSetText(CommandSet set);

#endif  // VETREL_CLI_OPTION_TABLE_H_
