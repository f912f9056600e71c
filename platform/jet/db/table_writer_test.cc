// Row changes on real Access-made files, Jet 3 and Jet 4: after each scenario
// the file reopens, our reader sees exactly the rows the scenario expects, the
// checker finds nothing wrong, and mdbtools and mdb-reader read the same rows.
#include "platform/jet/db/table_writer.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/stray_column_flags.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

using testing::InOneCommit;
using Rows = std::vector<std::vector<Value>>;

// Scenarios that change rows through TableWriter and then judge the file itself. A WrittenFile
// gives each test a private copy of a fixture, while two tests build their own database instead.
// The test keeps its own list of expected rows in step with the changes it commits. ReadAll then
// decodes what the table holds, and Canonical turns both sides into sorted lines so that scan
// order doesn't matter. ExpectConsistent opens the file again, so a test must drop its own handle
// before calling it. A test whose fixture can't be copied is skipped.
class WrittenFile {
 public:
  // Copies a fixture into a fresh folder; empty path when the fixtures are absent.
  explicit WrittenFile(const std::string& fixture) {
    std::string root = testing::FixturesDir();
    if (root.empty()) return;
    folder_ = testing::MakeTempDir();
    path_ = folder_ + "/copie.mdb";
    // A failed copy ends like absent fixtures, with an empty path, so path() is the one thing a
    // test must look at before Open. folder_ stays set in that case.
    if (!testing::CopyFile(root + "/" + fixture, path_)) path_.clear();
  }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

  std::unique_ptr<Database> Open() { return testing::OpenForWriting(path_); }

 private:
  std::string folder_, path_;
};

// Uses EXPECT rather than ASSERT because an ASSERT can only return from a void function. A table
// that doesn't open gives no rows, along with a recorded failure.
Rows ReadAll(Database& db, const std::u16string& table) {
  Rows rows;
  auto t = db.OpenTable(table);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return rows;
  TableScan scan(db.pager(), *t);
  std::vector<Value> values;
  while (scan.Next()) {
    EXPECT_TRUE(DecodeRowValues(db.pager(), *t, scan.row(), &values).ok());
    // Copies the row, since the next turn of the loop decodes into the same `values`.
    rows.push_back(values);
  }
  // The end of the loop alone would not tell a finished table from a scan cut short, which would
  // pass for a shorter table.
  EXPECT_TRUE(scan.status().ok()) << scan.status().message();
  return rows;
}

// Rows compared as sets: the order of a scan is the engine's.
std::vector<std::string> Canonical(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    // Each cell becomes kind:integer:real:text:bytes and a bar. The kind comes first so that two
    // cells with the same contents but different kinds, such as a null and an empty text, don't
    // compare equal.
    std::string line;
    for (const Value& v : row) {
      line += std::to_string(int(v.kind())) + ":" + std::to_string(v.integer()) + ":" + std::to_string(v.real()) + ":" +
              Utf16ToUtf8(v.text()) + ":" + std::string(v.bytes().begin(), v.bytes().end()) + "|";
    }
    out.push_back(line);
  }
  // Sorted but not made unique: a row stored twice and expected once still fails the comparison.
  std::sort(out.begin(), out.end());
  return out;
}

// Works from a fresh Open, so the rows compared come from the file and not from the state of the
// database that wrote them. The ASSERT leaves only this function; the calling test goes on.
void ExpectConsistent(WrittenFile& file, const std::u16string& table, const Rows& expected) {
  auto db = file.Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(Canonical(ReadAll(*db, table)), Canonical(expected));
  testing::ExpectCheckClean(*db);
  // Closed before the outside readers get the folder, so that they don't meet a file we still hold
  // open for writing.
  db.reset();
  testing::OracleVerdict oracles = testing::CompareWithOracles(file.folder(), Utf16ToUtf8(table));
  // When the oracles did not run, nothing is asserted about them and the test rests on our reader
  // and the checker.
  if (oracles.ran) {
    EXPECT_TRUE(oracles.agreed) << oracles.output;
  }
}

