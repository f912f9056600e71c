#include "platform/jet/query/sql_definition.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

constexpr const char* kPath = "/arret.mdb";

// A table of a few hundred rows with an index, written and committed.
std::unique_ptr<Database> FileWithRows(testing::MemoryEnv& env) {
  auto db = testing::NewDatabase(kPath, JetVersion::kJet4, &env);
  if (!db) return nullptr;
  for (const char16_t* sql : {u"CREATE TABLE t (n LONG, nom TEXT(40))", u"CREATE INDEX parnom ON t (nom)"}) {
    Result<ParsedStatement> parsed = ParseStatement(sql);
    EXPECT_TRUE(parsed.ok()) << parsed.status().message();
    Status made = db->Write([&] { return RunDefinition(*db, parsed->statement).status(); });
    EXPECT_TRUE(made.ok()) << made.message();
  }
  Status filled = db->Write([&]() -> Status {
    for (int i = 0; i < 400; ++i) {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement insert, ParseStatement(Utf8ToUtf16(
                                                         "INSERT INTO t (n, nom) VALUES (" + std::to_string(i) + ", 'nom')")));
      ChangeContext context;
      ZORPA_RETURN_IF_ERROR(RunChange(*db, insert.statement, context).status());
    }
    return Status::Ok();
  });
  EXPECT_TRUE(filled.ok()) << filled.message();
  return db;
}

// Each statement that reads every row or page of a table stops in its own
// loops once asked to (not only at the commit), and the write it was in
// leaves the file byte for byte as it was.
TEST(SqlDefinition, AStopAskedEndsEachLongStatementWithNothingWritten) {
  for (const char16_t* sql : {u"CREATE INDEX parn ON t (n)", u"CREATE UNIQUE INDEX parn ON t (n)", u"DROP TABLE t",
                              u"DROP INDEX parnom ON t"}) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    testing::MemoryEnv env;
    auto db = FileWithRows(env);
    ASSERT_TRUE(db);
    const std::vector<uint8_t> before = env.Contents(kPath);
    std::atomic<bool> stop{true};
    db->StopWhen(&stop);
    Result<ParsedStatement> parsed = ParseStatement(sql);
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    Result<std::string> ran = RunDefinition(*db, parsed->statement);
    db->pager().Rollback();
    EXPECT_EQ(ran.status().code(), Code::kCancelled);
    EXPECT_EQ(ran.status().message(), "instruction interrompue (Ctrl-C)");
    // Through Database::Write, a stop asked after the statement's last step still keeps nothing.
    stop = false;
    Status written = db->Write([&]() -> Status {
      ZORPA_RETURN_IF_ERROR(RunDefinition(*db, parsed->statement).status());
      stop = true;
      return Status::Ok();
    });
    EXPECT_EQ(written.code(), Code::kCancelled);
    EXPECT_EQ(env.Contents(kPath), before);
    stop = false;
    testing::ExpectCheckClean(*db);
  }
}

}  // namespace
}  // namespace zorpa::jet
