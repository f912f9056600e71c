// Writing into every user table of every real file, Access-made or made by
// other writers, and into files `zorpa-db demo` makes: the table's own rows
// inserted again, then eight changed copies of them (enough for the indexes of
// the larger tables to grow and split), then a third of the rows updated and
// another third deleted. After each step the checker is clean and our reader
// sees exactly the rows expected; at the end mdbtools and mdb-reader read the
// same rows as we do, and every page outside the written tables' own is byte
// for byte as it was. A row that a unique or required index refuses is
// refused with its message, and nothing of it is written.
#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/usage_map.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// ---- the files ---------------------------------------------------------------------------------

struct FileCase {
  std::string name;     // the test's parameter name
  std::string fixture;  // path under the fixtures folder, or empty for a demo file
  std::string demo_options;  // demo files: the format asked of zorpa-db demo
};

// Shown by GoogleTest as the test's parameter.
void PrintTo(const FileCase& c, std::ostream* os) { *os << (c.fixture.empty() ? c.name : c.fixture); }

// Rows of the demo files: enough for their indexes to split once copied.
constexpr int kDemoRows = 600;

std::vector<FileCase> Cases() {
  std::vector<FileCase> cases;
  std::string root = testing::FixturesDir();
  if (!root.empty()) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".mdb" && ext != ".MDB" && ext != ".accdb") continue;
      found.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& rel : found) {
      std::string name;
      for (char c : rel.substr(0, rel.rfind('.'))) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      cases.push_back({name, rel});
    }
  }
  cases.push_back({"demo_jet3", "", "--jet3"});
  cases.push_back({"demo_jet4", "", "--jet4"});
  cases.push_back({"demo_accdb2007", "", "--accdb --version 2007"});
  cases.push_back({"demo_accdb2010", "", "--accdb --version 2010"});
  return cases;
}

// A fresh folder holding the file to write into, under its own relative name
// (so that the readers' comparison knows the fixture), or "" on failure.
std::string PrepareFile(const FileCase& c, const std::string& folder) {
  if (!c.fixture.empty()) {
    std::filesystem::path to = std::filesystem::path(folder) / c.fixture;
    std::filesystem::create_directories(to.parent_path());
    std::string from = testing::FixturesDir() + "/" + c.fixture;
    if (!testing::CopyFile(from, to.string())) return "";
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to.string();
  }
  std::string path = folder + "/demo.mdb";
#ifdef ZORPA_BINARY_DIR
  std::string command = std::string("'") + ZORPA_BINARY_DIR + "/tools/zorpa-db/zorpa-db' demo '" + path + "' --rows " +
                        std::to_string(kDemoRows) + " " + c.demo_options + " >/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return path;
#else
  return "";
#endif
}

// ---- rows as the test expects them ------------------------------------------------------------

std::string Show(const Value& v) {
  char buffer[64];
  switch (v.kind()) {
    case Value::Kind::kNull: return "NULL";
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency: return std::to_string(int(v.kind())) + ":" + std::to_string(v.integer());
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime:
      std::snprintf(buffer, sizeof buffer, "%d:%a", int(v.kind()), v.real());
      return buffer;
    case Value::Kind::kText: return "T:" + Utf16ToUtf8(v.text());
    case Value::Kind::kBinary:
    case Value::Kind::kGuid: {
      std::string s = std::to_string(int(v.kind())) + ":";
      for (uint8_t b : v.bytes()) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        s += buffer;
      }
      return s;
    }
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      std::snprintf(buffer, sizeof buffer, "D:%d:%" PRIu64 ":%" PRIu64 ":%d", int(d.negative), d.high, d.low, d.scale);
      return buffer;
    }
  }
  return "?";
}

std::string ShowRow(const std::vector<Value>& row) {
  std::string s;
  for (const Value& v : row) s += Show(v).substr(0, 200) + " | ";
  return s;
}

