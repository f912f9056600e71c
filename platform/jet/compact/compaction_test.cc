// What a compaction keeps (every row of every table, the definitions, the
// catalog's rows, the saved queries and relationships, the header and its
// encoding), what it gives back, and that the original survives anything
// but a whole copy.
#include "platform/jet/compact/compaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/db/saved_queries.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/other_program.h"

namespace zorpa::jet {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

// Everything a compaction must keep, as text: each catalog row with its
// id and properties, each table's definition but for its pages, every row of
// every table (the system ones included), the saved queries' SQL and the
// relationships. Row counts are those of the rows found.
std::string Contents(Database& db) {
  std::string out;
  Status read = db.Read([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> catalog, ReadCatalog(db.pager()));
    for (const CatalogEntry& e : catalog) {
      out += "objet " + Utf16ToUtf8(e.name) + " id=" + std::to_string(e.id) + " parent=" + std::to_string(e.parent_id) +
             " type=" + std::to_string(e.type) + " flags=" + std::to_string(e.flags) +
             " propriétés=" + std::to_string(e.properties ? e.properties->size() : 0) + "\n";
      if (e.properties) out += std::string(e.properties->begin(), e.properties->end()) + "\n";
      if (!e.is_table()) continue;
      ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(e));
      out += " dernier numéro " + std::to_string(t.last_autonumber) + "\n";
      for (const ColumnDef& c : t.columns)
        out += " colonne " + Utf16ToUtf8(c.name) + " " + std::to_string(int(c.type)) + " n°" + std::to_string(c.number) +
               " " + std::to_string(c.flags) + "/" + std::to_string(c.extra_flags) + " " + std::to_string(c.length) + "\n";
      for (const RealIndexDef& r : t.real_indexes) {
        out += " index " + std::to_string(r.number) + " " + std::to_string(r.flags) + " :";
        for (const IndexColumnRef& c : r.columns) out += " " + std::to_string(c.column_number) + (c.ascending ? "+" : "-");
        out += "\n";
      }
      for (const LogicalIndexDef& l : t.logical_indexes)
        out += " index logique " + Utf16ToUtf8(l.name) + " → " + std::to_string(l.real_index) + " genre " +
               std::to_string(l.index_type) + " table " + std::to_string(l.foreign_table) + "\n";
      TableScan scan(db.pager(), t);
      std::vector<Value> values;
      while (scan.Next()) {
        ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), t, scan.row(), &values));
        out += " |";
        for (const Value& v : values) out += " " + DescribeValue(v);
        out += "\n";
      }
      ZORPA_RETURN_IF_ERROR(scan.status());
    }
    ZORPA_ASSIGN_OR_RETURN(std::vector<SavedQuery> queries, ReadSavedQueries(db));
    for (const SavedQuery& q : queries) {
      Result<std::u16string> sql = SavedQuerySql(q);
      out += "requête " + Utf16ToUtf8(q.name) + " : " + (sql.ok() ? Utf16ToUtf8(*sql) : sql.status().message()) + "\n";
    }
    ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> relationships, ReadRelationships(db));
    for (const Relationship& r : relationships)
      out += "relation " + Utf16ToUtf8(r.name) + " " + Utf16ToUtf8(r.child_table) + " → " + Utf16ToUtf8(r.parent_table) + "\n";
    return Status::Ok();
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return out;
}

// What mdbtools' mdb-queries makes of a file: its list of saved queries and
// the SQL it writes for each; empty when it is not installed.
std::string QueriesAsMdbtoolsReadsThem(const std::string& path) {
  if (!testing::HaveProgram("mdb-queries")) return "";
  const testing::CommandOutput list = testing::RunCommand("mdb-queries -L -1 " + testing::ShellQuote(path) + " 2>/dev/null");
  std::string out = "liste (" + std::to_string(list.exit_code) + ")\n" + list.output;
  std::istringstream names(list.exit_code == 0 ? list.output : "");
  for (std::string name; std::getline(names, name);) {
    if (name.empty()) continue;
    const testing::CommandOutput sql =
        testing::RunCommand("mdb-queries " + testing::ShellQuote(path) + " " + testing::ShellQuote(name) + " 2>/dev/null");
    out += "requête " + name + " (" + std::to_string(sql.exit_code) + ")\n" + sql.output + "\n";
  }
  return out;
}

