// Host name lookups and the host column text that the traffic, template and
// DNS reports show for a client: address, name, or both, as console text or
// HTML. The column takes its names from the run's ClientNames, which looks
// in the lease sources first and bounds the wait for the name service.
#ifndef VETREL_REPORT_HOST_NAME_H_
#define VETREL_REPORT_HOST_NAME_H_

#include <cstddef>

// What the host column shows besides the address.
struct HostInfoFlags {
  bool morehostinfo = false;
  bool morehostinfo_append = false;
  bool hostname_only = false;
};

// The form a report is printed in.
enum ReportForm { REPORT_NONE = 0, REPORT_CONSOLE = 1, REPORT_HTML = 2 };

// Size of a host column text: 64 characters and a terminator.
constexpr size_t HOST_COLUMN_SIZE = 65;

// Text shown in place of a host name that the name service does not know.
extern const char* const UNKNOWN_HOST_NAME;

// The name of a dotted IPv4 address (reverse lookup), or the dotted address
// of a name; a newly allocated text the caller frees with free(), or null
// when the lookup finds nothing. It waits as long as the name service takes:
// the reports call it only through ClientNames, in a child process.
char* GetHostNameOrIP(const char* text);

class ClientNames;

// Fills column (HOST_COLUMN_SIZE bytes) with the host column text of address
// for the given form and flags (flags may be null). Names come from names
// (report/client_names.h), and only when the flags show them; without names
// no name is known.
void MakeHostColumnText(char* column, size_t size, const char* address, ReportForm form,
                        const HostInfoFlags* flags, ClientNames* names);

#endif  // VETREL_REPORT_HOST_NAME_H_
