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

bool WriteMetrics(const std::vector<ClientTotals>& clients, time_t lastCapture,
                  ClientNames* names, std::FILE* out) {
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
