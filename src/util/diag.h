// Diagnostics through perror(): the message is formatted into a 100-byte
// buffer (longer messages are cut), written to standard error followed by
// ": " and the system's text for errno, and standard output is flushed so that
// both streams stay in order.
#ifndef VETREL_UTIL_DIAG_H_
#define VETREL_UTIL_DIAG_H_

void ReportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // VETREL_UTIL_DIAG_H_
