// Accounting-rule setup over a table of the static leases.
#include "commands/setup.h"

#include <cstdio>
#include <memory>

#include "setup/auto_setup.h"
#include "setup/line_rules.h"
#include "util/output_sink.h"

Status RunAutoSetup(const SetupOptions& options) {
  std::unique_ptr<UsageTable> leases = NewUsageTable();
  std::vector<StaticLease> entries;
  OutputSink sink(stdout, stderr);
  Status status = AutoSetupBandwidthMonitoring(leases->hosts, options.chain.c_str(), &entries,
                                               options.leaseFile.c_str(), &sink);
  if (!status.ok()) return status;
  LineRulesOptions line;
  line.chain = options.chain;
  line.lanInterface = options.lanInterface;
  line.markMask = options.markMask;
  Status lineStatus = SetupLineRules(line, entries, &sink);
  sink.Flush();
  return lineStatus.ok() ? status : lineStatus;
}