// Each row of each table sought through each of its indexes, as the query
// planner seeks a key: the cursor put on the row's key, and the row found
// among the entries of that key. A key is sought under both position rules
// when they differ, since another engine may have stored either. Returns
// how many seeks were made.
size_t ExpectEveryRowFoundThroughItsIndexes(Database& db) {
  size_t seeks = 0;
  Status read = db.Read([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> catalog, ReadCatalog(db.pager()));
    for (const CatalogEntry& e : catalog) {
      if (!e.is_table()) continue;
      ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(e));
      for (const RealIndexDef& index : t.real_indexes) {
        // Keys in a sort order this engine cannot make are not sought.
        if (!CheckIndexSortOrder(db.pager().header(), t, index).ok()) continue;
        std::vector<KeyColumnSpec> specs;
        std::vector<int> positions;
        for (const IndexColumnRef& ref : index.columns) {
          positions.push_back(t.ColumnPosition(ref.column_number));
          specs.push_back(KeyColumnSpec{t.columns[size_t(positions.back())].type, ref.ascending});
        }
        TextKeyOptions options = IndexKeyOptions(db.pager().header(), t, index, db.HeaderTextRule());
        options.unconfirmed_allowed = true;
        IndexCursor cursor(db.pager(), t, index);
        TableScan scan(db.pager(), t);
        std::vector<Value> values, key_values;
        while (scan.Next()) {
          ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), t, scan.row(), &values));
          key_values.clear();
          bool all_null = true;
          for (int p : positions) {
            key_values.push_back(values[size_t(p)]);
            all_null &= key_values.back().is_null() && t.columns[size_t(p)].type != ColumnType::kBoolean;
          }
          if (index.ignore_nulls() && all_null) continue;
          Result<EntryKeys> keys = EncodeEntryKeys(db.version(), specs, key_values, options);
          if (!keys.ok()) continue;  // a value this engine cannot key
          std::vector<std::vector<uint8_t>> sought{keys->key};
          if (keys->other_rule) sought.push_back(*keys->other_rule);
          bool found = false;
          for (const std::vector<uint8_t>& key : sought) {
            ZORPA_RETURN_IF_ERROR(cursor.Seek(key));
            while (!found && cursor.Valid() && cursor.entry().key == key) {
              found = cursor.entry().row == scan.location();
              ZORPA_RETURN_IF_ERROR(cursor.Next());
            }
            ++seeks;
            if (found) break;
          }
          EXPECT_TRUE(found) << Utf16ToUtf8(t.name) << " : index n° " << index.number << ", ligne page "
                             << scan.location().page << " emplacement " << scan.location().slot;
        }
        ZORPA_RETURN_IF_ERROR(scan.status());
      }
    }
    return Status::Ok();
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return seeks;
}

// The checker on a compacted file: no problem, and nothing left to reclaim.
void ExpectCompact(Database& db) {
  testing::ExpectCheckClean(db);
  auto report = db.Read([&] { return CheckDatabase(db); });
  ASSERT_TRUE(report.ok());
  for (const std::string& note : report->notes) {
    EXPECT_EQ(note.find("récupérable"), std::string::npos) << note;
    EXPECT_EQ(note.find("lignes trouvées"), std::string::npos) << note;
  }
}

Result<std::unique_ptr<Database>> Open(const std::string& path, const char* password = nullptr, bool write = false) {
  OpenOptions options;
  options.read_only = !write;
  if (password) {
    options.password.ask = [password](int) -> Result<Secret> { return Secret::Take(std::string(password)); };
  }
  return Database::Open(path, options);
}

