// Fuzz target: the template report over arbitrary template text, with a
// filled current table and a baseline. The first byte chooses an empty or a
// filled table, whether the range texts are absent and the amount style.
// Names come from a stand-in that gives one client a name full of markup
// (the name tags must escape it) and the other none.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "report/client_names.h"
#include "report/template.h"
#include "traffic/host_table.h"
#include "util/text.h"

namespace {

UsageTable* currentUsage = new UsageTable();  // kept for the whole run
UsageTable* emptyUsage = new UsageTable();
HostUsage* current = currentUsage->hosts;
UsageTable* baselineUsage = new UsageTable();
HostUsage* baseline = baselineUsage->hosts;
std::string templatePath;

std::string FuzzName(const std::string& host) {
  return host == "127.0.0.1" ? "<b>lo&\"'</b>" : "";
}

void FillTables() {
  ResetUsageTable(currentUsage);
  ResetUsageTable(emptyUsage);
  resetHostTable(baseline, MAX_HOSTS);
  CopyText(current[0].host, "127.0.0.1");
  current[0].inDaily[0] = 12.5;
  current[0].outDaily[0] = 3.25;
  current[0].inDaily[90] = 1.0;
  CopyText(current[1].host, "localhost");
  current[1].inDaily[3] = 1048576.0;
  current[1].outDaily[0] = 0.01;
  CopyText(baseline[0].host, "127.0.0.1");
  baseline[0].inDaily[0] = 2.5;
  baseline[0].outDaily[0] = 5.0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_util::SilenceStdout();
  templatePath = fuzz_util::Scratch() + "/template.html";
  FillTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  FILE* out = std::fopen(templatePath.c_str(), "wb");
  if (out == nullptr) return 0;
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, out) != size - 1) {
    std::fclose(out);
    return 0;
  }
  std::fclose(out);
  const UsageTable& table = (flags & 1) ? *emptyUsage : *currentUsage;
  const bool withRange = (flags & 2) == 0;
  ClientNames names(FuzzName);
  DisplayResultsUsingTemplateFile(templatePath.c_str(), table, baseline, 0,
                                  withRange ? "20090401" : nullptr,
                                  withRange ? "20090430" : nullptr, nullptr, &names, nullptr,
                                  (flags & 4) ? AmountStyle::kReadable : AmountStyle::kMegabytes);
  std::fflush(stdout);
  return 0;
}
