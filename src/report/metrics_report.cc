// The text exposition format: a HELP and a TYPE line before the samples of
// each metric, one sample per line, label values quoted and escaped.
#include "report/metrics_report.h"

#include <algorithm>
#include <utility>

#include "db/usage_views.h"
#include "report/client_names.h"
#include "util/utf8.h"

namespace {

// The two counters: their name, help text, and the amount of a family.
struct Counter {
  const char* name;
  const char* help;
  int64_t ClientTotals::*total;
  int64_t ClientTotals::*ipv6;
};

const Counter kCounters[] = {
    {"vetrel_download_bytes_total",
     "Bytes to the client (download) since the database's first row.",
     &ClientTotals::download, &ClientTotals::download6},
    {"vetrel_upload_bytes_total",
     "Bytes from the client (upload) since the database's first row.",
     &ClientTotals::upload, &ClientTotals::upload6},
};

// The line's counters per interface: name, help text, amount.
struct LineMetric {
  const char* name;
  const char* help;
  int64_t LineCounter::*amount;
};

const LineMetric kLineCounters[] = {
    {"vetrel_line_download_bytes_total",
     "Bytes the WAN interface received over the compared capture intervals since the "
     "database's first row.",
     &LineCounter::in},
    {"vetrel_line_upload_bytes_total",
     "Bytes the WAN interface sent over the compared capture intervals since the database's "
     "first row.",
     &LineCounter::out},
    {"vetrel_line_attributed_bytes_total",
     "Bytes of both directions the clients' rules counted over the same intervals.",
     &LineCounter::attributed},
};

void AppendHead(std::string* out, const char* name, const char* help, const char* type) {
  *out += "# HELP ";
  *out += name;
  *out += ' ';
  *out += help;
  *out += "\n# TYPE ";
  *out += name;
  *out += ' ';
  *out += type;
  *out += '\n';
}

// The line's metrics. Interface texts that give the same label add up, as
// the clients' host texts do. The share is attributed / (download +
// upload), with no sample for an interface whose line carried nothing.
void AppendLineMetrics(std::string* out, const std::vector<LineCounter>& lines) {
  std::vector<LineCounter> series;  // interface: the label text
  for (const LineCounter& line : lines) {
    LineCounter labelled = line;
    labelled.interface = "{interface=\"";
    AppendLabelValue(&labelled.interface, line.interface);
    labelled.interface += "\"} ";
    LineCounter* same = nullptr;
    for (LineCounter& other : series) {
      if (other.interface == labelled.interface) same = &other;
    }
    if (same == nullptr) {
      series.push_back(std::move(labelled));
      continue;
    }
    for (const LineMetric& metric : kLineCounters) {
      same->*metric.amount = SaturatingAdd(same->*metric.amount, line.*metric.amount);
    }
  }
  for (const LineMetric& metric : kLineCounters) {
    AppendHead(out, metric.name, metric.help, "counter");
    for (const LineCounter& line : series) {
      *out += metric.name;
      *out += line.interface;
      *out += std::to_string(line.*metric.amount);
      *out += '\n';
    }
  }
  const char* share = "vetrel_line_attributed_ratio";
  AppendHead(out, share,
             "Share of the line's bytes (download and upload) the clients' rules counted, since "
             "the database's first row.",
             "gauge");
  for (const LineCounter& line : series) {
    int64_t total = SaturatingAdd(line.in, line.out);
    if (total <= 0) continue;
    char value[32];
    std::snprintf(value, sizeof value, "%.6g",
                  static_cast<double>(line.attributed) / static_cast<double>(total));
    *out += share;
    *out += line.interface;
    *out += value;
    *out += '\n';
  }
}

}  // namespace

void AppendLabelValue(std::string* out, std::string_view text) {
  std::string valid;
  AppendValidUtf8(&valid, text);
  for (char c : valid) {
    if (c == '\\' || c == '"') {
      *out += '\\';
      *out += c;
    } else if (c == '\n') {
      *out += "\\n";
    } else {
      *out += c;
    }
  }
}

bool WriteMetrics(const std::vector<ClientTotals>& clients, const std::vector<LineCounter>& lines,
                  time_t lastCapture, ClientNames* names, std::FILE* out) {
  // The labels of each client. Host texts that differ only in bytes that are
  // no UTF-8 can give the same labels: their amounts go into one series, as
  // a scraper refuses a whole document that repeats one.
  std::vector<std::pair<std::string, ClientTotals>> series;
  for (const ClientTotals& client : clients) {
    std::string text = "{host=\"";
    AppendLabelValue(&text, client.host);
    text += "\",name=\"";
    const std::string* name = names->Find(client.host);
    if (name != nullptr) AppendLabelValue(&text, *name);
    text += "\",mac=\"";
    AppendLabelValue(&text, client.mac);
    text += "\",family=\"ipv";
    auto same = std::find_if(series.begin(), series.end(),
                             [&text](const auto& other) { return other.first == text; });
    if (same == series.end()) {
      series.emplace_back(std::move(text), client);
      continue;
    }
    ClientTotals& sum = same->second;
    for (int64_t ClientTotals::*amount : {&ClientTotals::download, &ClientTotals::upload,
                                            &ClientTotals::download6,
                                            &ClientTotals::upload6}) {
      sum.*amount = SaturatingAdd(sum.*amount, client.*amount);
    }
  }
  std::string text;
  for (const Counter& counter : kCounters) {
    AppendHead(&text, counter.name, counter.help, "counter");
    for (const auto& [labels, client] : series) {
      int64_t total = client.*counter.total;
      int64_t ipv6 = std::min(client.*counter.ipv6, total);
      for (int family : {4, 6}) {
        text += counter.name;
        text += labels;
        text += family == 4 ? "4\"} " : "6\"} ";
        text += std::to_string(family == 4 ? total - ipv6 : ipv6);
        text += '\n';
      }
    }
  }
  AppendLineMetrics(&text, lines);
  AppendHead(&text, "vetrel_last_capture_timestamp_seconds",
             "Unix time of the latest capture stored in the database.", "gauge");
  if (lastCapture != 0) {
    text += "vetrel_last_capture_timestamp_seconds ";
    text += std::to_string(static_cast<long long>(lastCapture));
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), out);
  return std::fflush(out) == 0 && !std::ferror(out);
}
