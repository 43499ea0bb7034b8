// Top sites per client: the names each client looked up on the most days of
// a range, in console, HTML, JSON or CSV form.
#ifndef VETREL_REPORT_TOP_SITES_REPORT_H_
#define VETREL_REPORT_TOP_SITES_REPORT_H_

#include <cstdio>
#include <ctime>
#include <vector>

#include "dns/dns_views.h"
#include "report/machine_report.h"
#include "report/report.h"

// Sites per client unless asked otherwise, and the most that may be asked.
constexpr int kDefaultTopSites = 10;
constexpr int kMaxTopSites = 1000;

struct TopSitesOptions {
  int perClient;  // N, as asked for
  OutputForm format;
  const HostInfoFlags* hostInfo;  // console and HTML host column; may be null
  time_t runStart;                // console: the elapsed time
};

// Prints the sites (as SelectTopSites gives them: by client, best first).
// Returns false when the stream reported a write error.
bool WriteTopSites(const std::vector<TopSite>& sites, const ReportHeader& header,
                   const TopSitesOptions& options, ClientNames* names, std::FILE* out);

#endif  // VETREL_REPORT_TOP_SITES_REPORT_H_
