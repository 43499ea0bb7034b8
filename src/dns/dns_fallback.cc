// The fallback of the aggregating DNS write to the per-line write (see the
// header).
#include "dns/dns_fallback.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>

#include "dns/dns_line_write.h"
#include "dns/dns_moment.h"
#include "util/text.h"

namespace {

// The affinity a declared column type gives, by SQLite's rules: true for
// text affinity.
bool HasTextAffinity(const char* declared) {
  std::string type;
  for (const char* p = declared; p != nullptr && *p != '\0'; ++p) {
    // Only ASCII letters are folded, so the result doesn't depend on the locale. A null declared
    // type leaves the string empty, which ends in false.
    type += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  }
  // INT has to be tested first because SQLite's rules give it precedence: "CHARINT" holds both
  // words and gets integer affinity, while "VARCHAR(80)" holds only CHAR and gets text.
  if (type.find("INT") != std::string::npos) return false;
  return type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
         type.find("TEXT") != std::string::npos;
}

bool ContainsNoCase(const char* text, std::string_view word) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (StartsWithNoCase(p, word)) return true;
  }
  return false;
}

// The pointer belongs to the statement and holds only until its next step or its finalize; it is
// null for an SQL NULL.
const char* ColumnText(sqlite3_stmt* statement, int column) {
  return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

// The one table of the name, with no trigger, defined without a collation
// and with row ids.
bool IsPlainTable(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT type, sql FROM sqlite_master WHERE name = 'dnsusage' COLLATE NOCASE"
                         " OR (type = 'trigger' AND tbl_name = 'dnsusage' COLLATE NOCASE);",
                         -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  int tables = 0;
  bool plain = true;
  int rc;
  // A trigger on the table comes back as a row too, and its type alone makes the table not plain.
  // A virtual table has type "table" as well, so only its "CREATE VIRTUAL TABLE" text tells it
  // apart. The words are sought anywhere in the definition: a column called "without_ads" also
  // refuses the model, which costs speed but not correctness.
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const char* type = ColumnText(statement, 0);
    const char* sql = ColumnText(statement, 1);
    if (type == nullptr || sql == nullptr || std::strcmp(type, "table") != 0 ||
        !StartsWithNoCase(sql, "CREATE TABLE") || ContainsNoCase(sql, "COLLATE") ||
        ContainsNoCase(sql, "WITHOUT")) {
      plain = false;
    }
    ++tables;
  }
  sqlite3_finalize(statement);
  // A missing table gives no row and so a count of 0; a step that fails leaves rc other than
  // SQLITE_DONE. Both answer false.
  return rc == SQLITE_DONE && plain && tables == 1;
}

bool HasNothingTemporary(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  // Only a step that ends at once, with no row, proves the temporary schema empty; a row and an
  // error both give false.
  bool none = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_temp_master LIMIT 1;", -1, &statement,
                                 nullptr) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return none;
}

// No column named as the row id, and a website column with text affinity.
bool HasModelledColumns(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(dnsusage);", -1, &statement, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  bool ok = true;
  // Stays false when the table has no website column, so such a table is refused.
  bool textNames = false;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const char* name = ColumnText(statement, 1);
    const char* type = ColumnText(statement, 2);
    if (name == nullptr) continue;
    if (EqualsNoCase(name, "rowid") || EqualsNoCase(name, "oid") ||
        EqualsNoCase(name, "_rowid_")) {
      ok = false;
    }
    if (EqualsNoCase(name, "website")) textNames = HasTextAffinity(type);
  }
  sqlite3_finalize(statement);
  return ok && rc == SQLITE_DONE && textNames;
}

}  // namespace

bool DnsTableCanBeModelled(sqlite3* db) {
  return IsPlainTable(db) && HasNothingTemporary(db) && HasModelledColumns(db);
}

bool ProbeDnsLikeMatchesBlobs(sqlite3* db, bool* matches) {
  sqlite3_stmt* probe = nullptr;
  const bool probed = sqlite3_prepare_v2(db, "SELECT CAST('a' AS BLOB) LIKE 'a';", -1, &probe,
                                         nullptr) == SQLITE_OK &&
                      sqlite3_step(probe) == SQLITE_ROW;
  *matches = probed && sqlite3_column_int(probe, 0) != 0;
  sqlite3_finalize(probe);
  return probed;
}

int DnsFallback::Store(const char* website, const char* host, const char* timeText,
                       const char* dayText) {
  return lineWriter_->Store(website, host, timeText, dayText);
}

int DnsFallback::Replay(const std::vector<DnsHeldLookup>& lookups) {
  // Set before the loop, so that even an empty list gives way for the rest of the file.
  engaged_ = true;
  int total = 0;
  char text[kDnsMomentSize];
  for (const DnsHeldLookup& lookup : lookups) {
    // Asked before each lookup, since any Store() may lose the transaction; the lookups after that
    // are not tried.
    if (lineWriter_->transactionLost()) break;
    // The lookup holds its time as a number, so the text the per-line write takes is made anew in
    // the one buffer each round.
    DecodeDnsMoment(lookup.moment, text);
    total += lineWriter_->Store(lookup.website, lookup.host, text, lookup.dayText);
  }
  return total;
}
