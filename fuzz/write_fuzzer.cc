// Row changes driven by the input: a file chosen among the Access-made and
// other writers' samples (and two small files made here, so that the target
// works without the samples), then a sequence of writes, each a few inserts,
// updates and deletes on any of its tables with values drawn from the input.
// A change the engine refuses gives a status and its write is rolled back;
// after each commit the checker must find nothing wrong, and every row written
// must read back as it was given. Anything else stops the run.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_database.h"
#include "platform/jet/db/attachment_changes.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/complex_cell_rows.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/multi_value_changes.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::fuzz {
namespace {

constexpr int kMaxWrites = 6;
constexpr int kMaxChangesPerWrite = 6;
// Rows an update or a delete picks from: the first ones of the table.
constexpr int kRowsToPickFrom = 300;
constexpr size_t kMaxMemoChars = 12000;

const std::string kPath = "/fuzz/produits.mdb";

// The starting files, read once: the two made here first, then the samples
// by name. A sample the checker already faults stays in the list, empty: it
// cannot tell a fault of ours from its own.
std::vector<std::vector<uint8_t>>& StartingFiles() {
  static std::vector<std::vector<uint8_t>> files;
  return files;
}
constexpr size_t kCreatedFiles = 2;

// The input's first choice (its last byte, as the provider reads from the
// end): a quarter of the values name one of the files made here, the same
// wherever the samples are (a saved input replays as it ran), the others a
// sample by name, or a made file when there is none.
const std::vector<uint8_t>& PickFile(uint8_t choice) {
  const auto& files = StartingFiles();
  if (choice < 64 || files.size() <= kCreatedFiles) return files[choice % kCreatedFiles];
  return files[kCreatedFiles + (choice - 64) % (files.size() - kCreatedFiles)];
}

std::string FixturesFolder() {
  if (const char* env = std::getenv("ZORPA_FUZZ_FILES"); env && *env) return env;
#ifdef ZORPA_FIXTURES_DIR
  return ZORPA_FIXTURES_DIR;
#else
  return "";
#endif
}

// The encoded samples, whose pages every write must encode again (the one
// with a password is left out: nothing gives it here).
std::string ProtectedFixturesFolder() {
  if (const char* env = std::getenv("ZORPA_FUZZ_FILES"); env && *env) return "";
#ifdef ZORPA_PROTECTED_FIXTURES_DIR
  return ZORPA_PROTECTED_FIXTURES_DIR;
#else
  return "";
#endif
}

void LoadFixtures() {
  std::vector<std::filesystem::path> paths;
  for (const std::string& folder : {FixturesFolder(), ProtectedFixturesFolder()}) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) continue;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
      if (entry.is_regular_file() && (entry.path().extension() == ".mdb" || entry.path().extension() == ".accdb"))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
  }
  for (const auto& p : paths) {
    std::vector<uint8_t> bytes = jet::testing::ReadWholeFile(p.string());
    auto opened = bytes.size() <= kMaxFileBytes ? OpenInMemory(bytes.data(), bytes.size()) : nullptr;
    auto report = opened ? jet::CheckDatabase(*opened->db) : jet::Result<jet::CheckReport>(jet::Status::Corrupt(""));
    if (!report.ok() || !report->clean()) {
      std::fprintf(stderr, "write_fuzzer: %s left out, %s\n", p.c_str(),
                   opened ? "the checker finds problems in it already" : "it does not open here (a password?)");
      bytes.clear();
    }
    StartingFiles().push_back(std::move(bytes));
  }

}

