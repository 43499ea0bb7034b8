// Fuzz target: the parameter scanners over an arbitrary argument vector (the
// input split at NUL bytes). Every option of the table is looked up with
// every scanner, and the results are checked against what the arguments
// say: a named value is the argument's text after the option, a list's items
// joined with the separator give the value back, and an argument refused as
// an unknown option looks like an option and is the first such.
// An overlong value is refused (the value comes back empty with a message);
// the checks of values are made where every item fits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/params.h"
#include "util/text.h"

namespace {

constexpr int kMaxArgs = 12;
constexpr size_t kMaxArgLength = 1000;

const char* const kOptions[] = {
    OPT_MOREHOSTINFO, OPT_MOREHOSTINFO_APPEND, OPT_HOSTNAME_ONLY, OPT_IMPORTDAILYONLY,
    OPT_IMPORT, OPT_PURGEOLDRECORDS, OPT_COMMANDTYPE, OPT_USEHTMLTEMPLATE, OPT_DATABASE,
    OPT_STARTDATE, OPT_ENDDATE, OPT_DNSLOGFILE, OPT_SORTBY, OPT_FILTERBY, OPT_DNSIGNOREHOSTS,
    OPT_DNSIGNOREWEBSITES, OPT_DNSCOMBINEWEBSITES, OPT_IPTABLES_GET_STATS_CMD,
    OPT_IPTABLES_CLEAR_STATS_CMD, OPT_IPTABLES_TRAFFICRULE_NAME, OPT_TEST_LOGFILE,
    OPT_LOGFILEPATH, OPT_LOGFILE_INCOMINGPREFIX, OPT_LOGFILE_OUTGOINGPREFIX, OPT_FORMAT,
    OPT_READABLEUNITS, OPT_BILLINGDAY, OPT_QUOTA, OPT_CLIENTQUOTA, OPT_QUOTANEAR, OPT_TOP,
    OPT_HELPEXTRA, OPT_NAMESOURCES, OPT_LEASEFILE,
    OPT_VERSION, OPT_HELP, OPT_SHORT_HELP};

struct ListOption {
  const char* option;
  size_t itemSize;
};
const ListOption kLists[] = {{OPT_DNSLOGFILE, 1024},
                             {OPT_DNSIGNOREHOSTS, 20},
                             {OPT_DNSIGNOREWEBSITES, 100},
                             {OPT_DNSCOMBINEWEBSITES, 100}};

bool ItemsFit(const char* value, char separator, size_t itemSize) {
  size_t run = 0;
  for (const char* p = value;; ++p) {
    if (*p == separator || *p == '\0') {
      if (run + 1 > itemSize) return false;
      run = 0;
      if (*p == '\0') return true;
    } else {
      ++run;
    }
  }
}

void CheckList(const ListOption& list, int argc, char** argv, int fallback) {
  char value[kParameterWorkSize];
  std::string refusal;
  CheckForParameter(list.option, argc, argv, value, fallback, sizeof value, &refusal);
  const char separator = ',';
  bool fits = ItemsFit(value, separator, list.itemSize);
  std::string listRefusal;
  std::vector<std::string> items = CheckForParameterAsList(list.option, argc, argv, separator,
                                                           list.itemSize, fallback, &listRefusal);
  if (!fits) {
    if (!items.empty() || listRefusal.empty()) __builtin_trap();
    return;
  }
  if (!listRefusal.empty()) __builtin_trap();
  if (value[0] == '\0') {
    if (!items.empty()) __builtin_trap();
    return;
  }
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined.push_back(separator);
    if (items[i].size() >= list.itemSize) __builtin_trap();
    joined += items[i];
  }
  if (joined != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  args.emplace_back("vetrel");
  std::string current;
  for (size_t i = 0; i < size && static_cast<int>(args.size()) < kMaxArgs; ++i) {
    if (data[i] == '\0') {
      args.push_back(current);
      current.clear();
    } else if (current.size() < kMaxArgLength) {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (static_cast<int>(args.size()) < kMaxArgs) args.push_back(current);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  int fallback = -1;
  for (const char* option : kOptions) {
    const size_t optionLength = std::strlen(option);
    int index = GetParameterIndex(option, argc, argv.data());
    if (IsParameterEnabled(option, argc, argv.data()) != (index >= 0)) __builtin_trap();
    if (index == 0 || index >= argc) __builtin_trap();
    char dest[kTextBufferSize];
    std::string refusal;
    int found = CheckForParameter(option, argc, argv.data(), dest, fallback, sizeof dest, &refusal);
    if (!refusal.empty()) __builtin_trap();  // every argument fits
    if (found != index) __builtin_trap();
    if (index > 0 && std::strcmp(dest, argv[index] + optionLength) != 0) __builtin_trap();
    // A fallback position gives its whole argument, unless that looks like
    // an option.
    if (index < 0 && fallback >= 1 && fallback < argc &&
        std::strcmp(dest, LooksLikeOption(argv[fallback]) ? "" : argv[fallback]) != 0)
      __builtin_trap();
    int number = -7;
    if (CheckForParameterAsInteger(option, argc, argv.data(), &number, fallback, &refusal) != index)
      __builtin_trap();
    fallback = fallback >= argc ? -1 : fallback + 1;
  }
  for (const ListOption& list : kLists) CheckList(list, argc, argv.data(), 3);

  // An unknown option is one that looks like an option and is none of the
  // table; the nearest name offered is always one of the table.
  std::string nearest;
  int unknown = FindUnknownOption(argc, argv.data(), &nearest);
  if (unknown == 0 || unknown >= argc) __builtin_trap();
  if (unknown > 0) {
    if (!LooksLikeOption(argv[unknown])) __builtin_trap();
    bool listed = nearest.empty();
    for (size_t i = 0; i < kOptionTableSize; ++i) listed = listed || nearest == kOptionTable[i];
    if (!listed) __builtin_trap();
    for (int i = 1; i < unknown; ++i) {
      if (LooksLikeOption(argv[i]) && FindUnknownOption(i + 1, argv.data(), nullptr) == i)
        __builtin_trap();
    }
  }
  return 0;
}