std::u16string Digits(int i) { return Utf8ToUtf16(std::to_string(i)); }

TEST(TableWriter, Jet4ProductsInsertUpdateDeleteKeepEveryIndexRight) {
  WrittenFile file("jet4/produits2003_extra.mdb");
  if (file.path().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  auto db = file.Open();
  ASSERT_TRUE(db);
  // The rows already in the fixture are expected too: inserts, updates and deletes must leave them
  // as they were.
  Rows expected = ReadAll(*db, u"produits");
  auto t = db->OpenTable(u"produits");
  ASSERT_TRUE(t.ok());
  TableWriter writer(*db, *t);
  const char16_t* categories[] = {u"Riz", u"Aliment", u"Épicerie", u"Boisson"};
  // Holds the inserted rows only. The steps below ask where.count(n) before using where[n], which
  // keeps the fixture's rows untouched and avoids creating an empty location.
  std::map<int64_t, RowLocation> where;  // by N°
  // Enough rows for the index pages to split, in several commits.
  for (int batch = 0; batch < 6; ++batch) {
    // An ASSERT inside the lambda returns from the lambda, not from the test.
    InOneCommit(*db, [&] {
      for (int i = 0; i < 500; ++i) {
        // Runs from 0 to 2999 over the six batches. Every fiftieth row also carries a memo of 3000
        // + n letters, so n = 100 gets 3100.
        int n = batch * 500 + i;
        std::vector<Value> row = {Value::Null(), Value::Text(categories[n % 4]), Value::Text(u"Produit n° " + Digits(n)),
                                  Value::Currency(10000 + n), Value::Currency(10550 + n), Value::Integer(n),
                                  n % 50 == 0 ? Value::Text(std::u16string(3000 + n, u'é')) : Value::Null()};
        auto inserted = writer.Insert(row);
        ASSERT_TRUE(inserted.ok()) << inserted.status().message();
        auto read = writer.Read(*inserted);
        ASSERT_TRUE(read.ok());
        // The row went in with a null N°, so the number it was given has to be read back before
        // the row can be expected or found again.
        row[0] = (*read)[0];
        where[row[0].integer()] = *inserted;
        expected.push_back(row);
      }
    });
  }
  // Updates of every kind: same size, growing past the page (overflow), shrinking, a memo growing past a page.
  InOneCommit(*db, [&] {
    // The rows are changed in place, so `expected` already describes the table after the updates.
    for (auto& row : expected) {
      int64_t n = row[0].integer();
      // Here n is the row's N°, not the counter of the insert loop. 21 takes the growing branch
      // (21 % 3 = 0), 28 the shrinking one, and 14 gets a new price and, as a multiple of 14, the
      // category Riz. 49 gets the short name and also the 9000-letter memo.
      if (!where.count(n) || n % 7 != 0) continue;
      if (n % 3 == 0) row[2] = Value::Text(std::u16string(50, u'x'));  // grows
      else if (n % 3 == 1) row[2] = Value::Text(u"court");            // shrinks
      else row[3] = Value::Currency(row[3].integer() + 1);             // same size
      if (n % 49 == 0) row[6] = Value::Text(std::u16string(9000, u'm'));  // a chain of long-value rows
      if (n % 14 == 0) row[1] = Value::Text(u"Riz");                   // the indexed column changes
      Status s = writer.Update(where[n], row);
      ASSERT_TRUE(s.ok()) << s.message();
    }
  });
  // Deletes, including rows that had moved.
  InOneCommit(*db, [&] {
    Rows kept;
    for (auto& row : expected) {
      int64_t n = row[0].integer();
      if (where.count(n) && n % 5 == 0) {
        // Uses the location returned by the insert, even after an update: row 105 was first
        // lengthened (105 % 7 = 0, 105 % 3 = 0) and is now deleted. A location must therefore stay
        // good when Update has to move the row's contents.
        Status s = writer.Delete(where[n]);
        ASSERT_TRUE(s.ok()) << s.message();
      } else {
        kept.push_back(row);
      }
    }
    expected = kept;
  });
  db.reset();
  ExpectConsistent(file, u"produits", expected);
}

TEST(TableWriter, Jet3AutoNumberAndTextIndexesBothWays) {
  WrittenFile file("jet3/index_codes97.mdb");
  if (file.path().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  auto db = file.Open();
  ASSERT_TRUE(db);
  Rows expected = ReadAll(*db, u"Table11");
  auto t = db->OpenTable(u"Table11");
  ASSERT_TRUE(t.ok());
  // Taken before any insert, as the base for both the expected numbers and the final counter.
  const uint32_t last_before = t->last_autonumber;
  TableWriter writer(*db, *t);
  std::vector<RowLocation> added;
  InOneCommit(*db, [&] {
    for (int i = 0; i < 3000; ++i) {
      // 7919 shares no factor with 3000, so the products modulo 3000 give each number from 0 to
      // 2999 once, in scattered order: 0, 1919, 838, 2757. The texts are all different and reach
      // their index far from sorted.
      std::vector<Value> row = {Value::Null(), Value::Text(u"crème brûlée " + Digits((i * 7919) % 3000))};
      auto inserted = writer.Insert(row);
      ASSERT_TRUE(inserted.ok()) << inserted.status().message();
      // Computed rather than read back, so the final comparison also proves that the numbers
      // follow on from the old counter without a gap.
      row[0] = Value::Integer(int64_t(last_before) + i + 1);
      expected.push_back(row);
      added.push_back(*inserted);
    }
  });
  InOneCommit(*db, [&] {
    for (size_t i = 0; i < added.size(); i += 3) ASSERT_TRUE(writer.Delete(added[i]).ok());
  });
  Rows kept;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The added rows are the tail of `expected`. With 10 old rows, i = 10 gives 0 and is dropped,
    // while i = 11 gives 1 and is kept. For an old row the unsigned subtraction wraps, and the
    // first half of the condition below keeps that result from being used.
    size_t added_index = i - (expected.size() - added.size());
    if (i >= expected.size() - added.size() && added_index % 3 == 0) continue;
    kept.push_back(expected[i]);
  }
  db.reset();
  ExpectConsistent(file, u"Table11", kept);
  auto reopened = file.Open();
  auto again = reopened->OpenTable(u"Table11");
  // The 1000 deletes give no number back: the counter stands at the last number handed out. It is
  // read from a new OpenTable because `t` was loaded before the inserts.
  EXPECT_EQ(again->last_autonumber, last_before + 3000);
}

// An AutoNumber given as a text of digits is refused, even where the
// table's calculated columns read the values as numbers: stored as its
// number, it would be left ahead of the counter.
TEST(TableWriter, AnAutoNumberGivenAsTextIsRefused) {
  WrittenFile file("ace/calculated2010.accdb");
  if (file.path().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  auto db = file.Open();
  ASSERT_TRUE(db);
  auto t = db->OpenTable(u"Table1");
  ASSERT_TRUE(t.ok());
  TableWriter writer(*db, *t);
  InOneCommit(*db, [&] {
    // One default Value per column; only the first is filled in, so the refusal comes from that
    // text.
    std::vector<Value> row(t->columns.size());
    row[0] = Value::Text(u"12");
    auto inserted = writer.Insert(row);
    EXPECT_EQ(inserted.status().code(), Code::kInvalidArgument) << inserted.status().message();
  });
  // The checker runs after the refused insert, to show that the attempt left nothing half done
  // behind.
  testing::ExpectCheckClean(*db);
}

// Long values of every size on files we create, in both versions (the Access
// samples have no Jet 3 memo): inline, one long-value row, a chain of rows;
// then memos growing past a page, shrinking back inline, and rows deleted.
TEST(TableWriter, LongValuesOfEverySizeOnCreatedFiles) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    std::string folder = testing::MakeTempDir();
    std::string path = folder + "/notes.mdb";
    auto db = testing::NewDatabase(path, version);
    ASSERT_TRUE(db);
    NewTable design{u"notes",
                  {{u"N°", ColumnType::kLong, 0, true},
                   {u"Titre", ColumnType::kText, 40},
                   {u"Texte", ColumnType::kMemo},
                   {u"Image", ColumnType::kOle}},
                  {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Titre", {u"Titre"}, IndexKind::kPlain}}};
    // The table is committed on its own, so the rows below go into a table that already exists in
    // the file.
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    auto created = CreateTable(*db, design);
    ASSERT_TRUE(created.ok()) << created.status().message();
    ASSERT_TRUE(db->pager().Commit().ok());
    TableDef table = *created;
    TableWriter writer(*db, table);
    Rows expected;
    std::vector<RowLocation> where;
    // Lengths in characters for the memo; the image takes twice as many bytes, so the last row has
    // 12000 characters and 24000 bytes. The memo's letter changes with i % 3, which mixes
    // characters inside and outside Latin-1.
    const size_t sizes[] = {0, 10, 64, 65, 900, 2000, 4000, 5000, 12000};
    InOneCommit(*db, [&] {
      for (size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<uint8_t> image(sizes[i] * 2, uint8_t(i + 1));
        std::vector<Value> row = {Value::Null(), Value::Text(u"note " + Digits(int(i))),
                                  Value::Text(std::u16string(sizes[i], u"aé€"[i % 3])), Value::Binary(image)};
        auto inserted = writer.Insert(row);
        ASSERT_TRUE(inserted.ok()) << inserted.status().message();
        // The null N° is expected to come out as 1, 2, 3 and so on, since the table is new.
        row[0] = Value::Integer(int64_t(i) + 1);
        expected.push_back(row);
        where.push_back(*inserted);
      }
    });
    InOneCommit(*db, [&] {
      for (size_t i = 0; i < expected.size(); ++i) {
        // Odd rows grow to 7000 letters and even ones shrink: row 1 goes from 10 to 7000, row 6
        // from 4000 to 5. The image is passed again unchanged.
        expected[i][2] = Value::Text(i % 2 ? std::u16string(7000, u'z') : u"court");
        ASSERT_TRUE(writer.Update(where[i], expected[i]).ok());
      }
      // Deletes rows 0, 4 and 8, all just shortened. Row 8 still has its 24000-byte image, so the
      // delete has a large long value to deal with.
      for (size_t i = 0; i < expected.size(); i += 4) ASSERT_TRUE(writer.Delete(where[i]).ok());
    });
    Rows kept;
    for (size_t i = 0; i < expected.size(); ++i)
      if (i % 4 != 0) kept.push_back(expected[i]);
    db.reset();
    OpenOptions reading;
    auto reopened = Database::Open(path, reading);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(Canonical(ReadAll(**reopened, u"notes")), Canonical(kept));
    testing::ExpectCheckClean(**reopened);
    // Resets the database inside the Result, which closes the file before the outside readers run.
    reopened->reset();
    testing::OracleVerdict oracles = testing::CompareWithOracles(folder, "notes");
    if (oracles.ran) {
      EXPECT_TRUE(oracles.agreed) << oracles.output;
    }
  }
}

// A Memo or an OLE object always lies in the row's variable part: its value
// is a long-value reference the fixed part has no room for. A converted file
// may still carry the fixed-length bit on one; the values written before and
// after it read back whole, and nothing is written outside the row.
TEST(TableWriter, LongValueColumnsCarryingTheFixedBitStayVariable) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    std::string path = testing::MakeTempDir() + "/notes.mdb";
    auto db = testing::NewDatabase(path, version);
    ASSERT_TRUE(db);
    NewTable design{u"notes", {{u"N°", ColumnType::kLong}, {u"Texte", ColumnType::kMemo}, {u"Image", ColumnType::kOle}}};
    Rows expected = {{Value::Integer(1), Value::Text(u"écrit avant"), Value::Binary({1, 2, 3})}};
    InOneCommit(*db, [&] {
      auto created = CreateTable(*db, design);
      ASSERT_TRUE(created.ok()) << created.status().message();
      ASSERT_TRUE(TableWriter(*db, *created).Insert(expected[0]).ok());
    });
    // Comes after the first insert, so row 1 is written under the ordinary flags and row 2 under
    // the changed ones.
    InOneCommit(*db, [&] {
      for (const char16_t* column : {u"Texte", u"Image"})
        ASSERT_TRUE(testing::SetStoredColumnFlags(*db, u"notes", column, kColumnFixed | kColumnUpdatable).ok());
    });
    // Opened only now, because the definition has to carry the flags just stored; the one
    // CreateTable returned dates from before.
    auto table = db->OpenTable(u"notes");
    ASSERT_TRUE(table.ok()) << table.status().message();
    expected.push_back({Value::Integer(2), Value::Text(std::u16string(3000, u'é')), Value::Binary({9, 8})});
    InOneCommit(*db, [&] { ASSERT_TRUE(TableWriter(*db, *table).Insert(expected[1]).ok()); });
    EXPECT_EQ(Canonical(ReadAll(*db, u"notes")), Canonical(expected));
    testing::ExpectCheckClean(*db);
  }
}

