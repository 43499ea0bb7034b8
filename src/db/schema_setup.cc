// Database creation and upgrade from the built-in schema. The schema text is
// run on an in-memory database first, so that SQLite itself says which
// tables, columns and indexes it makes; the file is then compared with that
// and gets what it lacks.
#include "db/schema_setup.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "db/sqlite_util.h"
#include "db/transaction.h"
#include "util/text.h"

namespace {

// The first 16 bytes of every SQLite database file.
const char kSqliteHeader[] = "SQLite format 3";
constexpr size_t kSqliteHeaderSize = sizeof kSqliteHeader;  // with its terminating zero

struct SchemaObject {
  std::string type;  // "table", "index", "view" or "trigger"
  std::string name;
  std::string table;
  std::string sql;
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The objects of a database other than SQLite's own, in the order they were
// made. False, with SQLite's message in *error, when the file cannot be read.
bool ReadObjects(sqlite3* db, std::vector<SchemaObject>* objects, std::string* error) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT type, name, tbl_name, sql FROM sqlite_master "
                         "WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY rowid",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    objects->push_back({Text(stmt, 0), Text(stmt, 1), Text(stmt, 2), Text(stmt, 3)});
  }
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// The column names of a table, as SQLite reports them for "SELECT *".
bool ReadColumns(sqlite3* db, const std::string& table, std::vector<std::string>* columns,
                 std::string* error) {
  std::string sql = "SELECT * FROM \"";
  for (char c : table) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
  sql += "\" LIMIT 0";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) columns->push_back(sqlite3_column_name(stmt, i));
  sqlite3_finalize(stmt);
  return true;
}

// The lookup index of earlier versions, on (host, datestamp, website), which
// the schema's dnsusage_by_day_host_site replaces: dropped once that is made.
const char* const kSupersededIndex = "dnsusage_by_host_day_site";

// Columns newer than their tables, which a database made before them gets:
// every other missing column means a table that is not vetrel's.
bool IsLaterColumn(const std::string& table, const std::string& column) {
  return (SameName(table, "dnsusage") && SameName(column, "lookups")) ||
         (SameName(table, "bandwidthusage") &&
          (SameName(column, "in6_bytes") || SameName(column, "out6_bytes")));
}

const SchemaObject* Find(const std::vector<SchemaObject>& objects, const std::string& name) {
  for (const SchemaObject& object : objects) {
    if (SameName(object.name, name)) return &object;
  }
  return nullptr;
}

bool IsTableLike(const SchemaObject& object) {
  return object.type == "table" || object.type == "view";
}

Status Refuse(const char* path, const std::string& why) {
  return Status::Failure(kExitFailure,
                         "vetrel: " + std::string(path) + " " + why + ": nothing changed\n",
                         Stream::kStderr);
}

Status SqlFailure(const std::string& message) {
  return Status::Failure(kExitFailure, "SQL error: " + message + "\n", Stream::kStdout);
}

// A column's definition as ALTER TABLE ADD COLUMN takes it, from the
// in-memory database's PRAGMA table_info; empty when the column has NOT
// NULL without a default (it cannot be added to a table that has rows).
bool ReadColumnDefinitions(sqlite3* db, const std::string& table,
                           std::vector<std::string>* definitions, std::string* error) {
  std::string sql = "PRAGMA table_info(\"";
  for (char c : table) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
  sql += "\")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string name = Text(stmt, 1);
    std::string type = Text(stmt, 2);
    bool notNull = sqlite3_column_int(stmt, 3) != 0;
    bool hasDefault = sqlite3_column_type(stmt, 4) != SQLITE_NULL;
    std::string definition;
    if (!notNull || hasDefault) {
      definition = "\"" + name + "\" " + type + (notNull ? " NOT NULL" : "");
      if (hasDefault) definition += " DEFAULT " + Text(stmt, 4);
    }
    definitions->push_back(definition);
  }
  sqlite3_finalize(stmt);
  return true;
}

