// Tables created in new databases, Jet 3 and Jet 4: what our reader, our
// checker and the independent readers make of them, and what is refused.
#include "platform/jet/db/table_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include <unistd.h>

#include "platform/jet/db/catalog.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::ExpectCheckClean;
using testing::OpenForWriting;
using testing::MemoryEnv;

// Column positions are a contract here: Row lists its 12 values in this order, and the tests look
// columns up by index, such as columns[9] for the Memo. A column added, removed or moved means
// changing both.
NewTable EveryType() {
  NewTable t;
  t.name = u"produits";
  t.columns = {
      {u"N°", ColumnType::kLong, 0, true},
      {u"Catégorie", ColumnType::kText, 50},
      {u"Produit", ColumnType::kText, 50},
      {u"Prix HT", ColumnType::kCurrency},
      {u"Poids", ColumnType::kDouble},
      {u"Arrivée", ColumnType::kDateTime},
      {u"Bio", ColumnType::kBoolean},
      {u"Rayon", ColumnType::kByte},
      {u"Stock", ColumnType::kInteger},
      {u"Remarque", ColumnType::kMemo},
      {u"Code", ColumnType::kBinary, 8},
      {u"Quantité", ColumnType::kLong},
  };
  // One index of each kind. The unique one covers two columns, so a product may recur under
  // another category, but the same pair may not.
  t.indexes = {
      {u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
      {u"Catégorie", {u"Catégorie"}, IndexKind::kPlain},
      {u"ProduitUnique", {u"Produit", u"Catégorie"}, IndexKind::kUnique},
  };
  return t;
}

// Values in the column order of EveryType. Currency counts ten-thousandths, so cents are
// multiplied by 100: 250 cents become 25000, which is 2.50. The leading NULL leaves the AutoNumber
// to the engine, so the first row inserted gets 1 and the second 2.
std::vector<Value> Row(const char16_t* category, const char16_t* product, int64_t cents, bool bio) {
  return {Value::Null(),
          Value::Text(category),
          Value::Text(product),
          Value::Currency(cents * 100),
          Value::Double(1.25),
          Value::DateTime(45000.5),
          Value::Boolean(bio),
          Value::Integer(3),
          Value::Integer(-12),
          Value::Text(u"à conserver au frais"),
          Value::Binary({1, 2, 3}),
          Value::Integer(100000)};
}

// Creates the database and the table, then adds `rows` in one more write.
void MakeFile(const std::string& path, Env* env, JetVersion v, const std::vector<std::vector<Value>>& rows) {
  // The ASSERT_ macros return from the function they stand in, which must therefore return void.
  // That is why the helper hands nothing back and the tests open the file again by its path.
  CreateOptions options;
  options.version = v;
  options.env = env;
  ASSERT_TRUE(CreateDatabase(path, options).ok());
  auto db = OpenForWriting(path, env);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  auto t = CreateTable(*db, EveryType());
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_TRUE(db->pager().Commit().ok());
  // The table is committed before this second write begins, so the rows go into a table that
  // already exists in the file. With empty `rows` this write commits without an insert.
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  TableWriter writer(*db, *t);
  for (const auto& r : rows) ASSERT_TRUE(writer.Insert(r).ok());
  ASSERT_TRUE(db->pager().Commit().ok());
}

class CreatedTable : public ::testing::TestWithParam<JetVersion> {};

TEST_P(CreatedTable, ReadsBackAsDefinedAndChecksClean) {
  MemoryEnv env;
  MakeFile("t.mdb", &env, GetParam(), {Row(u"Riz", u"Riz basmati", 250, true), Row(u"Aliment", u"Pâtes", 120, false)});
  auto db = Database::Open("t.mdb", OpenOptions{&env, true});
  ASSERT_TRUE(db.ok());
  auto names = (*db)->UserTableNames();
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::u16string>{u"produits"});

  // Opened in capitals although it was created in lower case: the lookup must ignore letter case,
  // while the name listed above keeps its original spelling.
  auto t = (*db)->OpenTable(u"PRODUITS");
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_EQ(t->table_type, 'N');
  EXPECT_EQ(t->row_count, 2u);
  EXPECT_EQ(t->last_autonumber, 2u);
  ASSERT_EQ(t->columns.size(), 12u);
  const bool jet4 = GetParam() == JetVersion::kJet4;
  EXPECT_EQ(t->columns[0].flags, 0x07) << "AutoNumber Long";
  // The length is in bytes, not characters: 50 characters take 100 bytes in Jet 4, which stores
  // two bytes per character, and 50 in Jet 3, which stores one.
  EXPECT_EQ(t->columns[1].length, jet4 ? 100 : 50);
  EXPECT_EQ(t->columns[1].compressed_unicode(), jet4);
  EXPECT_EQ(t->columns[9].type, ColumnType::kMemo);
  // Variable slots don't follow column order. Catégorie takes 0, Produit 1 and Code 2, although
  // Code is declared after Remarque; the Memo then gets 3.
  EXPECT_EQ(t->columns[9].var_index, 3) << "Memo after the other variable columns";
  EXPECT_TRUE(t->columns[9].lval_owned_map.has_value());
  ASSERT_EQ(t->real_indexes.size(), 3u);
  // The real indexes are expected in the order of the design. In each pair the Jet 4 value is the
  // Jet 3 one with 0x80 added, for instance 0x09 and 0x89 for the primary key.
  EXPECT_EQ(t->real_indexes[0].flags, jet4 ? 0x89 : 0x09);
  EXPECT_EQ(t->real_indexes[1].flags, jet4 ? 0x80 : 0x00);
  EXPECT_EQ(t->real_indexes[2].flags, jet4 ? 0x81 : 0x01);
  EXPECT_EQ(t->real_indexes[2].columns.size(), 2u);
  ASSERT_EQ(t->logical_indexes.size(), 3u);
  // Design order again, not name order: sorted by name, Catégorie would come before PrimaryKey.
  EXPECT_TRUE(t->logical_indexes[0].primary_key());
  EXPECT_EQ(t->logical_indexes[1].name, u"Catégorie");

  // The catalog row and one permission per user of the Tables container.
  auto entry = FindTableEntry((*db)->pager(), u"produits");
  ASSERT_TRUE(entry.ok());
  // A table's catalog id is the page number of its definition, so the two must agree for the table
  // to be found through its entry.
  EXPECT_EQ(uint32_t(entry->id), t->tdef_page);
  EXPECT_TRUE(entry->is_user_table());
  auto aces = (*db)->OpenTable(u"MSysACEs");
  ASSERT_TRUE(aces.ok());
  // Written as a sum to keep the 3 rows that belong to this table apart from the 16 others.
  EXPECT_EQ(aces->row_count, 16u + 3u);

  TableScan scan((*db)->pager(), *t);
  std::vector<std::vector<Value>> rows;
  while (scan.Next()) {
    std::vector<Value> v;
    ASSERT_TRUE(DecodeRowValues((*db)->pager(), *t, scan.row(), &v).ok());
    rows.push_back(v);
  }
  // Checking the count first protects rows[1] below and also catches a scan that ends early.
  ASSERT_EQ(rows.size(), 2u);
  std::vector<Value> want = Row(u"Aliment", u"Pâtes", 120, false);
  // Row leaves the AutoNumber NULL, so the expected row needs the number handed out to the second
  // insert before all 12 values can be compared at once.
  want[0] = Value::Integer(2);
  EXPECT_EQ(rows[1], want);
  ExpectCheckClean(**db);
}

