// The database setup command: the built-in schema is schema.sql itself, and
// a run without a file is refused.
#include "commands/database_setup.h"

#include <gtest/gtest.h>

#include "db/schema_sql.h"
#include "testing/test_util.h"

namespace {

TEST(DatabaseSetup, BuiltInSchemaIsSchemaSql) {
  EXPECT_EQ(std::string(kBuiltInSchema),
            testing_util::ReadFile(testing_util::SourceDir() + "/schema.sql"));
}

TEST(DatabaseSetup, NeedsTheFile) {
  DatabaseSetupOptions options;
  Status status = RunDatabaseSetup(options);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), 1);
  EXPECT_TRUE(status.stream() == Stream::kStderr);
  EXPECT_EQ(status.message(), "vetrel: the database setup needs the file: flags=database=FILE\n");
}

}  // namespace
