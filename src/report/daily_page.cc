// Day tags of template pages: the per-day traffic behind them and the
// filling of the day block, its client block and the day report tags.
#include "report/daily_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "dates/civil.h"
#include "util/byte_units.h"
#include "util/html_text.h"
#include "util/text.h"

// Turns usage per client into a list of days and fills template text from it. DailyTrafficFromRows
// and DailyTrafficFromTable build the same structure, in which a day's entries name their client
// by its index in the clients list, so that list must keep its order once days refer to it.
// ExpandDayBlock splits a block into head, client part and tail and writes them for each day,
// replacing tags in copies. The report tags are worked out from all days together, so they read
// the same in every day and outside the block.
const char* const DAY_BLOCK_START = "<#START_DAYS>";
const char* const DAY_BLOCK_END = "<#END_DAYS>";
const char* const HOST_INDEX_TAG = "<#HOST_INDEX>";

namespace {

const char* const kHostBlockStart = "<#START_DAY_HOSTS>";
const char* const kHostBlockEnd = "<#END_DAY_HOSTS>";
const char* const kMaxBytesTag = "<#DAYS_MAX_BYTES>";
const char* const kCountTag = "<#DAYS_COUNT>";

// HasDayTags knows a page by this list alone, so a new tag must be added here too, or a page that
// uses only that tag is not recognised.
const char* const kAllTags[] = {
    "<#START_DAYS>",   "<#END_DAYS>",     "<#START_DAY_HOSTS>", "<#END_DAY_HOSTS>",
    "<#DAYS_MAX_BYTES>", "<#DAYS_COUNT>", "<#DAY_DATE>",        "<#DAY_ROW_TYPE>",
    "<#DAY_DL>",       "<#DAY_UL>",       "<#DAY_TOTAL>",       "<#DAY_BYTES>",
    "<#DAY_HOST_IP>",  "<#DAY_HOST_NAME>", "<#DAY_HOST_INDEX>", "<#DAY_HOST_DL>",
    "<#DAY_HOST_UL>",  "<#DAY_HOST_TOTAL>", "<#DAY_HOST_BYTES>", "<#HOST_INDEX>",
};

// Replaces every occurrence of tag in one pass from left to right: values
// are never scanned again.
void ReplaceAll(std::string* text, std::string_view tag, std::string_view value) {
  size_t found = text->find(tag);
  if (found == std::string::npos) return;
  std::string out;
  size_t from = 0;
  while (found != std::string::npos) {
    out.append(*text, from, found - from);
    out.append(value);
    from = found + tag.size();
    found = text->find(tag, from);
  }
  out.append(*text, from, std::string::npos);
  text->swap(out);
}

// "%.2f" of the megabytes, or the readable form of the bytes with its unit.
std::string Amount(int64_t bytes, AmountStyle style) {
  char text[AMOUNT_TEXT_SIZE];
  if (style == AmountStyle::kReadable) {
    FormatReadableBytes(static_cast<double>(bytes), text, sizeof text);
  } else {
    FormatText(text, sizeof text, "%.2f", static_cast<double>(bytes) / BYTES_PER_MB);
  }
  return text;
}

// Rounds to whole bytes: 1.5 units of 1048576 bytes give 1572864.
int64_t ToBytes(double amount, double bytesPerUnit) {
  double bytes = std::round(amount * bytesPerUnit);
  // Written as a negated test so that NaN, which fails every such comparison, gives 0 like zero
  // and negative amounts.
  if (!(bytes > 0)) return 0;
  // INT64_MAX is about 9.22e18. Stopping just below it keeps the cast within range, as converting
  // a larger double is undefined.
  return bytes > 9.2e18 ? INT64_MAX : static_cast<int64_t>(bytes);
}

int64_t DayBytes(const DayTraffic& day) {
  int64_t total = 0;
  for (const DayClientUsage& c : day.clients) total = SaturatingAdd(total, SaturatingAdd(c.in, c.out));
  return total;
}

// The values of the day report tags.
struct ReportTagValues {
  std::string maxBytes;
  std::string count;
};

ReportTagValues ReportTagsOf(const DailyTraffic& traffic) {
  // Starting at 1 keeps the tag from ever reading 0, even with no days or no traffic, so a page
  // can divide by it.
  int64_t largest = 1;
  for (const DayTraffic& day : traffic.days) {
    int64_t bytes = DayBytes(day);
    if (bytes > largest) largest = bytes;
  }
  return {std::to_string(largest), std::to_string(traffic.days.size())};
}

void FillReportTags(std::string* text, const ReportTagValues& values) {
  // Both report tags begin with this text, so one search spares two passes over a part that has
  // neither.
  if (text->find("<#DAYS_") == std::string::npos) return;
  ReplaceAll(text, kMaxBytesTag, values.maxBytes);
  ReplaceAll(text, kCountTag, values.count);
}

}  // namespace

