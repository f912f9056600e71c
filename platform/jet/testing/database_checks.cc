#include "platform/jet/testing/database_checks.h"

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"

namespace zorpa::jet::testing {

std::unique_ptr<Database> OpenForWriting(const std::string& path, Env* env) {
  OpenOptions options;
  options.env = env;
  options.read_only = false;
  auto db = Database::Open(path, options);
  EXPECT_TRUE(db.ok()) << db.status().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

std::unique_ptr<Database> NewDatabase(const std::string& path, JetVersion version, Env* env) {
  CreateOptions create;
  create.version = version;
  create.env = env;
  Status made = CreateDatabase(path, create);
  EXPECT_TRUE(made.ok()) << made.message();
  return made.ok() ? OpenForWriting(path, env) : nullptr;
}

void ExpectCheckClean(Database& db) {
  auto report = CheckDatabase(db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
}

}  // namespace zorpa::jet::testing
