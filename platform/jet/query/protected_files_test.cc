// Files with a password and encoded files, as Access made them: opened only
// with the right password, written through their page encoding, and read back
// by the other readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/file/journal.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

using testing::FaultEnv;
using testing::MemoryEnv;

// The fixtures' public passwords (see their README); no other belongs here.
struct ProtectedFile {
  const char* name;
  const char* password;  // null: the file has none
  bool encoded;
};
constexpr ProtectedFile kFiles[] = {
    {"password2003.mdb", "password", false},
    {"encoded2000.mdb", nullptr, true},
    {"encoded97.mdb", nullptr, true},
};

void PrintTo(const ProtectedFile& f, std::ostream* os) { *os << f.name; }

// A prompt that gives `answers` in turn (then gives up), counting the questions.
PasswordPrompt Answering(std::vector<std::string> answers, int* asked, int tries = 1) {
  PasswordPrompt prompt;
  prompt.tries = tries;
  prompt.ask = [answers, asked](int wrong_so_far) -> Result<Secret> {
    EXPECT_EQ(wrong_so_far, *asked);
    if (size_t(*asked) >= answers.size()) return Status::Cancelled("abandon");
    return Secret::Take(std::string(answers[size_t((*asked)++)]));
  };
  return prompt;
}

Result<std::unique_ptr<Database>> OpenWith(const std::string& path, PasswordPrompt prompt, Env* env = nullptr,
                                           bool read_only = true) {
  OpenOptions options;
  options.env = env;
  options.read_only = read_only;
  options.password = std::move(prompt);
  return Database::Open(path, options);
}

std::string FixturePath(const char* name) {
  std::string dir = testing::ProtectedFixturesDir();
  return dir.empty() ? dir : dir + "/" + name;
}