// A small file of our own with a column of each kind and a unique index over
// two columns, holding some rows.
void AddCreatedFile(jet::CreateOptions create) {
  StartingFiles().emplace_back();  // stays empty if the file cannot be made
  jet::testing::MemoryEnv env;
  create.env = &env;
  create.creation_date = 45000;
  if (!jet::CreateDatabase(kPath, create).ok()) return;
  jet::OpenOptions open;
  open.env = &env;
  open.read_only = false;
  auto db = jet::Database::Open(kPath, open);
  if (!db.ok()) return;
  jet::NewTable t;
  t.name = u"produits";
  t.columns = {
      {u"N°", jet::ColumnType::kLong, 0, true}, {u"Catégorie", jet::ColumnType::kText, 50},
      {u"Produit", jet::ColumnType::kText, 255}, {u"Prix HT", jet::ColumnType::kCurrency},
      {u"Poids", jet::ColumnType::kDouble},      {u"Arrivée", jet::ColumnType::kDateTime},
      {u"Bio", jet::ColumnType::kBoolean},       {u"Rayon", jet::ColumnType::kByte},
      {u"Stock", jet::ColumnType::kInteger},     {u"Remarque", jet::ColumnType::kMemo},
      {u"Code", jet::ColumnType::kBinary, 8},    {u"Photo", jet::ColumnType::kOle},
  };
  t.indexes = {
      {u"PrimaryKey", {u"N°"}, jet::IndexKind::kPrimaryKey},
      {u"Catégorie", {u"Catégorie"}, jet::IndexKind::kPlain},
      {u"ProduitUnique", {u"Produit", u"Catégorie"}, jet::IndexKind::kUnique},
      {u"Stock", {u"Stock", u"Prix HT"}, jet::IndexKind::kPlain},
  };
  jet::Status written = (*db)->Write([&]() -> jet::Status {
    auto table = jet::CreateTable(**db, t);
    if (!table.ok()) return table.status();
    jet::TableWriter writer(**db, *table);
    // Names of many lengths, up to the column's: the unique index already
    // spans several pages, which a few more long names split.
    for (int i = 0; i < 80; ++i) {
      std::u16string n = jet::Utf8ToUtf16(std::to_string(i));
      std::u16string name = u"Produit " + n + u" " + std::u16string(size_t(i * 53 % 240), u"abcdeé"[i % 6]);
      auto added = writer.Insert({jet::Value::Null(), jet::Value::Text(i % 4 ? u"Aliment" : u"Riz"),
                                  jet::Value::Text(name), jet::Value::Currency(1000 * i),
                                  jet::Value::Double(i / 4.0), jet::Value::DateTime(45000 + i),
                                  jet::Value::Boolean(i % 2), jet::Value::Integer(i), jet::Value::Integer(-i),
                                  i % 5 ? jet::Value::Null() : jet::Value::Text(std::u16string(3000, u'é')),
                                  jet::Value::Binary({uint8_t(i)}), jet::Value::Null()});
      if (!added.ok()) return added.status();
    }
    return jet::Status::Ok();
  });
  if (!written.ok()) return;
  db->reset();
  StartingFiles().back() = env.Contents(kPath);
}

// Characters a text is drawn from: ASCII, accents, the euro sign, the
// characters Windows-1252 lacks or has elsewhere, and beyond Latin.
constexpr char16_t kAlphabet[] = u"aAbBzZ09 -'éÉèàçœŒ€ßÿ\u0081\u009dłŁ\u4e2d\u00a0\u2019\t";

std::u16string DrawText(FuzzedDataProvider& in, size_t max_chars) {
  size_t length = in.ConsumeIntegralInRange<size_t>(0, max_chars);
  std::u16string text;
  // A short pattern repeated: long texts stay cheap to draw.
  size_t pattern = std::min<size_t>(length, in.ConsumeIntegralInRange<size_t>(1, 12));
  for (size_t i = 0; i < pattern; ++i)
    text.push_back(kAlphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet / sizeof kAlphabet[0] - 2)]);
  while (!text.empty() && text.size() < length) text.push_back(text[text.size() % pattern]);
  return text;
}

