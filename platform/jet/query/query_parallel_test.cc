// A query run on several threads gives, byte for byte and in the same order,
// what Next gives: over scans and index seeks, moved rows and long values,
// and up to a failure half way through the table.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/format/data_page.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/query/query.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

// Names a file inside the MemoryEnv of the fixture, so the same path serves for creating and
// opening the database and for rewriting its raw bytes.
const char kPath[] = "/produits.mdb";

// One line a row: its place, then each value.
void AppendRow(RowLocation where, const std::vector<Value>& row, std::string* out) {
  *out += std::to_string(where.page) + ":" + std::to_string(where.slot);
  // A null still gets its bar and the word NULL, so a row has as many bars as values: page 12,
  // slot 3 with values 7, Riz and null gives "12:3|7|Riz|NULL".
  for (const Value& v : row) {
    *out += '|';
    switch (v.kind()) {
      case Value::Kind::kNull: *out += "NULL"; break;
      case Value::Kind::kText: *out += Utf16ToUtf8(v.text()); break;
      case Value::Kind::kInteger:
      case Value::Kind::kCurrency: *out += std::to_string(v.integer()); break;
      // Values of other kinds all print alike, and a difference between two of them would not
      // show. A column of a new type in the table needs its own case here.
      default: *out += "?"; break;
    }
  }
  *out += '\n';
}

