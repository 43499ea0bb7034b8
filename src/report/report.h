// Traffic report of a host usage table, as console text or as a one-line
// HTML fragment, and the host display rule (address, name, or both) shared
// with the template and DNS reports.
#ifndef VETREL_REPORT_REPORT_H_
#define VETREL_REPORT_REPORT_H_

#include <cstddef>
#include <ctime>

#include "traffic/host_table.h"

struct HostInfoFlags {
  int morehostinfo;
  int morehostinfo_append;
  int hostname_only;
};

// Report types (the command type): console or HTML.
enum ReportForm { REPORT_NONE = 0, REPORT_CONSOLE = 1, REPORT_HTML = 2 };
ReportForm ReportFormOf(int reportType);

// Size of a host column text: 64 characters and a terminator.
constexpr size_t HOST_COLUMN_SIZE = 65;

// Text shown in place of a host name that the name service does not know.
extern const char* const UNKNOWN_HOST_NAME;

// The name of a dotted IPv4 address (reverse lookup), or the dotted address
// of a name; a newly allocated text the caller frees with free(), or null
// when the lookup finds nothing.
char* GetHostNameOrIP(const char* text);

// Fills column (HOST_COLUMN_SIZE bytes) with the host column text of address
// for the given form and flags (flags may be null).
void MakeHostColumnText(char* column, size_t size, const char* address, ReportForm form,
                        const HostInfoFlags* flags);

// Width of the '=' line that frames the console reports.
constexpr int SEPARATOR_WIDTH = 101;

// Prints the line of SEPARATOR_WIDTH '=' characters and a line end.
void PrintSeparatorLine();

// Prints the report; fromText/toText may be null, flags may be null.
void DisplayResults(int reportType, const HostUsage* current, const HostUsage* baseline,
                    time_t runStart, const char* fromText, const char* toText,
                    const HostInfoFlags* flags);

#endif  // VETREL_REPORT_REPORT_H_
