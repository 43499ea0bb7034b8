// The one form a run prints its result in, chosen once by the front end:
// the command's own console text or HTML, the page of an HTML template, or
// a machine-readable document (JSON, CSV). The form also says where the
// message of a failure goes beside it.
#ifndef VETREL_UTIL_OUTPUT_FORM_H_
#define VETREL_UTIL_OUTPUT_FORM_H_

#include <string_view>

#include "util/status.h"

enum class OutputForm {
  kNone,      // the command prints no report
  kConsole,   // console text
  kHtml,      // the built-in HTML fragment
  kTemplate,  // the HTML page of a template ("flags=usehtmltemplate=")
  kJson,      // one JSON document
  kCsv,       // CSV records
  kMetrics,   // metrics in the text exposition format ("prometheus")
};

// Reads "console", "html", "json", "csv" or "prometheus", in any case.
bool ParseOutputForm(std::string_view text, OutputForm* form);

// JSON, CSV and the metrics: standard output holds the document alone.
bool IsDocumentForm(OutputForm form);

// Where the message of a failure goes beside a report in form: standard
// output beside console text (it reads as part of it), standard error beside
// every other form, so that a page or a document never holds it.
Stream FailureStream(OutputForm form);

#endif  // VETREL_UTIL_OUTPUT_FORM_H_
