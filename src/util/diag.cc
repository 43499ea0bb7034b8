// perror()-based diagnostics with a bounded message buffer.
#include "util/diag.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "util/text.h"

void ReportDiagnostic(const char* format, ...) {
  int savedErrno = errno;
  char message[kMessageBufferSize] = {0};
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  std::fflush(stdout);
  errno = savedErrno;
  std::perror(message);
  std::fflush(stdout);
}
