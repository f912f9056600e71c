// Files whose text columns sort under another LCID than 1033. One made on a
// French system (1036 on every column, the catalog's too, and the keys of
// the General order) takes new tables, indexes and rows like any other, and
// its keys stay the General ones. An index whose entries hold other keys,
// or a file in an order of its own (Chinese PRC), stays read-only, and the
// refusal names the table, the catalog included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_indexes.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::ExpectCheckClean;
using testing::MemoryEnv;
using testing::OpenForWriting;

constexpr uint16_t kFrench = 0x040C, kChinesePrc = 0x0804, kSwedish = 0x041D;

std::unique_ptr<Database> NewFileInOrder(MemoryEnv& env, uint16_t lcid, uint8_t version = 0) {
  CreateOptions options;
  options.env = &env;
  options.sort_order = lcid;
  options.sort_version = version;
  Status made = CreateDatabase("tri.mdb", options);
  EXPECT_TRUE(made.ok()) << made.message();
  return OpenForWriting("tri.mdb", &env);
}

NewTable Products() {
  NewTable t;
  t.name = u"produits";
  t.columns = {{u"N°", ColumnType::kLong, 0, true}, {u"Catégorie", ColumnType::kText, 50}, {u"Produit", ColumnType::kText, 100}};
  t.indexes = {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Catégorie", {u"Catégorie"}}};
  return t;
}

// Letters that sort as several before accents and hyphens, an apostrophe,
// an empty text and a NULL: the cases where a key has more than its letters.
const char16_t* const kProducts[] = {u"Bœuf épicé", u"Crème brûlée", u"l'été indien", u"Œufs (x6)",
                                     u"Straße-1",   u"Marseille",    u"",             nullptr};

Status InsertProducts(Database& db, int round) {
  ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(u"produits"));
  TableWriter writer(db, t);
  for (const char16_t* p : kProducts) {
    const Value product = p ? Value::Text(std::u16string(p) + (round ? u" bis" : u"")) : Value::Null();
    ZORPA_RETURN_IF_ERROR(writer.Insert({Value::Null(), Value::Text(round ? u"Épicerie" : u"Crèmerie"), product}).status());
  }
  return Status::Ok();
}

// Every entry of every index of `table` with a text column holds the key
// of the General order `order` of its row's values.
void ExpectGeneralKeys(Database& db, std::u16string_view name, GeneralOrder order = GeneralOrder::kLegacy) {
  Status read = db.Read([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(name));
    for (const RealIndexDef& index : t.real_indexes) {
      std::vector<KeyColumnSpec> specs;
      std::vector<int> positions;
      bool text = false;
      for (const IndexColumnRef& ref : index.columns) {
        positions.push_back(t.ColumnPosition(ref.column_number));
        specs.push_back(KeyColumnSpec{t.columns[size_t(positions.back())].type, ref.ascending});
        text |= specs.back().type == ColumnType::kText;
      }
      if (!text) continue;
      size_t entries = 0;
      IndexCursor cursor(db.pager(), t, index);
      ZORPA_RETURN_IF_ERROR(cursor.SeekFirst());
      while (cursor.Valid()) {
        PageRef holder;
        ZORPA_ASSIGN_OR_RETURN(Bytes row, ResolveRow(db.pager(), t, cursor.entry().row, &holder));
        std::vector<Value> values, key_values;
        ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), t, row, &values));
        for (int pos : positions) key_values.push_back(values[size_t(pos)]);
        TextKeyOptions options;
        options.order = order;
        ZORPA_ASSIGN_OR_RETURN(EntryKeys general, EncodeEntryKeys(JetVersion::kJet4, specs, key_values, options));
        EXPECT_EQ(cursor.entry().key, general.key) << "index n° " << index.number << ", entrée " << entries;
        ++entries;
        ZORPA_RETURN_IF_ERROR(cursor.Next());
      }
      EXPECT_GT(entries, 0u) << "index n° " << index.number;
    }
    return Status::Ok();
  });
  EXPECT_TRUE(read.ok()) << read.message();
}

TEST(SortOrdersOnFiles, AFileMadeOnAFrenchSystemTakesTablesIndexesAndRowsWithGeneralKeys) {
  MemoryEnv env;
  auto db = NewFileInOrder(env, kFrench);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->pager().header().sort_order, kFrench);
  auto catalog = db->OpenTable(u"MSysObjects");
  ASSERT_TRUE(catalog.ok()) << catalog.status().message();
  EXPECT_EQ(catalog->columns[size_t(catalog->ColumnPosition(u"Name"))].sort_order, kFrench);

  Status created = db->Write([&]() { return CreateTable(*db, Products()).status(); });
  ASSERT_TRUE(created.ok()) << created.message();
  ASSERT_TRUE(db->Write([&]() { return InsertProducts(*db, 0); }).ok());
  Status indexed = db->Write([&]() { return AddIndex(*db, u"produits", NewIndex{u"Produit", {u"Produit"}}).status(); });
  ASSERT_TRUE(indexed.ok()) << indexed.message();
  Status more = db->Write([&]() { return InsertProducts(*db, 1); });
  ASSERT_TRUE(more.ok()) << more.message();

  auto products = db->OpenTable(u"produits");
  ASSERT_TRUE(products.ok());
  for (const ColumnDef& c : products->columns) EXPECT_EQ(c.sort_order, kFrench) << "colonne n° " << c.number;
  ExpectCheckClean(*db);
  ExpectGeneralKeys(*db, u"produits");
  ExpectGeneralKeys(*db, u"MSysObjects");
}

