// A hostile file opened and read through: every table of the catalog (the
// system ones too), every row with all its values, long values included, and
// every index walked from its first entry with the cursor, then sought again
// at a key it holds; a table's complex cells and attachments read as export
// and pieces-jointes read them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_database.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/db/table_attachments.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::fuzz {
namespace {

// Enough to cross several pages of any table and index, few enough that one
// input stays well under a second.
constexpr int kMaxTables = 64;
constexpr int kMaxRowsPerTable = 2000;
constexpr int kMaxEntriesPerIndex = 4000;

void ReadRows(jet::Database& db, const jet::TableDef& table) {
  jet::TableScan scan(db.pager(), table);
  std::vector<jet::Value> values;
  for (int rows = 0; rows < kMaxRowsPerTable && scan.Next(); ++rows) {
    (void)jet::DecodeRowValues(db.pager(), table, scan.row(), &values);
  }
}

void WalkIndex(jet::Database& db, const jet::TableDef& table, const jet::RealIndexDef& index) {
  jet::IndexCursor cursor(db.pager(), table, index);
  if (!cursor.SeekFirst().ok()) return;
  std::vector<uint8_t> middle_key;
  for (int n = 0; n < kMaxEntriesPerIndex && cursor.Valid(); ++n) {
    if (n == 7) middle_key = cursor.entry().key;
    if (!cursor.Next().ok()) break;
  }
  if (middle_key.empty()) return;
  jet::IndexCursor seeker(db.pager(), table, index);
  if (seeker.Seek(middle_key).ok() && seeker.Valid()) (void)seeker.Next();
}

void ReadComplexCells(jet::Database& db, const jet::TableDef& table) {
  (void)jet::ComplexCellTexts::Load(db, table);
  int files = 0;
  (void)jet::ForEachAttachment(db, table, [&](const jet::TableAttachment&) {
    return ++files < kMaxRowsPerTable ? jet::Status::Ok() : jet::Status::Cancelled("assez");
  });
}

}  // namespace
}  // namespace zorpa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorpa;
  auto opened = fuzz::OpenInMemory(data, size);
  if (!opened) return 0;
  jet::Database& db = *opened->db;
  (void)db.UserTableNames();
  auto catalog = jet::ReadCatalog(db.pager());
  if (!catalog.ok()) return 0;
  int tables = 0;
  for (const jet::CatalogEntry& entry : *catalog) {
    if (!entry.is_table()) continue;
    if (++tables > fuzz::kMaxTables) break;
    auto table = db.OpenTable(entry);
    if (!table.ok()) continue;
    fuzz::ReadRows(db, *table);
    fuzz::ReadComplexCells(db, *table);
    for (const jet::RealIndexDef& index : table->real_indexes) fuzz::WalkIndex(db, *table, index);
  }
  return 0;
}
