// The cursors of the DNS logs (see the header for the rules).
#include "dns/dns_log_cursor.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// One row of dns_log_cursor: how far a log was read and how to know it again. The head and tail
// hashes say whether a file still has the bytes already read, the first line's hash whether it is
// at least a rewrite of the same log, and lastTime with lastCount how many lookups in a row ended
// the reading at one log time.
struct Cursor {
  int64_t rowid = 0;
  std::string path;
  int64_t headLength = 0;
  int64_t headHash = 0;
  int64_t offset = 0;
  int64_t tailHash = 0;
  int64_t lastTime = 0;
  int64_t lastCount = 0;
  int64_t firstLength = 0;
  int64_t firstHash = 0;
};

// FNV-1a, 64 bits, over length bytes of fd from at; false when they cannot
// all be read.
bool HashBytes(int fd, int64_t at, int64_t length, int64_t* hash) {
  // Hashes are only compared for equality, so the unsigned result can be cast to the signed
  // integer SQLite stores. A length of 0 reads nothing and succeeds with this start value.
  uint64_t h = 14695981039346656037ull;
  char buffer[4096];
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, sizeof buffer));
    // pread leaves the descriptor's position alone, so hashing does not disturb the stream that
    // reads the log. A short read is normal and the loop goes on from where it ended; end of file
    // before length bytes is a failure.
    const ssize_t got = pread(fd, buffer, want, static_cast<off_t>(at));
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      h ^= static_cast<unsigned char>(buffer[i]);
      h *= 1099511628211ull;
    }
    at += got;
    length -= got;
  }
  *hash = static_cast<int64_t>(h);
  return true;
}

// Start of the hashed window that ends at offset. An offset within kDnsLogTailBytes gives 0, so
// the window is then everything read so far.
int64_t TailStart(int64_t offset) {
  return offset > kDnsLogTailBytes ? offset - kDnsLogTailBytes : 0;
}

// A headLength of 0 never matches, since the hash of no bytes would fit every file. A file shorter
// than the head is refused before any read.
bool SameHead(int fd, int64_t size, const Cursor& cursor) {
  int64_t hash = 0;
  return cursor.headLength > 0 && cursor.headLength <= size &&
         HashBytes(fd, 0, cursor.headLength, &hash) && hash == cursor.headHash;
}

// Weaker than SameHead: only the first line has to agree. A firstLength of 0, which
// FirstLineLength gives when its read fails, never matches.
bool SameFirstLine(int fd, int64_t size, const Cursor& cursor) {
  int64_t hash = 0;
  return cursor.firstLength > 0 && cursor.firstLength <= size &&
         HashBytes(fd, 0, cursor.firstLength, &hash) && hash == cursor.firstHash;
}

// The length of the first line of fd (its line end included), within its
// first length bytes.
int64_t FirstLineLength(int fd, int64_t length) {
  char buffer[kDnsLogHeadBytes];
  const ssize_t got = pread(fd, buffer, static_cast<size_t>(std::min(length, kDnsLogHeadBytes)), 0);
  if (got <= 0) return 0;
  for (ssize_t i = 0; i < got; ++i) {
    // The line end counts: "ab\ncd" gives 3. When no line end is found, the bytes read stand for
    // the line.
    if (buffer[i] == '\n') return i + 1;
  }
  return got;
}

// The file holds what the cursor read: the same first bytes, and the bytes
// before the offset as they were.
bool Holds(int fd, int64_t size, const Cursor& cursor) {
  // A file now shorter than the offset was cut or replaced. Bytes after the offset are not looked
  // at, so a log that has only grown still matches.
  if (!SameHead(fd, size, cursor) || cursor.offset > size) return false;
  const int64_t from = TailStart(cursor.offset);
  int64_t hash = 0;
  return HashBytes(fd, from, cursor.offset - from, &hash) && hash == cursor.tailHash;
}

// Whether the file at the cursor's own name still is the log it read (and
// is not the file of fd under another name).
bool StillAtItsName(const Cursor& cursor, const struct stat& ours) {
  const int fd = open(cursor.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool holds = false;
  // The same device and inode mean that the cursor's name leads to the very file being imported,
  // which is no second log. The check uses the opened descriptor, so it describes the file that
  // Holds then reads.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      !(info.st_dev == ours.st_dev && info.st_ino == ours.st_ino)) {
    holds = Holds(fd, static_cast<int64_t>(info.st_size), cursor);
  }
  close(fd);
  return holds;
}

