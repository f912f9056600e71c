// Files with a password, encoded files and encrypted .accdb files, as Access
// made them: opened only with the right password, written through their page
// encoding, and read back by the other readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/file/journal.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/query.h"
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
  bool encoded;          // its pages are not stored in clear
  const char16_t* table;
  const char16_t* text_column;
  bool mdb_reader_reads = true;
};
constexpr ProtectedFile kFiles[] = {
    {"password2003.mdb", "password", false, u"Table1", u"Data"},
    {"encoded2000.mdb", nullptr, true, u"Table1", u"col1"},
    {"encoded97.mdb", nullptr, true, u"Table1", u"col1"},
    {"rc4_cryptoapi40_2007.accdb", "Test123", true, u"Table1", u"Field1", false},
    {"rc4_cryptoapi128_2010.accdb", "password", true, u"Table1", u"Data"},
    {"agile_aes2013.accdb", "1234", true, u"Customers", u"Field1"},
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
    if (!f.encoded || f.password) continue;
    const std::string path = FixturePath(f.name);
    if (path.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
    int asked = 0;
    Result<std::unique_ptr<Database>> db = OpenWith(path, Answering({}, &asked));
    EXPECT_TRUE(db.ok()) << f.name << " : " << db.status().message();
    EXPECT_EQ(asked, 0);
  }
}

// The rows of `sql`, each cell of its columns as text.
std::vector<std::vector<std::u16string>> Rows(Database& db, const std::u16string& sql) {
  std::vector<std::vector<std::u16string>> rows;
  Result<std::unique_ptr<Query>> query = Query::Open(db, sql);
  EXPECT_TRUE(query.ok()) << query.status().message();
  if (!query.ok()) return rows;
  while ((*query)->Next()) {
    std::vector<std::u16string> cells;
    for (int column : (*query)->columns()) cells.push_back((*query)->row()[size_t(column)].text());
    rows.push_back(std::move(cells));
  }
  EXPECT_TRUE((*query)->status().ok()) << (*query)->status().message();
  return rows;
}

