// The Access 2007–2019 files of the shared fixtures: each opens, every table
// (system and hidden ones too) reads, check finds nothing wrong, and the
// values of the column kinds .accdb files brought are the ones Access shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

// One cell: table, row (in scan order, from 0), column, and its value as text.
struct Cell {
  const char* table;
  size_t row;
  const char* column;
  const char* shown;
};

struct AceFile {
  const char* name;
  uint32_t version_number;
  std::vector<Cell> cells;
};

std::string Shown(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "NULL";
    case Value::Kind::kBoolean: return v.boolean() ? "Oui" : "Non";
    case Value::Kind::kInteger: return std::to_string(v.integer());
    case Value::Kind::kCurrency: return std::to_string(v.integer()) + "/10000";
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime: {
      char text[40];
      std::snprintf(text, sizeof text, "%.10g", v.real());
      return text;
    }
    case Value::Kind::kText: return Utf16ToUtf8(v.text());
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      return (d.negative ? "-" : "") + std::to_string(d.low) + "e-" + std::to_string(d.scale);
    }
    default: return "?";
  }
}

const std::vector<AceFile>& Files() {
  static const std::vector<AceFile> files = {
      {"legacy_sort2007.accdb", 2, {}},
      {"deleted_overflow2007.accdb", 2, {}},
      {"general_sort2010.accdb", 3, {}},
      {"large_index2010.accdb", 3, {}},
      {"emoji_index2010.accdb", 3, {}},
      {"complex2010.accdb", 3,
       // A complex column holds the id of its values in the hidden table.
       {{"Table1", 1, "multi-value-data", "2"}, {"Table1", 3, "attach-data", "4"}}},
      {"calculated2010.accdb", 3,
       {{"Table1", 0, "LastFirst", "Wayne, Bruce"},
        {"Table1", 0, "LastFirstLen", "12"},
        {"Table1", 0, "MonthlySalary", "833333333/10000"},  // a Currency result in a column typed Double
        {"Table1", 0, "IsRich", "Oui"},                    // one byte, in a column typed Integer
        {"Table1", 1, "IsRich", "Non"},
        {"Table1", 2, "AllNames", "Doe, John=Doe, John"},  // a Memo result, in a Text of length 0
        {"Table1", 1, "DecimalTest", "-36222200e-6"},      // 16 bytes with a scale of their own
        {"Table1", 0, "FloatTest", "2583.209229"}}},       // a Single result in a column typed Decimal
      {"bigint2016.accdb", 5, {{"Table", 0, "Numeric", "42"}}},
      {"extdate2019.accdb", 6,
       {{"Table1", 5, "DateExt", "2021.06.14 22:45:12.345678900"},
        {"Table1", 4, "DateExt", "NULL"},
        {"Table1", 7, "DateExt", "0100.06.14 12:45:00.123456700"}}},
  };
  return files;
}

class AceFixtures : public ::testing::TestWithParam<AceFile> {
 protected:
  void SetUp() override {
    if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
    auto db = Database::Open(testing::FixturesDir() + "/ace/" + GetParam().name);
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();
  }
  std::unique_ptr<Database> db_;
};

TEST_P(AceFixtures, OpensAsAceWithJet4Pages) {
  const HeaderPage& header = db_->pager().header();
  EXPECT_TRUE(header.ace());
  EXPECT_EQ(header.version, JetVersion::kJet4);
  EXPECT_EQ(header.version_number, GetParam().version_number);
  EXPECT_FALSE(header.newer_than_known);
}

TEST_P(AceFixtures, CheckFindsNoProblemInAnyTable) {
  auto report = CheckDatabase(*db_);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << p;
}