// Up to 16 bytes drawn, then repeated up to the length. The input may end
// before the 16: the pattern is what came back, never what was asked for.
std::vector<uint8_t> DrawBytes(FuzzedDataProvider& in, size_t max_bytes) {
  size_t length = in.ConsumeIntegralInRange<size_t>(0, max_bytes);
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(std::min<size_t>(length, 16));
  const size_t pattern = bytes.size();
  while (pattern > 0 && bytes.size() < length) bytes.push_back(bytes[bytes.size() % pattern]);
  return bytes;
}

// A value for column `c`: NULL, the row's own, or a new one, now and then of
// another kind or out of the column's range.
jet::Value DrawValue(FuzzedDataProvider& in, const jet::ColumnDef& c, jet::JetVersion version, const jet::Value* own) {
  using jet::ColumnType;
  using jet::Value;
  uint8_t choice = in.ConsumeIntegral<uint8_t>();
  if (choice < 24) return Value::Null();
  if (choice < 96 && own) return *own;
  if (choice > 250) return Value::Text(u"12");  // of another kind, for most columns
  const bool wide = choice > 240;                 // past the column's range
  switch (c.type) {
    case ColumnType::kBoolean: return Value::Boolean(in.ConsumeBool());
    case ColumnType::kByte: return Value::Integer(wide ? in.ConsumeIntegral<int16_t>() : in.ConsumeIntegral<uint8_t>());
    case ColumnType::kInteger:
      return Value::Integer(wide ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegral<int16_t>());
    case ColumnType::kLong: return Value::Integer(wide ? in.ConsumeIntegral<int64_t>() : in.ConsumeIntegral<int32_t>());
    case ColumnType::kCurrency: return Value::Currency(in.ConsumeIntegral<int64_t>());
    case ColumnType::kSingle: return Value::Single(in.ConsumeFloatingPoint<float>());
    case ColumnType::kDouble: return Value::Double(in.ConsumeFloatingPoint<double>());
    case ColumnType::kDateTime:
      return Value::DateTime(wide ? in.ConsumeFloatingPoint<double>() : in.ConsumeFloatingPointInRange(-650000.0, 2900000.0));
    case ColumnType::kText: return Value::Text(DrawText(in, size_t(c.max_chars(version)) + (wide ? 3 : 0)));
    case ColumnType::kMemo: return Value::Text(DrawText(in, wide ? kMaxMemoChars : 300));
    case ColumnType::kBinary: return Value::Binary(DrawBytes(in, c.length + (wide ? 3 : 0)));
    case ColumnType::kOle: return Value::Binary(DrawBytes(in, wide ? 3 * kMaxMemoChars : 300));
    case ColumnType::kGuid: {
      std::array<uint8_t, 16> g{};
      for (uint8_t& b : g) b = in.ConsumeIntegral<uint8_t>();
      return Value::Guid(g);
    }
    case ColumnType::kDecimal: {
      jet::Decimal d;
      d.negative = in.ConsumeBool();
      d.low = in.ConsumeIntegral<uint64_t>() % (wide ? UINT64_MAX : 1000000000000000000ull);
      d.scale = c.scale;
      d.precision = c.precision;
      return Value::Dec(d);
    }
    default: return own ? *own : Value::Null();
  }
}

// The rows an update or a delete may pick, with their values.
struct SomeRows {
  std::vector<jet::RowLocation> where;
  std::vector<std::vector<jet::Value>> values;
};

SomeRows FirstRows(jet::Database& db, const jet::TableDef& table) {
  SomeRows rows;
  jet::TableScan scan(db.pager(), table);
  std::vector<jet::Value> values;
  while (rows.where.size() < kRowsToPickFrom && scan.Next()) {
    if (!jet::DecodeRowValues(db.pager(), table, scan.row(), &values).ok()) continue;
    rows.where.push_back(scan.location());
    rows.values.push_back(values);
  }
  return rows;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "write_fuzzer: %s\n", what.c_str());
  std::abort();
}