// Appends the cursors newest first, the order FindDnsLogStart relies on to prefer the latest
// match. On false, cursors may already hold some of the rows.
bool ReadCursors(sqlite3* db, std::vector<Cursor>* cursors, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT rowid, path, headlength, headhash, offset, tailhash, lasttime,"
                         " lastcount, firstlength, firsthash FROM dns_log_cursor"
                         " ORDER BY rowid DESC;",
                         -1, &statement, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const unsigned char* path = sqlite3_column_text(statement, 1);
    Cursor cursor;
    cursor.rowid = sqlite3_column_int64(statement, 0);
    cursor.path = path != nullptr ? reinterpret_cast<const char*>(path) : "";
    cursor.headLength = sqlite3_column_int64(statement, 2);
    cursor.headHash = sqlite3_column_int64(statement, 3);
    cursor.offset = sqlite3_column_int64(statement, 4);
    cursor.tailHash = sqlite3_column_int64(statement, 5);
    cursor.lastTime = sqlite3_column_int64(statement, 6);
    cursor.lastCount = sqlite3_column_int64(statement, 7);
    cursor.firstLength = sqlite3_column_int64(statement, 8);
    cursor.firstHash = sqlite3_column_int64(statement, 9);
    cursors->push_back(std::move(cursor));
  }
  // The message is taken before the statement is finalized, while it still belongs to the failed
  // step.
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}

// Runs a statement that returns no rows and finalizes it whatever the outcome, so the caller must
// not use it again.
bool Exec(sqlite3* db, sqlite3_stmt* statement, std::string* error) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}

// Returns a statement for the caller to bind and hand to Exec, which frees it, or null with error
// set.
sqlite3_stmt* Prepare(sqlite3* db, const char* text, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

void ResumeFrom(const Cursor& cursor, int fd, DnsLogStart* start) {
  start->offset = cursor.offset;
  start->resumedFrom = cursor.rowid;
  start->lastTime = cursor.lastTime;
  start->lastCount = cursor.lastCount;
  // The line end assumed here stands when the offset is 0 or the byte cannot be read, so midLine
  // is set only when the last byte read is known to be inside a line.
  char before = '\n';
  if (cursor.offset > 0 && pread(fd, &before, 1, static_cast<off_t>(cursor.offset - 1)) == 1) {
    start->midLine = before != '\n';
  }
}

}  // namespace

// Preparing is the whole test: SQLite resolves table and column names then, so a missing one fails
// without a step. Both the lookups column and the cursor table are needed.
bool DnsCountsAvailable(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  bool available =
      sqlite3_prepare_v2(db, "SELECT lookups FROM dnsusage LIMIT 0;", -1, &statement, nullptr) ==
      SQLITE_OK;
  sqlite3_finalize(statement);
  // Cleared because the second prepare is skipped when the first failed, and the finalize below
  // must not get a freed statement.
  statement = nullptr;
  available = available && sqlite3_prepare_v2(db, "SELECT path FROM dns_log_cursor LIMIT 0;", -1,
                                              &statement, nullptr) == SQLITE_OK;
  sqlite3_finalize(statement);
  return available;
}

// Fills start by trying three matches, from the surest to the weakest; it does not move the
// stream. False means the cursors could not be read; a log that matches none is a success.
bool FindDnsLogStart(sqlite3* db, FILE* stream, const char* path, DnsLogStart* start,
                     std::string* error) {
  *start = DnsLogStart();
  const int fd = fileno(stream);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return true;
  // Pipes and other streams that are not regular files have returned above with tracked unset, and
  // SaveDnsLogCursor then stores nothing for them.
  start->tracked = true;
  const int64_t size = static_cast<int64_t>(info.st_size);
  std::vector<Cursor> cursors;
  if (!ReadCursors(db, &cursors, error)) return false;
  // Newest first: the cursor of the log's own name that it still holds.
  for (const Cursor& cursor : cursors) {
    if (cursor.path == path && Holds(fd, size, cursor)) {
      ResumeFrom(cursor, fd, start);
      return true;
    }
  }
  // The log renamed: a cursor of another name whose file moved away.
  for (const Cursor& cursor : cursors) {
    // The check at the old name tells a rename from a copy: while the original still stands there
    // with its content, its cursor is left to it.
    if (cursor.path != path && Holds(fd, size, cursor) && !StillAtItsName(cursor, info)) {
      ResumeFrom(cursor, fd, start);
      return true;
    }
  }
  // The log rewritten under its name (its first line as it was): read
  // again, counting what is new.
  for (const Cursor& cursor : cursors) {
    // Reached only when no cursor's content holds. The offset stays as DnsLogStart sets it, and
    // the old cursor's time and count go to countedTime and countedAtTime, by which CountDnsLookup
    // skips what was counted before.
    if (cursor.path == path && SameFirstLine(fd, size, cursor)) {
      start->rewritten = true;
      start->resumedFrom = cursor.rowid;
      start->countedTime = cursor.lastTime;
      start->countedAtTime = cursor.lastCount;
      return true;
    }
  }
  return true;  // a new log
}