TEST_P(AceFixtures, NewColumnKindsReadAsAccessShowsThem) {
  std::map<std::string, std::vector<std::vector<Value>>> rows;
  for (const Cell& cell : GetParam().cells) {
    const std::u16string table = Utf8ToUtf16(cell.table);
    auto def = db_->OpenTable(table);
    ASSERT_TRUE(def.ok()) << def.status().message();
    auto& read = rows[cell.table];
    if (read.empty()) {
      TableScan scan(db_->pager(), *def);
      while (scan.Next()) {
        std::vector<Value> values;
        ASSERT_TRUE(DecodeRowValues(db_->pager(), *def, scan.row(), &values).ok());
        read.push_back(std::move(values));
      }
      ASSERT_TRUE(scan.status().ok()) << scan.status().message();
    }
    const int at = def->ColumnPosition(def->FindColumn(Utf8ToUtf16(cell.column))->number);
    ASSERT_LT(cell.row, read.size());
    EXPECT_EQ(Shown(read[cell.row][size_t(at)]), cell.shown) << cell.table << "." << cell.column << " row " << cell.row;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AceFixtures, ::testing::ValuesIn(Files()),
                         [](const ::testing::TestParamInfo<AceFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

// schema's name of each complex column of the sample, read through MSysComplexColumns.
TEST(AceComplexColumns, KindsFromTheirTemplates) {
  if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  auto db = Database::Open(testing::FixturesDir() + "/ace/complex2010.accdb");
  ASSERT_TRUE(db.ok()) << db.status().message();
  auto table = (*db)->OpenTable(u"Table1");
  ASSERT_TRUE(table.ok()) << table.status().message();
  auto complex = ReadComplexColumns(**db);
  ASSERT_TRUE(complex.ok()) << complex.status().message();
  std::map<std::string, std::string> kinds;
  for (const ComplexColumn& c : *complex)
    if (c.table == u"Table1") kinds[Utf16ToUtf8(c.column)] = ComplexKindName(c);
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {"VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880", "Historique des versions de « append-memo-data »"},
                       {"multi-value-data", "Valeurs multiples (Texte)"},
                       {"attach-data", "Pièce jointe"}}));
}

// The raw fields of every row of `table`, by the row's place.
std::map<RowLocation, std::vector<std::vector<uint8_t>>> RawRows(Database& db, const TableDef& table) {
  std::map<RowLocation, std::vector<std::vector<uint8_t>>> out;
  TableScan scan(db.pager(), table);
  while (scan.Next()) {
    auto fields = SplitRow(db.pager().format(), table, scan.row());
    EXPECT_TRUE(fields.ok()) << fields.status().message();
    if (!fields.ok()) break;
    auto& row = out[scan.location()];
    for (const RawField& f : *fields) {
      row.emplace_back(f.bytes.begin(), f.bytes.end());
      row.back().push_back(f.present ? 1 : 0);
    }
  }
  EXPECT_TRUE(scan.status().ok()) << scan.status().message();
  return out;
}

// A change to one column leaves every byte of the others as Access wrote
// them: the complex columns' ids here, a Large Number there.
TEST(AceWrites, AnUpdateKeepsTheBytesOfTheColumnsItDoesNotTouch) {
  if (testing::FixturesDir().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const struct {
    const char* file;
    const char16_t* table;
    const char16_t* changed;  // a column given a new value
  } cases[] = {
      {"complex2010.accdb", u"Table1", u"memo-data"},
      {"bigint2016.accdb", u"Table", u"Numeric"},
      {"legacy_sort2007.accdb", u"Table1", u"A"},
      // No formula reads City: every calculated result keeps Access's bytes.
      {"calculated2010.accdb", u"Table1", u"City"},
  };
  const std::string folder = testing::MakeTempDir();
  ASSERT_FALSE(folder.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder + "/" + c.file;
    ASSERT_TRUE(testing::CopyFile(testing::FixturesDir() + "/ace/" + c.file, path));
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::unique_ptr<Database> db = testing::OpenForWriting(path);
    ASSERT_TRUE(db);
    auto table = db->OpenTable(c.table);
    ASSERT_TRUE(table.ok()) << table.status().message();
    const int changed = table->ColumnPosition(c.changed);
    ASSERT_GE(changed, 0);
    const auto before = RawRows(*db, *table);
    ASSERT_FALSE(before.empty());
    testing::InOneCommit(*db, [&] {
      TableWriter writer(*db, *table);
      for (const auto& [where, fields] : before) {
        auto values = writer.Read(where);
        ASSERT_TRUE(values.ok()) << values.status().message();
        Value& v = (*values)[size_t(changed)];
        v = v.kind() == Value::Kind::kInteger ? Value::Integer(v.integer() + 1)
                                              : Value::Text(v.is_null() ? u"neuf" : v.text() + u" modifié");
        Status s = writer.Update(where, *values);
        ASSERT_TRUE(s.ok()) << s.message();
      }
    });
    const auto after = RawRows(*db, *table);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [where, fields] : before) {
      auto found = after.find(where);
      ASSERT_NE(found, after.end());
      for (size_t i = 0; i < fields.size(); ++i) {
        if (int(i) == changed) continue;
        EXPECT_EQ(found->second[i], fields[i]) << Utf16ToUtf8(table->columns[i].name);
      }
      EXPECT_NE(found->second[size_t(changed)], fields[size_t(changed)]);
    }
    testing::ExpectCheckClean(*db);
  }
  std::filesystem::remove_all(folder);
}

