#include "platform/jet/format/table_def.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

Status Bad(uint32_t tdef_page, const std::string& what) {
  return Status::Corrupt("définition de table en page " + std::to_string(tdef_page) + " : " + what);
}

// Gathers the first page and its continuation pages into one buffer.
Result<std::vector<uint8_t>> ReadTdefBuffer(Pager& pager, uint32_t first, std::vector<uint32_t>* pages) {
  std::vector<uint8_t> buffer;
  std::set<uint32_t> seen;
  uint32_t page_number = first;
  while (page_number != 0) {
    if (!seen.insert(page_number).second) return Bad(first, "chaîne de pages en boucle");
    if (seen.size() > 2048) return Bad(first, "trop de pages de continuation");
    ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(page_number));
    Bytes b(*page);
    if (!IsPageOfType(b, kPageTableDef))
      return Bad(first, "la page " + std::to_string(page_number) + " n'est pas une page de définition");
    if (buffer.empty()) buffer.assign(b.begin(), b.end());
    else buffer.insert(buffer.end(), b.begin() + kPageHeadSize, b.end());
    pages->push_back(page_number);
    page_number = PageOwner(b);  // the next page of the definition
  }
  return buffer;
}

// Reads names as stored in the tdef: 1-byte length + cp1252 (Jet 3), 2-byte
// byte length + UCS-2 (Jet 4).
class NameReader {
 public:
  NameReader(Bytes b, JetVersion v, uint32_t tdef) : b_(b), v_(v), tdef_(tdef) {}
  Result<std::u16string> Next(size_t* pos) {
    size_t prefix = v_ == JetVersion::kJet3 ? 1 : 2;
    if (!InRange(b_, *pos, prefix)) return Bad(tdef_, "nom tronqué");
    size_t len = prefix == 1 ? U8(b_, *pos) : U16(b_, *pos);
    *pos += prefix;
    if (!InRange(b_, *pos, len)) return Bad(tdef_, "nom tronqué");
    std::u16string name;
    if (v_ == JetVersion::kJet3) {
      name = Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(b_.data() + *pos), len));
    } else {
      if (len % 2) return Bad(tdef_, "longueur de nom impaire");
      for (size_t i = 0; i < len; i += 2) name.push_back(char16_t(U16(b_, *pos + i)));
    }
    *pos += len;
    return name;
  }

 private:
  Bytes b_;
  JetVersion v_;
  uint32_t tdef_;
};

Result<ColumnDef> ParseColumn(const Format& f, Bytes b, size_t at, uint32_t tdef) {
  ColumnDef c;
  c.descriptor_offset = at;
  uint8_t type = U8(b, at);
  if (!IsKnownColumnType(type)) return Bad(tdef, "type de colonne inconnu " + std::to_string(type));
  c.type = ColumnType(type);
  if (f.jet3()) {
    c.number = U16(b, at + 1);
    c.var_index = U16(b, at + 3);
    c.sort_order = U16(b, at + 9);
    c.code_page = U16(b, at + 11);
    c.flags = U8(b, at + 13);
    c.fixed_offset = U16(b, at + 14);
    c.length = U16(b, at + 16);
  } else {
    c.number = U16(b, at + 5);
    c.var_index = U16(b, at + 7);
    c.sort_order = U16(b, at + 11);
    c.precision = U8(b, at + 11);
    c.scale = U8(b, at + 12);
    c.sort_version = U8(b, at + 14);
    c.flags = U8(b, at + 15);
    c.extra_flags = U8(b, at + 16);
    c.fixed_offset = U16(b, at + 21);
    c.length = U16(b, at + 23);
  }
  return c;
}