struct TrackedRow {
  RowLocation where;
  std::vector<Value> values;
};

// The table's rows as our reader gives them, with their locations.
std::vector<TrackedRow> ReadRows(Database& db, const TableDef& table) {
  std::vector<TrackedRow> rows;
  TableScan scan(db.pager(), table);
  std::vector<Value> values;
  while (scan.Next()) {
    Status decoded = DecodeRowValues(db.pager(), table, scan.row(), &values);
    EXPECT_TRUE(decoded.ok()) << decoded.message();
    rows.push_back({scan.location(), values});
  }
  EXPECT_TRUE(scan.status().ok()) << scan.status().message();
  return rows;
}

std::vector<std::string> Canonical(const std::vector<TrackedRow>& rows) {
  std::vector<std::string> out;
  for (const TrackedRow& r : rows) out.push_back(ShowRow(r.values));
  std::sort(out.begin(), out.end());
  return out;
}

// ---- changed copies ----------------------------------------------------------------------------

bool IsAutoNumber(const ColumnDef& c) {
  return (c.autonumber() && c.type == ColumnType::kLong) || (c.guid_autonumber() && c.type == ColumnType::kGuid);
}

// The text of copy `k`: a short mark in front, within the column's length (the
// first characters give way to it when the text is already full).
std::u16string MarkedText(const std::u16string& text, int k, size_t max_chars) {
  std::u16string mark = Utf8ToUtf16(std::to_string(k) + "-");
  if (text.size() + mark.size() <= max_chars) return mark + text;
  if (max_chars < mark.size()) return text;
  return mark + text.substr(mark.size());
}

template <typename T>
T Shifted(T v, int64_t step, int64_t low, int64_t high) {
  int64_t x = int64_t(v);
  if (x + step <= high) return T(x + step);
  if (x - step >= low) return T(x - step);
  return v;
}

// Copy `k` (1..9) of a row: every text and number changed, in range.
std::vector<Value> ChangedCopy(const TableDef& table, JetVersion version, const std::vector<Value>& row, int k) {
  std::vector<Value> out = row;
  for (size_t i = 0; i < row.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    const Value& v = row[i];
    if (v.is_null() || IsAutoNumber(c)) continue;
    switch (c.type) {
      case ColumnType::kBoolean:
        if (k % 2) out[i] = Value::Boolean(!v.boolean());
        break;
      case ColumnType::kByte: out[i] = Value::Integer(Shifted(v.integer(), k, 0, 255)); break;
      case ColumnType::kInteger: out[i] = Value::Integer(Shifted(v.integer(), 1000 * k, -32768, 32767)); break;
      case ColumnType::kLong:
        out[i] = Value::Integer(Shifted(v.integer(), 100000 * int64_t(k), INT32_MIN, INT32_MAX));
        break;
      case ColumnType::kCurrency: out[i] = Value::Currency(v.integer() + 10000 * k); break;
      case ColumnType::kSingle: out[i] = Value::Single(float(v.real()) + float(k)); break;
      case ColumnType::kDouble: out[i] = Value::Double(v.real() + k); break;
      case ColumnType::kDateTime: out[i] = Value::DateTime(v.real() + k); break;
      case ColumnType::kText: out[i] = Value::Text(MarkedText(v.text(), k, size_t(c.max_chars(version)))); break;
      case ColumnType::kMemo: out[i] = Value::Text(MarkedText(v.text(), k, SIZE_MAX)); break;
      case ColumnType::kBinary:
      case ColumnType::kOle: {
        std::vector<uint8_t> bytes = v.bytes();
        if (!bytes.empty()) bytes.back() ^= uint8_t(k);
        out[i] = Value::Binary(bytes);
        break;
      }
      case ColumnType::kGuid: {
        std::array<uint8_t, 16> g{};
        std::copy_n(v.bytes().begin(), std::min<size_t>(16, v.bytes().size()), g.begin());
        g[15] ^= uint8_t(k);
        out[i] = Value::Guid(g);
        break;
      }
      case ColumnType::kDecimal: {
        Decimal d = v.decimal();
        if (d.high == 0 && d.low < 100000000000000000ull) d.low += uint64_t(k);
        out[i] = Value::Dec(d);
        break;
      }
      case ColumnType::kBigInt: out[i] = Value::Integer(Shifted(v.integer(), 1'000'000'000'000 * k, INT64_MIN, INT64_MAX)); break;
      default: break;  // a complex column's id stays: its values are its hidden table's
    }
  }
  return out;
}

