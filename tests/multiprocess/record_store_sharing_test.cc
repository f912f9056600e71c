// The window's record store when another program writes the same file, and
// when the disk fails under it: a save of a row changed or deleted meanwhile
// is refused in French and changes nothing, moving to the row again shows the
// other program's values, and a full disk or an I/O error leaves the file as
// it was. Two stores in one process behave as two programs: each has its own
// pager, its own open file and its own locks.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/data/jet_record_store.h"
#include "platform/data/value_text.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/query/query.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/fault_env.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::platform {
namespace {

namespace fs = std::filesystem;
using jet::ColumnType;
using jet::testing::Fault;
using jet::testing::FaultEnv;
using jet::testing::MemoryEnv;
using jet::testing::RunCommand;
using jet::testing::ShellQuote;

// The folders the tests made, removed when they are all done.
class TemporaryFolders : public ::testing::Environment {
 public:
  static fs::path Make() {
    static int made = 0;
    fs::path dir = fs::temp_directory_path() / ("zorpa-sharing-" + std::to_string(getpid()) + "-" + std::to_string(++made));
    fs::create_directories(dir);
    made_.push_back(dir);
    return dir;
  }
  void TearDown() override {
    std::error_code ignored;
    for (const fs::path& dir : made_) fs::remove_all(dir, ignored);
  }

 private:
  static inline std::vector<fs::path> made_;
};
[[maybe_unused]] ::testing::Environment* const kFolders = ::testing::AddGlobalTestEnvironment(new TemporaryFolders);

// A demo file of that version, made by zorpa-db, in a folder of its own.
std::string DemoFile(const std::string& version) {
  fs::path dir = TemporaryFolders::Make();
  std::string path = (dir / "produits.mdb").string();
  std::string command = std::string("'") + ZORPA_DB_BINARY + "' demo '" + path + "' " + version + " > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

std::unique_ptr<JetRecordStore> OpenStore(const std::string& path, jet::Env* env = nullptr) {
  jet::OpenOptions options;
  options.env = env;
  options.read_only = false;
  Result<std::unique_ptr<jet::Database>> db = jet::Database::Open(path, options);
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return nullptr;
  return std::make_unique<JetRecordStore>(std::move(db).value());
}

std::vector<Bookmark> AllRows(RecordStore& store, const std::u16string& table = u"produits") {
  Result<Selection> selection = store.Select(table);
  EXPECT_TRUE(selection.ok()) << selection.status().message();
  std::vector<Bookmark> rows;
  if (!selection.ok()) return rows;
  for (;;) {
    Result<std::vector<Bookmark>> batch = selection->rows->Next(7);
    EXPECT_TRUE(batch.ok()) << batch.status().message();
    if (!batch.ok() || batch->empty()) return rows;
    rows.insert(rows.end(), batch->begin(), batch->end());
  }
}

Value Price(RecordStore& store, const Bookmark& row) {
  Result<Row> fetched = store.Fetch(row);
  EXPECT_TRUE(fetched.ok()) << fetched.status().message();
  if (fetched.ok())
    for (const NamedValue& cell : *fetched)
      if (cell.column == u"Prix HT") return cell.value;
  return Value::Null();
}

std::vector<NamedValue> PriceIs(int64_t ten_thousandths) {
  return {NamedValue{u"Prix HT", Value::Currency(ten_thousandths)}};
}

class RecordStoreSharingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordStoreSharingTest, ChangesOfTheOtherProgramAreSeenAndNeverOverwritten) {
  const std::string path = DemoFile(GetParam());
  auto ours = OpenStore(path), theirs = OpenStore(path);
  ASSERT_TRUE(ours && theirs);
  std::vector<Bookmark> rows = AllRows(*ours);
  ASSERT_GE(rows.size(), 3u);
  ASSERT_EQ(AllRows(*theirs), rows);
  const Value shown = Price(*ours, rows[0]);