// The tables and indexes the schema text makes, with their columns.
Status ReadReference(const char* schemaSql, std::vector<SchemaObject>* objects,
                     std::vector<std::vector<std::string>>* columns,
                     std::vector<std::vector<std::string>>* definitions) {
  sqlite3* memory = nullptr;
  std::string error;
  Status status;
  char* message = nullptr;
  if (sqlite3_open(":memory:", &memory) != SQLITE_OK) {
    status = SqlFailure(memory ? sqlite3_errmsg(memory) : "out of memory");
  } else if (sqlite3_exec(memory, schemaSql, nullptr, nullptr, &message) != SQLITE_OK) {
    status = SqlFailure(std::string("in the built-in schema: ") + (message ? message : "?"));
  } else if (!ReadObjects(memory, objects, &error)) {
    status = SqlFailure(error);
  } else {
    for (const SchemaObject& object : *objects) {
      columns->emplace_back();
      definitions->emplace_back();
      if (object.type == "table" &&
          (!ReadColumns(memory, object.name, &columns->back(), &error) ||
           !ReadColumnDefinitions(memory, object.name, &definitions->back(), &error))) {
        status = SqlFailure(error);
        break;
      }
    }
  }
  sqlite3_free(message);
  sqlite3_close(memory);
  return status;
}

// Whether a file's first bytes are those of an SQLite database; a missing or
// empty file is a new database. Refuses what is not a regular file.
Status CheckFile(const char* path, bool* isNew) {
  struct stat info;
  *isNew = false;
  if (stat(path, &info) != 0) {
    *isNew = true;
    return Status::Ok();
  }
  if (!S_ISREG(info.st_mode)) return Refuse(path, "is not a file");
  if (info.st_size == 0) {
    *isNew = true;
    return Status::Ok();
  }
  char header[kSqliteHeaderSize] = {0};
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return Status::FailureF(kExitFailure, Stream::kStdout, "Can't open database: %s\n",
                            std::strerror(errno));
  }
  size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (got != sizeof header || std::memcmp(header, kSqliteHeader, sizeof header) != 0) {
    return Refuse(path, "is not an SQLite database");
  }
  return Status::Ok();
}

// Whether this SQLite has ALTER TABLE (the router builds leave it out, with
// the virtual tables that imply it), tried on a database in memory.
bool SqliteCanAddColumns() {
  sqlite3* memory = nullptr;
  const bool can = sqlite3_open(":memory:", &memory) == SQLITE_OK &&
                   sqlite3_exec(memory, "CREATE TABLE t (x); ALTER TABLE t ADD COLUMN y;", nullptr,
                                nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(memory);
  return can;
}

std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

bool Exec(sqlite3* db, const std::string& sql, std::string* error) {
  char* message = nullptr;
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  if (!ok) *error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return ok;
}

// Gives a table the columns it lacks without ALTER TABLE: its rows go, with
// their row ids, into a holding table of the same file, the table is made
// anew from the schema and the rows come back; its indexes and triggers (the
// schema's and the owner's) are made again from their definitions. A table
// with a column the schema does not know is refused: it would be lost.
Status RebuildTable(sqlite3* db, const char* path, const SchemaObject& object) {
  std::vector<std::string> columns;
  std::string error;
  if (!ReadColumns(db, object.name, &columns, &error)) return SqlFailure(error);
  sqlite3* memory = nullptr;
  std::vector<std::string> known;
  bool read = sqlite3_open(":memory:", &memory) == SQLITE_OK &&
              Exec(memory, object.sql, &error) && ReadColumns(memory, object.name, &known, &error);
  sqlite3_close(memory);
  if (!read) return SqlFailure(error);
  std::string list;
  for (const std::string& column : columns) {
    bool found = false;
    for (const std::string& wanted : known) found = found || SameName(column, wanted);
    if (!found) {
      return Refuse(path, "has a column " + column + " in table " + object.name +
                              " that the schema does not know, and this SQLite cannot add columns");
    }
    list += (list.empty() ? "" : ", ") + Quoted(column);
  }
  std::vector<std::string> dependents;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 COLLATE NOCASE"
                         " AND type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    return SqlFailure(sqlite3_errmsg(db));
  }
  sqlite3_bind_text(stmt, 1, object.name.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) dependents.push_back(Text(stmt, 0));
  sqlite3_finalize(stmt);
  const std::string table = Quoted(object.name);
  const std::string hold = Quoted("vetrel_upgrade_" + object.name);
  const bool ok =
      Exec(db, "CREATE TABLE " + hold + " AS SELECT rowid AS vetrel_rowid, " + list + " FROM " +
                   table + ";",
           &error) &&
      Exec(db, "DROP TABLE " + table + ";", &error) && Exec(db, object.sql + ";", &error) &&
      Exec(db, "INSERT INTO " + table + " (rowid, " + list + ") SELECT vetrel_rowid, " + list +
                   " FROM " + hold + " ORDER BY vetrel_rowid;",
           &error) &&
      Exec(db, "DROP TABLE " + hold + ";", &error);
  if (!ok) return SqlFailure(error);
  for (const std::string& sql : dependents) {
    if (!Exec(db, sql + ";", &error)) return SqlFailure(error);
  }
  return Status::Ok();
}