// ---- what the unique and required indexes let through ------------------------------------------

// The keys the rows present in the table hold in each unique index, and the
// verdict of those indexes on a new row: the rule, worked out from the keys
// alone and not by asking the writer.
class UniqueKeys {
 public:
  UniqueKeys(const TableDef& table, JetVersion version, const HeaderPage& header)
      : table_(table), version_(version), header_(header) {
    held_.resize(table.real_indexes.size());
  }

  // What a refusal's message says, or nothing when the row goes in.
  std::optional<std::string> Refusal(const std::vector<Value>& row, const std::vector<Value>* replaced) const {
    for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
      Key key = KeyOf(i, row);
      if (key.error) return key.error;
      if (!key.collides) continue;
      if (replaced && KeyOf(i, *replaced).bytes == key.bytes) continue;
      auto found = held_[i].find(key.bytes);
      if (found != held_[i].end() && found->second > 0) return "doublon refusé";
    }
    return std::nullopt;
  }
  void Add(const std::vector<Value>& row) { Count(row, +1); }
  void Remove(const std::vector<Value>& row) { Count(row, -1); }

 private:
  struct Key {
    std::vector<uint8_t> bytes;
    bool collides = false;  // a unique index's key that is not all NULL
    std::optional<std::string> error;
  };

  Key KeyOf(size_t i, const std::vector<Value>& row) const {
    const RealIndexDef& index = table_.real_indexes[i];
    std::vector<KeyColumnSpec> specs;
    std::vector<Value> values;
    bool any_null = false, all_null = true;
    Key key;
    for (const IndexColumnRef& ref : index.columns) {
      int pos = table_.ColumnPosition(ref.column_number);
      const ColumnDef& c = table_.columns[size_t(pos)];
      // The writer gives a new row a number or GUID no row holds yet.
      if (IsAutoNumber(c) && row[size_t(pos)].is_null()) return key;
      specs.push_back({c.type, ref.ascending});
      values.push_back(row[size_t(pos)]);
      bool null = row[size_t(pos)].is_null() && c.type != ColumnType::kBoolean;
      any_null |= null;
      all_null &= null;
    }
    if (any_null && index.required()) {
      key.error = "n'accepte pas de valeur vide";
      return key;
    }
    TextKeyOptions options;
    options.order = IndexGeneralOrder(header_, table_, index);
    auto bytes = EncodeIndexKey(version_, specs, values, options);
    if (!bytes.ok()) {
      key.error = bytes.status().message();
      return key;
    }
    key.bytes = std::move(bytes).value();
    key.collides = index.unique() && !all_null;
    return key;
  }

  void Count(const std::vector<Value>& row, int delta) {
    for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
      Key key = KeyOf(i, row);
      if (key.collides) held_[i][key.bytes] += delta;
    }
  }

  const TableDef& table_;
  JetVersion version_;
  HeaderPage header_;
  std::vector<std::map<std::vector<uint8_t>, int>> held_;
};

// ---- the pages a write may change --------------------------------------------------------------

