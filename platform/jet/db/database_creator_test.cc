#include "platform/jet/db/database_creator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

using testing::MemoryEnv;

std::vector<uint8_t> Join(const std::vector<Page>& pages) {
  std::vector<uint8_t> file;
  for (const Page& p : pages) file.insert(file.end(), p.begin(), p.end());
  return file;
}

double DoubleAt(const std::vector<uint8_t>& file, size_t offset) {
  double d;
  std::memcpy(&d, file.data() + offset, 8);
  return d;
}

class CreatedDatabase : public ::testing::TestWithParam<JetVersion> {};

// What our reader and checker make of a new file: the eight catalog rows, the
// sixteen permission rows, no user table, every index entry where it belongs.
TEST_P(CreatedDatabase, OpensCleanWithTheSystemTables) {
  MemoryEnv env;
  CreateOptions options;
  options.version = GetParam();
  options.env = &env;
  ASSERT_TRUE(CreateDatabase("new.mdb", options).ok());

  auto db = Database::Open("new.mdb", OpenOptions{&env, true});
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ((*db)->version(), GetParam());
  auto names = (*db)->UserTableNames();
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());

  auto catalog = ReadCatalog((*db)->pager());
  ASSERT_TRUE(catalog.ok()) << catalog.status().message();
  std::vector<std::u16string> tables;
  for (const CatalogEntry& e : *catalog)
    if (e.is_table()) tables.push_back(e.name);
  EXPECT_EQ(catalog->size(), 8u);
  EXPECT_EQ(tables, (std::vector<std::u16string>{u"MSysObjects", u"MSysACEs", u"MSysQueries", u"MSysRelationships"}));
  auto found = FindTableEntry((*db)->pager(), u"msysqueries");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->id, 4);

  auto aces = (*db)->OpenTable(u"MSysACEs");
  ASSERT_TRUE(aces.ok()) << aces.status().message();
  EXPECT_EQ(aces->row_count, 16u);

  auto report = CheckDatabase(**db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
  EXPECT_EQ(report->rows_checked, 24u);
  EXPECT_GT(report->index_entries_checked, 0u);
}

TEST_P(CreatedDatabase, RefusesToReplaceAFile) {
  MemoryEnv env;
  env.SetContents("old.mdb", {1, 2, 3});
  CreateOptions options;
  options.version = GetParam();
  options.env = &env;
  Status s = CreateDatabase("old.mdb", options);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("existe déjà"), std::string::npos) << s.message();
  EXPECT_EQ(env.Contents("old.mdb"), (std::vector<uint8_t>{1, 2, 3}));
}

// A journal left beside the name by an older file that was since removed
// belongs to that file: the new one must not be "recovered" from it. The
// older file's commit is cut short at every step, so that some of them leave
// a journal to play back.
TEST_P(CreatedDatabase, IgnoresTheJournalOfAnOlderFile) {
  auto fresh = BuildEmptyDatabase(GetParam(), 45000.25);
  ASSERT_TRUE(fresh.ok());
  int journals_left = 0;
  for (int k = 1; k < 40; ++k) {
    SCOPED_TRACE("crash at operation " + std::to_string(k));
    MemoryEnv env;
    CreateOptions options;
    options.version = GetParam();
    options.env = &env;
    options.creation_date = 45000.25;
    ASSERT_TRUE(CreateDatabase("old.mdb", options).ok());
    {
      testing::FaultEnv faults(&env);
      auto db = Database::Open("old.mdb", OpenOptions{&faults, false});
      ASSERT_TRUE(db.ok());
      ASSERT_TRUE((*db)->pager().BeginWrite().ok());
      auto page = (*db)->pager().Modify(2);
      ASSERT_TRUE(page.ok());
      (**page)[100] ^= 0xFF;
      faults.InjectAt(k, testing::Fault::kCrash);
      (void)(*db)->pager().Commit();
      if (!faults.cut_off()) break;  // the commit ended before operation k
    }
    journals_left += env.Exists("old.mdb-journal") && !env.Contents("old.mdb-journal").empty();
    ASSERT_TRUE(env.Remove("old.mdb").ok());

    ASSERT_TRUE(CreateDatabase("old.mdb", options).ok());
    auto db = Database::Open("old.mdb", OpenOptions{&env, true});
    ASSERT_TRUE(db.ok()) << db.status().message();
    EXPECT_EQ(env.Contents("old.mdb"), Join(*fresh));
  }
  EXPECT_GT(journals_left, 0) << "no crash point left a journal: the test shows nothing";
}

