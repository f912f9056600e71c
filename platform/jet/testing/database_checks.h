// What many engine tests do with a file: make a new one or open one for
// writing, and after the change see that the checker finds nothing. Each reports through the test
// framework, so the test goes on (or stops) at the caller's line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/jet/db/database.h"

namespace zorpa::jet::testing {

// The file opened read-write (through `env` when given); nullptr, with a
// failure reported, when it does not open.
std::unique_ptr<Database> OpenForWriting(const std::string& path, Env* env = nullptr);

// A new empty file of `version` (through `env` when given), opened for
// writing; nullptr, with a failure reported, when it cannot be made or opened.
std::unique_ptr<Database> NewDatabase(const std::string& path, JetVersion version, Env* env = nullptr);

// The checker run on `db`: a failure for each problem it reports, or for the
// check itself failing.
void ExpectCheckClean(Database& db);

// Runs `change` (test steps, ASSERT_* among them) in one write, then commits;
// a failed begin or commit fails the test.
template <typename F>
void InOneCommit(Database& db, F&& change) {
  ASSERT_TRUE(db.pager().BeginWrite().ok());
  change();
  Status committed = db.pager().Commit();
  ASSERT_TRUE(committed.ok()) << committed.message();
}

}  // namespace zorpa::jet::testing