// A value as a failure shows it: its kind, then what it holds (texts and
// bytes cut short).
std::string Show(const jet::Value& v) {
  using Kind = jet::Value::Kind;
  char buffer[64];
  std::string s = std::to_string(int(v.kind())) + ":";
  switch (v.kind()) {
    case Kind::kNull: return "NULL";
    case Kind::kBoolean:
    case Kind::kInteger:
    case Kind::kCurrency: return s + std::to_string(v.integer());
    case Kind::kSingle:
    case Kind::kDouble:
    case Kind::kDateTime: std::snprintf(buffer, sizeof buffer, "%a", v.real()); return s + buffer;
    case Kind::kText: {
      std::string t = jet::Utf16ToUtf8(v.text().substr(0, 40));
      return s + "\"" + t + "\" (" + std::to_string(v.text().size()) + " characters)";
    }
    case Kind::kBinary:
    case Kind::kGuid:
      for (size_t i = 0; i < v.bytes().size() && i < 24; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", v.bytes()[i]);
        s += buffer;
      }
      return s + " (" + std::to_string(v.bytes().size()) + " bytes)";
    case Kind::kDecimal: {
      const jet::Decimal& d = v.decimal();
      std::snprintf(buffer, sizeof buffer, "%c%llu:%llu e-%d", d.negative ? '-' : '+', (unsigned long long)d.high,
                    (unsigned long long)d.low, d.scale);
      return s + buffer;
    }
  }
  return s;
}

// A decimal zero is stored without its sign.
jet::Value Unsigned(const jet::Value& v) {
  if (v.kind() != jet::Value::Kind::kDecimal || v.decimal().high != 0 || v.decimal().low != 0) return v;
  jet::Decimal d = v.decimal();
  d.negative = false;
  return jet::Value::Dec(d);
}

// Values as the file gives them back: AutoNumbers, complex ids and
// calculated results as the writer chose them,
// fixed-length texts padded to their length, a decimal zero without its sign,
// Single and Memo as given.
bool ReadsBackAs(const jet::TableDef& table, const std::vector<jet::Value>& given, const std::vector<jet::Value>& read,
                 std::string* which) {
  if (given.size() != read.size()) return false;
  for (size_t i = 0; i < given.size(); ++i) {
    const jet::ColumnDef& c = table.columns[i];
    // The writer gives these their values: numbers, complex ids, results.
    if (c.autonumber() || c.guid_autonumber() || c.type == jet::ColumnType::kComplex || c.calculated()) continue;
    if (c.type == jet::ColumnType::kText && c.fixed()) continue;
    if (Unsigned(given[i]) == read[i]) continue;
    if (c.type == jet::ColumnType::kBoolean && given[i].is_null()) continue;
    *which = jet::Utf16ToUtf8(c.name) + ": given " + Show(given[i]) + ", read " + Show(read[i]);
    return false;
  }
  return true;
}

jet::Status ChangeRow(FuzzedDataProvider& in, jet::Database& db, jet::TableDef& table, jet::RowChanges* changes);

