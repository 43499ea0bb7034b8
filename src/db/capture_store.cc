// Capture rows into host tables of MAX_HOSTS, each written by the one
// traffic writer so that the statements and their printed texts stay those
// of every other write.
#include "db/capture_store.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "util/text.h"

namespace {

// Fills table with the next clients of rows that share rows[start]'s time
// stamp and mode, from start on, until the table is full; marks the rows it
// took. Returns the index to go on from.
size_t FillTable(const std::vector<CaptureRow>& rows, size_t start, std::vector<bool>* taken,
                 UsageTable* table) {
  const CaptureRow& first = rows[start];
  int used = 0;
  size_t next = rows.size();
  // Slots by their folded host text (as the table holds it, cut to a host
  // text), as FindHostSlot would find them; an empty host is never found.
  std::unordered_map<std::string, int> slots;
  for (size_t i = start; i < rows.size(); ++i) {
    const CaptureRow& row = rows[i];
    if ((*taken)[i]) continue;
    if (row.rowTime != first.rowTime || row.dailyOnly != first.dailyOnly) {
      if (next == rows.size()) next = i;
      continue;
    }
    std::string key = FoldedCase(std::string_view(row.host).substr(0, HOST_TEXT_SIZE - 1));
    auto found = key.empty() ? slots.end() : slots.find(key);
    int slot = found == slots.end() ? -1 : found->second;
    if (slot < 0) {
      if (used == MAX_HOSTS) {
        if (next == rows.size()) next = i;
        continue;
      }
      slot = used++;
      CopyText(table->hosts[slot].host, row.host);
      if (!key.empty()) slots.emplace(std::move(key), slot);
    }
    table->hosts[slot].inDaily[0] += row.in;
    table->hosts[slot].outDaily[0] += row.out;
    (*taken)[i] = true;
  }
  return next;
}

}  // namespace

DateValue DateOfRowTime(const std::string& rowTime) {
  if (rowTime.size() < 10 || rowTime[4] != '-' || rowTime[7] != '-') return 0;
  std::string digits = rowTime.substr(0, 4) + rowTime.substr(5, 2) + rowTime.substr(8, 2);
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  return ReadLeadingDigits(digits);
}

TrafficWriteResult StoreCaptureRows(sqlite3* db, const std::vector<CaptureRow>& rows,
                                    OutputSink* sink) {
  TrafficWriteResult total = {0, 0, false};
  std::vector<bool> taken(rows.size(), false);
  std::unique_ptr<UsageTable> table = NewUsageTable('B');
  bool fresh = true;
  size_t start = 0;
  while (start < rows.size()) {
    if (taken[start]) {
      ++start;
      continue;
    }
    if (!fresh) ResetUsageTable(table.get(), 'B');
    fresh = false;
    // One day, that of the rows' time stamp: the writer issues one
    // statement per client.
    table->range.firstDay = table->range.lastDay = DateOfRowTime(rows[start].rowTime);
    const CaptureRow& first = rows[start];
    size_t next = FillTable(rows, start, &taken, table.get());
    TrafficWriteResult r = WriteStatsInTransaction(first.rowTime.c_str(), db, *table, nullptr,
                                                   first.dailyOnly, sink);
    total.changes += r.changes;
    total.failures += r.failures;
    if (r.failures > 0 || r.transactionLost) {
      total.transactionLost = r.transactionLost;
      return total;
    }
    start = next;
  }
  return total;
}