// The table ends at the first empty host or after MAX_HOSTS slots, and a null table gives no
// clients. Client i is slot i, which DailyTrafficFromTable relies on when it reads current[c].
std::vector<std::string> ClientsOfTable(const HostUsage* current) {
  std::vector<std::string> clients;
  for (int i = 0; current != nullptr && i < MAX_HOSTS && current[i].host[0] != '\0'; ++i) {
    clients.push_back(current[i].host);
  }
  return clients;
}

// Clients of clientOrder get the first indexes, the others follow in row order, and a repeated
// host keeps its first index. The order A, B with rows of C and A gives A 0, B 1 and C 2. Rows
// outside the range add their client as well, though not their traffic.
DailyTraffic DailyTrafficFromRows(const std::vector<UsageRow>& dayRows, long first, long last,
                                  const std::vector<std::string>& clientOrder) {
  DailyTraffic traffic;
  std::map<std::string, int> index;
  for (const std::string& host : clientOrder) {
    if (index.emplace(host, static_cast<int>(traffic.clients.size())).second) {
      traffic.clients.push_back(host);
    }
  }
  for (const UsageRow& row : dayRows) {
    if (index.emplace(row.host, static_cast<int>(traffic.clients.size())).second) {
      traffic.clients.push_back(row.host);
    }
  }
  // Day rows by day; every day of the range when it is a sensible one.
  std::map<long, DayTraffic> days;
  // Days 10 to 12 give three entries, also where a day has no rows. When the range is reversed or
  // longer than MAX_PAGE_DAYS days, only days with rows appear and no row is left out for its day.
  bool everyDay = last >= first && last - first < MAX_PAGE_DAYS;
  if (everyDay) {
    for (long d = first; d <= last; ++d) days[d].day = d;
  }
  for (const UsageRow& row : dayRows) {
    if (everyDay && (row.first < first || row.first > last)) continue;
    DayTraffic& day = days[row.first];
    day.day = row.first;
    // Each row makes its own entry; rows of one client and day are not added together.
    day.clients.push_back({index[row.host], row.in, row.out});
  }
  for (auto& entry : days) {
    // The map already runs in day order; sorting by index puts the clients of each day in the
    // order of the clients list.
    std::vector<DayClientUsage>& clients = entry.second.clients;
    std::sort(clients.begin(), clients.end(),
              [](const DayClientUsage& a, const DayClientUsage& b) { return a.client < b.client; });
    traffic.days.push_back(std::move(entry.second));
  }
  return traffic;
}

DailyTraffic DailyTrafficFromTable(const HostUsage* current, const HostUsage* baseline,
                                   long firstDay, int dayCount, double bytesPerUnit) {
  DailyTraffic traffic;
  traffic.clients = ClientsOfTable(current);
  if (dayCount > MAX_DAYS) dayCount = MAX_DAYS;
  // A dayCount of zero or less leaves the list empty, and the loop over days below then does
  // nothing.
  for (int d = 0; d < dayCount; ++d) traffic.days.push_back({firstDay + d, {}});
  for (size_t c = 0; c < traffic.clients.size(); ++c) {
    const HostUsage& host = current[c];
    // Baseline day-0 amounts come off day 0, each direction only when it is
    // not larger than the client's own day-0 amount.
    double in0 = host.inDaily[0];
    double out0 = host.outDaily[0];
    int slot = baseline != nullptr ? FindHostSlot(baseline, host.host) : -1;
    // With 5 in and 8 out on day 0 and a baseline of 3 in and 9 out, in becomes 2 and out stays 8.
    if (slot >= 0) {
      if (baseline[slot].inDaily[0] <= in0) in0 -= baseline[slot].inDaily[0];
      if (baseline[slot].outDaily[0] <= out0) out0 -= baseline[slot].outDaily[0];
    }
    for (int d = 0; d < dayCount; ++d) {
      int64_t in = ToBytes(d == 0 ? in0 : host.inDaily[d], bytesPerUnit);
      int64_t out = ToBytes(d == 0 ? out0 : host.outDaily[d], bytesPerUnit);
      // A client without traffic on a day gets no entry. As c only rises, each day's entries are
      // in index order without a sort.
      if (in != 0 || out != 0) traffic.days[d].clients.push_back({static_cast<int>(c), in, out});
    }
  }
  return traffic;
}

