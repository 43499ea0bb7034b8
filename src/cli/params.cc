// The option table and the argument-vector scanners.
#include "cli/params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

const char* const OPT_MOREHOSTINFO = "flags=morehostinfo";
const char* const OPT_MOREHOSTINFO_APPEND = "flags=morehostinfo_append";
const char* const OPT_HOSTNAME_ONLY = "flags=hostname_only";
const char* const OPT_IMPORTDAILYONLY = "flags=importdailyonly";
const char* const OPT_IMPORT = "flags=import=";
const char* const OPT_PURGEOLDRECORDS = "flags=purgeoldrecords=";
const char* const OPT_COMMANDTYPE = "flags=commandtype=";
const char* const OPT_USEHTMLTEMPLATE = "flags=usehtmltemplate=";
const char* const OPT_DATABASE = "flags=database=";
const char* const OPT_STARTDATE = "flags=startdate=";
const char* const OPT_ENDDATE = "flags=enddate=";
const char* const OPT_DNSLOGFILE = "flags=dnslogfile=";
const char* const OPT_SORTBY = "flags=sortby=";
const char* const OPT_FILTERBY = "flags=filterby=";
const char* const OPT_DNSIGNOREHOSTS = "flags=dnsignorehosts=";
const char* const OPT_DNSIGNOREWEBSITES = "flags=dnsignorewebsites=";
const char* const OPT_DNSCOMBINEWEBSITES = "flags=dnscombinewebsites=";
const char* const OPT_IPTABLES_GET_STATS_CMD = "flags=iptables-get-stats-cmd=";
const char* const OPT_IPTABLES_CLEAR_STATS_CMD = "flags=iptables-clear-stats-cmd=";
const char* const OPT_IPTABLES_TRAFFICRULE_NAME = "flags=iptables-trafficrule-name=";
const char* const OPT_TEST_LOGFILE = "flags=test-logfile=";
const char* const OPT_LOGFILEPATH = "flags=logfilepath=";
const char* const OPT_LOGFILE_INCOMINGPREFIX = "flags=logfile-incomingprefix=";
const char* const OPT_LOGFILE_OUTGOINGPREFIX = "flags=logfile-outgoingprefix=";
// The options of the views and the machine-readable forms.
const char* const OPT_FORMAT = "flags=format=";
const char* const OPT_READABLEUNITS = "flags=readableunits";
const char* const OPT_BILLINGDAY = "flags=billingday=";
const char* const OPT_QUOTA = "flags=quota=";
const char* const OPT_CLIENTQUOTA = "flags=clientquota=";
const char* const OPT_QUOTANEAR = "flags=quotanear=";
const char* const OPT_TOP = "flags=top=";
const char* const OPT_HELPEXTRA = "flags=helpextra";
// Where the reports take client names from.
const char* const OPT_NAMESOURCES = "flags=namesources=";
const char* const OPT_LEASEFILE = "flags=leasefile=";
const char* const OPT_LAN_INTERFACE = "flags=lan-interface=";
const char* const OPT_IPV6_MARK_MASK = "flags=ipv6-mark-mask=";
const char* const OPT_VERSION = "--version";
const char* const OPT_HELP = "--help";
const char* const OPT_SHORT_HELP = "-h";

