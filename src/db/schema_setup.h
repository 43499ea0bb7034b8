// The database file from the schema built into the program: creates a new
// database with every table and index of the schema, and brings an existing
// vetrel database up to it by adding the tables and indexes it lacks (a
// database made before an index existed gets it). Refuses, changing nothing,
// a file that is not an SQLite database or that holds other tables.
#ifndef VETREL_DB_SCHEMA_SETUP_H_
#define VETREL_DB_SCHEMA_SETUP_H_

#include <string>
#include <utility>
#include <vector>

#include "util/status.h"

struct sqlite3;

// What SetupDatabaseSchema found and did.
struct SchemaSetupResult {
  // The file was missing or empty: a new database.
  bool created = false;
  // Added, in the order of the schema: table names, and index names each
  // with its table.
  std::vector<std::string> addedTables;
  std::vector<std::pair<std::string, std::string>> addedIndexes;
  // Indexes of earlier versions dropped, an index of the schema having
  // replaced each.
  std::vector<std::string> droppedIndexes;
  // Columns added to tables made before them: column name and table.
  std::vector<std::pair<std::string, std::string>> addedColumns;
  // Tables and indexes of the schema, all of them in the file afterwards.
  int schemaTables = 0;
  int schemaIndexes = 0;
};

// Makes the file at path hold every table and index that schemaSql (CREATE
// statements) makes, in one transaction.
// A missing or empty file becomes a new database; the folder must exist.
// Refused with a failure (status 1, nothing changed): a path that is not a
// regular file, a file that is not an SQLite database, one that holds a
// table or view the schema does not name, and one whose table lacks a
// column the schema gives it, but for the columns newer than the table (the
// lookup counts of dnsusage and the IPv6 amounts of bandwidthusage), which
// are added with their default (the rows already there read NULL for the
// counts): by ALTER TABLE ... ADD COLUMN where this SQLite has it, otherwise
// by making the table anew with its rows, row ids, indexes and triggers. An
// index of the same name counts as present; an index of an earlier version
// that one of the schema replaces is dropped (dnsusage_by_host_day_site);
// indexes of the owner's own are left alone.
Status SetupDatabaseSchema(const char* path, const char* schemaSql, SchemaSetupResult* result);

// Inside the caller's write transaction on the database at path: gives the
// schema's table the columns newer than it that it lacks, as
// SetupDatabaseSchema adds them (the table made anew where this SQLite has
// no ALTER TABLE). A failure's message is SQLite's ("SQL error: ...") or the
// refusal's; the caller then rolls back.
Status AddLaterColumns(sqlite3* db, const char* path, const char* schemaSql, const char* table);

#endif  // VETREL_DB_SCHEMA_SETUP_H_
