// The metrics of the clients in the text exposition format that time-series
// stores scrape (and node_exporter's textfile collector reads): per client
// and family the byte counters since the database's first row, per WAN
// interface the line's counters and the share of it the clients' rules
// counted, and the time of the latest capture.
#ifndef VETREL_REPORT_METRICS_REPORT_H_
#define VETREL_REPORT_METRICS_REPORT_H_

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "db/kept_sums.h"
#include "db/line_usage.h"

class ClientNames;

// Appends text as a label value: valid UTF-8 (U+FFFD for every byte that
// does not start a sequence), with backslash, double quote and line feed
// escaped as the format asks.
void AppendLabelValue(std::string* out, std::string_view text);

// Writes the metrics of clients and of the line's interfaces (lastCapture
// 0: no capture known, no sample of its gauge) to out. Names come from
// names. False when the stream reported a write error.
bool WriteMetrics(const std::vector<ClientTotals>& clients, const std::vector<LineCounter>& lines,
                  time_t lastCapture, ClientNames* names, std::FILE* out);

#endif  // VETREL_REPORT_METRICS_REPORT_H_