const char* const kOptionTable[] = {
    OPT_MOREHOSTINFO,
    OPT_MOREHOSTINFO_APPEND,
    OPT_HOSTNAME_ONLY,
    OPT_IMPORTDAILYONLY,
    OPT_IMPORT,
    OPT_PURGEOLDRECORDS,
    OPT_COMMANDTYPE,
    OPT_USEHTMLTEMPLATE,
    OPT_DATABASE,
    OPT_STARTDATE,
    OPT_ENDDATE,
    OPT_DNSLOGFILE,
    OPT_SORTBY,
    OPT_FILTERBY,
    OPT_DNSIGNOREHOSTS,
    OPT_DNSIGNOREWEBSITES,
    OPT_DNSCOMBINEWEBSITES,
    OPT_IPTABLES_GET_STATS_CMD,
    OPT_IPTABLES_CLEAR_STATS_CMD,
    OPT_IPTABLES_TRAFFICRULE_NAME,
    OPT_TEST_LOGFILE,
    OPT_LOGFILEPATH,
    OPT_LOGFILE_INCOMINGPREFIX,
    OPT_LOGFILE_OUTGOINGPREFIX,
    OPT_FORMAT,
    OPT_READABLEUNITS,
    OPT_BILLINGDAY,
    OPT_QUOTA,
    OPT_CLIENTQUOTA,
    OPT_QUOTANEAR,
    OPT_TOP,
    OPT_HELPEXTRA,
    OPT_NAMESOURCES,
    OPT_LEASEFILE,
    OPT_LAN_INTERFACE,
    OPT_IPV6_MARK_MASK,
    OPT_VERSION,
    OPT_HELP,
    OPT_SHORT_HELP,
};
const size_t kOptionTableSize = sizeof kOptionTable / sizeof kOptionTable[0];

namespace {

// Keeps the first refusal of a run.
void Refuse(std::string* refusal, const char* format, const char* option, size_t limit,
            const char* item = nullptr) {
  if (refusal == nullptr || !refusal->empty()) return;
  char message[kTextBufferSize] = {0};
  if (item != nullptr) {
    FormatText(message, sizeof message, format, option, limit, item);
  } else {
    FormatText(message, sizeof message, format, option, limit);
  }
  *refusal = message;
}

const char* const kValueTooLong = "vetrel: the value of %s is too long (at most %zu characters)\n";
const char* const kItemTooLong =
    "vetrel: an item of %s is too long (at most %zu characters): %.40s...\n";

const char* const kOptionPrefix = "flags=";

// The name part of an option text or of an argument, for the nearest-name
// search: what follows "flags=" or the leading dashes, up to and including
// the first '='.
std::string_view NamePart(std::string_view text) {
  if (StartsWithNoCase(text, kOptionPrefix)) {
    text.remove_prefix(std::strlen(kOptionPrefix));
  } else {
    while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  }
  size_t equals = text.find('=');
  return equals == std::string_view::npos ? text : text.substr(0, equals + 1);
}

bool IsKnownOption(const char* argument) {
  for (size_t i = 0; i < kOptionTableSize; ++i) {
    std::string_view option = kOptionTable[i];
    bool takesValue = !option.empty() && option.back() == '=';
    if (takesValue ? StartsWithNoCase(argument, option) : EqualsNoCase(argument, option)) {
      return true;
    }
  }
  return false;
}

// Up to two edits, and fewer than half the name's characters: a guess that
// is likely to be what was meant.
constexpr size_t kMaxSuggestionEdits = 2;

std::string NearestOption(const char* argument) {
  std::string_view name = NamePart(argument);
  const char* best = nullptr;
  size_t bestDistance = kMaxSuggestionEdits + 1;
  for (size_t i = 0; i < kOptionTableSize; ++i) {
    size_t d = EditDistanceNoCase(name, NamePart(kOptionTable[i]), kMaxSuggestionEdits);
    if (d < bestDistance && 2 * d < name.size()) {
      best = kOptionTable[i];
      bestDistance = d;
    }
  }
  return best != nullptr ? std::string(best) : std::string();
}

// An argument shown in a message: a few hundred characters are enough to
// recognise it.
constexpr size_t kShownArgument = 200;

}  // namespace

bool LooksLikeOption(const char* argument) {
  if (argument == nullptr) return false;
  if (StartsWithNoCase(argument, kOptionPrefix)) return true;
  return argument[0] == '-' && argument[1] != '\0' && !(argument[1] >= '0' && argument[1] <= '9');
}

int FindUnknownOption(int argc, char** argv, std::string* nearest) {
  for (int i = 1; i < argc; ++i) {
    if (!LooksLikeOption(argv[i]) || IsKnownOption(argv[i])) continue;
    if (nearest != nullptr) *nearest = NearestOption(argv[i]);
    return i;
  }
  return -1;
}

