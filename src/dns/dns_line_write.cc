// The per-lookup write of the DNS import. Values always travel as bound
// parameters; the statements find their rows through the (datestamp, host,
// website) index, so the cost of a lookup stays flat as the table grows.
#include "dns/dns_line_write.h"

#include <sqlite3.h>

#include "dns/dns_names.h"
#include "util/output_sink.h"

const char* const kDnsUpdateByName =
    "UPDATE dnsusage SET timestamp = ?1 WHERE website = ?2 AND host = ?3 AND datestamp = ?4"
    " AND datetime(timestamp) < ?1;";
const char* const kDnsInsertByName =
    "INSERT INTO dnsusage (timestamp, website, host, datestamp) SELECT ?1, ?2, ?3, ?4"
    " WHERE NOT EXISTS (SELECT 1 FROM dnsusage WHERE website = ?2 AND host = ?3"
    " AND datestamp = ?4);";
// The entry is matched literally: ?5 is the entry with its LIKE wildcards
// and the escape character escaped.
const char* const kDnsUpdateByEntry =
    "UPDATE dnsusage SET timestamp = ?1 WHERE website LIKE '%' || ?5 ESCAPE '\\' AND host = ?3"
    " AND datestamp = ?4 AND datetime(timestamp) < ?1;";
const char* const kDnsInsertByEntry =
    "INSERT INTO dnsusage (timestamp, website, host, datestamp) SELECT ?1, ?2, ?3, ?4"
    " WHERE NOT EXISTS (SELECT 1 FROM dnsusage WHERE website LIKE '%' || ?5 ESCAPE '\\'"
    " AND host = ?3 AND datestamp = ?4);";

namespace {

// The count statements: the row an insert just added, or the first row of
// the client's day that the update looked at.
const char* const kCountInserted =
    "UPDATE dnsusage SET lookups = 1 WHERE rowid = last_insert_rowid();";
const char* const kCountByName =
    "UPDATE dnsusage SET lookups = lookups + 1 WHERE rowid = (SELECT min(rowid) FROM dnsusage"
    " WHERE website = ?2 AND host = ?3 AND datestamp = ?4);";
const char* const kCountByEntry =
    "UPDATE dnsusage SET lookups = lookups + 1 WHERE rowid = (SELECT min(rowid) FROM dnsusage"
    " WHERE website LIKE '%' || ?5 ESCAPE '\\' AND host = ?3 AND datestamp = ?4);";

enum StatementIndex {
  kUpdateByName,
  kInsertByName,
  kUpdateByEntry,
  kInsertByEntry,
  kCountNew,
  kCountName,
  kCountEntry
};

const char* const kTexts[] = {kDnsUpdateByName,  kDnsInsertByName, kDnsUpdateByEntry,
                              kDnsInsertByEntry, kCountInserted,   kCountByName,
                              kCountByEntry};

}  // namespace

DnsLineWriter::DnsLineWriter(sqlite3* db, const std::vector<std::string>& combine,
                             OutputSink* sink)
    : db_(db), combine_(combine), sink_(sink) {
  patterns_.reserve(combine.size());
  for (const std::string& entry : combine) patterns_.push_back(CombineLikePattern(entry));
}

DnsLineWriter::~DnsLineWriter() {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
}

sqlite3_stmt* DnsLineWriter::Statement(int index) {
  if (statements_[index] == nullptr) {
    sqlite3_prepare_v2(db_, kTexts[index], -1, &statements_[index], nullptr);
  }
  return statements_[index];
}

int DnsLineWriter::Run(sqlite3_stmt* statement, const char* timeText, const char* key,
                       const char* pattern, const char* host, const char* dayText) {
  // The texts outlive the step; SQLITE_STATIC spares a copy per line.
  sqlite3_bind_text(statement, 1, timeText, -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, 2, key, -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, 3, host, -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, 4, dayText, -1, SQLITE_STATIC);
  if (sqlite3_bind_parameter_count(statement) >= 5) {
    sqlite3_bind_text(statement, 5, pattern, -1, SQLITE_STATIC);
  }
  const bool inTransaction = !sqlite3_get_autocommit(db_);
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE && inTransaction && sqlite3_get_autocommit(db_)) transactionLost_ = true;
  return rc;
}

// The progress lines of a lookup are not flushed one by one: a log holds
// hundreds of thousands of lines, and a write to the output per line would
// cost more than the database work. Every diagnostic flushes the output
// first, so the two streams stay in order; errors are flushed at once.
// Counts a stored lookup; returns 1 when the database refused it.
int DnsLineWriter::Count(int index, bool inserted, const char* key, const char* pattern,
                         const char* host, const char* dayText) {
  sqlite3_stmt* statement = Statement(inserted ? kCountNew : index);
  const int rc = statement != nullptr ? Run(statement, "", key, pattern, host, dayText)
                                      : SQLITE_ERROR;
  if (rc == SQLITE_DONE) return 0;
  sink_->Print("SQL error: %s\n", sqlite3_errmsg(db_));
  sink_->Flush();
  return 1;
}

int DnsLineWriter::Store(const char* website, const char* host, const char* timeText,
                         const char* dayText, bool counted) {
  if (host[0] == '\0') return 0;
  sink_->Print("Processing host [%s]\n", host);

  const int entry = ChooseCombineEntry(website, combine_, sink_);
  const char* key = entry >= 0 ? combine_[entry].c_str() : website;
  // The pattern without its leading '%', which the statement adds.
  const char* pattern = entry >= 0 ? patterns_[entry].c_str() + 1 : "";
  const int update = entry >= 0 ? kUpdateByEntry : kUpdateByName;
  const int insert = entry >= 0 ? kInsertByEntry : kInsertByName;

  sink_->Print("Trying to Update SQL [%s]\n", kTexts[update]);
  int changed = 0;
  sqlite3_stmt* statement = Statement(update);
  int rc = statement != nullptr ? Run(statement, timeText, key, pattern, host, dayText)
                                : SQLITE_ERROR;
  if (rc == SQLITE_DONE) {
    changed = sqlite3_changes(db_);
  } else {
    sink_->Print("SQL error: %s\n", sqlite3_errmsg(db_));
    sink_->Flush();
    ++refused_;
  }
  const int count = entry >= 0 ? kCountEntry : kCountName;
  if (changed > 0 || transactionLost_) {
    if (counting_ && counted && !transactionLost_ && rc == SQLITE_DONE) {
      refused_ += Count(count, false, key, pattern, host, dayText);
    }
    return changed;
  }

  sink_->Print("Trying to Insert SQL [%s]\n", kTexts[insert]);
  statement = Statement(insert);
  int insertRc =
      statement != nullptr ? Run(statement, timeText, key, pattern, host, dayText) : SQLITE_ERROR;
  if (insertRc == SQLITE_DONE) {
    changed = sqlite3_changes(db_);
  } else if (rc == SQLITE_DONE) {
    // The update worked, so this failure is news (a full disk, say): a
    // lookup that is not stored must not pass unseen. When the update failed
    // too, its message already said why.
    sink_->Print("SQL error: %s\n", sqlite3_errmsg(db_));
    sink_->Flush();
    ++refused_;
  }
  if (counting_ && insertRc == SQLITE_DONE && !transactionLost_ && (changed > 0 || counted)) {
    refused_ += Count(count, changed > 0, key, pattern, host, dayText);
  }
  return changed;
}
