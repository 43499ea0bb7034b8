// perror()-style diagnostics on the process's own streams.
#include "util/diag.h"

#include <cstdarg>
#include <cstdio>

#include "util/output_sink.h"

void ReportDiagnostic(const char* format, ...) {
  OutputSink sink(stdout, stderr);
  va_list args;
  va_start(args, format);
  sink.DiagnosticV(format, args);
  va_end(args);
}