// The pages that belong to the tables named, in the file as `db` has it:
// their definitions, the pages holding their usage maps (and the bitmap
// pages of those maps), every data and index page their definition owns,
// and the long-value pages their memo and OLE maps list.
std::set<uint32_t> PagesOfTables(Database& db, const std::set<std::u16string>& names) {
  std::set<uint32_t> pages;
  Pager& pager = db.pager();
  auto add_map = [&](RowLocation where, bool lists_long_values) {
    pages.insert(where.page);
    auto map = ReadUsageMap(pager, where);
    EXPECT_TRUE(map.ok()) << map.status().message();
    if (!map.ok()) return;
    pages.insert(map->bitmap_pages.begin(), map->bitmap_pages.end());
    if (lists_long_values) pages.insert(map->pages.begin(), map->pages.end());
  };
  std::set<uint32_t> tdefs;
  for (const std::u16string& name : names) {
    auto t = db.OpenTable(name);
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) continue;
    tdefs.insert(t->tdef_page);
    pages.insert(t->pages.begin(), t->pages.end());
    add_map(t->owned_map, false);
    add_map(t->free_map, false);
    for (const RealIndexDef& r : t->real_indexes) add_map(r.usage_map, false);
    for (const ColumnDef& c : t->columns) {
      if (c.lval_owned_map) add_map(*c.lval_owned_map, true);
      if (c.lval_free_map) add_map(*c.lval_free_map, true);
    }
  }
  for (uint32_t p = 1; p < pager.page_count(); ++p) {
    auto page = pager.Read(p);
    EXPECT_TRUE(page.ok()) << page.status().message();
    if (!page.ok()) continue;
    Bytes b = **page;
    const uint8_t type = PageType(b);
    if ((type == kPageData || type == kPageIndexNode || type == kPageIndexLeaf) && tdefs.count(PageOwner(b)))
      pages.insert(p);
  }
  return pages;
}

// The pages any commit writes whatever it changes: the header, whose last
// bytes count the commits, and the global usage map with its bitmap pages.
std::set<uint32_t> PagesOfEveryCommit(Database& db) {
  std::set<uint32_t> pages = {0, 1};
  auto global = ReadGlobalMap(db.pager());
  EXPECT_TRUE(global.ok()) << global.status().message();
  if (global.ok()) pages.insert(global->bitmap_pages.begin(), global->bitmap_pages.end());
  return pages;
}

std::string DescribePage(const std::vector<uint8_t>& file, uint32_t page, uint32_t page_size) {
  Bytes b(file.data() + size_t(page) * page_size, page_size);
  char text[96];
  std::snprintf(text, sizeof text, "page %u (type %u, owner %u)", page, unsigned(PageType(b)), unsigned(PageOwner(b)));
  return text;
}

// The file before the round against the file after it, page by page: a
// page may differ only where the written tables' pages are, before or after,
// or where every commit writes; any page the file gained is theirs too.
void ExpectOnlyTheirPagesChanged(const std::string& before_path, const std::string& after_path,
                                 const std::set<std::u16string>& written) {
  std::set<uint32_t> allowed;
  uint32_t page_size = 0;
  for (const std::string& path : {before_path, after_path}) {
    auto db = Database::Open(path, OpenOptions{nullptr, true});
    ASSERT_TRUE(db.ok()) << db.status().message();
    page_size = (*db)->pager().page_size();
    std::set<uint32_t> theirs = PagesOfTables(**db, written), every = PagesOfEveryCommit(**db);
    allowed.insert(theirs.begin(), theirs.end());
    allowed.insert(every.begin(), every.end());
  }
  const std::vector<uint8_t> before = testing::ReadWholeFile(before_path), after = testing::ReadWholeFile(after_path);
  ASSERT_GE(after.size(), before.size()) << "the file lost pages";
  int changed = 0, wrong = 0;
  for (uint32_t p = 0; size_t(p + 1) * page_size <= before.size(); ++p) {
    const size_t at = size_t(p) * page_size;
    if (std::equal(before.begin() + at, before.begin() + at + page_size, after.begin() + at)) continue;
    ++changed;
    if (allowed.count(p)) continue;
    if (++wrong <= 10)
      ADD_FAILURE() << DescribePage(before, p, page_size) << " changed, now " << DescribePage(after, p, page_size)
                    << ": it belongs to no table written";
  }
  EXPECT_EQ(wrong, 0) << "of " << changed << " pages changed";
}