INSTANTIATE_TEST_SUITE_P(BothVersions, CreatedDatabase, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// The Jet engine's own new file, made through its catalog API: ours has the
// same pages, byte for byte, except where Jet leaves bytes it never reads
// (in the table definitions) and the dates.
TEST(CreatedDatabase, MatchesWhatJetItselfCreates) {
  std::string dir = testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no shared fixtures";
  std::vector<uint8_t> jet = testing::ReadWholeFile(dir + "/jet4/adox2000.mdb");
  ASSERT_EQ(jet.size(), 16u * 4096);
  const size_t ps = 4096;

  // The rows and the header carry slightly different times in Jet's file.
  const Format& f = Format::For(JetVersion::kJet4);
  const size_t row0 = ReadSlotEntry(f, Bytes(jet).subspan(14 * ps, ps), 0).start;
  double row_date = DoubleAt(jet, 14 * ps + row0 + 2 + 10);  // after the column count, the date's fixed place
  auto pages = BuildEmptyDatabase(JetVersion::kJet4, row_date);
  ASSERT_TRUE(pages.ok()) << pages.status().message();
  std::vector<uint8_t> ours = Join(*pages);
  ASSERT_EQ(ours.size(), jet.size());
  for (uint32_t p : {1u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    EXPECT_TRUE(std::equal(ours.begin() + p * ps, ours.begin() + (p + 1) * ps, jet.begin() + p * ps))
        << "page " << p;
  }
  // Table definitions: the same length, counters and pointers.
  for (uint32_t p = 2; p <= 5; ++p) {
    SCOPED_TRACE("tdef page " + std::to_string(p));
    size_t at = p * ps;
    EXPECT_EQ(U32(Bytes(ours), at + kTdefLengthOffset), U32(Bytes(jet), at + kTdefLengthOffset));
    EXPECT_TRUE(std::equal(ours.begin() + at, ours.begin() + at + 63, jet.begin() + at));
  }

  // Page 0 with the header's own date: identical.
  // The date lies in the masked part: unmask Jet's copy to read it.
  std::vector<uint8_t> jet0(jet.begin(), jet.begin() + ps);
  ToggleHeaderMask(JetVersion::kJet4, jet0);
  const double header_date = DoubleAt(jet0, kJet4CreationDateOffset);
  auto again = BuildEmptyDatabase(JetVersion::kJet4, header_date);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(std::equal((*again)[0].begin(), (*again)[0].end(), jet.begin()));
}

// The independent readers list the system tables and read the catalog rows.
TEST(CreatedDatabase, OtherReadersOpenIt) {
  if (!testing::HaveProgram("mdb-tables") || !testing::HaveProgram("mdb-export"))
    GTEST_SKIP() << "skipped: mdbtools not installed";
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    // Named after the process: test runs of other build folders may run at the same time.
    std::string path = ::testing::TempDir() + "zorpa-created-" + std::to_string(::getpid()) +
                       (v == JetVersion::kJet3 ? "-3.mdb" : "-4.mdb");
    std::remove(path.c_str());
    CreateOptions options;
    options.version = v;
    ASSERT_TRUE(CreateDatabase(path, options).ok());
    auto tables = testing::RunCommand("mdb-tables -S -1 " + testing::ShellQuote(path));
    EXPECT_EQ(tables.exit_code, 0);
    EXPECT_EQ(tables.output, "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
    auto ver = testing::RunCommand("mdb-ver " + testing::ShellQuote(path));
    EXPECT_EQ(ver.output, v == JetVersion::kJet3 ? "JET3\n" : "JET4\n");
    auto rows = testing::RunCommand("mdb-export " + testing::ShellQuote(path) + " MSysObjects");
    EXPECT_EQ(rows.exit_code, 0);
    EXPECT_EQ(std::count(rows.output.begin(), rows.output.end(), '\n'), 9) << rows.output;
    EXPECT_NE(rows.output.find("268435456,251658242,\"MSysDb\",2,"), std::string::npos) << rows.output;
    auto aces = testing::RunCommand("mdb-export " + testing::ShellQuote(path) + " MSysACEs");
    EXPECT_EQ(std::count(aces.output.begin(), aces.output.end(), '\n'), 17) << aces.output;
    std::remove(path.c_str());
  }
}

class CreatedAccdb : public ::testing::TestWithParam<uint32_t> {};

std::vector<std::u16string> TableNames(Pager& pager) {
  std::vector<std::u16string> tables;
  auto catalog = ReadCatalog(pager);
  EXPECT_TRUE(catalog.ok()) << catalog.status().message();
  if (catalog.ok())
    for (const CatalogEntry& e : *catalog)
      if (e.is_table()) tables.push_back(e.name);
  return tables;
}

// The header names the ACE engine and the version asked for; the ACE
// engine's tables are there, MSysResources (from 2010 on) with its
// attachment column linked to its hidden table, and the checker, which
// follows those links, finds nothing.
TEST_P(CreatedAccdb, HasTheAceTablesAndChecksClean) {
  const uint32_t version = GetParam();
  MemoryEnv env;
  CreateOptions options = AccdbOptions(version);
  options.env = &env;
  ASSERT_TRUE(CreateDatabase("new.accdb", options).ok());
  auto db = Database::Open("new.accdb", OpenOptions{&env, true});
  ASSERT_TRUE(db.ok()) << db.status().message();
  const HeaderPage& header = (*db)->pager().header();
  EXPECT_TRUE(header.ace());
  EXPECT_EQ(header.version_number, version);
  EXPECT_FALSE(header.newer_than_known);
  EXPECT_EQ(header.sort_version, version >= kAce2010 ? 1 : 0) << "Access 2010 makes its files in its own General order";

  std::vector<std::u16string> expected = {u"MSysObjects", u"MSysACEs", u"MSysQueries", u"MSysRelationships",
                                          u"MSysComplexColumns"};
  for (const char16_t* kind : {u"UnsignedByte", u"Short", u"Long", u"IEEESingle", u"IEEEDouble", u"GUID", u"Decimal",
                               u"Text", u"Attachment"})
    expected.push_back(std::u16string(u"MSysComplexType_") + kind);
  std::vector<std::u16string> tables = TableNames((*db)->pager());
  if (version >= kAce2010) {
    ASSERT_EQ(tables.size(), expected.size() + 2);
    EXPECT_EQ(tables[expected.size()], u"MSysResources");
    EXPECT_EQ(tables.back().substr(0, 2), u"f_");
    tables.resize(expected.size());
  }
  EXPECT_EQ(tables, expected);

  auto complex = ReadComplexColumns(**db);
  ASSERT_TRUE(complex.ok()) << complex.status().message();
  ASSERT_EQ(complex->size(), version >= kAce2010 ? 1u : 0u);
  if (version >= kAce2010) {
    const ComplexColumn& data = complex->front();
    EXPECT_TRUE(data.complete());
    EXPECT_EQ(data.table, u"MSysResources");
    EXPECT_EQ(data.column, u"Data");
    EXPECT_EQ(data.foreign_key, u"_Data");
    EXPECT_EQ(data.kind, ComplexKind::kAttachment);
    EXPECT_EQ(data.complex_id, 1);
  }
  auto report = CheckDatabase(**db);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
  for (const std::string& n : report->notes) ADD_FAILURE() << "note: " << n;
}

// A table made, filled and changed in a new file: the checker finds
// nothing, both independent readers read our rows, and its text columns
// follow the file's order.
TEST_P(CreatedAccdb, TakesATableThatTheOtherReadersRead) {
  const uint32_t version = GetParam();
  const std::string folder = testing::MakeTempDir();
  const std::string path = folder + "/nouvelle.accdb";
  CreateOptions options = AccdbOptions(version);
  ASSERT_TRUE(CreateDatabase(path, options).ok());
  auto db = testing::OpenForWriting(path);
  ASSERT_TRUE(db);
  NewTable design{u"clients",
                  {{u"N°", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 40}, {u"Ville", ColumnType::kText, 40},
                   {u"Solde", ColumnType::kCurrency}},
                  {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Nom", {u"Nom"}}}};
  TableDef table;
  testing::InOneCommit(*db, [&] {
    auto made = CreateTable(*db, design);
    ASSERT_TRUE(made.ok()) << made.status().message();
    table = *made;
    TableWriter writer(*db, table);
    for (int i = 0; i < 300; ++i) {
      std::vector<Value> values(table.columns.size());  // in the order of the design
      values[1] = Value::Text(u"Élise n°" + Utf8ToUtf16(std::to_string(i)));
      values[2] = Value::Text(i % 3 ? u"Lyon" : u"Évry");
      values[3] = Value::Currency(i * 1000);
      auto row = writer.Insert(values);
      ASSERT_TRUE(row.ok()) << row.status().message();
    }
  });
  EXPECT_EQ(table.FindColumn(u"Nom")->sort_version, version >= kAce2010 ? 1 : 0);
  testing::ExpectCheckClean(*db);
  db.reset();
  testing::OracleVerdict verdict = testing::CompareWithOracles(folder);
  if (!verdict.ran) GTEST_SKIP() << "skipped: the independent readers are not installed";
  EXPECT_TRUE(verdict.agreed) << verdict.output;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, CreatedAccdb, ::testing::Values(kAce2007, kAce2010, kAce2016),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

}  // namespace
}  // namespace zorpa::jet
