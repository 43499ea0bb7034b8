// Names and properties of the output forms.
#include "util/output_form.h"

#include "util/text.h"

bool ParseOutputForm(std::string_view text, OutputForm* form) {
  struct Name {
    const char* text;
    OutputForm form;
  };
  static const Name kNames[] = {{"console", OutputForm::kConsole},
                                {"html", OutputForm::kHtml},
                                {"json", OutputForm::kJson},
                                {"csv", OutputForm::kCsv},
                                {"prometheus", OutputForm::kMetrics}};
  for (const Name& name : kNames) {
    if (EqualsNoCase(text, name.text)) {
      *form = name.form;
      return true;
    }
  }
  return false;
}

bool IsDocumentForm(OutputForm form) {
  return form == OutputForm::kJson || form == OutputForm::kCsv || form == OutputForm::kMetrics;
}

Stream FailureStream(OutputForm form) {
  return form == OutputForm::kConsole ? Stream::kStdout : Stream::kStderr;
}