// A second table, then a third: each has its own pages and catalog rows.
TEST_P(CreatedTable, SeveralTablesInOneFile) {
  MemoryEnv env;
  MakeFile("t.mdb", &env, GetParam(), {});
  auto db = OpenForWriting("t.mdb", &env);
  ASSERT_TRUE(db);
  for (const char16_t* name : {u"clients", u"fournisseurs"}) {
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    NewTable design;
    design.name = name;
    design.columns = {{u"Id", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 80}};
    design.indexes = {{u"PrimaryKey", {u"Id"}, IndexKind::kPrimaryKey}, {u"Nom", {u"Nom"}, IndexKind::kUnique}};
    auto t = CreateTable(*db, design);
    ASSERT_TRUE(t.ok()) << t.status().message();
    // Unlike in MakeFile, the row is inserted in the same write that creates the table, so the
    // definition CreateTable returns must be usable before any commit.
    TableWriter writer(*db, *t);
    ASSERT_TRUE(writer.Insert({Value::Null(), Value::Text(u"Dupont")}).ok());
    ASSERT_TRUE(db->pager().Commit().ok());
  }
  auto names = db->UserTableNames();
  ASSERT_TRUE(names.ok());
  // The two tables made here plus `produits` from MakeFile.
  EXPECT_EQ(names->size(), 3u);
  ExpectCheckClean(*db);
}