// SetUp builds the same in-memory table anew for each test. OneByOne gives the reference text
// through Next, while InParallel and StoredInParallel give the text of RunInParallel through its
// two kinds of sink, so a test compares plain strings and the closing statuses. Each helper opens
// its own Query: a run leaves its query without rows, and a query already begun with Next would be
// run by RunHere on the calling thread.
class ParallelQueryTest : public ::testing::Test {
 protected:
  // A table of a few hundred pages (several batches of each kind): rows
  // moved by a longer update, memos of several pages, deleted rows.
  void SetUp() override {
    CreateOptions create;
    create.env = &env_;
    ASSERT_TRUE(CreateDatabase(kPath, create).ok());
    db_ = Open();
    ASSERT_TRUE(db_);
    Pager& pager = db_->pager();
    NewTable design;
    design.name = u"produits";
    design.columns = {{u"N°", ColumnType::kLong, 0, true},
                      {u"Catégorie", ColumnType::kText, 50},
                      {u"Produit", ColumnType::kText, 200},
                      {u"Note", ColumnType::kMemo}};
    design.indexes = {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}, {u"Catégorie", {u"Catégorie"}}};
    ASSERT_TRUE(pager.BeginWrite().ok());
    Result<TableDef> table = CreateTable(*db_, design);
    ASSERT_TRUE(table.ok()) << table.status().message();
    TableWriter writer(*db_, *table);
    std::vector<RowLocation> rows;
    const char16_t* categories[] = {u"Riz", u"Aliment", u"Boisson", u"Épicerie"};
    // The category follows i % 4, so neighbouring rows differ in it and a seek on one value takes
    // about a quarter of the rows, spread over the whole table. A memo of 9000 characters goes to
    // each multiple of 101, 100 rows in all, its letter chosen by i % 26.
    for (int i = 0; i < 10000; ++i) {
      Result<RowLocation> at = writer.Insert({Value::Null(), Value::Text(categories[i % 4]),
                                              Value::Text(u"Produit " + Utf8ToUtf16(std::to_string(i)) + std::u16string(60, u'-')),
                                              i % 101 == 0 ? Value::Text(std::u16string(9000, u'a' + i % 26)) : Value::Null()});
      ASSERT_TRUE(at.ok()) << at.status().message();
      rows.push_back(*at);
    }
    // Rows 0, 37, 74 and so on, 271 of them, have Produit grow from between 69 and 72 characters
    // to 150, which still fits the column's 200.
    for (size_t i = 0; i < rows.size(); i += 37) {
      Result<std::vector<Value>> now = writer.Read(rows[i]);
      ASSERT_TRUE(now.ok());
      (*now)[2] = Value::Text(std::u16string(150, u'x'));
      ASSERT_TRUE(writer.Update(rows[i], *now).ok());
    }
    // Deleting comes after updating because the two series meet: row 111 is 3 * 37 and also 5 + 2
    // * 53, so it is read and updated while it still exists, then deleted.
    for (size_t i = 5; i < rows.size(); i += 53) ASSERT_TRUE(writer.Delete(rows[i]).ok());
    // The commit must come before the queries: RunInParallel falls back to RunHere while the pager
    // is in a write, and the workers read pages straight from the file.
    ASSERT_TRUE(pager.Commit().ok());
    table_ = *table;
  }

  std::unique_ptr<Database> Open() {
    OpenOptions options;
    options.env = &env_;
    // SetUp writes through this same handle, so it cannot be opened read-only.
    options.read_only = false;
    auto db = Database::Open(kPath, options);
    // ASSERT macros need a function returning void, so a failure is recorded here and a null
    // pointer returned, which callers check with ASSERT_TRUE(db_).
    EXPECT_TRUE(db.ok()) << db.status().message();
    return db.ok() ? std::move(db).value() : nullptr;
  }

  // The rows as Next gives them, and the failure that ended them; with
  // `result_only`, only the result's columns of each row.
  std::string OneByOne(const std::u16string& sql, Status* ended, bool result_only = false) {
    auto q = Query::Open(*db_, sql);
    EXPECT_TRUE(q.ok()) << q.status().message();
    std::string out;
    // Next returns false both at the end of the rows and on a failure, and the status read after
    // the loop tells the two apart.
    while ((*q)->Next())
      AppendRow((*q)->location(), result_only ? ResultColumns(**q, (*q)->row()) : (*q)->row(), &out);
    *ended = (*q)->status();
    return out;
  }

  static std::vector<Value> ResultColumns(const Query& q, const std::vector<Value>& row) {
    std::vector<Value> result;
    // A row holds a value for each column of the table, and the result's columns are picked by
    // position in the order of the SELECT: Note, [N°] takes position 3, then 0.
    for (int i : q.columns()) result.push_back(row[size_t(i)]);
    return result;
  }

  // The result's columns of each row as the stored-row sink sees them: each
  // field decoded from its bytes, the long values as given.
  std::string StoredInParallel(const std::u16string& sql, unsigned threads, Status* ended) {
    auto q = Query::Open(*db_, sql);
    EXPECT_TRUE(q.ok()) << q.status().message();
    const Query& query = **q;
    const Format& format = db_->format();
    std::string out;
    RowSink sink;
    // RunHere calls `format` even when `format_stored` is set, so the sorted query needs this one,
    // and it must print the same text as the other.
    sink.format = [&query](RowLocation where, const std::vector<Value>& row, std::string* text) {
      AppendRow(where, ResultColumns(query, row), text);
    };
    // Runs on several worker threads at once. It reads `query` and `format` without changing them
    // and writes to the batch's own `text`, so it needs no lock; touching `out` here would be a
    // race.
    sink.format_stored = [&](RowLocation where, const std::vector<RawField>& fields,
                             const std::vector<Value>& long_values, std::string* text) {
      std::vector<Value> row(fields.size());
      for (int i : query.columns()) {
        const ColumnDef& c = query.table().columns[size_t(i)];
        // Before calling the sink, TakeStored decodes just the WHERE's columns and the result's
        // long values. The other entries of `long_values` cannot be relied on, so those fields are
        // decoded here from their stored bytes.
        if (IsLongValue(c.type)) row[size_t(i)] = long_values[size_t(i)];
        else ZORPA_RETURN_IF_ERROR(DecodeInlineFieldInto(format, c, fields[size_t(i)], &row[size_t(i)]));
      }
      AppendRow(where, ResultColumns(query, row), text);
      return Status::Ok();
    };
    // Called on the thread that called RunInParallel, one batch after another in the result's
    // order, so a plain append is enough.
    sink.hand_on = [&out](std::string_view bytes) {
      out += bytes;
      return Status::Ok();
    };
    *ended = (*q)->RunInParallel(sink, threads);
    return out;
  }

  std::string InParallel(const std::u16string& sql, unsigned threads, Status* ended,
                         RowsWanted wanted = RowsWanted::kValues) {
    auto q = Query::Open(*db_, sql, wanted);
    EXPECT_TRUE(q.ok()) << q.status().message();
    std::string out;
    RowSink sink;
    // With `format_stored` left unset, Take goes through Decode and hands over a whole row of
    // values.
    sink.format = AppendRow;
    sink.hand_on = [&out](std::string_view bytes) {
      out += bytes;
      return Status::Ok();
    };
    *ended = (*q)->RunInParallel(sink, threads);
    return out;
  }

  // Declared before `db_` so that it is destroyed after it: the database is opened on a pointer to
  // this environment.
  testing::MemoryEnv env_;
  std::unique_ptr<Database> db_;
  TableDef table_;
};

