// The names of a run's clients, from three sources in this order: the
// firmware's static leases, the DHCP server's lease file, then the name
// service (a reverse lookup), whose wait is bounded for the whole run (see
// report/name_lookups.h). Nothing is read until the first name is asked
// for: a report that shows no names costs nothing here. Each source is read
// once and each client looked up once per run.
#ifndef VETREL_REPORT_CLIENT_NAMES_H_
#define VETREL_REPORT_CLIENT_NAMES_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "setup/lease_names.h"
#include "report/name_lookups.h"

// Which sources a run takes names from (all of them unless told).
struct NameSources {
  bool staticLeases = true;                    // "nvram get dhcpd_static"
  bool leaseFile = true;                       // the DHCP server's lease file
  std::string leaseFilePath = DEFAULT_LEASE_FILE;
  bool nameService = true;                     // reverse lookups
  int waitMilliseconds = NAME_SERVICE_WAIT_MS;  // for all lookups of the run
};

// What the sources read from: the real firmware and name service, or
// stand-ins in tests.
struct NameWorld {
  // The static lease list as nvram prints it; false when there is none.
  bool (*readStaticLeases)(std::string* list);
  // A name-service lookup as GetHostNameOrIP makes it.
  NameResolver resolve;
};

// The firmware's nvram and GetHostNameOrIP.
NameWorld SystemNameWorld();

// Looks up the name of a client directly (a stand-in for every source);
// "" when none is known.
typedef std::string (*NameLookup)(const std::string& host);

class ClientNames {
 public:
  explicit ClientNames(const NameSources& sources, const NameWorld& world = SystemNameWorld());
  // Every name from lookup, once per host text.
  explicit ClientNames(NameLookup lookup);
  ClientNames(const ClientNames&) = delete;
  ClientNames& operator=(const ClientNames&) = delete;
  ~ClientNames();

  // The name of the client at a dotted IPv4 address, or null when no
  // source knows one (and for a host text that is no dotted address).
  const std::string* Find(const std::string& host);

  // What the host column and the name tags show as a client's name: Find
  // for a dotted address; for any other host text its address through the
  // name service, as GetHostNameOrIP gives it.
  const std::string* Lookup(const std::string& host);

  // The name-service lookups of the run so far (null before the first).
  const BoundedLookups* lookups() const { return lookups_.get(); }

 private:
  const std::string* Remember(const std::string& host, std::optional<std::string> name);
  std::optional<std::string> FromNameService(const std::string& host);
  void ReadLeaseSources();

  NameSources sources_;
  NameWorld world_;
  NameLookup lookup_ = nullptr;
  bool leasesRead_ = false;
  LeaseNameTable leaseNames_;
  std::unique_ptr<BoundedLookups> lookups_;
  std::map<std::string, std::optional<std::string>> known_;
};

#endif  // VETREL_REPORT_CLIENT_NAMES_H_