// The columns the file's table reference[i] lacks, each with its definition;
// refused when one of them is not newer than the table.
Status FindMissingColumns(sqlite3* db, const char* path, const std::vector<SchemaObject>& reference,
                          const std::vector<std::vector<std::string>>& referenceColumns,
                          const std::vector<std::vector<std::string>>& definitions, size_t i,
                          std::vector<std::pair<size_t, std::string>>* missingColumns,
                          std::vector<std::pair<std::string, std::string>>* added) {
  const SchemaObject& object = reference[i];
  std::vector<std::string> columns;
  std::string error;
  if (!ReadColumns(db, object.name, &columns, &error)) return SqlFailure(error);
  for (size_t c = 0; c < referenceColumns[i].size(); ++c) {
    const std::string& wanted = referenceColumns[i][c];
    bool found = false;
    for (const std::string& column : columns) found = found || SameName(column, wanted);
    if (found) continue;
    const std::string& definition = c < definitions[i].size() ? definitions[i][c] : std::string();
    if (definition.empty() || !IsLaterColumn(object.name, wanted)) {
      return Refuse(path, "has a table " + object.name + " without the column " + wanted);
    }
    missingColumns->emplace_back(i, definition);
    if (added != nullptr) added->emplace_back(wanted, object.name);
  }
  return Status::Ok();
}

// Adds the missing columns (index into reference, definition), grouped by
// table in the schema's order: by ALTER TABLE where this SQLite has it,
// otherwise by making each such table anew once. Runs inside the caller's
// transaction.
Status AddColumns(sqlite3* db, const char* path, const std::vector<SchemaObject>& reference,
                  const std::vector<std::pair<size_t, std::string>>& missingColumns) {
  if (missingColumns.empty()) return Status::Ok();
  const bool canAlter = SqliteCanAddColumns();
  size_t rebuilt = reference.size();
  for (const auto& missing : missingColumns) {
    if (!canAlter) {
      if (rebuilt == missing.first) continue;  // made anew with all its columns
      rebuilt = missing.first;
      Status status = RebuildTable(db, path, reference[missing.first]);
      if (!status.ok()) return status;
      continue;
    }
    std::string sql = "ALTER TABLE \"" + reference[missing.first].name + "\" ADD COLUMN " +
                      missing.second + ";";
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      Status status = SqlFailure(message ? message : sqlite3_errmsg(db));
      sqlite3_free(message);
      return status;
    }
  }
  return Status::Ok();
}