// ---- the test ----------------------------------------------------------------------------------

class TableWriterOnFiles : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    if (!GetParam().fixture.empty() && testing::FixturesDir().empty())
      GTEST_SKIP() << "skipped: the shared fixtures are absent";
    folder_ = testing::MakeTempDir();
    ASSERT_FALSE(folder_.empty());
    path_ = PrepareFile(GetParam(), folder_);
    ASSERT_FALSE(path_.empty()) << "could not prepare " << GetParam().name;
  }
  void TearDown() override {
    if (!folder_.empty() && !HasFailure()) std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<Database> Open() { return testing::OpenForWriting(path_); }

  // One table's rows as the test expects them, and the keys they hold.
  struct TableState {
    std::u16string name;
    TableDef def;
    std::vector<TrackedRow> expected;
    std::optional<UniqueKeys> keys;
    std::vector<std::vector<Value>> again;  // its own rows, AutoNumbers left to the writer
    // Not written by this test, and why (see KeptFromWrites).
    std::string kept;
  };

  // Tables the engine does not change yet, with the words of its refusal
  // (checked once on an insert), or those whose values this test cannot
  // foresee (complex columns: their values are in hidden tables, and the
  // readers' comparison expects them row by row).
  struct Kept {
    std::string why, refusal;
  };
  static std::optional<Kept> KeptFromWrites(const TableDef& t) {
    for (const ColumnDef& c : t.columns) {
      // Worked out again by our evaluator, a result may have fewer digits than Access gave it.
      if (c.calculated()) return Kept{"calculated column", ""};
      if (c.type == ColumnType::kComplex) return Kept{"complex column", ""};
    }
    for (const RealIndexDef& index : t.real_indexes)
      for (const IndexColumnRef& ref : index.columns) {
        const ColumnDef* c = t.ColumnByNumber(ref.column_number);
        if (c && c->type == ColumnType::kExtendedDate) return Kept{"extended date index", "(Date/heure étendue)"};
      }
    return std::nullopt;
  }

  void ExpectRefused(Database& db, TableState& t, const std::string& refusal) {
    if (refusal.empty() || t.again.empty()) return;
    TableWriter writer(db, t.def);
    ASSERT_TRUE(db.pager().BeginWrite().ok());
    auto inserted = writer.Insert(t.again[0]);
    db.pager().Rollback();
    ASSERT_FALSE(inserted.ok()) << Utf16ToUtf8(t.name);
    EXPECT_NE(inserted.status().message().find(refusal), std::string::npos) << inserted.status().message();
  }

  // Every table read back as expected, then the whole file checked.
  void ExpectStep(Database& db, const std::vector<std::unique_ptr<TableState>>& tables, const std::string& step) {
    SCOPED_TRACE(step);
    for (const auto& t : tables) {
      SCOPED_TRACE("table " + Utf16ToUtf8(t->name));
      auto table = db.OpenTable(t->name);
      ASSERT_TRUE(table.ok()) << table.status().message();
      // A table left as it is keeps the count Access wrote, stale or not.
      if (t->kept.empty()) EXPECT_EQ(table->row_count, t->expected.size());
      std::vector<std::string> got = Canonical(ReadRows(db, *table)), want = Canonical(t->expected);
      if (got != want) {
        std::vector<std::string> missing, extra;
        std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
        std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
        ADD_FAILURE() << got.size() << " rows read, " << want.size() << " expected; first missing: "
                      << (missing.empty() ? "-" : missing[0])
                      << "; first unexpected: " << (extra.empty() ? "-" : extra[0]);
      }
    }
    auto report = CheckDatabase(db);
    ASSERT_TRUE(report.ok()) << report.status().message();
    for (const std::string& p : report->problems) ADD_FAILURE() << p;
  }

  // Inserts the rows in one commit; refusals are checked against the rule.
  void InsertAll(Database& db, TableState& t, const std::vector<std::vector<Value>>& rows) {
    if (!t.kept.empty()) return;
    SCOPED_TRACE("table " + Utf16ToUtf8(t.name));
    TableWriter writer(db, t.def);
    ASSERT_TRUE(db.pager().BeginWrite().ok());
    for (const std::vector<Value>& row : rows) {
      std::optional<std::string> refusal = t.keys->Refusal(row, nullptr);
      auto inserted = writer.Insert(row);
      if (refusal) {
        EXPECT_FALSE(inserted.ok()) << "accepted although " << *refusal << ": " << ShowRow(row);
        if (inserted.ok()) break;
        EXPECT_NE(inserted.status().message().find(*refusal), std::string::npos) << inserted.status().message();
        ++refused_;
        continue;
      }
      if (!inserted.ok()) {
        db.pager().Rollback();
        FAIL() << "refused: " << inserted.status().message() << ": " << ShowRow(row);
      }
      auto read = writer.Read(*inserted);
      ASSERT_TRUE(read.ok()) << read.status().message();
      std::vector<Value> stored = row;
      for (size_t i = 0; i < stored.size(); ++i)
        if (IsAutoNumber(t.def.columns[i])) stored[i] = (*read)[i];
      t.keys->Add(stored);
      t.expected.push_back({*inserted, stored});
    }
    Status committed = db.pager().Commit();
    ASSERT_TRUE(committed.ok()) << committed.message();
  }

  // Every third row changed as a ninth copy would be, in one commit.
  void UpdateAThird(Database& db, TableState& t) {
    if (!t.kept.empty()) return;
    SCOPED_TRACE("table " + Utf16ToUtf8(t.name));
    TableWriter writer(db, t.def);
    ASSERT_TRUE(db.pager().BeginWrite().ok());
    for (size_t n = 0; n < t.expected.size(); n += 3) {
      TrackedRow& r = t.expected[n];
      std::vector<Value> changed = ChangedCopy(t.def, db.version(), r.values, 9);
      std::optional<std::string> refusal = t.keys->Refusal(changed, &r.values);
      Status s = writer.Update(r.where, changed);
      if (refusal) {
        EXPECT_FALSE(s.ok()) << "update accepted although " << *refusal << ": " << ShowRow(changed);
        if (s.ok()) break;
        EXPECT_NE(s.message().find(*refusal), std::string::npos) << s.message();
        ++refused_;
        continue;
      }
      if (!s.ok()) {
        db.pager().Rollback();
        FAIL() << "update refused: " << s.message() << ": " << ShowRow(changed);
      }
      t.keys->Remove(r.values);
      t.keys->Add(changed);
      r.values = changed;
    }
    Status committed = db.pager().Commit();
    ASSERT_TRUE(committed.ok()) << committed.message();
  }

  // Another third deleted, in one commit.
  void DeleteAThird(Database& db, TableState& t) {
    if (!t.kept.empty()) return;
    SCOPED_TRACE("table " + Utf16ToUtf8(t.name));
    TableWriter writer(db, t.def);
    ASSERT_TRUE(db.pager().BeginWrite().ok());
    std::vector<TrackedRow> kept;
    for (size_t n = 0; n < t.expected.size(); ++n) {
      if (n % 3 != 1) {
        kept.push_back(t.expected[n]);
        continue;
      }
      Status s = writer.Delete(t.expected[n].where);
      if (!s.ok()) {
        db.pager().Rollback();
        FAIL() << "delete refused: " << s.message();
      }
      t.keys->Remove(t.expected[n].values);
    }
    Status committed = db.pager().Commit();
    ASSERT_TRUE(committed.ok()) << committed.message();
    t.expected = std::move(kept);
  }

  std::string folder_, path_;
  size_t refused_ = 0;
};