TEST_F(ParallelQueryTest, AnyNumberOfThreadsGivesWhatNextGives) {
  const char16_t* queries[] = {
      u"produits",                                                  // a scan of every row
      u"SELECT * FROM produits WHERE Catégorie='Riz'; ",            // an index seek
      u"SELECT * FROM produits WHERE Catégorie='Riz' AND [N°] > 3000",  // a seek, then a test
      u"SELECT * FROM produits WHERE Produit LIKE '*7*'",           // a scan with a test
      u"SELECT * FROM produits WHERE Catégorie='Thé'",              // a seek that finds nothing
      u"SELECT * FROM produits WHERE Catégorie<>'Riz' ORDER BY Produit DESC",  // sorted: run in one thread
  };
  for (const char16_t* sql : queries) {
    Status expected_end;
    const std::string expected = OneByOne(sql, &expected_end);
    ASSERT_TRUE(expected_end.ok()) << expected_end.message();
    // One thread takes RunInTurn, with no worker at all. Two and seven go through Drive, which
    // reads up to 8 and 28 batches ahead.
    for (unsigned threads : {1u, 2u, 7u}) {
      Status end;
      EXPECT_EQ(InParallel(sql, threads, &end), expected) << Utf16ToUtf8(sql) << ", " << threads << " threads";
      EXPECT_TRUE(end.ok()) << end.message();
    }
  }
  Status end;
  const std::string all = InParallel(u"produits", 3, &end);
  // The deleted rows are 5 + 53k for k from 0 to 188, the last being 9969, hence 189. Counting
  // line ends counts rows because no text in the table contains one.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 10000 - 189);  // every 53rd row from the 6th deleted
}

// Rows handed to the sink as stored are the same rows, their long values
// read on the worker threads, the WHERE tested on columns outside the result.
TEST_F(ParallelQueryTest, StoredRowsAreTheSameRows) {
  // The WHERE on Note tests a long value that is not in the result: 'b*' keeps memos where i % 26
  // is 1, which are rows 1717, 4343, 6969 and 9595.
  const char16_t* queries[] = {
      u"produits",
      u"SELECT Note, [N°] FROM produits WHERE Produit LIKE '*7*'",
      u"SELECT Produit FROM produits WHERE Note LIKE 'b*'",
      u"SELECT Note, Produit FROM produits WHERE Catégorie='Riz' AND [N°] > 3000",
      u"SELECT Catégorie, Note FROM produits WHERE Catégorie='Boisson'",
      u"SELECT Note FROM produits WHERE Catégorie<>'Riz' ORDER BY Produit DESC",
  };
  for (const char16_t* sql : queries) {
    Status expected_end;
    const std::string expected = OneByOne(sql, &expected_end, true);
    ASSERT_TRUE(expected_end.ok()) << expected_end.message();
    // Two empty strings would compare equal and prove nothing, so each of these queries has to
    // find rows.
    ASSERT_FALSE(expected.empty()) << Utf16ToUtf8(sql);
    for (unsigned threads : {1u, 6u}) {
      Status end;
      EXPECT_EQ(StoredInParallel(sql, threads, &end), expected) << Utf16ToUtf8(sql) << ", " << threads << " threads";
      EXPECT_TRUE(end.ok()) << end.message();
    }
  }
}

TEST_F(ParallelQueryTest, LocationsAloneAreTheSameRows) {
  for (const char16_t* sql : {u"produits", u"SELECT * FROM produits WHERE Catégorie='Boisson'",
                              u"SELECT * FROM produits WHERE Produit LIKE '*9'"}) {
    auto locations = [&](RowsWanted wanted) {
      Status end;
      std::string rows = InParallel(sql, 4, &end, wanted);
      EXPECT_TRUE(end.ok());
      std::string places;
      // Cuts each line at its first bar, turning "12:3|7|Riz" into "12:3 ", then jumps past the
      // line end. Values are left out of the comparison because a query for locations may leave
      // them null.
      for (size_t at = 0; at < rows.size(); at = rows.find('\n', at) + 1) places += rows.substr(at, rows.find('|', at) - at) + " ";
      return places;
    };
    EXPECT_EQ(locations(RowsWanted::kLocations), locations(RowsWanted::kValues)) << Utf16ToUtf8(sql);
  }
}