// Our Jet 4 file put under an .accdb header: its pages are already those of
// one (version byte `number`).
void MarkAsAce(const std::string& path, char number) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(kHeaderMagicOffset);
  file.write("Standard ACE DB", kHeaderMagicSize);
  file.seekp(kHeaderVersionOffset);
  file.put(number);
  ASSERT_TRUE(file.good());
}

// An index over a Decimal of an .accdb file is read, and its keys are not
// written: Access 2007 keys the sign otherwise than Jet 4 does.
TEST(AceWrites, ADecimalIndexIsNotChanged) {
  const std::string folder = testing::MakeTempDir();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/decimal.accdb";
  {
    std::unique_ptr<Database> db = testing::NewDatabase(path, JetVersion::kJet4);
    ASSERT_TRUE(db);
    NewTable t;
    t.name = u"Prix";
    t.columns = {{u"Montant", ColumnType::kDecimal, 0, false, 18, 2}, {u"Note", ColumnType::kText, 20}};
    t.indexes = {{u"Montant", {u"Montant"}, IndexKind::kPlain}};
    Status made = db->Write([&]() -> Status { return CreateTable(*db, t).status(); });
    ASSERT_TRUE(made.ok()) << made.message();
  }
  MarkAsAce(path, 2);
  std::unique_ptr<Database> db = testing::OpenForWriting(path);
  ASSERT_TRUE(db);
  auto table = db->OpenTable(u"Prix");
  ASSERT_TRUE(table.ok()) << table.status().message();
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  TableWriter writer(*db, *table);
  auto inserted = writer.Insert({Value::Dec(Decimal{true, 0, 1250, 2, 18}), Value::Text(u"rabais")});
  db->pager().Rollback();
  ASSERT_FALSE(inserted.ok());
  EXPECT_NE(inserted.status().message().find("« Montant » (Décimal) d'un fichier .accdb"), std::string::npos)
      << inserted.status().message();
  testing::ExpectCheckClean(*db);
  db.reset();
  std::filesystem::remove_all(folder);
}

// A version byte past the known ones: the pages are Jet 4's, so the file is
// read, but what a newer Access may keep in them is not known: never written.
TEST(AceNewerVersion, OpensReadOnlyAndSaysWhy) {
  const std::string folder = testing::MakeTempDir();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/newer.accdb";
  testing::NewDatabase(path, JetVersion::kJet4).reset();
  MarkAsAce(path, 7);
  std::unique_ptr<Database> db = testing::OpenForWriting(path);
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->pager().header().newer_than_known);
  EXPECT_TRUE(db->UserTableNames().ok());
  Status write = db->pager().BeginWrite();
  ASSERT_FALSE(write.ok());
  EXPECT_NE(write.message().find("version de fichier inconnue (7) : ouverte en lecture seule"), std::string::npos)
      << write.message();
  db.reset();
#ifdef ZORPA_BINARY_DIR
  // The tool says so as soon as it opens the file, for a reading command too, and still reads it.
  const std::string tool = std::string(ZORPA_BINARY_DIR) + "/tools/zorpa-db/zorpa-db";
  for (const char* command : {"tables", "check"}) {
    testing::CommandOutput run =
        testing::RunCommand(testing::ShellQuote(tool) + " " + command + " " + testing::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(run.exit_code, 0) << command << ": " << run.output;
    EXPECT_NE(run.output.find("version de fichier inconnue (7) : ouverte en lecture seule"), std::string::npos)
        << command << ": " << run.output;
  }
#endif
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorpa::jet