// Many Memo columns and indexes: the usage maps fill more than one page
// (Jet 3 pages hold 15 maps), and long names push the definition onto
// continuation pages.
TEST_P(CreatedTable, LargeDefinitionsSpillOverPages) {
  MemoryEnv env;
  MakeFile("t.mdb", &env, GetParam(), {});
  auto db = OpenForWriting("t.mdb", &env);
  ASSERT_TRUE(db);
  NewTable design;
  design.name = u"notes";
  // Every fourth column is a Memo, 10 of the 40. The two last letters keep the names distinct: i =
  // 0 ends in "Aa", i = 26 in "Ab". Each name has 40 characters, so the names alone take 3200
  // bytes in Jet 4.
  for (int i = 0; i < 40; ++i) {
    std::u16string n = u"Une colonne au nom assez long, numéro ";
    n += char16_t(u'A' + i % 26);
    n += char16_t(u'a' + i / 26);
    design.columns.push_back({n, i % 4 == 0 ? ColumnType::kMemo : ColumnType::kText, 20});
  }
  // Six indexes, on columns 1, 3, 5, 7, 9 and 11. Odd positions are never multiples of 4, so these
  // are all Text columns; a Memo can't be indexed. The suffix is one character counted up from
  // '0', which makes the last one ';'.
  for (int i = 1; i < 12; i += 2) design.indexes.push_back({u"Index" + std::u16string(1, char16_t(u'0' + i)), {design.columns[i].name}, IndexKind::kPlain});
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  auto t = CreateTable(*db, design);
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_GE(t->pages.size(), 2u);
  std::set<uint32_t> map_pages;
  for (const ColumnDef& c : t->columns)
    if (c.lval_owned_map) map_pages.insert(c.lval_owned_map->page);
  // The set holds distinct pages, so two entries prove that the maps spilled over. The bound
  // applies to Jet 3 only, because Jet 4's larger pages hold more maps.
  if (GetParam() == JetVersion::kJet3) EXPECT_GE(map_pages.size(), 2u);
  // The same short text suits both Text and Memo columns, so a single insert writes to every
  // column and every index of the large definition.
  std::vector<Value> row(t->columns.size(), Value::Text(u"été"));
  ASSERT_TRUE(TableWriter(*db, *t).Insert(row).ok());
  ASSERT_TRUE(db->pager().Commit().ok());
  auto again = db->OpenTable(u"notes");
  ASSERT_TRUE(again.ok()) << again.status().message();
  EXPECT_EQ(again->columns.size(), 40u);
  EXPECT_EQ(again->row_count, 1u);
  ExpectCheckClean(*db);
}

// Refused before anything is written: committing afterwards changes nothing.
TEST_P(CreatedTable, RefusesWhatJetWouldRefuse) {
  MemoryEnv env;
  MakeFile("t.mdb", &env, GetParam(), {});
  // Taken before the file is opened for writing, so the comparison at the end covers opening, each
  // refused creation with its commit, and closing.
  std::vector<uint8_t> before = env.Contents("t.mdb");
  auto db = OpenForWriting("t.mdb", &env);
  ASSERT_TRUE(db);
  struct Case {
    const char* what;
    NewTable design;
    const char* message_part;
  };
  // A design that is valid as it stands. Most cases break one thing in a fresh copy, so the
  // refusal can only come from that change.
  auto base = [] {
    NewTable t;
    t.name = u"t";
    t.columns = {{u"a", ColumnType::kLong}, {u"b", ColumnType::kText, 10}};
    return t;
  };
  std::vector<Case> cases;
  cases.push_back({"existing name, other case", EveryType(), "existe déjà"});
  cases.back().design.name = u"Produits";
  cases.push_back({"system table name", base(), "existe déjà"});
  cases.back().design.name = u"MSysObjects";
  cases.push_back({"no column", base(), "aucune colonne"});
  cases.back().design.columns.clear();
  cases.push_back({"same column twice", base(), "deux colonnes"});
  // Differs from column `a` only in letter case, which is enough to make it a duplicate.
  cases.back().design.columns.push_back({u"A", ColumnType::kDouble});
  cases.push_back({"text too long", base(), "de 1 à 255"});
  cases.back().design.columns[1].size = 256;
  cases.push_back({"AutoNumber text", base(), "NuméroAuto"});
  cases.back().design.columns[1].autonumber = true;
  cases.push_back({"index on a missing column", base(), "n'existe pas"});
  cases.back().design.indexes = {{u"i", {u"zz"}, IndexKind::kPlain}};
  cases.push_back({"two primary keys", base(), "clé primaire"});
  // The keys are on different columns, so the second primary key is the only thing wrong.
  cases.back().design.indexes = {{u"p", {u"a"}, IndexKind::kPrimaryKey}, {u"q", {u"b"}, IndexKind::kPrimaryKey}};
  cases.push_back({"index on a memo", base(), "ne peut pas porter"});
  cases.back().design.columns.push_back({u"m", ColumnType::kMemo});
  cases.back().design.indexes = {{u"i", {u"m"}, IndexKind::kPlain}};
  cases.push_back({"bad character", base(), "caractère interdit"});
  cases.back().design.columns[0].name = u"a.b";
  // Jet 3 stores names in code page 1252, which has no Ω. Jet 4 stores them as UTF-16, so there
  // the name is no reason to refuse.
  if (GetParam() == JetVersion::kJet3) {
    cases.push_back({"name outside code page 1252", base(), "Access 97"});
    cases.back().design.columns[0].name = u"Ω";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    auto t = CreateTable(*db, c.design);
    // Fatal on purpose: a table created by mistake would be committed below and disturb the cases
    // after it. The message check then makes sure the refusal has the expected cause.
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.status().message().find(c.message_part), std::string::npos) << t.status().message();
    ASSERT_TRUE(db->pager().Commit().ok());
  }
  db.reset();
  EXPECT_EQ(env.Contents("t.mdb"), before);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, CreatedTable, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