TEST(PasswordProtectedFile, OpensOnlyWithItsPassword) {
  const std::string path = FixturePath("password2003.mdb");
  if (path.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  // Never opened without asking: the owner set a password for that.
  Result<std::unique_ptr<Database>> unasked = OpenWith(path, {});
  ASSERT_FALSE(unasked.ok());
  EXPECT_EQ(unasked.status().code(), Code::kDenied);
  EXPECT_EQ(unasked.status().jet_error(), errors::kNotValidPassword);

  // Near misses, and passwords the field could not even hold.
  for (const std::string wrong : {"", "Password", "PASSWORD", "passwor", "password ", "password1",
                                  "passwordpasswordpassword", "pässword"}) {
    int asked = 0;
    Result<std::unique_ptr<Database>> db = OpenWith(path, Answering({wrong}, &asked));
    ASSERT_FALSE(db.ok()) << wrong;
    EXPECT_EQ(db.status().code(), Code::kDenied) << wrong;
    EXPECT_EQ(db.status().message(), "la base « " + path + " » : mot de passe incorrect");
    EXPECT_EQ(asked, 1);
  }

  int asked = 0;
  Result<std::unique_ptr<Database>> db = OpenWith(path, Answering({"password"}, &asked));
  ASSERT_TRUE(db.ok()) << db.status().message();
  Result<std::vector<std::u16string>> tables = (*db)->UserTableNames();
  ASSERT_TRUE(tables.ok());
  EXPECT_EQ(*tables, std::vector<std::u16string>{u"Table1"});
}

TEST(PasswordProtectedFile, AsksAgainUpToItsTriesAndStopsWhenTheUserGivesUp) {
  const std::string path = FixturePath("password2003.mdb");
  if (path.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  int asked = 0;
  EXPECT_TRUE(OpenWith(path, Answering({"un", "deux", "password"}, &asked, 3)).ok());
  EXPECT_EQ(asked, 3);

  asked = 0;
  Result<std::unique_ptr<Database>> refused = OpenWith(path, Answering({"un", "deux", "trois", "password"}, &asked, 3));
  EXPECT_EQ(refused.status().code(), Code::kDenied);
  EXPECT_EQ(asked, 3);

  asked = 0;
  Result<std::unique_ptr<Database>> cancelled = OpenWith(path, Answering({"un"}, &asked, 3));
  EXPECT_EQ(cancelled.status().code(), Code::kCancelled);
  EXPECT_EQ(asked, 1);
}

TEST(EncodedFile, OpensWithoutAsking) {
  for (const ProtectedFile& f : kFiles) {
    if (!f.encoded) continue;
    const std::string path = FixturePath(f.name);
    if (path.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
    int asked = 0;
    Result<std::unique_ptr<Database>> db = OpenWith(path, Answering({}, &asked));
    EXPECT_TRUE(db.ok()) << f.name << " : " << db.status().message();
    EXPECT_EQ(asked, 0);
  }
}

// The statement run in a write of its own.
Status RunSql(Database& db, const std::u16string& sql) {
  auto parsed = ParseStatement(sql);
  if (!parsed.ok()) return parsed.status();
  return db.Write([&]() -> Status { return RunChange(db, parsed->statement, ChangeContext{}).status(); });
}

bool Holds(const std::vector<uint8_t>& bytes, std::string_view text) {
  if (bytes.empty()) return false;
  // Jet 3 and compressed Jet 4 text, then Jet 4 text in UTF-16.
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  for (const std::string& form : {std::string(text), wide})
    if (std::search(bytes.begin(), bytes.end(), form.begin(), form.end()) != bytes.end()) return true;
  return false;
}

class ProtectedFileWrites : public ::testing::TestWithParam<ProtectedFile> {};

TEST_P(ProtectedFileWrites, TakeAWriteRoundThatOtherReadersReadBack) {
  const ProtectedFile& f = GetParam();
  const std::string source = FixturePath(f.name);
  if (source.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  const std::string dir = testing::MakeTempDir();
  const std::string path = dir + "/" + f.name;
  ASSERT_TRUE(testing::CopyFile(source, path));
  const std::u16string text_column = f.encoded ? u"col1" : u"Data";
  {
    int asked = 0;
    auto db = OpenWith(path, Answering({f.password ? f.password : ""}, &asked), nullptr, /*read_only=*/false);
    ASSERT_TRUE(db.ok()) << db.status().message();
    for (const std::u16string& sql :
         {u"INSERT INTO Table1 (" + text_column + u") VALUES ('MARQUEURENCLAIR')",
          u"UPDATE Table1 SET " + text_column + u" = 'CHANGEENCLAIR' WHERE ID = 1",
          std::u16string(u"DELETE FROM Table1 WHERE ID = 2")}) {
      Status s = RunSql(**db, sql);
      ASSERT_TRUE(s.ok()) << s.message();
    }
    testing::ExpectCheckClean(**db);
    if (f.encoded) {
      // What the engine reads holds the new text; what the disk holds never does.
      bool read_back = false;
      for (uint32_t n = 1; n < (*db)->pager().page_count(); ++n) {
        auto page = (*db)->pager().Read(n);
        ASSERT_TRUE(page.ok());
        read_back |= Holds(**page, "MARQUEURENCLAIR");
      }
      EXPECT_TRUE(read_back) << "the marker should be in a page: the test shows nothing";
    }
  }
  if (f.encoded) {
    std::vector<uint8_t> disk = testing::ReadWholeFile(path);
    EXPECT_FALSE(Holds(disk, "MARQUEURENCLAIR"));
    EXPECT_FALSE(Holds(disk, "CHANGEENCLAIR"));
  }
  // mdb-export and mdb-reader read a Jet password file without it; our export is given it.
  if (f.password) ::setenv("ZORPA_MOT_DE_PASSE", f.password, 1);
  testing::OracleVerdict verdict = testing::CompareWithOracles(dir);
  ::unsetenv("ZORPA_MOT_DE_PASSE");
  if (!verdict.ran) GTEST_SKIP() << "skipped: the other readers are not installed";
  EXPECT_TRUE(verdict.agreed) << verdict.output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProtectedFileWrites, ::testing::ValuesIn(kFiles), [](const auto& info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('.'));
});

// A commit cut short anywhere leaves the file and its journal as encoded as
// ever: the journal keeps the pages it saves as the file stores them. The
// next opening puts back the old row or keeps the new one, whole.
TEST(EncodedFileJournal, HoldsNothingInClearAtAnyCrashPoint) {
  const std::string source = FixturePath("encoded2000.mdb");
  if (source.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  const std::string path = "/base.mdb";
  MemoryEnv start;
  start.SetContents(path, testing::ReadWholeFile(source));
  {
    auto db = OpenWith(path, {}, &start, false);
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE(RunSql(**db, u"INSERT INTO Table1 (col1) VALUES ('ANCIENENCLAIR')").ok());
  }
  const std::vector<uint8_t> before = start.Contents(path);
  ASSERT_FALSE(Holds(before, "ANCIENENCLAIR"));
  int journals_seen = 0;
  for (int k = 1; k < 60; ++k) {
    MemoryEnv memory;
    memory.SetContents(path, before);
    FaultEnv env(&memory);
    bool finished = false;
    {
      auto db = OpenWith(path, {}, &env, false);
      ASSERT_TRUE(db.ok());
      env.InjectAt(k, testing::Fault::kCrash);
      finished = RunSql(**db, u"UPDATE Table1 SET col1 = 'NOUVEAUENCLAIR' WHERE col1 = 'ANCIENENCLAIR'").ok();
      for (const std::string& file : {path, JournalPathFor(path)}) {
        std::vector<uint8_t> bytes = memory.Contents(file);
        EXPECT_FALSE(Holds(bytes, "ANCIENENCLAIR")) << file << " at crash point " << k;
        EXPECT_FALSE(Holds(bytes, "NOUVEAUENCLAIR")) << file << " at crash point " << k;
      }
      journals_seen += memory.Contents(JournalPathFor(path)).size() > 512;
    }
    auto reopened = OpenWith(path, {}, &memory, false);
    ASSERT_TRUE(reopened.ok()) << reopened.status().message();
    testing::ExpectCheckClean(**reopened);
    if (finished && !env.cut_off()) break;
  }
  EXPECT_GT(journals_seen, 0) << "no crash point left a journal: the test shows nothing";
}

}  // namespace
}  // namespace zorpa::jet