// Each step goes over every table of the file, then the file is checked.
TEST_P(TableWriterOnFiles, OwnRowsAgainThenEightChangedCopiesThenUpdatesAndDeletes) {
  // The file as it was, kept out of the folder the readers compare.
  const std::string before = testing::MakeTempDir() + "/avant";
  ASSERT_TRUE(testing::CopyFile(path_, before));
  auto db = Open();
  ASSERT_TRUE(db);
  auto names = db->UserTableNames();
  ASSERT_TRUE(names.ok()) << names.status().message();
  const JetVersion version = db->version();
  std::vector<std::unique_ptr<TableState>> tables;
  for (const std::u16string& name : *names) {
    auto t = std::make_unique<TableState>();
    t->name = name;
    auto def = db->OpenTable(name);
    ASSERT_TRUE(def.ok()) << def.status().message();
    t->def = std::move(def).value();
    t->keys.emplace(t->def, version, db->pager().header());
    t->expected = ReadRows(*db, t->def);
    for (const TrackedRow& r : t->expected) {
      t->keys->Add(r.values);
      t->again.push_back(r.values);
      for (size_t i = 0; i < r.values.size(); ++i)
        if (IsAutoNumber(t->def.columns[i])) t->again.back()[i] = Value::Null();
    }
    if (std::optional<Kept> kept = KeptFromWrites(t->def)) {
      ExpectRefused(*db, *t, kept->refusal);
      if (HasFatalFailure()) return;
      t->kept = kept->why;
      std::printf("table %s left as it is: %s\n", Utf16ToUtf8(name).c_str(), t->kept.c_str());
    }
    tables.push_back(std::move(t));
  }

#define ZORPA_STEP(what, call)                           \
  do {                                                   \
    for (auto& t : tables) {                             \
      call;                                              \
      if (HasFatalFailure()) return;                     \
    }                                                    \
    ExpectStep(*db, tables, what);                       \
    if (HasFailure()) return;                            \
  } while (0)

  ZORPA_STEP("own rows inserted again", InsertAll(*db, *t, t->again));
  ZORPA_STEP("eight changed copies inserted", {
    for (int k = 1; k <= 8 && !HasFatalFailure(); ++k) {
      std::vector<std::vector<Value>> copies;
      for (const auto& row : t->again) copies.push_back(ChangedCopy(t->def, version, row, k));
      InsertAll(*db, *t, copies);
    }
  });
  ZORPA_STEP("a third of the rows updated", UpdateAThird(*db, *t));
  ZORPA_STEP("another third deleted", DeleteAThird(*db, *t));
#undef ZORPA_STEP

  db.reset();
  // The file as another program opens it: the checker again, then both readers.
  auto reopened = Open();
  ASSERT_TRUE(reopened);
  auto report = CheckDatabase(*reopened);
  ASSERT_TRUE(report.ok()) << report.status().message();
  for (const std::string& p : report->problems) ADD_FAILURE() << "reopened: " << p;
  reopened.reset();
  std::set<std::u16string> written;
  for (const auto& t : tables)
    if (t->kept.empty()) written.insert(t->name);
  ExpectOnlyTheirPagesChanged(before, path_, written);
  std::filesystem::remove_all(std::filesystem::path(before).parent_path());
  testing::OracleVerdict oracles = testing::CompareWithOracles(folder_);
  if (oracles.ran) {
    EXPECT_TRUE(oracles.agreed) << oracles.output;
  } else {
    std::printf("mdbtools or mdb-reader is missing: the file is not read back by them\n");
  }
  std::printf("%zu rows refused by a unique or required index, as expected\n", refused_);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, TableWriterOnFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorpa::jet
