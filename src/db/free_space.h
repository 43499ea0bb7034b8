// Room on the database's file system for one more capture. A capture with
// named commands zeroes the counters before it writes, so it must not start
// on a disk that cannot take its rows and its rollback journal; the default
// capture, which zeroes nothing, is refused there too, with the reason.
#ifndef VETREL_DB_FREE_SPACE_H_
#define VETREL_DB_FREE_SPACE_H_

#include <cstdint>

struct sqlite3;

// Bytes free for this process on the file system that holds path (the file
// itself when it exists, else the folder it would be made in). False when
// the file system cannot be asked.
bool FreeBytesAt(const char* path, uint64_t* bytes);

// The room one capture keeps free: page size x (32 + the smaller of the
// database's page count and 101). The journal of a capture holds at most
// one copy of each page it changes, about one per client of the capture in
// a large database (each client's day sits on a page of its own in the
// host-and-day index), and the new rows take a few pages more.
uint64_t CaptureSpaceNeeded(uint64_t pageSize, uint64_t pageCount);

// The same for an open database (page size and count read from it); 0 when
// they cannot be read.
uint64_t CaptureSpaceNeeded(sqlite3* db);

#endif  // VETREL_DB_FREE_SPACE_H_