Result<RealIndexDef> ParseRealIndex(const Format& f, Bytes b, size_t at, uint32_t number, uint32_t tdef) {
  RealIndexDef r;
  r.number = number;
  r.descriptor_offset = at;
  size_t base = f.jet3() ? at : at + 4;
  for (int i = 0; i < 10; ++i) {
    uint16_t col = U16(b, base + 3 * i);
    if (col == 0xFFFF) continue;
    r.columns.push_back(IndexColumnRef{col, (U8(b, base + 3 * i + 2) & 0x01) != 0});
  }
  r.usage_map = DecodeRowPointer(b, base + 30);
  r.root_page = U32(b, base + 34);
  r.flags = U8(b, f.jet3() ? at + 38 : at + 46);
  if (r.columns.empty()) return Bad(tdef, "index sans colonne");
  return r;
}

LogicalIndexDef ParseLogicalIndex(const Format& f, Bytes b, size_t at) {
  size_t base = f.jet3() ? at : at + 4;
  LogicalIndexDef l;
  l.number = U32(b, base);
  l.real_index = U32(b, base + 4);
  l.foreign_key_side = U8(b, base + 8);
  l.foreign_index = int32_t(U32(b, base + 9));
  l.foreign_table = U32(b, base + 13);
  l.cascade_updates = U8(b, base + 17);
  l.cascade_deletes = U8(b, base + 18);
  l.index_type = U8(b, base + 19);
  return l;
}

Status CheckColumns(const Format& f, const TableDef& t) {
  std::set<uint16_t> numbers;
  for (const ColumnDef& c : t.columns) {
    if (!numbers.insert(c.number).second) return Bad(t.tdef_page, "numéro de colonne en double");
    if (c.number >= t.max_cols) return Bad(t.tdef_page, "numéro de colonne hors limites");
    if (c.type == ColumnType::kBoolean) continue;
    if (c.fixed()) {
      size_t size = c.fixed_size();
      if (size == 0 && !IsLongValue(c.type)) return Bad(t.tdef_page, "colonne fixe de taille nulle");
      if (uint32_t(c.fixed_offset) + size > f.page_size) return Bad(t.tdef_page, "colonne fixe hors de la ligne");
    } else if (c.var_index >= t.num_var_cols && c.var_index >= t.max_cols) {
      return Bad(t.tdef_page, "index de colonne variable hors limites");
    }
  }
  return Status::Ok();
}

}  // namespace

const ColumnDef* TableDef::FindColumn(std::u16string_view n) const {
  for (const ColumnDef& c : columns)
    if (SameNameIgnoringCase(c.name, n)) return &c;
  return nullptr;
}

ColumnDef* TableDef::FindColumn(std::u16string_view n) {
  return const_cast<ColumnDef*>(std::as_const(*this).FindColumn(n));
}

const ColumnDef* TableDef::ColumnByNumber(uint16_t number) const {
  int pos = ColumnPosition(number);
  return pos < 0 ? nullptr : &columns[size_t(pos)];
}

int TableDef::ColumnPosition(uint16_t number) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].number == number) return int(i);
  return -1;
}

int TableDef::ColumnPosition(std::u16string_view n) const {
  const ColumnDef* c = FindColumn(n);
  return c ? int(c - columns.data()) : -1;
}

