// What a user types in the window, taken as the window takes it (French
// text, then the record store's save) into a real file, type by type: each
// value in range, at each limit and one past it, or badly written, is stored
// and read back exactly, or refused naming the column and the text with the
// file byte for byte unchanged. Then a new row saved from the window gets
// the table's defaults for what it leaves out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <map>

#include "platform/data/record_store.h"
#include "platform/data/value_text.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/stray_column_flags.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/db/property_writer.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {
namespace {

namespace fs = std::filesystem;
using jet::ColumnType;

std::vector<uint8_t> FileBytes(const fs::path& path) { return jet::testing::ReadWholeFile(path.string()); }

fs::path NewFolder(const std::string& name) {
  static int count = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("zorpa-typed-" + std::to_string(getpid()) + "-" + std::to_string(++count) + "-" + name);
  // A folder left by an earlier run whose process had the same number.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

fs::path MakeValuesFile(const fs::path& dir, jet::JetVersion version) {
  fs::path path = dir / "valeurs.mdb";
  auto db = jet::testing::NewDatabase(path.string(), version);
  if (!db) return path;
  jet::NewTable t{u"Valeurs",
                  {{u"N°", ColumnType::kLong, 0, true},
                   {u"Octet", ColumnType::kByte},
                   {u"Entier", ColumnType::kInteger},
                   {u"Long", ColumnType::kLong},
                   {u"Prix HT", ColumnType::kCurrency},
                   {u"Simple", ColumnType::kSingle},
                   {u"Double", ColumnType::kDouble},
                   {u"Date", ColumnType::kDateTime},
                   {u"OuiNon", ColumnType::kBoolean},
                   {u"Texte", ColumnType::kText, 5},
                   {u"Mémo", ColumnType::kMemo},
                   {u"Binaire", ColumnType::kBinary, 4}},
                  {{u"PrimaryKey", {u"N°"}, jet::IndexKind::kPrimaryKey}}};
  EXPECT_TRUE(db->Write([&] { return jet::CreateTable(*db, t).status(); }).ok());
  return path;
}

double Ole(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return jet::CivilToOleDate(jet::CivilDateTime{y, m, d, hh, mm, ss});
}

struct Typed {
  const char16_t* column;
  std::u16string text;
  std::optional<Value> stored;  // none: refused
};

// A memo longer than a page of either version.
std::u16string LongMemo() {
  std::u16string text;
  while (text.size() < 9000) text += u"Crème brûlée « maison », 12,50 € ;\n";
  return text;
}

std::vector<Typed> Cases() {
  const int64_t cy_max = INT64_MAX, cy_min = INT64_MIN;
  return {
      {u"Octet", u"0", Value::Integer(0)},
      {u"Octet", u"255", Value::Integer(255)},
      {u"Octet", u"256", {}},
      {u"Octet", u"-1", {}},
      {u"Octet", u"0x10", {}},
      {u"Entier", u"-32 768", Value::Integer(-32768)},
      {u"Entier", u"32767", Value::Integer(32767)},
      {u"Entier", u"32 768", {}},
      {u"Entier", u"-32769", {}},
      {u"Entier", u"12,5", {}},
      {u"Long", u"-2 147 483 648", Value::Integer(INT32_MIN)},
      {u"Long", u"2147483647", Value::Integer(INT32_MAX)},
      {u"Long", u"2 147 483 648", {}},
      {u"Long", u"-2147483649", {}},
      {u"Prix HT", u"922 337 203 685 477,5807", Value::Currency(cy_max)},
      {u"Prix HT", u"-922337203685477,5808 €", Value::Currency(cy_min)},
      {u"Prix HT", u"922337203685477,5808", {}},
      {u"Prix HT", u"-922 337 203 685 477,5809", {}},
      {u"Prix HT", u"999 999 999 999 999", {}},
      {u"Prix HT", u"2,50025 €", Value::Currency(25002)},
      {u"Prix HT", u"0x1p4", {}},
      {u"Prix HT", u"deux euros", {}},
      {u"Simple", u"3,4028235E38", Value::Single(FLT_MAX)},
      {u"Simple", u"-3,4028235E38", Value::Single(-FLT_MAX)},
      {u"Simple", u"1E39", {}},
      {u"Simple", u"NaN", {}},
      {u"Double", u"1,7976931348623157E308", Value::Double(DBL_MAX)},
      {u"Double", u"1,8E308", {}},
      {u"Double", u"-Infinity", {}},
      {u"Date", u"01/01/100", Value::DateTime(Ole(100, 1, 1))},
      {u"Date", u"31/12/9999 23:59:59", Value::DateTime(Ole(9999, 12, 31, 23, 59, 59))},
      {u"Date", u"31/12/0099", {}},
      {u"Date", u"01/01/10000", {}},
      {u"Date", u"29/02/2023", {}},
      {u"OuiNon", u"Vrai", Value::Boolean(true)},
      {u"OuiNon", u"NON", Value::Boolean(false)},
      {u"OuiNon", u"peut-être", {}},
      {u"Texte", u"abcde", Value::Text(u"abcde")},
      {u"Texte", u"abcdef", {}},
      {u"Texte", std::u16string(u"a\0b", 3), {}},
      {u"Mémo", LongMemo(), Value::Text(LongMemo())},
      {u"Mémo", std::u16string(u"a\0b", 3), {}},
      {u"Binaire", u"00FF", {}},  // bytes are not typed in the window
  };
}

// The file checks clean, and the independent readers read it as we do.
void ExpectSound(const fs::path& path) {
  jet::OpenOptions open;
  auto db = jet::Database::Open(path.string(), open);
  ASSERT_TRUE(db.ok());
  jet::testing::ExpectCheckClean(**db);
  db->reset();
  jet::testing::OracleVerdict oracles = jet::testing::CompareWithOracles(path.parent_path().string());
  if (oracles.ran) EXPECT_TRUE(oracles.agreed) << oracles.output;
  else std::printf("oracles skipped: node or mdbtools missing\n");
}

TEST(TypedValuesOnFile, StoredExactlyOrRefusedWithTheFileUnchanged) {
  for (jet::JetVersion version : {jet::JetVersion::kJet3, jet::JetVersion::kJet4}) {
    SCOPED_TRACE(version == jet::JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    fs::path path = MakeValuesFile(NewFolder("types"), version);
    auto store = OpenRecordStore(path.string());
    ASSERT_TRUE(store.ok()) << store.status().message();
    auto selection = (*store)->Select(u"Valeurs");
    ASSERT_TRUE(selection.ok()) << selection.status().message();
    for (const Typed& c : Cases()) {
      SCOPED_TRACE(jet::Utf16ToUtf8(c.column) + " « " + jet::Utf16ToUtf8(c.text) + " »");
      const ColumnInfo* column = nullptr;
      for (const ColumnInfo& info : selection->columns)
        if (info.name == c.column) column = &info;
      ASSERT_NE(column, nullptr);
      const std::vector<uint8_t> before = FileBytes(path);
      Result<Value> value = TextToValue(c.text, *column);
      Result<Bookmark> saved = value.ok() ? (*store)->Insert({NamedValue{c.column, *value}}) : value.status();
      if (!c.stored) {
        ASSERT_FALSE(saved.ok());
        EXPECT_NE(saved.status().message().find("« " + jet::Utf16ToUtf8(c.column) + " »"), std::string::npos)
            << saved.status().message();
        EXPECT_TRUE(FileBytes(path) == before) << "a refused value changed the file";
        continue;
      }
      ASSERT_TRUE(saved.ok()) << saved.status().message();
      auto row = (*store)->Fetch(*saved);
      ASSERT_TRUE(row.ok());
      for (const NamedValue& nv : *row)
        if (nv.column == c.column) EXPECT_TRUE(nv.value == *c.stored) << jet::Utf16ToUtf8(ValueToText(nv.value));
    }
    store->reset();
    ExpectSound(path);
  }
}

// types97 (made by Access) gives every numeric column the default 0: a new
// row saved from the window with only its key typed gets them.
TEST(TypedValuesOnFile, ANewRowGetsTheDefaultsOfWhatItLeavesOut) {
  const fs::path source = fs::path(ZORPA_SHARED_DIR) / "fixtures" / "jet3" / "types97.mdb";
  if (!fs::exists(source)) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  fs::path copy = NewFolder("defaults") / "types97.mdb";
  fs::copy_file(source, copy);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  auto store = OpenRecordStore(copy.string());
  ASSERT_TRUE(store.ok()) << store.status().message();
  ASSERT_TRUE((*store)->Select(u"Table1").ok());
  auto saved = (*store)->Insert({NamedValue{u"A", Value::Text(u"nouveau")}});
  ASSERT_TRUE(saved.ok()) << saved.status().message();
  auto row = (*store)->Fetch(*saved);
  ASSERT_TRUE(row.ok());
  for (const NamedValue& nv : *row) {
    if (nv.column == u"C" || nv.column == u"D" || nv.column == u"E") EXPECT_TRUE(nv.value == Value::Integer(0));
    if (nv.column == u"F") EXPECT_TRUE(nv.value == Value::Double(0));
    if (nv.column == u"H") EXPECT_TRUE(nv.value == Value::Currency(0));
    if (nv.column == u"G") EXPECT_TRUE(nv.value.is_null()) << "no default: NULL";
  }
}

// Every row a store selects, by the value of its first column.
std::map<int64_t, Bookmark> RowsByFirstColumn(RecordStore& store, const std::u16string& table) {
  std::map<int64_t, Bookmark> rows;
  auto selection = store.Select(table);
  EXPECT_TRUE(selection.ok()) << selection.status().message();
  if (!selection.ok()) return rows;
  for (;;) {
    auto batch = selection->rows->Next(100);
    EXPECT_TRUE(batch.ok());
    if (!batch.ok() || batch->empty()) break;
    for (const Bookmark& b : *batch) {
      auto row = store.Fetch(b);
      EXPECT_TRUE(row.ok());
      if (row.ok()) rows[row->front().value.integer()] = b;
    }
  }
  return rows;
}

Value Field(RecordStore& store, const Bookmark& b, const std::u16string& column) {
  auto row = store.Fetch(b);
  if (!row.ok()) return Value::Null();
  for (const NamedValue& nv : *row)
    if (nv.column == column) return nv.value;
  return Value::Null();
}

// Décimal(18, 0) columns of an Access file, typed in the window: eighteen
// digits at most, halves rounded to even.
TEST(TypedValuesOnFile, DecimalsOfAnAccessFileTypedInTheWindow) {
  const fs::path source = fs::path(ZORPA_SHARED_DIR) / "fixtures" / "jet4" / "numeric2000.mdb";
  if (!fs::exists(source)) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  fs::path path = NewFolder("decimal") / "decimal.mdb";
  fs::copy_file(source, path);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  auto store = OpenRecordStore(path.string());
  ASSERT_TRUE(store.ok()) << store.status().message();
  auto selection = (*store)->Select(u"test");
  ASSERT_TRUE(selection.ok()) << selection.status().message();
  const ColumnInfo* col2 = nullptr;
  for (const ColumnInfo& c : selection->columns)
    if (c.name == u"col2") col2 = &c;
  ASSERT_NE(col2, nullptr);
  const struct {
    const char16_t* typed;
    const char16_t* shown;  // as the window shows it again; null: refused
  } cases[] = {
      {u"999 999 999 999 999 999", u"999999999999999999"},
      {u"-999999999999999999", u"-999999999999999999"},
      {u"2,5", u"2"},
      {u"3,5", u"4"},
      {u"-0,5", u"0"},
      {u"1 000 000 000 000 000 000", nullptr},
      {u"0x10", nullptr},
      {u"12,5,0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(jet::Utf16ToUtf8(c.typed));
    const std::vector<uint8_t> before = FileBytes(path);
    Result<Value> value = TextToValue(c.typed, *col2);
    Result<Bookmark> saved = value.ok() ? (*store)->Insert({{u"col2", *value}}) : value.status();
    if (!c.shown) {
      ASSERT_FALSE(saved.ok());
      EXPECT_NE(saved.status().message().find("« col2 »"), std::string::npos) << saved.status().message();
      EXPECT_TRUE(FileBytes(path) == before);
      continue;
    }
    ASSERT_TRUE(saved.ok()) << saved.status().message();
    auto row = (*store)->Fetch(*saved);
    ASSERT_TRUE(row.ok());
    for (const NamedValue& nv : *row)
      if (nv.column == u"col2") {
        EXPECT_EQ(jet::Utf16ToUtf8(ValueToText(nv.value)), jet::Utf16ToUtf8(c.shown));
      }
  }
  store->reset();
  ExpectSound(path);
}

// ENREGISTRER and SUPPRIMER on Access files whose tables are related:
// Table1.otherfk1 → Table2.id cascades deletes, Table1.otherfk2 → Table3.id
// cascades updates. Table1 holds (id, otherfk1, otherfk2): (0,0,10) (1,1,11)
// (2,1,11) (3,2,13).
TEST(TypedValuesOnFile, SavesAndDeletesKeepTheRelationships) {
  for (const char* fixture : {"jet3/indexes97.mdb", "jet4/indexes2000.mdb"}) {
    SCOPED_TRACE(fixture);
    const fs::path source = fs::path(ZORPA_SHARED_DIR) / "fixtures" / fixture;
    if (!fs::exists(source)) GTEST_SKIP() << "skipped: the shared fixtures are absent";
    fs::path path = NewFolder("liees") / "liee.mdb";
    fs::copy_file(source, path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    auto store = OpenRecordStore(path.string());
    ASSERT_TRUE(store.ok()) << store.status().message();
    RecordStore& s = **store;
    const std::vector<uint8_t> before = FileBytes(path);

    ASSERT_TRUE(s.Select(u"Table1").ok());
    auto orphan = s.Insert({{u"id", Value::Integer(20)}, {u"otherfk1", Value::Integer(7)},
                            {u"otherfk2", Value::Integer(12)}, {u"data", Value::Text(u"orphelin")}});
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.status().jet_error(), 3201) << orphan.status().message();
    EXPECT_NE(orphan.status().message().find("« Table2 »"), std::string::npos) << orphan.status().message();

    auto table3 = RowsByFirstColumn(s, u"Table3");
    ASSERT_EQ(table3.count(11), 1u);
    Status kept = s.Delete(table3[11], {});
    EXPECT_EQ(kept.jet_error(), 3200) << kept.message();
    EXPECT_TRUE(FileBytes(path) == before) << "a refused save or delete changed the file";

    // A key change cascades to the children; a delete cascades to them too.
    Status renumbered = s.Update(table3[11], {{u"id", Value::Integer(21)}}, {{u"id", Value::Integer(11)}}).status();
    ASSERT_TRUE(renumbered.ok()) << renumbered.message();
    auto table1 = RowsByFirstColumn(s, u"Table1");
    ASSERT_EQ(table1.size(), 4u);
    EXPECT_TRUE(Field(s, table1[1], u"otherfk2") == Value::Integer(21));
    EXPECT_TRUE(Field(s, table1[2], u"otherfk2") == Value::Integer(21));
    auto table2 = RowsByFirstColumn(s, u"Table2");
    ASSERT_EQ(table2.count(1), 1u);
    Status deleted = s.Delete(table2[1], {});
    ASSERT_TRUE(deleted.ok()) << deleted.message();
    table1 = RowsByFirstColumn(s, u"Table1");
    EXPECT_EQ(table1.size(), 2u);
    EXPECT_EQ(table1.count(1) + table1.count(2), 0u) << "the children of Table2 1 go with it";
    store->reset();
    ExpectSound(path);
  }
}

// Rules and defaults kept in the file, as the window meets them: a save
// that breaks a rule is refused with its text and writes nothing; a new row
// gets the defaults of what it leaves out.
TEST(TypedValuesOnFile, TheFilesRulesAndDefaultsHoldInTheWindow) {
  for (jet::JetVersion version : {jet::JetVersion::kJet3, jet::JetVersion::kJet4}) {
    SCOPED_TRACE(version == jet::JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    fs::path path = NewFolder("regles") / "regles.mdb";
    {
      jet::CreateOptions options;
      options.version = version;
      ASSERT_TRUE(jet::CreateDatabase(path.string(), options).ok());
      jet::OpenOptions open;
      open.read_only = false;
      auto db = jet::Database::Open(path.string(), open);
      ASSERT_TRUE(db.ok());
      jet::Status written = (*db)->Write([&]() -> jet::Status {
        jet::NewTable t{u"Articles",
                        {{u"N°", ColumnType::kLong, 0, true}, {u"Prix", ColumnType::kCurrency},
                         {u"Stock", ColumnType::kInteger}},
                        {{u"PrimaryKey", {u"N°"}, jet::IndexKind::kPrimaryKey}}};
        auto created = jet::CreateTable(**db, t);
        if (!created.ok()) return created.status();
        ZORPA_RETURN_IF_ERROR(jet::SetColumnProperties(**db, u"Articles", u"Prix",
                                                       {{u"DefaultValue", 0, Value::Text(u"0")},
                                                        {u"ValidationRule", 0, Value::Text(u">=0")},
                                                        {u"ValidationText", 0, Value::Text(u"Le prix est positif ou nul")}}));
        return jet::SetColumnProperties(**db, u"Articles", u"Stock",
                                        {{u"DefaultValue", 0, Value::Text(u"10")},
                                         {u"ValidationRule", 0, Value::Text(u"Between 0 And 500")}});
      });
      ASSERT_TRUE(written.ok()) << written.message();
    }
    auto store = OpenRecordStore(path.string());
    ASSERT_TRUE(store.ok()) << store.status().message();
    auto selection = (*store)->Select(u"Articles");
    ASSERT_TRUE(selection.ok());
    auto column = [&](const char16_t* name) {
      for (const ColumnInfo& c : selection->columns)
        if (c.name == name) return c;
      return ColumnInfo{};
    };
    auto added = (*store)->Insert({});
    ASSERT_TRUE(added.ok()) << added.status().message();
    EXPECT_TRUE(Field(**store, *added, u"Prix") == Value::Currency(0));
    EXPECT_TRUE(Field(**store, *added, u"Stock") == Value::Integer(10));

    const std::vector<uint8_t> before = FileBytes(path);
    auto price = TextToValue(u"-0,01 €", column(u"Prix"));
    ASSERT_TRUE(price.ok());
    auto refused = (*store)->Insert({{u"Prix", *price}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().jet_error(), 3317);
    EXPECT_NE(refused.status().message().find("Le prix est positif ou nul"), std::string::npos)
        << refused.status().message();
    auto stock = TextToValue(u"501", column(u"Stock"));
    ASSERT_TRUE(stock.ok());
    Status update = (*store)->Update(*added, {{u"Stock", *stock}}, {{u"Stock", Value::Integer(10)}}).status();
    EXPECT_EQ(update.jet_error(), 3317) << update.message();
    EXPECT_TRUE(FileBytes(path) == before) << "a refused save changed the file";
    stock = TextToValue(u"500", column(u"Stock"));
    ASSERT_TRUE(stock.ok());
    update = (*store)->Update(*added, {{u"Stock", *stock}}, {{u"Stock", Value::Integer(10)}}).status();
    EXPECT_TRUE(update.ok()) << update.message();
    store->reset();
    ExpectSound(path);
  }
}

// Columns that carry a flag bit of another type (as converted files have
// them) are typed into and saved as their own type: each value saved is
// read back, their rules and relationship hold, and only the true
// AutoNumbers refuse a value, with the file unchanged.
TEST(TypedValuesOnFile, ColumnsCarryingStrayFlagBitsSaveWhatIsTyped) {
  for (jet::JetVersion version : {jet::JetVersion::kJet3, jet::JetVersion::kJet4}) {
    SCOPED_TRACE(version == jet::JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    fs::path path = NewFolder("drapeaux") / "converti.mdb";
    ASSERT_TRUE(jet::testing::MakeFileWithStrayFlags(path.string(), version));
    auto store = OpenRecordStore(path.string());
    ASSERT_TRUE(store.ok()) << store.status().message();
    const Bookmark first = RowsByFirstColumn(**store, u"Produits").at(1);
    auto selection = (*store)->Select(u"Produits");
    ASSERT_TRUE(selection.ok());
    std::map<std::u16string, ColumnInfo> columns;
    for (const ColumnInfo& c : selection->columns) columns[c.name] = c;
    for (const auto& [name, column] : columns)
      EXPECT_EQ(column.autonumber, name == u"N°" || name == u"Code") << jet::Utf16ToUtf8(name);

    const std::vector<std::pair<std::u16string, std::u16string>> typed = {
        {u"Nom", u"Riz rond"}, {u"Stock", u"7"},       {u"Arrivée", u"01/06/2024"},
        {u"Prix", u"3,10 €"},  {u"Fournisseur", u"2"}, {u"Lot", u"150"}};
    std::vector<NamedValue> values, shown;
    for (const auto& [name, text] : typed) {
      auto value = TextToValue(text, columns[name]);
      ASSERT_TRUE(value.ok()) << value.status().message();
      values.push_back({name, *value});
      shown.push_back({name, Field(**store, first, name)});
    }
    auto saved = (*store)->Update(first, values, shown);
    ASSERT_TRUE(saved.ok()) << saved.status().message();
    for (const NamedValue& v : values) EXPECT_TRUE(Field(**store, *saved, v.column) == v.value) << jet::Utf16ToUtf8(v.column);

    const std::vector<uint8_t> before = FileBytes(path);
    const std::vector<std::pair<NamedValue, int>> refused = {
        {{u"Stock", Value::Integer(-1)}, jet::errors::kFieldRuleBroken},
        {{u"Fournisseur", Value::Integer(9)}, jet::errors::kRelatedRecordRequired},
        {{u"N°", Value::Integer(99)}, jet::errors::kNotUpdatable},
        {{u"Code", Field(**store, RowsByFirstColumn(**store, u"Produits").at(2), u"Code")}, jet::errors::kNotUpdatable}};
    for (const auto& [value, error] : refused) {
      SCOPED_TRACE(jet::Utf16ToUtf8(value.column));
      EXPECT_EQ((*store)->Update(*saved, {value}, {}).status().jet_error(), error);
    }
    EXPECT_TRUE(FileBytes(path) == before) << "a refused save changed the file";
    store->reset();
    ExpectSound(path);
  }
}

}  // namespace
}  // namespace zorpa::platform
