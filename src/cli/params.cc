// The option table and the argument-vector scanners.
#include "cli/params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
const char* const OPT_VERSION = "--version";
const char* const OPT_HELP = "--help";

namespace {

// Work buffer of the integer and list readers.
constexpr size_t kWorkBufferSize = 4096;

[[noreturn]] void RefuseLongValue(const char* option, size_t limit) {
  std::fflush(stdout);  // what the run printed so far comes first
  std::fprintf(stderr, "vetrel: the value of %s is too long (at most %zu characters)\n", option,
               limit);
  std::exit(kExitValueTooLong);
}

}  // namespace

int GetParameterIndex(const char* option, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && StartsWithNoCase(argv[i], option)) return i;
  }
  return -1;
}

int IsParameterEnabled(const char* option, int argc, char** argv) {
  return GetParameterIndex(option, argc, argv) >= 0 ? 1 : 0;
}

int CheckForParameter(const char* option, int argc, char** argv, char* dest, int fallback,
                      size_t destSize) {
  if (dest != nullptr && destSize > 0) dest[0] = '\0';
  int index = GetParameterIndex(option, argc, argv);
  if (index < 0) {
    if (fallback >= 0 && fallback < argc && dest != nullptr && argv[fallback] != nullptr) {
      if (!CopyTextN(dest, destSize, argv[fallback])) RefuseLongValue(option, destSize - 1);
    }
    return -1;
  }
  if (dest == nullptr) return index;
  const char* value = argv[index] + std::strlen(option);
  if (*value != '\0' && !CopyTextN(dest, destSize, value)) RefuseLongValue(option, destSize - 1);
  return index;
}

int CheckForParameterAsInteger(const char* option, int argc, char** argv, int* dest, int fallback) {
  char work[kWorkBufferSize] = {0};
  int index = CheckForParameter(option, argc, argv, work, fallback, sizeof work);
  if ((index >= 0 || work[0] != '\0') && dest != nullptr) {
    *dest = ClampToInt(ReadDecimal(work));
  }
  return index;
}

int CheckForParameterAs2DString(const char* option, int argc, char** argv, char*** list,
                                char separator, size_t itemSize, int fallback) {
  *list = nullptr;
  char work[kWorkBufferSize] = {0};
  CheckForParameter(option, argc, argv, work, fallback, sizeof work);
  if (work[0] == '\0') return 0;

  int count = 1;
  for (const char* p = work; *p; ++p) {
    if (*p == separator) ++count;
  }
  // Refuse an overlong item before anything is allocated.
  const char* start = work;
  for (int i = 0; i < count; ++i) {
    const char* end = std::strchr(start, separator);
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length + 1 > itemSize) {
      std::fflush(stdout);
      std::fprintf(stderr, "vetrel: an item of %s is too long (at most %zu characters): %.40s...\n",
                   option, itemSize > 0 ? itemSize - 1 : 0, start);
      std::exit(kExitValueTooLong);
    }
    start = end ? end + 1 : start + length;
  }

  char** items = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
  if (items == nullptr) {
    std::fprintf(stderr, "vetrel: out of memory reading %s\n", option);
    std::exit(1);
  }
  start = work;
  for (int i = 0; i < count; ++i) {
    items[i] = static_cast<char*>(std::calloc(itemSize, 1));
    if (items[i] == nullptr) {
      CleanupMemoryFor2DString(&items, count);
      std::fprintf(stderr, "vetrel: out of memory reading %s\n", option);
      std::exit(1);
    }
    const char* end = std::strchr(start, separator);
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    CopyTextN(items[i], itemSize, std::string_view(start, length));
    start = end ? end + 1 : start + length;
  }
  *list = items;
  return count;
}

void CleanupMemoryFor2DString(char*** list, int count) {
  if (list == nullptr || *list == nullptr) return;
  for (int i = 0; i < count; ++i) std::free((*list)[i]);
  std::free(*list);
  *list = nullptr;
}