  // They change the row we show; our save of it is refused and writes nothing.
  ASSERT_TRUE(theirs->Update(rows[0], PriceIs(123400), {NamedValue{u"Prix HT", shown}}).ok());
  Status refused = ours->Update(rows[0], PriceIs(99900), {NamedValue{u"Prix HT", shown}}).status();
  EXPECT_EQ(refused.code(), jet::Code::kConflict);
  EXPECT_EQ(refused.jet_error(), 3197);
  EXPECT_NE(refused.message().find("modifié par un autre programme"), std::string::npos) << refused.message();
  // Coming back to it shows their value, on both sides.
  EXPECT_EQ(Price(*ours, rows[0]), Value::Currency(123400));
  EXPECT_EQ(Price(*theirs, rows[0]), Value::Currency(123400));
  // Saved again from what is now shown, it goes through and they see it.
  ASSERT_TRUE(ours->Update(rows[0], PriceIs(99900), {NamedValue{u"Prix HT", Value::Currency(123400)}}).ok());
  EXPECT_EQ(Price(*theirs, rows[0]), Value::Currency(99900));

  // They delete a row we show: saving or deleting it says so, fetching it gives 3167.
  const Value second = Price(*ours, rows[1]);
  ASSERT_TRUE(theirs->Delete(rows[1], {NamedValue{u"Prix HT", second}}).ok());
  Status gone = ours->Update(rows[1], PriceIs(100), {NamedValue{u"Prix HT", second}}).status();
  EXPECT_EQ(gone.jet_error(), 3167);
  EXPECT_NE(gone.message().find("supprimé par un autre programme"), std::string::npos) << gone.message();
  EXPECT_EQ(ours->Fetch(rows[1]).status().jet_error(), 3167);
  EXPECT_EQ(ours->Delete(rows[1], {NamedValue{u"Prix HT", second}}).jet_error(), 3167);

