// The machine-readable forms of the database and DNS reports read from the
// database: each opens the database for reports, runs one query over its
// range and writes its JSON or CSV document to standard output. Also the
// results every report read from the database shares: the refusal of a
// query that failed and of a document that could not be written, and the
// report connection whose open failure goes where the form wants it.
#ifndef VETREL_REPORT_MACHINE_FORMS_H_
#define VETREL_REPORT_MACHINE_FORMS_H_

#include <string>

#include "dates/civil.h"
#include "db/connection.h"
#include "report/client_names.h"
#include "util/output_form.h"
#include "util/status.h"

// What a machine-readable report reads and how it is headed: the database
// file, the range as one value and as its resolved texts (the document's
// "range"), the optional SQL fragments (null when not given) and the form.
struct MachineFormQuery {
  const char* database;
  const DayRange* range;
  const char* from;
  const char* to;
  const char* sort;
  const char* filter;
  OutputForm form;
  const NameSources* names;
};

// Each client's totals over the range (the form of commands 3 and 4).
Status WriteTotalsForm(const MachineFormQuery& query);

// The DNS lookups per client and day over the range (commands 9 and 10).
Status WriteDnsLookupsForm(const MachineFormQuery& query);

// Opens path for a report; a failure sets *status and goes to standard
// output for the console form, to standard error for the others, whose
// standard output must stay a clean document.
Connection OpenReportDatabase(const std::string& path, OutputForm form, Status* status);

// "SQL error: <error>", status 1, on the form's failure stream.
Status ReportQueryFailed(OutputForm form, const std::string& error);

// Ok when the report was written; otherwise status 1 with a line on
// standard error.
Status ReportWritten(bool ok);

#endif  // VETREL_REPORT_MACHINE_FORMS_H_
