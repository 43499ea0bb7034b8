// Options of the views and of the machine-readable forms, read and checked
// once: forms, billing days, limits with units, percentages and counts.
// Every view's value is named (a view has no positional form).
#include "cli/view_options.h"

#include "cli/command_table.h"
#include "commands/views.h"
#include "dates/billing.h"
#include "report/quota.h"
#include "report/top_sites_report.h"
#include "util/text.h"

namespace {

// A whole decimal number from min to max, digits only.
bool ReadWholeNumber(const std::string& text, int min, int max, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

std::string Named(const char* option, const std::string& value) {
  return std::string(option) + value;
}

// The options every view reads; false with *problem set for a value that
// does not read.
bool ReadViewQuery(ArgumentReader* args, time_t runStart, ViewQueryOptions* view,
                   std::string* problem) {
  view->startDate = args->Text(OPT_STARTDATE, kNoPosition, &view->startNamed);
  view->endDate = args->Text(OPT_ENDDATE, kNoPosition);
  view->database = args->Text(OPT_DATABASE, kNoPosition);
  view->filter = ReadClause(args, OPT_FILTERBY);
  view->hostInfo = ReadHostInfoFlags(args);
  view->names = ReadNameSources(args, problem);
  view->runStart = runStart;
  if (!problem->empty()) return false;
  if (view->database.empty()) {
    *problem = std::string("vetrel: the view needs a database: name it with ") + OPT_DATABASE +
               "\n";
    return false;
  }
  bool named = false;
  std::string day = args->Text(OPT_BILLINGDAY, kNoPosition, &named);
  if (named) {
    int value = 0;
    if (!ReadWholeNumber(day, MIN_BILLING_DAY, MAX_BILLING_DAY, &value)) {
      *problem = "vetrel: " + Named(OPT_BILLINGDAY, day) +
                 ": the billing day is a day of the month, 1 to 31\n";
      return false;
    }
    view->billingDay = value;
  }
  std::string format = args->Text(OPT_FORMAT, kNoPosition, &named);
  if (named && !ParseOutputFormat(format, &view->format)) {
    *problem = "vetrel: " + Named(OPT_FORMAT, format) +
               ": the form is one of console, html, json, csv\n";
    return false;
  }
  return true;
}

// A limit option: 0 when not named; false with *problem set when it does
// not read.
bool ReadLimit(ArgumentReader* args, const char* option, int64_t* limit, std::string* problem) {
  bool named = false;
  std::string text = args->Text(option, kNoPosition, &named);
  if (!named) return true;
  if (!ParseByteLimit(text, limit)) {
    *problem = "vetrel: " + Named(option, text) +
               ": a limit is a number of bytes above 0 with an optional unit KB, MB, GB or TB "
               "(powers of 1024), such as 500GB or 1.5TB\n";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadClause(ArgumentReader* args, const char* option) {
  bool named = false;
  std::string value = args->Text(option, kNoPosition, &named);
  if (!named || value.empty()) return std::nullopt;
  return value;
}

HostInfoFlags ReadHostInfoFlags(ArgumentReader* args) {
  HostInfoFlags flags;
  flags.morehostinfo = args->Has(OPT_MOREHOSTINFO);
  flags.morehostinfo_append = args->Has(OPT_MOREHOSTINFO_APPEND);
  flags.hostname_only = args->Has(OPT_HOSTNAME_ONLY);
  return flags;
}

NameSources ReadNameSources(ArgumentReader* args, std::string* problem) {
  NameSources sources;
  bool named = false;
  std::string list = args->Text(OPT_NAMESOURCES, kNoPosition, &named);
  if (named) {
    sources.staticLeases = sources.leaseFile = sources.nameService = false;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(start, end - start);
      if (EqualsNoCase(item, "static")) {
        sources.staticLeases = true;
      } else if (EqualsNoCase(item, "leases")) {
        sources.leaseFile = true;
      } else if (EqualsNoCase(item, "dns")) {
        sources.nameService = true;
      } else if (!item.empty() && problem->empty()) {
        *problem = "vetrel: " + Named(OPT_NAMESOURCES, list) + ": [" + item +
                   "] is no name source: the sources are static, leases and dns\n";
      }
      start = end + 1;
    }
  }
  std::string path = args->Text(OPT_LEASEFILE, kNoPosition, &named);
  if (named) sources.leaseFilePath = path;
  if (sources.leaseFilePath.empty()) sources.leaseFile = false;
  return sources;
}

std::optional<OutputFormat> ReadMachineFormat(ArgumentReader* args, std::string* problem) {
  bool named = false;
  std::string text = args->Text(OPT_FORMAT, kNoPosition, &named);
  if (!named) return std::nullopt;
  OutputFormat format;
  if (ParseOutputFormat(text, &format) &&
      (format == OutputFormat::kJson || format == OutputFormat::kCsv)) {
    return format;
  }
  *problem = "vetrel: " + Named(OPT_FORMAT, text) +
             ": this command prints its own form, or json or csv in its place\n";
  return std::nullopt;
}

bool MachineFormatNamed(ArgumentReader* args) {
  std::string unused;
  return ReadMachineFormat(args, &unused).has_value();
}

AmountStyle ReadAmountStyle(ArgumentReader* args) {
  return args->Has(OPT_READABLEUNITS) ? AmountStyle::kReadable : AmountStyle::kMegabytes;
}

Status BadValue(const std::string& problem) { return FailureOnStderr(kExitFailure, problem); }

namespace {

Status ReadAndRunPeriodView(ArgumentReader* args, UsagePeriod period, time_t runStart) {
  PeriodViewCommandOptions options;
  std::string problem;
  bool read = ReadViewQuery(args, runStart, &options.view, &problem);
  options.period = period;
  options.amounts = ReadAmountStyle(args);
  if (args->refused()) return FailureOnStderr(kExitValueTooLong, args->refusal());
  if (!read) return BadValue(problem);
  return RunPeriodView(options);
}

}  // namespace

Status RunDailyViewRow(ArgumentReader* args, const CommandRow& /*row*/, time_t runStart) {
  return ReadAndRunPeriodView(args, UsagePeriod::kDay, runStart);
}

Status RunBillingMonthViewRow(ArgumentReader* args, const CommandRow& /*row*/, time_t runStart) {
  return ReadAndRunPeriodView(args, UsagePeriod::kBillingMonth, runStart);
}

Status RunQuotaRow(ArgumentReader* args, const CommandRow& /*row*/, time_t runStart) {
  QuotaCommandOptions options;
  std::string problem;
  bool read = ReadViewQuery(args, runStart, &options.view, &problem) &&
              ReadLimit(args, OPT_QUOTA, &options.lineLimit, &problem) &&
              ReadLimit(args, OPT_CLIENTQUOTA, &options.clientLimit, &problem);
  bool named = false;
  std::string near = args->Text(OPT_QUOTANEAR, kNoPosition, &named);
  if (read && named && !ReadWholeNumber(near, 1, 100, &options.nearPercent)) {
    problem = "vetrel: " + Named(OPT_QUOTANEAR, near) +
              ": the near threshold is a percentage of the limit, 1 to 100\n";
    read = false;
  }
  if (read && options.lineLimit == 0 && options.clientLimit == 0) {
    problem = std::string("vetrel: the quota check needs a limit: ") + OPT_QUOTA +
              "LIMIT (all clients together) or " + OPT_CLIENTQUOTA + "LIMIT (each client)\n";
    read = false;
  }
  options.amounts = ReadAmountStyle(args);
  if (args->refused()) return FailureOnStderr(kExitValueTooLong, args->refusal());
  if (!read) return BadValue(problem);
  return RunQuotaCheck(options);
}

Status RunTopSitesRow(ArgumentReader* args, const CommandRow& /*row*/, time_t runStart) {
  TopSitesCommandOptions options;
  std::string problem;
  bool read = ReadViewQuery(args, runStart, &options.view, &problem);
  bool named = false;
  std::string top = args->Text(OPT_TOP, kNoPosition, &named);
  if (read && named && !ReadWholeNumber(top, 1, MAX_TOP_SITES, &options.perClient)) {
    problem = "vetrel: " + Named(OPT_TOP, top) + ": the number of sites per client is 1 to " +
              std::to_string(MAX_TOP_SITES) + "\n";
    read = false;
  }
  if (args->refused()) return FailureOnStderr(kExitValueTooLong, args->refusal());
  if (!read) return BadValue(problem);
  return RunTopSites(options);
}