TEST(SortOrdersOnFiles, AFileInThe2010OrderTakesTablesIndexesAndRowsWithItsKeys) {
  for (uint16_t lcid : {uint16_t(0x0409), kFrench}) {
    MemoryEnv env;
    auto db = NewFileInOrder(env, lcid, 1);
    ASSERT_TRUE(db);
    Status created = db->Write([&]() { return CreateTable(*db, Products()).status(); });
    ASSERT_TRUE(created.ok()) << created.message();
    ASSERT_TRUE(db->Write([&]() { return InsertProducts(*db, 0); }).ok());
    Status indexed =
        db->Write([&]() { return AddIndex(*db, u"produits", NewIndex{u"Produit", {u"Produit"}, IndexKind::kUnique}).status(); });
    ASSERT_TRUE(indexed.ok()) << indexed.message();
    ASSERT_TRUE(db->Write([&]() { return InsertProducts(*db, 1); }).ok());

    auto products = db->OpenTable(u"produits");
    ASSERT_TRUE(products.ok());
    for (const ColumnDef& c : products->columns)
      if (c.type == ColumnType::kText) EXPECT_EQ(c.sort_version, 1) << "colonne n° " << c.number;
    // The check recomputes every key, the catalog's too, in the 2010 order.
    ExpectCheckClean(*db);
    ExpectGeneralKeys(*db, u"produits", GeneralOrder::k2010);
    ExpectGeneralKeys(*db, u"MSysObjects", GeneralOrder::k2010);

    auto insert = [&](std::u16string product) {
      return db->Write([&]() -> Status {
        ZORPA_ASSIGN_OR_RETURN(TableDef t, db->OpenTable(u"produits"));
        return TableWriter(*db, t).Insert({Value::Null(), Value::Text(u"Divers"), Value::Text(product)}).status();
      });
    };
    // Equal keys in the unique index: case and trailing spaces do not count.
    EXPECT_EQ(insert(u"MARSEILLE  ").code(), Code::kConstraint);
    // An emoji Access keys in this order is taken; characters whose keys no
    // Access output confirms are refused, named with their column.
    EXPECT_TRUE(insert(u"Gâteau \U0001F600").ok());
    for (const char16_t* refused : {u"riz \U0001F35A", u"\u0EB0"}) {
      const std::vector<uint8_t> before = env.Contents("tri.mdb");
      Status s = insert(refused);
      EXPECT_EQ(s.code(), Code::kInvalidArgument) << s.message();
      EXPECT_NE(s.message().find("colonne « Produit »"), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("Access 2010"), std::string::npos) << s.message();
      EXPECT_EQ(env.Contents("tri.mdb"), before);
    }
    ExpectCheckClean(*db);
  }
}