std::string UnknownOptionMessage(const char* argument, const std::string& nearest) {
  std::string shown(argument);
  if (shown.size() > kShownArgument) shown = shown.substr(0, kShownArgument) + "...";
  std::string message = "vetrel: unknown option [" + shown + "]";
  if (!nearest.empty()) message += "; did you mean " + nearest + "?";
  return message + "\n";
}

int GetParameterIndex(const char* option, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && StartsWithNoCase(argv[i], option)) return i;
  }
  return -1;
}

bool IsParameterEnabled(const char* option, int argc, char** argv) {
  return GetParameterIndex(option, argc, argv) >= 0;
}

int CheckForParameter(const char* option, int argc, char** argv, char* dest, int fallback,
                      size_t destSize, std::string* refusal) {
  if (dest != nullptr && destSize > 0) dest[0] = '\0';
  int index = GetParameterIndex(option, argc, argv);
  if (index < 0) {
    if (fallback >= 0 && fallback < argc && dest != nullptr && argv[fallback] != nullptr &&
        !LooksLikeOption(argv[fallback])) {
      if (!CopyTextN(dest, destSize, argv[fallback])) {
        dest[0] = '\0';
        Refuse(refusal, kValueTooLong, option, destSize - 1);
      }
    }
    return -1;
  }
  if (dest == nullptr) return index;
  const char* value = argv[index] + std::strlen(option);
  if (*value != '\0' && !CopyTextN(dest, destSize, value)) {
    dest[0] = '\0';
    Refuse(refusal, kValueTooLong, option, destSize - 1);
  }
  return index;
}

int CheckForParameterAsInteger(const char* option, int argc, char** argv, int* dest, int fallback,
                               std::string* refusal) {
  char work[kParameterWorkSize] = {0};
  int index = CheckForParameter(option, argc, argv, work, fallback, sizeof work, refusal);
  if ((index >= 0 || work[0] != '\0') && dest != nullptr) {
    *dest = ClampToInt(ReadDecimal(work));
  }
  return index;
}

std::vector<std::string> CheckForParameterAsList(const char* option, int argc, char** argv,
                                                 char separator, size_t itemSize, int fallback,
                                                 std::string* refusal) {
  std::vector<std::string> items;
  char work[kParameterWorkSize] = {0};
  CheckForParameter(option, argc, argv, work, fallback, sizeof work, refusal);
  if (work[0] == '\0') return items;

  // Refuse an overlong item before any is kept.
  std::string_view rest(work);
  while (true) {
    size_t end = rest.find(separator);
    std::string_view item = rest.substr(0, end);
    if (item.size() + 1 > itemSize) {
      Refuse(refusal, kItemTooLong, option, itemSize > 0 ? itemSize - 1 : 0,
             std::string(rest.substr(0, 40)).c_str());
      items.clear();
      return items;
    }
    items.emplace_back(item);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return items;
}

const char* ArgumentReader::programName() const {
  return argc_ > 0 && argv_[0] != nullptr ? argv_[0] : "vetrel";
}

std::string ArgumentReader::Text(const char* option, int fallback, bool* named, size_t size) {
  std::vector<char> value(size, '\0');
  int index = CheckForParameter(option, argc_, argv_, value.data(), fallback, size, &refusal_);
  if (named != nullptr) *named = index >= 0;
  return std::string(value.data());
}

int ArgumentReader::Integer(const char* option, int fallback, int defaultValue, bool* named) {
  int value = defaultValue;
  int index = CheckForParameterAsInteger(option, argc_, argv_, &value, fallback, &refusal_);
  if (named != nullptr) *named = index >= 0;
  return value;
}

std::vector<std::string> ArgumentReader::List(const char* option, char separator,
                                              size_t itemSize, int fallback) {
  return CheckForParameterAsList(option, argc_, argv_, separator, itemSize, fallback, &refusal_);
}
