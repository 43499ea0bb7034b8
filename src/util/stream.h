// Reading white-space-separated tokens from a stream into fixed buffers.
#ifndef VETREL_UTIL_STREAM_H_
#define VETREL_UTIL_STREAM_H_

#include <cstddef>
#include <cstdio>

// Reads the next token (a run of non-white-space characters) from stream.
// The first size - 1 characters are kept in dst (terminated); the rest of an
// overlong token is read and dropped, and *cut (when not null) is set.
// Returns false when the stream ended, or reported a read error, before a
// token began.
bool ReadToken(FILE* stream, char* dst, size_t size, bool* cut);

#endif  // VETREL_UTIL_STREAM_H_