// Compares the file's objects with the schema's, and adds what is missing.
// Runs inside the caller's transaction.
Status Upgrade(sqlite3* db, const char* path, const std::vector<SchemaObject>& reference,
               const std::vector<std::vector<std::string>>& referenceColumns,
               const std::vector<std::vector<std::string>>& definitions,
               SchemaSetupResult* result) {
  std::vector<SchemaObject> present;
  std::string error;
  if (!ReadObjects(db, &present, &error)) {
    return Refuse(path, "is not an SQLite database (" + error + ")");
  }
  std::string others;
  for (const SchemaObject& object : present) {
    if (!IsTableLike(object)) continue;
    const SchemaObject* known = Find(reference, object.name);
    if (known == nullptr || known->type != "table" || object.type != "table") {
      others += (others.empty() ? "" : ", ") + object.name;
    }
  }
  if (!others.empty()) return Refuse(path, "holds tables vetrel does not use (" + others + ")");

  std::vector<std::pair<size_t, std::string>> missingColumns;
  for (size_t i = 0; i < reference.size(); ++i) {
    const SchemaObject& object = reference[i];
    if (object.type != "table" || Find(present, object.name) == nullptr) continue;
    Status status = FindMissingColumns(db, path, reference, referenceColumns, definitions, i,
                                       &missingColumns, &result->addedColumns);
    if (!status.ok()) return status;
  }
  // Every check passed: the columns are added before anything else.
  Status status = AddColumns(db, path, reference, missingColumns);
  if (!status.ok()) return status;

  // Tables first, then indexes, each in the schema's order.
  for (const char* type : {"table", "index"}) {
    for (const SchemaObject& object : reference) {
      if (object.type != type || Find(present, object.name) != nullptr) continue;
      char* message = nullptr;
      if (sqlite3_exec(db, object.sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        Status status = SqlFailure(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        return status;
      }
      if (object.type == "table") {
        result->addedTables.push_back(object.name);
      } else {
        result->addedIndexes.emplace_back(object.name, object.table);
      }
    }
  }
  const SchemaObject* old = Find(present, kSupersededIndex);
  if (old != nullptr && old->type == "index" && SameName(old->table, "dnsusage")) {
    char* message = nullptr;
    if (sqlite3_exec(db, "DROP INDEX dnsusage_by_host_day_site;", nullptr, nullptr, &message) !=
        SQLITE_OK) {
      Status status = SqlFailure(message ? message : sqlite3_errmsg(db));
      sqlite3_free(message);
      return status;
    }
    result->droppedIndexes.push_back(old->name);
  }
  return Status::Ok();
}

}  // namespace

Status SetupDatabaseSchema(const char* path, const char* schemaSql, SchemaSetupResult* result) {
  *result = SchemaSetupResult();
  std::vector<SchemaObject> reference;
  std::vector<std::vector<std::string>> referenceColumns;
  std::vector<std::vector<std::string>> definitions;
  Status status = ReadReference(schemaSql, &reference, &referenceColumns, &definitions);
  if (!status.ok()) return status;
  for (const SchemaObject& object : reference) {
    if (object.type == "table") ++result->schemaTables;
    if (object.type == "index") ++result->schemaIndexes;
  }

  bool isNew = false;
  status = CheckFile(path, &isNew);
  if (!status.ok()) return status;
  result->created = isNew;
  Connection connection = CreateOrOpenDatabaseOrFail(path, &status);
  if (!connection.is_open()) return status;
  sqlite3* db = connection.get();
  char message[kTextBufferSize] = {0};
  if (!BeginWriteTransaction(db, message, sizeof message)) {
    status = sqlite3_errcode(db) == SQLITE_NOTADB
                 ? Refuse(path, std::string("is not an SQLite database (") + message + ")")
                 : SqlFailure(message);
    return status;
  }
  status = Upgrade(db, path, reference, referenceColumns, definitions, result);
  if (status.ok() && !CommitWriteTransaction(db, message, sizeof message)) {
    status = SqlFailure(message);
  }
  if (!status.ok()) {
    RollbackWriteTransaction(db);
    result->addedTables.clear();
    result->addedIndexes.clear();
    result->droppedIndexes.clear();
    result->addedColumns.clear();
  }
  return status;
}

Status AddLaterColumns(sqlite3* db, const char* path, const char* schemaSql, const char* table) {
  std::vector<SchemaObject> reference;
  std::vector<std::vector<std::string>> referenceColumns;
  std::vector<std::vector<std::string>> definitions;
  Status status = ReadReference(schemaSql, &reference, &referenceColumns, &definitions);
  if (!status.ok()) return status;
  std::vector<std::pair<size_t, std::string>> missingColumns;
  for (size_t i = 0; i < reference.size() && status.ok(); ++i) {
    if (reference[i].type != "table" || !SameName(reference[i].name, table)) continue;
    status = FindMissingColumns(db, path, reference, referenceColumns, definitions, i,
                                &missingColumns, nullptr);
  }
  if (!status.ok()) return status;
  return AddColumns(db, path, reference, missingColumns);
}