// A file or a value added to a complex cell of one of the rows, or one of
// its files or values removed.
jet::Status ChangeComplexCell(FuzzedDataProvider& in, jet::Database& db, jet::RowChanges& changes,
                              jet::TableDef& table, const std::vector<jet::ComplexColumn>& complex) {
  SomeRows rows = FirstRows(db, table);
  if (rows.where.empty()) return jet::Status::Ok();
  const jet::RowLocation where = rows.where[in.ConsumeIntegralInRange<size_t>(0, rows.where.size() - 1)];
  const jet::ComplexColumn& c = complex[in.ConsumeIntegralInRange<size_t>(0, complex.size() - 1)];
  const bool add = in.ConsumeBool();
  if (c.kind == jet::ComplexKind::kAttachment) {
    if (add) {
      // A kind Access deflates, and one it keeps as it is.
      std::u16string name = DrawText(in, 20) + (in.ConsumeBool() ? u".txt" : u".jpg");
      return jet::AddAttachment(db, changes, table, where, c.column, {name, DrawBytes(in, 3 * kMaxMemoChars)});
    }
    ZORPA_ASSIGN_OR_RETURN(jet::ComplexCell cell, jet::FindComplexCell(db, changes, table, where, c.column,
                                                                       c.kind, "Pièce jointe"));
    ZORPA_ASSIGN_OR_RETURN(std::vector<jet::CellRow> files, jet::RowsOfCell(db, changes, cell));
    const int name = cell.flat->ColumnPosition(u"FileName");
    if (files.empty() || name < 0) return jet::Status::Ok();
    const jet::Value& stored = files[in.ConsumeIntegralInRange<size_t>(0, files.size() - 1)].values[size_t(name)];
    if (stored.kind() != jet::Value::Kind::kText) return jet::Status::Ok();
    return jet::RemoveAttachment(db, changes, table, where, c.column, stored.text());
  }
  if (c.kind != jet::ComplexKind::kMultipleValues) return jet::Status::Ok();
  if (!add) return jet::RemoveMultiValues(db, changes, table, where, c.column, std::nullopt).status();
  ZORPA_ASSIGN_OR_RETURN(std::optional<jet::ColumnDef> element, jet::MultiValueElement(db, table, c.column));
  if (!element) return jet::Status::Ok();
  return jet::AddMultiValue(db, changes, table, where, c.column, DrawValue(in, *element, db.version(), nullptr));
}

// One change; a refusal is a status. A table with complex columns is
// changed through RowChanges, which takes a deleted row's hidden values with
// it, and its cells get files and values of their own.
jet::Status Change(FuzzedDataProvider& in, jet::Database& db, jet::TableDef& table) {
  auto complex_columns = jet::ReadComplexColumns(db, table);
  if (!complex_columns.ok()) return complex_columns.status();
  std::vector<jet::ComplexColumn> complex;
  for (const jet::ComplexColumn& c : *complex_columns)
    if (c.complete()) complex.push_back(c);
  if (!complex.empty()) {
    jet::RowChanges changes(db);
    if (in.ConsumeBool()) return ChangeComplexCell(in, db, changes, table, complex);
    return ChangeRow(in, db, table, &changes);
  }
  return ChangeRow(in, db, table, nullptr);
}

// An insert, an update or a delete, through `changes` when given.
jet::Status ChangeRow(FuzzedDataProvider& in, jet::Database& db, jet::TableDef& table, jet::RowChanges* changes) {
  jet::TableWriter writer(db, table);
  const jet::JetVersion version = db.version();
  // A new row, a row like one of the table's (its keys land beside that
  // row's, in the same index pages), an update, or a delete.
  enum Kind : uint8_t { kInsert, kInsertLike, kUpdate, kDelete };
  const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(kInsert, kDelete);
  SomeRows rows;
  size_t pick = 0;
  if (kind != kInsert) {
    rows = FirstRows(db, table);
    if (rows.where.empty()) return jet::Status::Ok();
    pick = in.ConsumeIntegralInRange<size_t>(0, rows.where.size() - 1);
  }
  if (kind == kDelete) return changes ? changes->Delete(table, rows.where[pick]) : writer.Delete(rows.where[pick]);
  std::vector<jet::Value> values;
  for (size_t i = 0; i < table.columns.size(); ++i)
    values.push_back(DrawValue(in, table.columns[i], version, kind == kInsert ? nullptr : &rows.values[pick][i]));
  jet::RowLocation where;
  if (kind == kUpdate) {
    ZORPA_RETURN_IF_ERROR(changes ? changes->Update(table, rows.where[pick], values)
                                  : writer.Update(rows.where[pick], values));
    where = rows.where[pick];
  } else {
    ZORPA_ASSIGN_OR_RETURN(where, changes ? changes->Insert(table, values) : writer.Insert(values));
  }
  auto read = writer.Read(where);
  if (!read.ok()) Fail("a row just written cannot be read: " + read.status().message());
  std::string column;
  if (!ReadsBackAs(table, values, *read, &column)) Fail("a row just written reads back otherwise, column " + column);
  return jet::Status::Ok();
}