TEST_F(ParallelQueryTest, AFailureHalfWayKeepsTheRowsBeforeIt) {
  // The slots of a page in the middle of the table point outside their page.
  Result<UsageMap> map = ReadUsageMap(db_->pager(), table_.owned_map);
  ASSERT_TRUE(map.ok());
  // A middle page leaves rows before it to be handed on, so the test sees both the rows kept and
  // the failure.
  const uint32_t broken = map->pages[map->pages.size() / 2];
  Result<PageRef> page = db_->pager().Read(broken);
  ASSERT_TRUE(page.ok());
  Result<DataPage> data = DataPage::Parse(db_->format(), broken, *page);
  ASSERT_TRUE(data.ok());
  // The database is closed before its bytes are replaced, so the reopened one starts from the new
  // contents. `data` stays usable because it shares ownership of its page.
  db_.reset();
  std::vector<uint8_t> bytes = env_.Contents(kPath);
  const Format& f = Format::For(JetVersion::kJet4);
  // Each slot is broken, so the page fails whether a scan starts at slot 0 or an index seek
  // arrives at some other slot first.
  for (uint16_t slot = 0; slot < data->slot_count(); ++slot)
    WriteSlotEntry(f, bytes.data() + size_t(broken) * f.page_size, slot, SlotEntry{0, 2});
  env_.SetContents(kPath, bytes);
  db_ = Open();
  ASSERT_TRUE(db_);
  for (const char16_t* sql : {u"produits", u"SELECT * FROM produits WHERE Catégorie='Aliment'"}) {
    Status expected_end;
    const std::string expected = OneByOne(sql, &expected_end);
    ASSERT_FALSE(expected_end.ok()) << Utf16ToUtf8(sql);
    ASSERT_FALSE(expected.empty());
    for (unsigned threads : {1u, 5u}) {
      Status end;
      EXPECT_EQ(InParallel(sql, threads, &end), expected) << Utf16ToUtf8(sql);
      // Equal messages show that the failure handed on is the first in the result's order, not the
      // first that a worker happened to meet.
      EXPECT_EQ(end.message(), expected_end.message());
    }
    Status stored_end;
    EXPECT_EQ(StoredInParallel(sql, 5, &stored_end), OneByOne(sql, &expected_end, true)) << Utf16ToUtf8(sql);
    EXPECT_EQ(stored_end.message(), expected_end.message());
  }
}

TEST_F(ParallelQueryTest, ABrokenLeafHalfWayStopsTheSeekWhereNextStops) {
  // A leaf in the middle of the index on Catégorie says it belongs to another table.
  const int category = table_.ColumnPosition(u"Catégorie");
  const RealIndexDef* index = nullptr;
  // Indexes name their columns by number, not by position in the table, hence the comparison
  // through `number`. The primary key starts with N° and does not match.
  for (const RealIndexDef& r : table_.real_indexes)
    if (r.columns.front().column_number == table_.columns[size_t(category)].number) index = &r;
  ASSERT_NE(index, nullptr);
  std::vector<uint32_t> leaves;
  IndexCursor cursor(db_->pager(), table_, *index);
  ASSERT_TRUE(cursor.SeekFirst().ok());
  while (cursor.Valid()) {
    // Consecutive entries mostly share a leaf, so a number is added when it differs from the last
    // one, which lists the leaves in chain order.
    if (leaves.empty() || leaves.back() != cursor.leaf().number) leaves.push_back(cursor.leaf().number);
    ASSERT_TRUE(cursor.Next().ok());
  }
  // With at least 9 leaves the broken one is at index 4 or later, well away from both ends. A
  // batch holds one leaf, so the seeks span several batches.
  ASSERT_GT(leaves.size(), 8u);
  db_.reset();
  std::vector<uint8_t> bytes = env_.Contents(kPath);
  // ReadLeaf compares this owner with the table's definition page and fails, and HandOn returns
  // that failure after the rows of the leaves before.
  SetPageOwner(bytes.data() + size_t(leaves[leaves.size() / 2]) * Format::For(JetVersion::kJet4).page_size, 3);
  env_.SetContents(kPath, bytes);
  db_ = Open();
  ASSERT_TRUE(db_);
  int failed = 0;
  // Which value's entries lie on the broken leaf depends on the index's order, so all four are
  // sought and `failed` makes sure that at least one seek met it.
  for (const char16_t* value : {u"Aliment", u"Boisson", u"Épicerie", u"Riz"}) {
    const std::u16string sql = u"SELECT * FROM produits WHERE Catégorie='" + std::u16string(value) + u"'";
    Status expected_end;
    const std::string expected = OneByOne(sql, &expected_end);
    failed += !expected_end.ok();
    for (unsigned threads : {1u, 3u}) {
      Status end;
      EXPECT_EQ(InParallel(sql, threads, &end), expected) << Utf16ToUtf8(sql);
      EXPECT_EQ(end.message(), expected_end.message()) << Utf16ToUtf8(sql);
    }
  }
  EXPECT_GE(failed, 1);
}

}  // namespace
}  // namespace zorpa::jet