// Compacts `path` into `copy` and checks what every compaction must give:
// no larger a file, clean and with nothing to reclaim, the same contents,
// the same header page, and the same bytes from a second compaction.
void ExpectSoundCompaction(const std::string& path, const std::string& copy, const char* password = nullptr) {
  auto source = Open(path, password);
  ASSERT_TRUE(source.ok()) << source.status().message();
  const std::string before = Contents(**source);
  auto report = CompactInto(**source, copy);
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_EQ(report->bytes_before, FileSize(path));
  EXPECT_EQ(report->bytes_after, FileSize(copy));
  EXPECT_LE(FileSize(copy), FileSize(path));
  auto compacted = Open(copy, password);
  ASSERT_TRUE(compacted.ok()) << compacted.status().message();
  ExpectCompact(**compacted);
  EXPECT_EQ(Contents(**compacted), before);
  ExpectEveryRowFoundThroughItsIndexes(**compacted);
  EXPECT_EQ(QueriesAsMdbtoolsReadsThem(copy), QueriesAsMdbtoolsReadsThem(path));
  const size_t page = (*source)->pager().page_size();
  EXPECT_EQ(FileBytes(copy).substr(0, page), FileBytes(path).substr(0, page)) << "page 0";
  const std::string again = copy + ".encore";
  ASSERT_TRUE(CompactInto(**compacted, again).ok());
  EXPECT_TRUE(FileBytes(again) == FileBytes(copy)) << "a second compaction gives other bytes";
  std::filesystem::remove(again);
}

