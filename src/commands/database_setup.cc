// The database setup from the built-in copy of schema.sql.
#include "commands/database_setup.h"

#include <cstdio>

#include "db/schema_setup.h"
#include "db/schema_sql.h"

Status RunDatabaseSetup(const DatabaseSetupOptions& options) {
  if (options.database.empty()) {
    return Status::Failure(kExitFailure,
                           "vetrel: the database setup needs the file: flags=database=FILE\n",
                           Stream::kStderr);
  }
  const char* path = options.database.c_str();
  SchemaSetupResult result;
  Status status = SetupDatabaseSchema(path, kBuiltInSchema, &result);
  if (!status.ok()) return status;
  for (const std::string& table : result.addedTables) {
    std::printf("Created table [%s]\n", table.c_str());
  }
  for (const auto& column : result.addedColumns) {
    std::printf("Added column [%s] to table [%s]\n", column.first.c_str(), column.second.c_str());
  }
  for (const auto& index : result.addedIndexes) {
    std::printf("Created index [%s] on [%s]\n", index.first.c_str(), index.second.c_str());
  }
  for (const std::string& index : result.droppedIndexes) {
    std::printf("Dropped index [%s] of an earlier version\n", index.c_str());
  }
  if (result.created) {
    std::printf("Created database [%s] with %d tables and %d indexes\n", path,
                result.schemaTables, result.schemaIndexes);
  } else if (result.addedTables.empty() && result.addedIndexes.empty() &&
             result.addedColumns.empty() && result.droppedIndexes.empty()) {
    std::printf("Database [%s] has every table and index already: nothing changed\n", path);
  } else {
    std::printf("Database [%s] now has every table and index (%zu tables and %zu indexes added)\n",
                path, result.addedTables.size(), result.addedIndexes.size());
    if (!result.addedColumns.empty()) {
      std::printf("Columns added: %zu\n", result.addedColumns.size());
    }
  }
  std::fflush(stdout);
  return Status::Ok();
}
