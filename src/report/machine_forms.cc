// The JSON and CSV documents of the database and DNS reports, each from one
// query on a report connection that is closed before the document is
// written.
#include "report/machine_forms.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "db/line_usage.h"
#include "db/range_query.h"
#include "db/sqlite_util.h"
#include "db/statement.h"
#include "db/usage_views.h"
#include "dns/dns_views.h"
#include "report/machine_report.h"

// Two parallel paths, one for client totals and one for DNS lookups, turn a MachineFormQuery into
// a document on standard output. Each opens the report connection, collects its rows in memory and
// closes the connection, and only then sets up the names and calls the writer. A failed open or
// query returns before the writer runs, so no half-written document precedes the error.
Connection OpenReportDatabase(const std::string& path, OutputForm form, Status* status) {
  return OpenDatabaseForReportOrFail(path.c_str(), status, FailureStream(form));
}

Status ReportQueryFailed(OutputForm form, const std::string& error) {
  return Status::Failure(kExitFailure, "SQL error: " + error + "\n", FailureStream(form));
}

Status ReportWritten(bool ok) {
  if (ok) return Status::Ok();
  return Status::Failure(kExitFailure, "vetrel: the report could not be written\n",
                         Stream::kStderr);
}

Status WriteTotalsForm(const MachineFormQuery& query) {
  Status status;
  Connection connection = OpenReportDatabase(query.database, query.form, &status);
  if (!connection.is_open()) return status;
  std::vector<UsageRow> clients;
  std::string error;
  const QueryRange range = MakeQueryRange(*query.range);
  LineTotals line;
  // The order matters: AddIpv6Shares works on the client rows that SelectHostTotals has filled.
  // The chain stops at the first step that fails, so error is handed to no later step.
  bool ok = SelectHostTotals(connection.get(), *query.range, query.sort, query.filter, &clients,
                             &error) &&
            AddIpv6Shares(connection.get(), range, query.filter, FilterJoin::kPlainAnd, &clients,
                          &error) &&
            SelectLineTotals(connection.get(), range, &line, &error);
  // Closing before ok is checked covers both outcomes; error is a string of its own and outlives
  // the connection.
  connection.Close();
  if (!ok) return ReportQueryFailed(query.form, error);
  ClientNames names(*query.names);
  // The header only points at line, which therefore has to live until the writer returns.
  ReportHeader header = {query.from, query.to, CurrentTime(), &line};
  return ReportWritten(WriteTotalsReport(clients, header, query.form, &names, stdout));
}

Status WriteDnsLookupsForm(const MachineFormQuery& query) {
  Status status;
  Connection connection = OpenReportDatabase(query.database, query.form, &status);
  if (!connection.is_open()) return status;
  QueryRange range = MakeQueryRange(*query.range);
  std::vector<DnsLookupRow> rows;
  std::string error;
  // The statement depends on whether the table has counts, so it can be built only once the
  // connection is open.
  const std::string statement = BuildDnsLookupsStatement(
      range, query.sort, query.filter, DnsTableHasCounts(connection.get()));
  bool ok = SelectDnsLookups(connection.get(), statement, range, &rows, &error);
  connection.Close();
  if (!ok) return ReportQueryFailed(query.form, error);
  ClientNames names(*query.names);
  ReportHeader header = {query.from, query.to, CurrentTime()};
  return ReportWritten(WriteDnsReport(rows, header, query.form, &names, stdout));
}
