// Options of the views and of the machine-readable forms, read and checked
// once: ranges, forms, billing days, limits with units, percentages and
// counts. Every view's value is named (a view has no positional form).
#include "cli/view_options.h"

#include <string>

#include "cli/command_table.h"
#include "commands/views.h"
#include "dates/billing.h"
#include "dates/civil.h"
#include "dates/dates.h"
#include "dates/range_bound.h"
#include "util/text.h"

namespace {

// The first day of the current billing month, as YYYYMMDD.
std::string BillingMonthStartText(int billingDay) {
  time_t now = CurrentTime();
  struct tm local;
  long today = 0;
  if (localtime_r(&now, &local) != nullptr) {
    today = DaysFromCivil({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
  }
  CivilDay first = CivilFromDays(BillingMonthOf(today, billingDay).first);
  char text[ISO_DAY_SIZE];
  FormatText(text, sizeof text, "%04d%02d%02d", first.year, first.month, first.day);
  return text;
}

// The metrics are a form of the views that have them, and count every row
// from the first: a range or a filter, which would make them go down, is
// refused.
void CheckMetricsForm(ArgumentReader* args, const CommandRow& row) {
  if (row.formChoice != FormChoice::kAnyOrMetrics) {
    args->Refuse("vetrel: flags=format=prometheus: view " + std::to_string(row.type) +
                 " has no metrics; view 12 has them\n");
    return;
  }
  for (OptionId id : {OptionId::kStartDate, OptionId::kEndDate, OptionId::kFilterBy,
                      OptionId::kBillingDay}) {
    if (args->NamedValue(id)) {
      args->Refuse(std::string("vetrel: ") + OptionText(id) +
                   " does not go with flags=format=prometheus: the metrics count every row "
                   "since the first\n");
    }
  }
}

// The options every view reads (all of them named): the range, the
// database, the filter, the billing day and how the result is shown.
// Without a named start and with a billing day, the range starts on the
// first day of the current billing month. Returns the billing day named.
std::optional<long> ReadViewQuery(ArgumentReader* args, const CommandRow& row, time_t runStart,
                                  ViewQueryOptions* view) {
  bool startNamed = false;
  view->startDate = args->Date(OptionId::kStartDate, kNoPosition, &startNamed);
  view->endDate = args->Date(OptionId::kEndDate, kNoPosition);
  view->database = args->Text(OptionId::kDatabase, kNoPosition);
  view->filter = ReadClause(args, OptionId::kFilterBy);
  view->hostInfo = ReadHostInfoFlags(args);
  view->names = ReadNameSources(args);
  view->runStart = runStart;
  std::optional<long> billingDay = args->Number(OptionId::kBillingDay);
  view->form = args->Form(OptionId::kFormat, false).value_or(row.form);
  if (view->form == OutputForm::kMetrics) CheckMetricsForm(args, row);
  if (!startNamed && billingDay) {
    view->startDate = BillingMonthStartText(static_cast<int>(*billingDay));
  }
  args->CheckRange(view->startDate, view->endDate, &view->range);
  return billingDay;
}

// The end of every view's reader: the first refusal, or a missing
// database, stops the run.
Status ViewRefusal(const ArgumentReader& args, const ViewQueryOptions& view) {
  if (args.refused()) return args.RefusalStatus();
  if (view.database.empty()) {
    return Status::Failure(kExitFailure,
                           std::string("vetrel: the view needs a database: name it with ") +
                               OptionText(OptionId::kDatabase) + "\n",
                           Stream::kStderr);
  }
  return Status::Ok();
}

}  // namespace

void ReadRange(ArgumentReader* args, int startPosition, int endPosition, std::string* start,
               std::string* end, DayRange* range) {
  *start = args->Date(OptionId::kStartDate, startPosition);
  *end = args->Date(OptionId::kEndDate, endPosition);
  args->CheckRange(*start, *end, range);
}

std::optional<std::string> ReadClause(ArgumentReader* args, OptionId option) {
  bool named = false;
  std::string value = args->Text(option, kNoPosition, &named);
  if (!named || value.empty()) return std::nullopt;
  return value;
}

HostInfoFlags ReadHostInfoFlags(ArgumentReader* args) {
  HostInfoFlags flags;
  flags.morehostinfo = args->Has(OptionId::kMoreHostInfo);
  flags.morehostinfo_append = args->Has(OptionId::kMoreHostInfoAppend);
  flags.hostname_only = args->Has(OptionId::kHostnameOnly);
  return flags;
}

NameSources ReadNameSources(ArgumentReader* args) {
  NameSources sources;
  bool named = false;
  std::string list = args->Text(OptionId::kNameSources, kNoPosition, &named);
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
      } else if (!item.empty()) {
        args->Refuse("vetrel: " + std::string(OptionText(OptionId::kNameSources)) + list +
                     ": [" + item + "] is no name source: the sources are static, leases and "
                     "dns\n");
      }
      start = end + 1;
    }
  }
  std::string path = args->Text(OptionId::kLeaseFile, kNoPosition, &named);
  if (named) sources.leaseFilePath = path;
  if (sources.leaseFilePath.empty()) sources.leaseFile = false;
  return sources;
}