// The lines after the header, without carriage returns.
std::string DataLines(std::string csv) {
  // Carriage returns go first, so exports with either line ending compare equal: "a,b\r\n1,2\r\n"
  // gives "1,2\n". Text without a line feed gives an empty string.
  std::erase(csv, '\r');
  size_t first = csv.find('\n');
  return first == std::string::npos ? std::string() : csv.substr(first + 1);
}

// mdbtools and mdb-reader list the table and read its rows as we do.
TEST(CreatedTableOracles, OtherReadersReadTheRows) {
  // Without mdbtools the whole test is skipped. A missing mdb-reader only drops its own comparison
  // further down.
  if (!testing::HaveProgram("mdb-export")) GTEST_SKIP() << "skipped: mdbtools not installed";
  std::string reader = testing::MdbReaderScript();
  std::string tool = std::string(ZORPA_BINARY_DIR) + "/tools/zorpa-db/zorpa-db";
  for (JetVersion v : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(v == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    // Named after the process: test runs of other build folders may run at the same time.
    std::string path = ::testing::TempDir() + "zorpa-table-" + std::to_string(::getpid()) +
                       (v == JetVersion::kJet3 ? "-3.mdb" : "-4.mdb");
    std::remove(path.c_str());
    std::vector<std::vector<Value>> rows;
    // The letter changes with each row, so no two rows share a product and category, as
    // ProduitUnique requires. Past 'Z' it runs on into punctuation, from '[' at i = 26 to '^' at i
    // = 29.
    for (int i = 0; i < 30; ++i)
      rows.push_back(Row(i % 4 == 0 ? u"Riz" : u"Aliment", (u"Produit n° " + std::u16string(1, char16_t(u'A' + i))).c_str(),
                         100 + i, i % 2 == 0));
    // The default environment puts a real file on disk, which the external programs need; they
    // could not see a MemoryEnv.
    MakeFile(path, Env::Default(), v, rows);
    std::string q = testing::ShellQuote(path);

    auto tables = testing::RunCommand("mdb-tables -1 " + q);
    EXPECT_EQ(tables.output, "produits\n");
    auto schema = testing::RunCommand("mdb-schema " + q + " 2>&1");
    EXPECT_EQ(schema.exit_code, 0);
    EXPECT_NE(schema.output.find("CREATE TABLE [produits]"), std::string::npos) << schema.output;
    auto exported = testing::RunCommand("mdb-export " + q + " produits");
    EXPECT_EQ(exported.exit_code, 0);
    // One header line and 30 rows; no value contains a line feed, so counting them counts the
    // lines.
    EXPECT_EQ(std::count(exported.output.begin(), exported.output.end(), '\n'), 31) << exported.output;
    EXPECT_NE(exported.output.find("\"Produit n° C\""), std::string::npos) << exported.output;

    auto ours = testing::RunCommand(testing::ShellQuote(tool) + " export " + q + " produits");
    // Fatal, because this output is the reference that the other reader's export is compared with.
    ASSERT_EQ(ours.exit_code, 0);
    if (reader.empty()) {
      std::printf("mdb-reader skipped: node or its script missing\n");
    } else {
      auto theirs = testing::RunCommand("node " + testing::ShellQuote(reader) + " " + q + " produits");
      EXPECT_EQ(theirs.exit_code, 0);
      // The two exports differ only in how they write the header line and line ends.
      EXPECT_EQ(DataLines(theirs.output), DataLines(ours.output));
    }
    auto check = testing::RunCommand(testing::ShellQuote(tool) + " check " + q);
    EXPECT_EQ(check.exit_code, 0) << check.output;
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace zorpa::jet