TEST(TableWriter, RulesRefuseBeforeAnythingIsWritten) {
  WrittenFile file("jet4/produits2000.mdb");
  if (file.path().empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  auto db = file.Open();
  ASSERT_TRUE(db);
  auto t = db->OpenTable(u"produits");
  ASSERT_TRUE(t.ok());
  TableWriter writer(*db, *t);
  // Copies the row out of a temporary list. The table must hold at least one row, whose key serves
  // as the duplicate below.
  auto first = ReadAll(*db, u"produits").front();
  // A jet_error of 0 means that no number is checked, only that the insert fails with a message.
  struct Case { std::vector<Value> row; int jet_error; };
  // In order: a key already present, a text of 51 letters, a number in a text column, a number
  // above the 32-bit limit of 2147483647, and a character that takes two UTF-16 units.
  const Case cases[] = {
      {{first[0], Value::Text(u"Riz"), Value::Text(u"doublon"), Value::Null(), Value::Null()}, 3022},
      {{Value::Null(), Value::Text(std::u16string(51, u'a')), Value::Null(), Value::Null(), Value::Null()}, 3163},
      {{Value::Null(), Value::Integer(3), Value::Null(), Value::Null(), Value::Null()}, 3464},
      {{Value::Integer(5000000000), Value::Null(), Value::Null(), Value::Null(), Value::Null()}, 3349},
      {{Value::Null(), Value::Text(u"Riz \U0001F35A"), Value::Null(), Value::Null(), Value::Null()}, 0},
  };
  // Opened by hand rather than with InOneCommit, because this write must end in a rollback.
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  for (const Case& c : cases) {
    auto r = writer.Insert(c.row);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.status().message().empty());
    if (c.jet_error) {
      EXPECT_EQ(r.status().jet_error(), c.jet_error) << r.status().message();
    }
  }
  db->pager().Rollback();
  db.reset();
  std::vector<uint8_t> before = testing::ReadWholeFile(testing::FixturesDir() + "/jet4/produits2000.mdb");
  // Compared byte for byte with the fixture, which is stricter than comparing rows: a changed
  // counter or page would show as well.
  EXPECT_EQ(testing::ReadWholeFile(file.path()), before);
}

}  // namespace
}  // namespace zorpa::jet