// Keys of the 2010 order are about twice as long: an index over two long
// texts takes many pages, and a key too long for any entry is refused, named,
// before anything is written.
TEST(SortOrdersOnFiles, LongKeysOfThe2010Order) {
  MemoryEnv env;
  auto db = NewFileInOrder(env, 0x0409, 1);
  ASSERT_TRUE(db);
  NewTable t;
  t.name = u"notes";
  t.columns = {{u"N°", ColumnType::kLong, 0, true}, {u"Titre", ColumnType::kText, 255}, {u"Texte", ColumnType::kText, 255}};
  t.indexes = {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"TitreTexte", {u"Titre", u"Texte"}}};
  ASSERT_TRUE(db->Write([&]() { return CreateTable(*db, t).status(); }).ok());
  auto insert = [&](const std::u16string& title, const std::u16string& text) {
    return db->Write([&]() -> Status {
      ZORPA_ASSIGN_OR_RETURN(TableDef notes, db->OpenTable(u"notes"));
      return TableWriter(*db, notes).Insert({Value::Null(), Value::Text(title), Value::Text(text)}).status();
    });
  };
  // 255 ideographs, four bytes each: about 1 000 bytes a column, three entries a page.
  for (int i = 0; i < 60; ++i) {
    std::u16string title(254, char16_t(0x4E00 + i % 7)), text(255, char16_t(0x4E00 + i));
    title.push_back(char16_t(0x4E00 + i));
    ASSERT_TRUE(insert(title, text).ok()) << i;
  }
  ExpectCheckClean(*db);
  ExpectGeneralKeys(*db, u"notes", GeneralOrder::k2010);

  // U+06D6 sorts as four codes of two bytes: 255 of them make a 2 043-byte
  // segment, and two such segments are more than an entry can hold.
  const std::u16string longest(255, u'\u06D6');
  ASSERT_TRUE(insert(longest, u"court").ok());
  // 3 610 bytes would fit a leaf entry, not the node entry it becomes.
  const std::u16string almost = std::u16string(195, u'\u06D6') + u"aa";
  struct TooLong {
    const std::u16string& text;
    const char* length;
  };
  for (const TooLong& t : {TooLong{longest, "4086 octets"}, TooLong{almost, "3610 octets"}}) {
    const std::vector<uint8_t> before = env.Contents("tri.mdb");
    Status s = insert(longest, t.text);
    EXPECT_EQ(s.code(), Code::kInvalidArgument) << s.message();
    EXPECT_NE(s.message().find("index « TitreTexte » de la table « notes »"), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(t.length), std::string::npos) << s.message();
    EXPECT_NE(s.message().find("les 3608 qu'une entrée d'index peut tenir"), std::string::npos) << s.message();
    EXPECT_EQ(env.Contents("tri.mdb"), before);
  }
  // Two codes fewer is the longest key there is room for.
  EXPECT_TRUE(insert(longest, std::u16string(195, u'\u06D6') + u"a").ok());
  ExpectCheckClean(*db);
}

TEST(SortOrdersOnFiles, AnOrderOfItsOwnRefusesNewTablesNamingTheCatalog) {
  for (uint16_t lcid : {kChinesePrc, kSwedish}) {
    MemoryEnv env;
    auto db = NewFileInOrder(env, lcid);
    ASSERT_TRUE(db);
    const std::vector<uint8_t> before = env.Contents("tri.mdb");
    Status created = db->Write([&]() { return CreateTable(*db, Products()).status(); });
    EXPECT_EQ(created.code(), Code::kNotSupported) << created.message();
    EXPECT_NE(created.message().find("de la table « MSysObjects »"), std::string::npos) << created.message();
    EXPECT_NE(created.message().find("langue " + std::to_string(lcid)), std::string::npos) << created.message();
    EXPECT_EQ(env.Contents("tri.mdb"), before);
    ExpectCheckClean(*db);
  }
}

TEST(SortOrdersOnFiles, AFrenchIndexWhoseEntriesAreNotGeneralKeysStaysReadOnly) {
  MemoryEnv env;
  {
    auto db = NewFileInOrder(env, kFrench);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Write([&]() { return CreateTable(*db, Products()).status(); }).ok());
    ASSERT_TRUE(db->Write([&]() { return InsertProducts(*db, 0); }).ok());
  }
  // One stored category changed under its entry, as a file whose order keys
  // « Crèmerie » otherwise would show it: « Crèmerie » → « Crèmeriz ».
  std::vector<uint8_t> bytes = env.Contents("tri.mdb");
  const std::u16string stored = u"Crèmerie";
  std::vector<uint8_t> compressed = {0xFF, 0xFE};
  for (char16_t c : stored) compressed.push_back(uint8_t(c));
  auto at = std::search(bytes.begin(), bytes.end(), compressed.begin(), compressed.end());
  ASSERT_NE(at, bytes.end());
  *(at + ptrdiff_t(compressed.size()) - 1) = 'z';
  env.SetContents("tri.mdb", bytes);

  auto db = OpenForWriting("tri.mdb", &env);
  ASSERT_TRUE(db);
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second from what the first found
    Status more = db->Write([&]() { return InsertProducts(*db, 1); });
    EXPECT_EQ(more.code(), Code::kNotSupported) << more.message();
    EXPECT_NE(more.message().find("index « Catégorie » de la table « produits »"), std::string::npos) << more.message();
    EXPECT_NE(more.message().find("ne tient pas les clés de l'ordre Général"), std::string::npos) << more.message();
  }
  EXPECT_EQ(env.Contents("tri.mdb"), bytes);

  // Dropped, and made again on the pages it freed: the new index is not
  // judged by what was found of the old one.
  Result<ParsedStatement> drop = ParseStatement(u"DROP TABLE produits");
  ASSERT_TRUE(drop.ok());
  ASSERT_TRUE(db->Write([&]() { return RunDefinition(*db, drop->statement).status(); }).ok());
  Status again = db->Write([&]() -> Status {
    ZORPA_RETURN_IF_ERROR(CreateTable(*db, Products()).status());
    return InsertProducts(*db, 1);
  });
  EXPECT_TRUE(again.ok()) << again.message();
  ExpectCheckClean(*db);
}

}  // namespace
}  // namespace zorpa::jet