// In ACE a password encrypts the pages: the right one gives the key that
// passes the file's verifier; any other is refused before a page is read.
TEST(EncryptedAccdb, OpensOnlyWithItsPasswordAndReadsItsRows) {
  struct Case {
    const char* name;
    const char* password;
    const char16_t* query;
    std::vector<std::vector<std::u16string>> rows;
  };
  const Case cases[] = {
      {"rc4_cryptoapi40_2007.accdb", "Test123", u"SELECT Field1 FROM Table1 ORDER BY ID", {{u"foo"}}},
      {"rc4_cryptoapi128_2010.accdb", "password", u"SELECT Data FROM Table1 ORDER BY ID",
       {{u"One"}, {u"Two"}, {u"Three"}}},
      {"agile_aes2013.accdb", "1234", u"SELECT Field1 FROM Customers WHERE ID <= 3 ORDER BY ID",
       {{u"Test"}, {u"Test2"}, {u"a"}}},
  };
  for (const Case& c : cases) {
    const std::string path = FixturePath(c.name);
    if (path.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
    Result<std::unique_ptr<Database>> unasked = OpenWith(path, {});
    EXPECT_EQ(unasked.status().code(), Code::kDenied) << c.name;
    EXPECT_EQ(unasked.status().jet_error(), errors::kNotValidPassword) << c.name;
    for (const std::string wrong : {std::string(), std::string(c.password) + " ", std::string(c.password).substr(1),
                                    std::string("PASSWORD"), std::string("test123")}) {
      int asked = 0;
      Result<std::unique_ptr<Database>> db = OpenWith(path, Answering({wrong}, &asked));
      ASSERT_FALSE(db.ok()) << c.name << " " << wrong;
      EXPECT_EQ(db.status().message(), "la base « " + path + " » : mot de passe incorrect");
      EXPECT_EQ(db.status().jet_error(), errors::kNotValidPassword);
    }
    int asked = 0;
    Result<std::unique_ptr<Database>> db = OpenWith(path, Answering({"faux", c.password}, &asked, 3));
    ASSERT_TRUE(db.ok()) << c.name << " : " << db.status().message();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Rows(**db, c.query), c.rows) << c.name;
    testing::ExpectCheckClean(**db);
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
  const std::u16string table = f.table;
  const std::u16string text_column = f.text_column;
  {
    int asked = 0;
    auto db = OpenWith(path, Answering({f.password ? f.password : ""}, &asked), nullptr, /*read_only=*/false);
    ASSERT_TRUE(db.ok()) << db.status().message();
    for (const std::u16string& sql :
         {u"INSERT INTO " + table + u" (" + text_column + u") VALUES ('MARQUEURENCLAIR')",
          u"UPDATE " + table + u" SET " + text_column + u" = 'CHANGEENCLAIR' WHERE ID = 1",
          u"DELETE FROM " + table + u" WHERE ID = 2"}) {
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
  {
    // Read back from the disk with the password: what the write left is all there.
    PasswordPrompt again;
    if (f.password) again.ask = [&f](int) -> Result<Secret> { return Secret::Take(std::string(f.password)); };
    auto db = OpenWith(path, std::move(again));
    ASSERT_TRUE(db.ok()) << db.status().message();
    // (The 40-bit file had one row: its new one took ID 2, which the delete took.)
    std::vector<std::vector<std::u16string>> changed =
        Rows(**db, u"SELECT " + text_column + u" FROM " + table + u" WHERE ID = 1");
    EXPECT_EQ(changed, (std::vector<std::vector<std::u16string>>{{u"CHANGEENCLAIR"}}));
    EXPECT_TRUE(Rows(**db, u"SELECT ID FROM " + table + u" WHERE ID = 2").empty());
    testing::ExpectCheckClean(**db);
  }
  // mdb-reader cannot read the 40-bit RC4 file: the reading above is its test.
  if (!f.mdb_reader_reads) return;
  // mdb-export and mdb-reader read a Jet password file without it; our export
  // is given it, as mdb-reader is for an encrypted one (mdb-export cannot read those).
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
class EncodedFileJournal : public ::testing::TestWithParam<ProtectedFile> {};

TEST_P(EncodedFileJournal, HoldsNothingInClearAtAnyCrashPoint) {
  const ProtectedFile& f = GetParam();
  const std::string source = FixturePath(f.name);
  if (source.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  const std::string path = "/base.mdb";
  const std::u16string table = f.table;
  const std::u16string column = f.text_column;
  PasswordPrompt prompt;
  if (f.password) prompt.ask = [&f](int) -> Result<Secret> { return Secret::Take(std::string(f.password)); };
  MemoryEnv start;
  start.SetContents(path, testing::ReadWholeFile(source));
  {
    auto db = OpenWith(path, prompt, &start, false);
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE(RunSql(**db, u"INSERT INTO " + table + u" (" + column + u") VALUES ('ANCIENENCLAIR')").ok());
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
      auto db = OpenWith(path, prompt, &env, false);
      ASSERT_TRUE(db.ok());
      env.InjectAt(k, testing::Fault::kCrash);
      finished = RunSql(**db, u"UPDATE " + table + u" SET " + column + u" = 'NOUVEAUENCLAIR' WHERE " + column +
                                u" = 'ANCIENENCLAIR'").ok();
      for (const std::string& file : {path, JournalPathFor(path)}) {
        std::vector<uint8_t> bytes = memory.Contents(file);
        EXPECT_FALSE(Holds(bytes, "ANCIENENCLAIR")) << file << " at crash point " << k;
        EXPECT_FALSE(Holds(bytes, "NOUVEAUENCLAIR")) << file << " at crash point " << k;
      }
      journals_seen += memory.Contents(JournalPathFor(path)).size() > 512;
    }
    auto reopened = OpenWith(path, prompt, &memory, false);
    ASSERT_TRUE(reopened.ok()) << reopened.status().message();
    testing::ExpectCheckClean(**reopened);
    if (finished && !env.cut_off()) break;
  }
  EXPECT_GT(journals_seen, 0) << "no crash point left a journal: the test shows nothing";
}

// The Jet RC4 encoding, and the AES of agile encryption, whose encoding is not its decoding.
INSTANTIATE_TEST_SUITE_P(Fixtures, EncodedFileJournal, ::testing::Values(kFiles[1], kFiles[5]), [](const auto& info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('.'));
});

}  // namespace
}  // namespace zorpa::jet