Result<TableDef> ReadTableDef(Pager& pager, uint32_t tdef_page) {
  const Format& f = pager.format();
  TableDef t;
  t.tdef_page = tdef_page;
  ZORPA_ASSIGN_OR_RETURN(t.buffer, ReadTdefBuffer(pager, tdef_page, &t.pages));
  Bytes b(t.buffer);
  t.length = U32(b, 8);
  t.row_count = U32(b, f.tdef_row_count_offset);
  t.last_autonumber = U32(b, f.tdef_autonumber_offset);
  t.table_type = U8(b, f.tdef_table_type_offset);
  t.max_cols = U16(b, f.tdef_max_cols_offset);
  t.num_var_cols = U16(b, f.tdef_num_var_cols_offset);
  t.num_cols = U16(b, f.tdef_num_cols_offset);
  uint32_t num_logical = U32(b, f.tdef_num_logical_idx_offset);
  uint32_t num_real = U32(b, f.tdef_num_real_idx_offset);
  t.owned_map = DecodeRowPointer(b, f.tdef_owned_map_offset);
  t.free_map = DecodeRowPointer(b, f.tdef_free_map_offset);
  if (num_real > 1000 || num_logical > 1000 || t.num_cols > t.max_cols || t.max_cols > 4096)
    return Bad(tdef_page, "compteurs invraisemblables");

  size_t pos = f.tdef_header_size;
  if (!InRange(b, pos, size_t(num_real) * f.real_idx_count_block_size)) return Bad(tdef_page, "tronquée");
  std::vector<std::pair<uint32_t, uint32_t>> counts;
  for (uint32_t i = 0; i < num_real; ++i, pos += f.real_idx_count_block_size)
    counts.emplace_back(U32(b, pos), U32(b, pos + 4));

  if (!InRange(b, pos, size_t(t.num_cols) * f.column_descriptor_size)) return Bad(tdef_page, "colonnes tronquées");
  for (uint16_t i = 0; i < t.num_cols; ++i, pos += f.column_descriptor_size) {
    ZORPA_ASSIGN_OR_RETURN(ColumnDef c, ParseColumn(f, b, pos, tdef_page));
    t.columns.push_back(std::move(c));
  }
  NameReader names(b, f.version, tdef_page);
  for (ColumnDef& c : t.columns) {
    ZORPA_ASSIGN_OR_RETURN(c.name, names.Next(&pos));
  }
  // Access may store the descriptors in name order (its own tables always
  // are); a table's columns are its column numbers' order for every reader.
  std::stable_sort(t.columns.begin(), t.columns.end(),
                   [](const ColumnDef& a, const ColumnDef& b) { return a.number < b.number; });

  if (!InRange(b, pos, size_t(num_real) * f.real_idx_descriptor_size)) return Bad(tdef_page, "index tronqués");
  for (uint32_t i = 0; i < num_real; ++i, pos += f.real_idx_descriptor_size) {
    ZORPA_ASSIGN_OR_RETURN(RealIndexDef r, ParseRealIndex(f, b, pos, i, tdef_page));
    r.count_a = counts[i].first;
    r.count_b = counts[i].second;
    for (const IndexColumnRef& ref : r.columns)
      if (!t.ColumnByNumber(ref.column_number)) return Bad(tdef_page, "index sur une colonne inexistante");
    t.real_indexes.push_back(std::move(r));
  }
  if (!InRange(b, pos, size_t(num_logical) * f.logical_idx_descriptor_size)) return Bad(tdef_page, "index tronqués");
  for (uint32_t i = 0; i < num_logical; ++i, pos += f.logical_idx_descriptor_size) {
    LogicalIndexDef l = ParseLogicalIndex(f, b, pos);
    if (l.real_index >= num_real) return Bad(tdef_page, "index logique sans index réel");
    t.logical_indexes.push_back(l);
  }
  for (LogicalIndexDef& l : t.logical_indexes) {
    ZORPA_ASSIGN_OR_RETURN(l.name, names.Next(&pos));
  }

  // Long-value column maps, until the FF FF terminator.
  while (InRange(b, pos, 2) && U16(b, pos) != 0xFFFF) {
    if (!InRange(b, pos, 10)) return Bad(tdef_page, "liste des valeurs longues tronquée");
    uint16_t number = U16(b, pos);
    for (ColumnDef& c : t.columns) {
      if (c.number != number) continue;
      // A pointer to page 0 means the map was never made.
      RowLocation owned = DecodeRowPointer(b, pos + 2), free = DecodeRowPointer(b, pos + 6);
      if (owned.page != 0) c.lval_owned_map = owned;
      if (free.page != 0) c.lval_free_map = free;
    }
    pos += 10;
  }
  ZORPA_RETURN_IF_ERROR(CheckColumns(f, t));
  return t;
}

}  // namespace zorpa::jet