bool HasDayTags(std::string_view text) {
  for (const char* tag : kAllTags) {
    if (text.find(tag) != std::string_view::npos) return true;
  }
  return false;
}

// Appends the file to *text, keeping what it already held; false only when the file cannot be
// opened.
bool ReadTemplateText(const char* path, std::string* text) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, n);
  std::fclose(file);
  return true;
}

bool FileHasDayTags(const char* path) {
  std::string text;
  return ReadTemplateText(path, &text) && HasDayTags(text);
}

void ExpandDayBlock(std::string_view block, const DailyTraffic& traffic, ClientNames* names,
                    std::string* out, std::string_view afterEachDay, AmountStyle amounts) {
  std::string_view head = block;
  std::string_view hostBlock;
  std::string_view tail;
  size_t start = block.find(kHostBlockStart);
  // Without a start tag the whole block is head, and the client part and tail stay empty. With a
  // start tag but no end tag, the client part runs to the end of the block, since substr with npos
  // takes all that is left.
  if (start != std::string_view::npos) {
    head = block.substr(0, start);
    std::string_view rest = block.substr(start + std::strlen(kHostBlockStart));
    size_t end = rest.find(kHostBlockEnd);
    hostBlock = rest.substr(0, end);
    if (end != std::string_view::npos) tail = rest.substr(end + std::strlen(kHostBlockEnd));
  }
  ReportTagValues values = ReportTagsOf(traffic);
  // Names are looked up only for a client block that shows them.
  bool showsName = names != nullptr && hostBlock.find("<#DAY_HOST_NAME>") != std::string_view::npos;
  for (size_t i = 0; i < traffic.days.size(); ++i) {
    const DayTraffic& day = traffic.days[i];
    int64_t in = 0;
    int64_t outBytes = 0;
    // The day's sums are needed before anything is written, because the head may already show
    // them.
    for (const DayClientUsage& c : day.clients) {
      in = SaturatingAdd(in, c.in);
      outBytes = SaturatingAdd(outBytes, c.out);
    }
    char date[ISO_DAY_SIZE];
    FormatIsoDay(day.day, date, sizeof date);
    // Fills a copy of the part, as the block's own text is used again for the next day.
    auto fillDay = [&](std::string_view part) {
      std::string text(part);
      ReplaceAll(&text, "<#DAY_DATE>", date);
      // Rows are counted from 0, so the first day is "even".
      ReplaceAll(&text, "<#DAY_ROW_TYPE>", i % 2 == 0 ? "even" : "odd");
      ReplaceAll(&text, "<#DAY_DL>", Amount(in, amounts));
      ReplaceAll(&text, "<#DAY_UL>", Amount(outBytes, amounts));
      ReplaceAll(&text, "<#DAY_TOTAL>", Amount(SaturatingAdd(in, outBytes), amounts));
      ReplaceAll(&text, "<#DAY_BYTES>", std::to_string(SaturatingAdd(in, outBytes)));
      FillReportTags(&text, values);
      return text;
    };
    out->append(fillDay(head));
    for (const DayClientUsage& c : day.clients) {
      const std::string& host = traffic.clients[static_cast<size_t>(c.client)];
      const std::string* name = showsName ? names->Lookup(host) : nullptr;
      std::string text(hostBlock);
      ReplaceAll(&text, "<#DAY_HOST_IP>", HtmlEscaped(host));
      ReplaceAll(&text, "<#DAY_HOST_NAME>", name != nullptr ? HtmlEscaped(*name) : "");
      ReplaceAll(&text, "<#DAY_HOST_INDEX>", std::to_string(c.client));
      ReplaceAll(&text, "<#DAY_HOST_DL>", Amount(c.in, amounts));
      ReplaceAll(&text, "<#DAY_HOST_UL>", Amount(c.out, amounts));
      ReplaceAll(&text, "<#DAY_HOST_TOTAL>", Amount(SaturatingAdd(c.in, c.out), amounts));
      ReplaceAll(&text, "<#DAY_HOST_BYTES>", std::to_string(SaturatingAdd(c.in, c.out)));
      out->append(fillDay(text));  // the day's own tags too
    }
    out->append(fillDay(tail));
    // Added as it stands after every day, the last one included; tags in it are not replaced here.
    out->append(afterEachDay);
  }
}

void FillDayReportTags(std::string* text, const DailyTraffic& traffic) {
  // Checked before the call below, whose arguments would otherwise sum up all days for a text
  // without report tags.
  if (text->find("<#DAYS_") == std::string::npos) return;
  FillReportTags(text, ReportTagsOf(traffic));
}
