// Host name lookups and the host column text that the traffic, template and
// DNS reports show for a client: address, name, or both, as console text or
// HTML. The column takes its names from the run's ClientNames, which looks
// in the lease sources first and bounds the wait for the name service.
#ifndef VETREL_REPORT_HOST_NAME_H_
#define VETREL_REPORT_HOST_NAME_H_

#include <cstddef>

#include "util/output_form.h"

// What the host column shows besides the address.
struct HostInfoFlags {
  bool morehostinfo = false;
  bool morehostinfo_append = false;
  bool hostname_only = false;
};

// Size of a host column text: 64 characters and a terminator.
constexpr size_t kHostColumnSize = 65;

// Text shown in place of a host name that the name service does not know.
extern const char* const kUnknownHostName;

// The name of a dotted IPv4 address (reverse lookup), or the dotted address
// of a name; a newly allocated text the caller frees with free(), or null
// when the lookup finds nothing. It waits as long as the name service takes:
// the reports call it only through ClientNames, in a child process.
char* GetHostNameOrIP(const char* text);

class ClientNames;

// Fills column (kHostColumnSize bytes) with the host column text of address
// for the given form and flags (flags may be null). Names come from names
// (report/client_names.h), and only when the flags show them; without names
// no name is known.
void MakeHostColumnText(char* column, size_t size, const char* address, OutputForm form,
                        const HostInfoFlags* flags, ClientNames* names);

#endif  // VETREL_REPORT_HOST_NAME_H_