  // Their insert is in our next selection; the deleted row is not.
  Result<Bookmark> added = theirs->Insert({NamedValue{u"Produit", Value::Text(u"Thé vert")}, NamedValue{u"Catégorie", Value::Text(u"Boisson")}});
  ASSERT_TRUE(added.ok()) << added.status().message();
  std::vector<Bookmark> now = AllRows(*ours);
  EXPECT_EQ(now.size(), rows.size());
  EXPECT_NE(std::find(now.begin(), now.end(), *added), now.end());
  // The deleted row is not; its slot in the file may now hold their new row,
  // which deleting through our old bookmark, with what it showed, leaves alone.
  auto old_place = std::find(now.begin(), now.end(), rows[1]);
  EXPECT_TRUE(old_place == now.end() || *old_place == *added);
  EXPECT_FALSE(ours->Delete(rows[1], {NamedValue{u"Prix HT", second}}).ok());
  EXPECT_EQ(AllRows(*theirs).size(), rows.size());
  // And our own insert after theirs gets the next AutoNumber, not theirs again.
  Result<Bookmark> ours_added = ours->Insert({NamedValue{u"Produit", Value::Text(u"Thé noir")}});
  ASSERT_TRUE(ours_added.ok()) << ours_added.status().message();
  EXPECT_NE(*ours_added, *added);
  EXPECT_EQ(AllRows(*theirs).size(), rows.size() + 1);
}

// Where a fresh reader finds the row whose `column` holds `value` in the file.
std::optional<jet::RowLocation> PlaceOf(const std::string& path, std::u16string_view value,
                                        std::u16string_view table = u"produits", std::u16string_view column = u"Produit") {
  Result<std::unique_ptr<jet::Database>> db = jet::Database::Open(path, jet::OpenOptions{});
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return std::nullopt;
  Result<std::unique_ptr<jet::Query>> query = jet::Query::WholeTable(**db, table);
  EXPECT_TRUE(query.ok()) << query.status().message();
  if (!query.ok()) return std::nullopt;
  const int position = (*query)->table().ColumnPosition(column);
  while ((*query)->Next())
    if ((*query)->row()[size_t(position)] == Value::Text(std::u16string(value))) return (*query)->location();
  return std::nullopt;
}

// The table as zorpa-db, another program, exports it.
std::string Exported(const std::string& path) {
  return RunCommand(std::string("'") + ZORPA_DB_BINARY + "' export " + ShellQuote(path) + " produits").output;
}

// Another program deletes the row we hold and puts a new one, with the same
// visible values, in the place the deleted one left. Our bookmark reaches that
// place still; the store must know that the row there is another one, whether
// the record source shows the key (N°, which differs) or not (then nothing
// the window shows differs), and must neither show it nor write into it.
TEST_P(RecordStoreSharingTest, ARowPutWhereADeletedOneWasIsNeitherShownNorChanged) {
  for (const std::u16string& source : {std::u16string(u"produits"),
                                      std::u16string(u"SELECT Catégorie, Produit, [Prix HT], [Prix TTC] FROM produits")}) {
    SCOPED_TRACE(jet::Utf16ToUtf8(source));
    const std::string path = DemoFile(GetParam());
    auto ours = OpenStore(path);
    ASSERT_TRUE(ours);
    Result<Selection> selection = ours->Select(source);
    ASSERT_TRUE(selection.ok()) << selection.status().message();
    Result<std::vector<Bookmark>> rows = selection->rows->Next(100);
    ASSERT_TRUE(rows.ok() && rows->size() >= 3);
    const Bookmark held = (*rows)[1];
    Result<Row> fetched = ours->Fetch(held);
    ASSERT_TRUE(fetched.ok()) << fetched.status().message();
    const bool shows_key = source == u"produits";
    std::vector<NamedValue> shown;
    for (const NamedValue& cell : *fetched)
      if (shows_key || cell.column != u"N°") shown.push_back(cell);
    ASSERT_EQ(shown.size(), shows_key ? 5u : 4u);
    auto text_of = [&](std::u16string_view column) {
      for (const NamedValue& cell : shown)
        if (cell.column == column) return jet::Utf16ToUtf8(ValueToText(cell.value));
      ADD_FAILURE() << "no such column shown";
      return std::string();
    };
    const std::string product = text_of(u"Produit");
    const std::optional<jet::RowLocation> place = PlaceOf(path, jet::Utf8ToUtf16(product));
    ASSERT_TRUE(place);

    const std::string sql =
        "DELETE FROM produits WHERE Produit = ?; "
        "INSERT INTO produits (Catégorie, Produit, [Prix HT], [Prix TTC]) VALUES (?, ?, ?, ?)";
    std::string command = std::string("'") + ZORPA_DB_BINARY + "' sql " + ShellQuote(path) + " " + ShellQuote(sql);
    for (const std::string& value :
         {product, text_of(u"Catégorie"), product, text_of(u"Prix HT"), text_of(u"Prix TTC")})
      command += " -p " + ShellQuote(value);
    const jet::testing::CommandOutput replaced = RunCommand(command + " 2>&1");
    ASSERT_EQ(replaced.exit_code, 0) << replaced.output;
    const std::optional<jet::RowLocation> new_place = PlaceOf(path, jet::Utf8ToUtf16(product));
    ASSERT_TRUE(new_place);
    ASSERT_EQ(new_place->page, place->page) << "the new row should take the freed place";
    ASSERT_EQ(new_place->slot, place->slot) << "the new row should take the freed place";
    const std::string before = Exported(path);

    std::vector<NamedValue> changed = shown;
    for (NamedValue& cell : changed)
      if (cell.column == u"Prix HT") cell.value = Value::Currency(99990000);
    const Status fetch = ours->Fetch(held).status();
    const Status update = ours->Update(held, changed, shown).status();
    const Status remove = ours->Delete(held, shown);
    for (const Status& refused : {fetch, update, remove}) {
      EXPECT_EQ(refused.jet_error(), jet::errors::kRecordDeleted) << refused.message();
      EXPECT_NE(refused.message().find("supprimé par un autre programme"), std::string::npos) << refused.message();
    }
    EXPECT_EQ(Exported(path), before) << "the new row is not ours to change";
    // The new row is there for a record set built again, and its own bookmark works.
    std::vector<Bookmark> now = AllRows(*ours);
    EXPECT_EQ(std::find(now.begin(), now.end(), held), now.end());
    EXPECT_EQ(now.size(), rows->size());
    EXPECT_TRUE(ours->Fetch(now[1]).ok());
  }
}

// The tables a user's file may hold, each known by what it has: a primary
// key, a unique index, an AutoNumber alone, or nothing at all.
struct TableKind {
  const char* name;
  std::vector<jet::NewColumn> columns;
  std::vector<jet::NewIndex> indexes;
  // Whether a row another program changes (not its key) is still the same row.
  bool known_across_changes;
};

const TableKind kTableKinds[] = {
    {"clé primaire", {{u"Code", ColumnType::kText, 10}, {u"Nom", ColumnType::kText, 20}},
     {{u"PrimaryKey", {u"Code"}, jet::IndexKind::kPrimaryKey}}, true},
    {"index unique", {{u"Code", ColumnType::kText, 10}, {u"Nom", ColumnType::kText, 20}},
     {{u"Code", {u"Code"}, jet::IndexKind::kUnique}}, true},
    {"NuméroAuto seul",
     {{u"N°", ColumnType::kLong, 0, true}, {u"Code", ColumnType::kText, 10}, {u"Nom", ColumnType::kText, 20}},
     {},
     true},
    {"sans clé", {{u"Code", ColumnType::kText, 10}, {u"Nom", ColumnType::kText, 20}}, {}, false},
};

std::vector<NamedValue> Named(const char16_t* code, const char16_t* name) {
  return {{u"Code", Value::Text(code)}, {u"Nom", Value::Text(name)}};
}

Value Cell(RecordStore& store, const Bookmark& row, std::u16string_view column) {
  Result<Row> fetched = store.Fetch(row);
  EXPECT_TRUE(fetched.ok()) << fetched.status().message();
  if (fetched.ok())
    for (const NamedValue& cell : *fetched)
      if (cell.column == column) return cell.value;
  return Value::Null();
}

// Whatever the table has to tell its rows apart, a row put where another
// program deleted one is never taken for it, and our own save of a row keeps
// it ours even when the save changes what the row is known by.
TEST_P(RecordStoreSharingTest, EveryKindOfTableTellsARowFromTheOnePutInItsPlace) {
  const jet::JetVersion version = std::string(GetParam()) == "--jet3" ? jet::JetVersion::kJet3 : jet::JetVersion::kJet4;
  for (const TableKind& kind : kTableKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = (TemporaryFolders::Make() / "table.mdb").string();
    {
      std::unique_ptr<jet::Database> db = jet::testing::NewDatabase(path, version);
      ASSERT_TRUE(db);
      const jet::NewTable design{u"t", kind.columns, kind.indexes};
      ASSERT_TRUE(db->Write([&] { return jet::CreateTable(*db, design).status(); }).ok());
    }
    auto ours = OpenStore(path), theirs = OpenStore(path);
    ASSERT_TRUE(ours && theirs);
    ASSERT_TRUE(theirs->Select(u"t").ok());
    std::vector<Bookmark> their_rows;
    for (const char16_t* code : {u"A", u"B", u"C"}) {
      Result<Bookmark> added = theirs->Insert(Named(code, u"nom"));
      ASSERT_TRUE(added.ok()) << added.status().message();
      their_rows.push_back(*added);
    }
    Result<Selection> selection = ours->Select(u"t");
    ASSERT_TRUE(selection.ok()) << selection.status().message();
    Result<std::vector<Bookmark>> rows = selection->rows->Next(10);
    ASSERT_TRUE(rows.ok() && rows->size() == 3);

    // They change a row's name: we see the change, unless nothing tells the
    // changed row from a new one.
    ASSERT_TRUE(theirs->Update(their_rows[0], {{u"Nom", Value::Text(u"changé")}}, {}).ok());
    if (kind.known_across_changes) {
      EXPECT_EQ(Cell(*ours, (*rows)[0], u"Nom"), Value::Text(u"changé"));
    } else {
      EXPECT_EQ(ours->Fetch((*rows)[0]).status().jet_error(), jet::errors::kRecordDeleted);
    }

    // They delete B and put D where it was, with the same name.
    const std::optional<jet::RowLocation> place = PlaceOf(path, u"B", u"t", u"Code");
    ASSERT_TRUE(theirs->Delete(their_rows[1], {}).ok());
    Result<Bookmark> replacement = theirs->Insert(Named(u"D", u"nom"));
    ASSERT_TRUE(replacement.ok()) << replacement.status().message();
    const std::optional<jet::RowLocation> new_place = PlaceOf(path, u"D", u"t", u"Code");
    ASSERT_TRUE(place && new_place);
    ASSERT_TRUE(place->page == new_place->page && place->slot == new_place->slot) << "D should take B's place";
    EXPECT_EQ(ours->Fetch((*rows)[1]).status().jet_error(), jet::errors::kRecordDeleted);
    EXPECT_EQ(ours->Update((*rows)[1], {{u"Nom", Value::Text(u"écrasé")}}, {}).status().jet_error(),
              jet::errors::kRecordDeleted);
    EXPECT_EQ(ours->Delete((*rows)[1], {}).jet_error(), jet::errors::kRecordDeleted);
    EXPECT_EQ(Cell(*theirs, *replacement, u"Nom"), Value::Text(u"nom"));

    // Our save of C changes its key, or, without one, one of its values: the
    // bookmark the save gives reaches the row, and they find it changed.
    Result<Bookmark> saved = ours->Update((*rows)[2], Named(u"E", u"nouveau"), {});
    ASSERT_TRUE(saved.ok()) << saved.status().message();
    EXPECT_EQ(Cell(*ours, *saved, u"Code"), Value::Text(u"E"));
    const std::optional<jet::RowLocation> saved_place = PlaceOf(path, u"E", u"t", u"Code");
    EXPECT_TRUE(saved_place);
    const std::vector<Bookmark> now = AllRows(*theirs, u"t");
    EXPECT_EQ(now.size(), 3u);
    EXPECT_NE(std::find(now.begin(), now.end(), *saved), now.end());
  }
}

// A stream of rows read in batches while the other program commits between
// two batches: it gives every row that is there, none twice.
TEST_P(RecordStoreSharingTest, AStreamReadAcrossAnotherProgramsCommitGivesEachRowOnce) {
  const std::string path = DemoFile(GetParam());
  auto ours = OpenStore(path), theirs = OpenStore(path);
  ASSERT_TRUE(ours && theirs);
  const size_t total = AllRows(*theirs).size();
  Result<Selection> selection = ours->Select(u"produits");
  ASSERT_TRUE(selection.ok());
  Result<std::vector<Bookmark>> first = selection->rows->Next(3);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(theirs->Insert({NamedValue{u"Produit", Value::Text(u"Miel")}}).ok());
  std::vector<Bookmark> seen = *first;
  for (;;) {
    Result<std::vector<Bookmark>> batch = selection->rows->Next(3);
    ASSERT_TRUE(batch.ok()) << batch.status().message();
    if (batch->empty()) break;
    seen.insert(seen.end(), batch->begin(), batch->end());
  }
  std::vector<Bookmark> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a row given twice";
  EXPECT_EQ(seen.size(), total + 1);
}

// The other program deletes a row the stream has given and adds one, which
// takes that row's place, between two batches: the stream starts over and
// gives the new row, which is not the one given before in that place.
TEST_P(RecordStoreSharingTest, AStreamStartedOverGivesARowPutInThePlaceOfOneGiven) {
  const std::string path = DemoFile(GetParam());
  auto ours = OpenStore(path), theirs = OpenStore(path);
  ASSERT_TRUE(ours && theirs);
  const std::vector<Bookmark> their_rows = AllRows(*theirs);
  Result<Selection> selection = ours->Select(u"produits");
  ASSERT_TRUE(selection.ok());
  Result<std::vector<Bookmark>> first = selection->rows->Next(3);
  ASSERT_TRUE(first.ok() && first->size() == 3);
  const std::optional<jet::RowLocation> place = PlaceOf(path, Cell(*ours, (*first)[1], u"Produit").text());
  ASSERT_TRUE(theirs->Delete(their_rows[1], {}).ok());
  ASSERT_TRUE(theirs->Insert({NamedValue{u"Produit", Value::Text(u"Miel")}}).ok());
  const std::optional<jet::RowLocation> new_place = PlaceOf(path, u"Miel");
  ASSERT_TRUE(place && new_place && place->page == new_place->page && place->slot == new_place->slot)
      << "the new row should take the deleted one's place";
  std::vector<Bookmark> rest;
  for (;;) {
    Result<std::vector<Bookmark>> batch = selection->rows->Next(3);
    ASSERT_TRUE(batch.ok()) << batch.status().message();
    if (batch->empty()) break;
    rest.insert(rest.end(), batch->begin(), batch->end());
  }
  EXPECT_EQ(rest.size(), their_rows.size() - 3 + 1);
  EXPECT_TRUE(std::any_of(rest.begin(), rest.end(),
                          [&](const Bookmark& b) { return Cell(*ours, b, u"Produit") == Value::Text(u"Miel"); }))
      << "the new row is missing from the stream";
}

// A full disk or an I/O error at any step of a save: a French error, the file
// exactly as it was (or the save done, when only its tidying failed), and the
// store able to save again once the disk is back.
TEST_P(RecordStoreSharingTest, DiskFullAndIoErrorsLeaveTheFileAsItWas) {
  const std::string real = DemoFile(GetParam());
  MemoryEnv memory;
  const std::string path = "/base/produits.mdb";
  memory.SetContents(path, jet::testing::ReadWholeFile(real));
  FaultEnv env(&memory);
  auto store = OpenStore(path, &env);
  ASSERT_TRUE(store);
  std::vector<Bookmark> rows = AllRows(*store);
  ASSERT_FALSE(rows.empty());
  int failures = 0;
  for (Fault fault : {Fault::kDiskFull, Fault::kFailOne}) {
    for (int k = 1; k <= 12; ++k) {
      SCOPED_TRACE("fault " + std::to_string(int(fault)) + " at operation " + std::to_string(k));
      const Value shown = Price(*store, rows[0]);
      const std::vector<uint8_t> before = memory.Contents(path);
      const int64_t wanted = 10000 * (k + 20 * int(fault));
      env.InjectAt(k, fault);
      Status s = store->Update(rows[0], PriceIs(wanted), {NamedValue{u"Prix HT", shown}}).status();
      env.Heal();
      if (!s.ok()) {
        ++failures;
        EXPECT_FALSE(s.message().empty());
        if (fault == Fault::kDiskFull) EXPECT_NE(s.message().find("le disque est plein"), std::string::npos) << s.message();
        EXPECT_EQ(memory.Contents(path), before) << s.message();
        EXPECT_EQ(Price(*store, rows[0]), shown);
      } else {
        EXPECT_EQ(Price(*store, rows[0]), Value::Currency(wanted));
      }
      // Another program opening the file now finds it whole, with the value
      // the store reported.
      auto other = OpenStore(path, &memory);
      ASSERT_TRUE(other);
      AllRows(*other);
      EXPECT_EQ(Price(*other, rows[0]), s.ok() ? Value::Currency(wanted) : shown);
    }
  }
  EXPECT_GE(failures, 6) << "the faults should have reached the commit";
  // Back to normal: the same store saves again.
  const Value shown = Price(*store, rows[0]);
  EXPECT_TRUE(store->Update(rows[0], PriceIs(4200), {NamedValue{u"Prix HT", shown}}).ok());
}

INSTANTIATE_TEST_SUITE_P(BothVersions, RecordStoreSharingTest, ::testing::Values("--jet3", "--jet4"),
                         [](const auto& info) { return std::string(info.param).substr(2); });

}  // namespace
}  // namespace zorpa::platform