void ExpectClean(jet::Database& db, const char* after) {
  auto report = jet::CheckDatabase(db);
  if (!report.ok()) Fail(std::string("the file can no longer be checked after ") + after + ": " + report.status().message());
  if (!report->clean()) Fail(std::string("check after ") + after + ": " + report->problems.front());
}

}  // namespace
}  // namespace zorpa::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zorpa::jet::CreateOptions jet3, jet4;
  jet3.version = zorpa::jet::JetVersion::kJet3;
  jet4.version = zorpa::jet::JetVersion::kJet4;
  zorpa::fuzz::AddCreatedFile(jet3);
  zorpa::fuzz::AddCreatedFile(jet4);
  // An .accdb of Access 2010 of our own, picked as the samples are: saved
  // inputs that chose one of the two above still do.
  zorpa::fuzz::AddCreatedFile(zorpa::jet::AccdbOptions(zorpa::jet::kAce2010));
  zorpa::fuzz::LoadFixtures();
  const auto& files = zorpa::fuzz::StartingFiles();
  for (size_t i = 0; i < zorpa::fuzz::kCreatedFiles; ++i)
    if (files[i].empty()) std::fprintf(stderr, "write_fuzzer: file n° %zu of its own could not be made\n", i);
  std::fprintf(stderr, "write_fuzzer: %zu files to start from\n", files.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorpa;
  if (fuzz::StartingFiles().size() < fuzz::kCreatedFiles || size == 0) return 0;
  FuzzedDataProvider in(data, size);
  const std::vector<uint8_t>& start = fuzz::PickFile(in.ConsumeIntegral<uint8_t>());
  if (start.empty()) return 0;

  jet::testing::MemoryEnv env;
  env.SetContents(fuzz::kPath, start);
  jet::OpenOptions options;
  options.env = &env;
  options.read_only = false;
  auto db = jet::Database::Open(fuzz::kPath, options);
  if (!db.ok()) return 0;
  auto names = (*db)->UserTableNames();
  if (!names.ok()) return 0;
  // A complex column's hidden table is written through its cells only
  // (ChangeComplexCell), as Access shows it to no one; the made files list it
  // among the user tables.
  if (auto complex = jet::ReadComplexColumns(**db); complex.ok())
    for (const jet::ComplexColumn& c : *complex)
      std::erase_if(*names, [&](const std::u16string& n) { return !c.flat_table.empty() && n == c.flat_table; });
  // Nor are the engine's own tables a user's to write, whatever their flags.
  std::erase_if(*names, [](const std::u16string& n) { return jet::IsSystemTableName(n); });
  if (names->empty()) return 0;
  for (int w = 0; w < fuzz::kMaxWrites && in.remaining_bytes() > 0; ++w) {
    bool started = false;
    bool refused = false;
    jet::Status written = (*db)->Write([&]() -> jet::Status {
      started = true;
      int changes = in.ConsumeIntegralInRange(1, fuzz::kMaxChangesPerWrite);
      for (int n = 0; n < changes && in.remaining_bytes() > 0; ++n) {
        const std::u16string& name = (*names)[in.ConsumeIntegralInRange<size_t>(0, names->size() - 1)];
        auto table = (*db)->OpenTable(name);
        if (!table.ok()) fuzz::Fail("a table of the file cannot be opened: " + table.status().message());
        jet::Status changed = fuzz::Change(in, **db, *table);
        if (!changed.ok()) {
          refused = true;
          return changed;  // rolled back: the file as the last commit left it, checked already
        }
      }
      return jet::Status::Ok();
    });
    if (!started) return 0;
    if (refused) continue;
    if (!written.ok()) fuzz::Fail("commit: " + written.message());
    fuzz::ExpectClean(**db, "a commit");
  }
  return 0;
}
