// DNS import: every log file of the list into the dnsusage table. The
// database is opened once, when the first log file opens, and kept for the
// whole run: each file is one write transaction on it, and the purge that
// may follow deletes and shrinks on the same connection.
#include "commands/dns_import.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/purge.h"
#include "db/sqlite_util.h"
#include "dns/dns_import.h"
#include "dns/dns_purge.h"
#include "util/output_sink.h"

namespace {

constexpr int kImportCommandType = 8;

// Says on standard error that a log file of the list could not be read, and
// why, after what standard output holds so far.
void ReportUnreadableLog(const std::string& logFile, const char* why) {
  std::fflush(stdout);
  std::fprintf(stderr, "vetrel: the DNS log [%s] cannot be read: %s\n", logFile.c_str(), why);
}

// Opens a log file for reading; a folder is not a log (on Linux fopen opens
// one and the first read fails). Null, with the message given, otherwise.
FILE* OpenLog(const std::string& logFile) {
  struct stat info;
  if (stat(logFile.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    ReportUnreadableLog(logFile, std::strerror(EISDIR));
    return nullptr;
  }
  FILE* stream = std::fopen(logFile.c_str(), "r");
  if (stream == nullptr) ReportUnreadableLog(logFile, std::strerror(errno));
  return stream;
}

// The import proper; mainInsertDnsQueries keeps the name its messages use.
// Opens the database into *connection (the run's, closed when the run
// ends) when a log file opens.
Status mainInsertDnsQueries(const DnsImportOptions& options, Connection* connection) {
  if (options.missingArguments) {
    std::string usage = "Usage: " + options.programName + " " +
                        std::to_string(kImportCommandType) + " DATABASE LOGFILE\n";
    return Status::Failure(kExitFailure, usage, Stream::kStdout);
  }
  OutputSink sink(stdout, stderr);
  DnsImportTally tally;
  int filesRead = 0;
  for (const std::string& logFile : options.logFiles) {
    std::printf("Processing file [%s]\n", logFile.c_str());
    FILE* stream = OpenLog(logFile);
    if (stream == nullptr) continue;
    std::printf("file opened [%s]\n", logFile.c_str());
    Status status;
    if (!OpenDatabaseOnce(connection, options.database.c_str(), &status)) {
      std::fclose(stream);
      return status;
    }
    ProcessDNSQueryOutput(stream, connection->get(), options.filters, &tally, &sink);
    if (std::ferror(stream)) {
      // What was read before the error is kept; the rest of the file is not.
      ReportUnreadableLog(logFile, std::strerror(EIO));
    } else {
      ++filesRead;
    }
    std::fclose(stream);
  }
  std::fflush(stdout);
  // The import went through to its end in both cases below: the purge
  // still runs.
  if (!options.logFiles.empty() && filesRead == 0) {
    // Nothing was imported: a scheduler must not take this for success.
    return Status::PartFailure(kExitFailure, "vetrel: none of the DNS log files could be read\n",
                               Stream::kStderr);
  }
  if (tally.unstoredLookups > 0) {
    return Status::PartFailure(kExitFailure,
                               "vetrel: the database refused to store lookups of this import "
                               "(see the SQL errors above)\n",
                               Stream::kStderr);
  }
  return Status::Ok();
}

}  // namespace

Status RunDnsImport(const DnsImportOptions& options) {
  Connection connection;
  Status imported = mainInsertDnsQueries(options, &connection);
  if (imported.stopped() || !options.purge.enabled) return imported;

  DateValue first = 0;
  DateValue last = 0;
  ComputePurgeRange(options.purge.days, &first, &last);
  AnnouncePurge("deleteDnsStatsFromSqlite", first, last);
  Status purged;
  OutputSink sink(stdout, stderr);
  int deleted =
      deleteDnsStatsFromSqlite(&connection, options.database.c_str(), first, last, &purged, &sink);
  // A purge that failed after an import that failed in part: both say why.
  if (!purged.ok()) return purged.After(imported);
  PrintPurgeTotal(deleted);
  return imported;
}