OutputForm ReadReportForm(ArgumentReader* args, OutputForm own) {
  return args->Form(OptionId::kFormat, true).value_or(own);
}

bool MachineFormatNamed(const ArgumentReader& args) {
  std::optional<std::string> text = args.NamedValue(OptionId::kFormat);
  OutputForm form = OutputForm::kNone;
  return text && ParseOutputForm(*text, &form) && IsDocumentForm(form);
}

AmountStyle ReadAmountStyle(ArgumentReader* args) {
  return args->Has(OptionId::kReadableUnits) ? AmountStyle::kReadable : AmountStyle::kMegabytes;
}

namespace {

Status ReadAndRunPeriodView(ArgumentReader* args, const CommandRow& row, UsagePeriod period,
                            time_t runStart) {
  PeriodViewCommandOptions options;
  std::optional<long> billingDay = ReadViewQuery(args, row, runStart, &options.view);
  options.period = period;
  options.amounts = ReadAmountStyle(args);
  Status refused = ViewRefusal(*args, options.view);
  if (!refused.ok()) return refused;
  if (options.view.form == OutputForm::kMetrics) return RunMetrics(options.view);
  // The billing month view groups by the billing day named, else by the D
  // of a start typed bw_startday=D, else by the 1st.
  int startDay = 0;
  std::optional<std::string> start = args->NamedValue(OptionId::kStartDate);
  if (billingDay) {
    options.billingDay = static_cast<int>(*billingDay);
  } else if (start && BillingDayOfBound(start->c_str(), &startDay)) {
    options.billingDay = startDay;
  }
  return RunPeriodView(options);
}

}  // namespace

Status RunDailyViewRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  return ReadAndRunPeriodView(args, row, UsagePeriod::kDay, runStart);
}

Status RunBillingMonthViewRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  return ReadAndRunPeriodView(args, row, UsagePeriod::kBillingMonth, runStart);
}

Status RunQuotaRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  QuotaCommandOptions options;
  ReadViewQuery(args, row, runStart, &options.view);
  options.lineLimit = args->Limit(OptionId::kQuota).value_or(0);
  options.clientLimit = args->Limit(OptionId::kClientQuota).value_or(0);
  options.nearPercent = static_cast<int>(args->Number(OptionId::kQuotaNear).value_or(0));
  options.amounts = ReadAmountStyle(args);
  if (!args->refused() && options.lineLimit == 0 && options.clientLimit == 0) {
    args->Refuse(std::string("vetrel: the quota check needs a limit: ") +
                 OptionText(OptionId::kQuota) + "LIMIT (all clients together) or " +
                 OptionText(OptionId::kClientQuota) + "LIMIT (each client)\n");
  }
  Status refused = ViewRefusal(*args, options.view);
  if (!refused.ok()) return refused;
  return RunQuotaCheck(options);
}

Status RunTopSitesRow(ArgumentReader* args, const CommandRow& row, time_t runStart) {
  TopSitesCommandOptions options;
  ReadViewQuery(args, row, runStart, &options.view);
  options.perClient = static_cast<int>(args->Number(OptionId::kTop).value_or(0));
  Status refused = ViewRefusal(*args, options.view);
  if (!refused.ok()) return refused;
  return RunTopSites(options);
}