// Every sample file: compacted, read back the same by us and, for the
// copies, by the independent readers.
TEST(Compaction, EverySampleKeepsWhatItHolds) {
  const std::string fixtures = testing::FixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string folder = testing::MakeTempDir();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".mdb" && entry.path().extension() != ".accdb") continue;
    SCOPED_TRACE(name);
    // The copy under the sample's own relative name, for the readers' list of the samples' known disagreements.
    const std::filesystem::path copy = std::filesystem::path(folder) / std::filesystem::relative(entry.path(), fixtures);
    std::filesystem::create_directories(copy.parent_path());
    ExpectSoundCompaction(entry.path().string(), copy.string());
  }
  testing::OracleVerdict verdict = testing::CompareWithOracles(folder);
  if (verdict.ran) {
    EXPECT_TRUE(verdict.agreed) << verdict.output;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// Files with a password, encoded or encrypted: the copy keeps the header,
// hence the password and the encoding, and opens only with the password.
TEST(Compaction, ProtectedFilesStayProtected) {
  const std::string fixtures = testing::ProtectedFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  struct Case {
    const char* name;
    const char* password;
  };
  const Case cases[] = {{"password2003.mdb", "password"},          {"encoded2000.mdb", nullptr},
                        {"encoded97.mdb", nullptr},                {"rc4_cryptoapi40_2007.accdb", "Test123"},
                        {"rc4_cryptoapi128_2010.accdb", "password"}, {"agile_aes2013.accdb", "1234"}};
  const std::string folder = testing::MakeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = folder + "/" + c.name;
    ExpectSoundCompaction(fixtures + "/" + c.name, copy, c.password);
    if (c.password) EXPECT_FALSE(Open(copy, "pas le bon").ok());
    // The table's name is in no page of an encoded copy in clear.
    if (!c.password || std::string(c.name).find(".accdb") != std::string::npos) {
      const std::string bytes = FileBytes(copy);
      EXPECT_EQ(bytes.find("Table1"), std::string::npos);
      EXPECT_EQ(bytes.find(std::string("T\0a\0b\0l\0e\0001", 12)), std::string::npos);
    }
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// A file that lost much of what it held: every other row of 100 000
// deleted, or a memo grown 30 times over. The copy is smaller, its rows the
// same, its AutoNumber counter where it was.
TEST(Compaction, GivesBackWhatDeletedRowsAndGrownMemosTook) {
  struct Case {
    const char* name;
    int rows;
    int memo_rounds;
    double at_most;  // of the original's size
  };
  // Our own writer gives back the pages of a memo it replaces: less is left to reclaim there.
  const Case cases[] = {{"une ligne sur deux supprimée", 100000, 0, 0.75}, {"mémo agrandi 30 fois", 200, 30, 0.999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = testing::MakeTempDir();
    const std::string path = folder + "/base.mdb";
    {
      auto db = testing::NewDatabase(path, JetVersion::kJet4);
      ASSERT_TRUE(db);
      TableDef t;
      testing::InOneCommit(*db, [&] {
        auto made = CreateTable(*db, NewTable{u"produits",
                                              {{u"N°", ColumnType::kLong, 0, true},
                                               {u"Nom", ColumnType::kText, 50},
                                               {u"Notes", ColumnType::kMemo}},
                                              {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
                                               {u"Nom", {u"Nom"}, IndexKind::kPlain}}});
        ASSERT_TRUE(made.ok()) << made.status().message();
        t = *made;
        TableWriter writer(*db, t);
        writer.BeginBulkLoad();
        for (int i = 0; i < c.rows; ++i)
          ASSERT_TRUE(writer.Insert({Value::Null(), Value::Text(u"produit " + Utf8ToUtf16(std::to_string(i % 977))),
                                     Value::Text(u"court")}).ok());
        ASSERT_TRUE(writer.FinishBulkLoad().ok());
      });
      std::vector<RowLocation> rows;
      ASSERT_TRUE(db->Read([&]() -> Status {
                      ZORPA_ASSIGN_OR_RETURN(TableDef now, db->OpenTable(u"produits"));
                      TableScan scan(db->pager(), now);
                      while (scan.Next()) rows.push_back(scan.location());
                      return scan.status();
                    }).ok());
      ASSERT_TRUE(db->Write(u"produits", [&](TableDef& now) -> Status {
                      TableWriter writer(*db, now);
                      for (size_t i = 1; i < rows.size() && c.memo_rounds == 0; i += 2)
                        ZORPA_RETURN_IF_ERROR(writer.Delete(rows[i]));
                      for (int round = 1; round <= c.memo_rounds; ++round)
                        for (size_t i = 0; i < rows.size(); ++i) {
                          ZORPA_ASSIGN_OR_RETURN(std::vector<Value> values, writer.Read(rows[i]));
                          values[2] = Value::Text(std::u16string(size_t(round) * 150, char16_t(u'a' + round % 26)));
                          ZORPA_RETURN_IF_ERROR(writer.Update(rows[i], values));
                        }
                      return Status::Ok();
                    }).ok());
    }
    const std::string copy = folder + "/compacte.mdb";
    ExpectSoundCompaction(path, copy);
    EXPECT_LT(double(FileSize(copy)), double(FileSize(path)) * c.at_most);
    std::filesystem::remove(path);
    testing::OracleVerdict verdict = testing::CompareWithOracles(folder, "produits");
    if (verdict.ran) {
      EXPECT_TRUE(verdict.agreed) << verdict.output;
    }
    if (!HasFailure()) std::filesystem::remove_all(folder);
  }
}

std::unique_ptr<Database> SmallFile(const std::string& path) {
  auto db = testing::NewDatabase(path, JetVersion::kJet4);
  if (!db) return db;
  testing::InOneCommit(*db, [&] {
    auto t = CreateTable(*db, NewTable{u"t", {{u"n", ColumnType::kLong}}, {}});
    ASSERT_TRUE(t.ok());
    TableWriter writer(*db, *t);
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(writer.Insert({Value::Integer(i)}).ok());
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(AllocatePage(db->pager()).ok());  // space to give back
  });
  return db;
}

// In place: the file becomes the copy CompactInto makes, with nothing left
// beside it; refused, the file untouched, while another program has it open
// or when it was opened read-only.
TEST(Compaction, InPlaceReplacesTheFileOrLeavesItAlone) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = folder + "/base.mdb";
  ASSERT_TRUE(SmallFile(path));
  {
    auto reader = Open(path);
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE(CompactInto(**reader, folder + "/attendu.mdb").ok());
    EXPECT_EQ(CompactInPlace(**reader).status().code(), Code::kInvalidArgument);
  }
  const std::string expected = FileBytes(folder + "/attendu.mdb");
  std::filesystem::remove(folder + "/attendu.mdb");

  {
    testing::OtherProgramHolding other(path);
    ASSERT_TRUE(other.holding());
    const std::string before = FileBytes(path);
    auto db = testing::OpenForWriting(path);
    ASSERT_TRUE(db);
    auto refused = CompactInPlace(*db);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().code(), Code::kBusy);
    EXPECT_NE(refused.status().message().find("un autre programme a la base ouverte"), std::string::npos);
    EXPECT_EQ(FileBytes(path), before);
  }
  // Shared with a group, it stays so.
  const auto shared = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_write;
  std::filesystem::permissions(path, shared);
  {
    auto db = testing::OpenForWriting(path);
    ASSERT_TRUE(db);
    auto report = CompactInPlace(*db);
    ASSERT_TRUE(report.ok()) << report.status().message();
    EXPECT_LT(report->bytes_after, report->bytes_before);
  }
  EXPECT_TRUE(FileBytes(path) == expected);
  EXPECT_EQ(std::filesystem::status(path).permissions(), shared);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.path().extension() != ".ldb";
  EXPECT_EQ(files, 1u) << "a file left beside the database";
  // Through a symbolic link, the file it names is compacted and the link stays.
  const std::string real = folder + "/partage/vraie.mdb";
  std::filesystem::create_directory(folder + "/partage");
  ASSERT_TRUE(SmallFile(real));
  const std::string link = folder + "/lien.mdb";
  std::filesystem::create_symlink("partage/vraie.mdb", link);
  const size_t real_before = FileBytes(real).size();
  {
    auto db = testing::OpenForWriting(link);
    ASSERT_TRUE(db);
    auto report = CompactInPlace(*db);
    ASSERT_TRUE(report.ok()) << report.status().message();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_LT(FileBytes(real).size(), real_before);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// An index that lost the entry of one row, as another writer may leave it:
// its entries are copied as the file holds them, so the copy's check finds
// the row missing there too. With a destination as in place, the copy is
// removed and the fault named, never said done.
TEST(Compaction, ACopyTheCheckFindsFaultyIsRemoved) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = folder + "/base.mdb";
  {
    auto db = testing::NewDatabase(path, JetVersion::kJet4);
    ASSERT_TRUE(db);
    testing::InOneCommit(*db, [&] {
      auto t = CreateTable(*db, NewTable{u"t", {{u"n", ColumnType::kLong}}, {{u"n", {u"n"}, IndexKind::kPlain}}});
      ASSERT_TRUE(t.ok()) << t.status().message();
      TableWriter writer(*db, *t);
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer.Insert({Value::Integer(i)}).ok());
    });
    testing::InOneCommit(*db, [&] {
      auto t = db->OpenTable(u"t");
      ASSERT_TRUE(t.ok());
      auto entries = ReadAllEntries(db->pager(), *t, t->real_indexes.at(0));
      ASSERT_TRUE(entries.ok() && entries->size() == 50);
      const IndexEntry& some = (*entries)[17];
      ASSERT_TRUE(DeleteIndexEntry(db->pager(), *t, t->real_indexes.at(0), some.key, some.row).ok());
    });
  }
  const std::string before = FileBytes(path);
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "sur place" : "vers une destination");
    auto db = testing::OpenForWriting(path);
    ASSERT_TRUE(db);
    auto report = in_place ? CompactInPlace(*db) : CompactInto(*db, folder + "/copie.mdb");
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.status().code(), Code::kCorrupt);
    EXPECT_NE(report.status().message().find("la copie compactée n'est pas saine"), std::string::npos)
        << report.status().message();
    EXPECT_NE(report.status().message().find("« n »"), std::string::npos) << report.status().message();
  }
  EXPECT_EQ(FileBytes(path), before);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.path().extension() != ".ldb";
  EXPECT_EQ(files, 1u) << "a copy left beside the database";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// A stop asked half way: the copy is not left behind, and nothing is said done.
TEST(Compaction, StoppedCompactionLeavesNoCopy) {
  const std::string folder = testing::MakeTempDir();
  ASSERT_TRUE(SmallFile(folder + "/base.mdb"));
  auto db = Open(folder + "/base.mdb");
  ASSERT_TRUE(db.ok());
  std::atomic<bool> stop{false};
  CompactionOptions options;
  options.stop = &stop;
  stop = true;
  auto report = CompactInto(**db, folder + "/copie.mdb", options);
  EXPECT_EQ(report.status().code(), Code::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(folder + "/copie.mdb"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/copie.mdb-journal"));
  db->reset();
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorpa::jet