// Tells whether a lookup is new; to be called once for each lookup, in file order. With
// countedTime 100, countedAtTime 2 and seenAtCountedTime starting at 0, lookups at 99, 100, 100,
// 100 and 101 give false, false, false, true, true.
bool CountDnsLookup(DnsLogStart* start, int64_t logTime) {
  // Kept up for skipped lookups too, since the saved cursor must describe the file as it is now.
  // After a resume the run goes on: a lastCount of 2 becomes 3 if the next lookup has the same
  // time.
  if (logTime == start->lastTime) {
    ++start->lastCount;
  } else {
    start->lastTime = logTime;
    start->lastCount = 1;
  }
  if (!start->rewritten || logTime > start->countedTime) return true;
  if (logTime < start->countedTime) return false;
  return ++start->seenAtCountedTime > start->countedAtTime;
}

// Replaces the cursor the import started from by one that ends at endOffset. It opens no
// transaction itself, so after a false return the caller has to undo the statements already run.
bool SaveDnsLogCursor(sqlite3* db, FILE* stream, const char* path, const DnsLogStart& start,
                      int64_t endOffset, std::string* error) {
  if (!start.tracked || endOffset <= 0) return true;
  const int fd = fileno(stream);
  int64_t headHash = 0;
  int64_t tailHash = 0;
  int64_t firstHash = 0;
  // A log shorter than kDnsLogHeadBytes is hashed only up to endOffset, so lines added later do
  // not change its head.
  const int64_t headLength = std::min(endOffset, kDnsLogHeadBytes);
  const int64_t firstLength = FirstLineLength(fd, headLength);
  const int64_t tailFrom = TailStart(endOffset);
  if (!HashBytes(fd, 0, headLength, &headHash) ||
      !HashBytes(fd, tailFrom, endOffset - tailFrom, &tailHash) ||
      !HashBytes(fd, 0, firstLength, &firstHash)) {
    *error = "the DNS log could not be read again for its cursor";
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  // 0 stands for no earlier cursor. After a rename this removes the row under the old name, and
  // the insert below stores the log under its present one.
  if (start.resumedFrom != 0) {
    statement = Prepare(db, "DELETE FROM dns_log_cursor WHERE rowid = ?1;", error);
    if (statement == nullptr) return false;
    sqlite3_bind_int64(statement, 1, start.resumedFrom);
    if (!Exec(db, statement, error)) return false;
  }
  statement = Prepare(db,
                      "INSERT INTO dns_log_cursor (path, headlength, headhash, offset, tailhash,"
                      " lasttime, lastcount, firstlength, firsthash)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);",
                      error);
  if (statement == nullptr) return false;
  // SQLITE_STATIC is enough because Exec finalizes the statement before path can go away.
  sqlite3_bind_text(statement, 1, path, -1, SQLITE_STATIC);
  sqlite3_bind_int64(statement, 2, headLength);
  sqlite3_bind_int64(statement, 3, headHash);
  sqlite3_bind_int64(statement, 4, endOffset);
  sqlite3_bind_int64(statement, 5, tailHash);
  sqlite3_bind_int64(statement, 6, start.lastTime);
  sqlite3_bind_int64(statement, 7, start.lastCount);
  sqlite3_bind_int64(statement, 8, firstLength);
  sqlite3_bind_int64(statement, 9, firstHash);
  if (!Exec(db, statement, error)) return false;
  // The cursors of files replaced under this name wait for their renamed
  // files, the newest few of them.
  statement = Prepare(db,
                      "DELETE FROM dns_log_cursor WHERE path = ?1 AND rowid NOT IN (SELECT rowid"
                      " FROM dns_log_cursor WHERE path = ?1 ORDER BY rowid DESC LIMIT ?2);",
                      error);
  if (statement == nullptr) return false;
  sqlite3_bind_text(statement, 1, path, -1, SQLITE_STATIC);
  // The one more is the row just inserted: with a limit of 3, say, it and the three newest older
  // rows of this name stay.
  sqlite3_bind_int(statement, 2, kDnsLogCursorsPerName + 1);
  return Exec(db, statement, error);
}
