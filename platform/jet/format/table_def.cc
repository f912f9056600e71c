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
  const TdefLayout& l = TdefLayout::For(f.version);
  ColumnDef c;
  c.descriptor_offset = at;
  uint8_t type = U8(b, at + l.column_type);
  if (!IsKnownColumnType(type)) return Bad(tdef, "type de colonne inconnu " + std::to_string(type));
  c.type = ColumnType(type);
  c.number = U16(b, at + l.column_number);
  c.var_index = U16(b, at + l.column_var_index);
  c.sort_order = U16(b, at + l.column_sort_order);
  c.flags = U8(b, at + l.column_flags);
  c.fixed_offset = U16(b, at + l.column_fixed_offset);
  c.length = U16(b, at + l.column_length);
  if (f.jet3()) {
    c.code_page = U16(b, at + l.column_code_page);
  } else {
    c.precision = U8(b, at + l.column_precision);
    c.scale = U8(b, at + l.column_scale);
    c.sort_version = U8(b, at + l.column_sort_version);
    c.extra_flags = U8(b, at + l.column_extra_flags);
  }
  // A calculated Text of no length holds a Memo result, stored as a memo is.
  if (c.calculated() && c.type == ColumnType::kText && c.length == 0) c.type = ColumnType::kMemo;
  return c;
}

Result<RealIndexDef> ParseRealIndex(const Format& f, Bytes b, size_t at, uint32_t number, uint32_t tdef) {
  const TdefLayout& l = TdefLayout::For(f.version);
  RealIndexDef r;
  r.number = number;
  r.descriptor_offset = at;
  for (size_t i = 0; i < kIndexColumnSlots; ++i) {
    const size_t slot = at + l.real_columns + kIndexColumnSlotSize * i;
    uint16_t col = U16(b, slot);
    if (col == kNoIndexColumn) continue;
    r.columns.push_back(IndexColumnRef{col, (U8(b, slot + 2) & 0x01) != 0});
  }
  r.usage_map = DecodeRowPointer(b, at + l.real_usage_map);
  r.root_page = U32(b, at + l.real_root);
  r.flags = U8(b, at + l.real_flags);
  if (r.columns.empty()) return Bad(tdef, "index sans colonne");
  return r;
}

LogicalIndexDef ParseLogicalIndex(const Format& f, Bytes b, size_t at) {
  const TdefLayout& d = TdefLayout::For(f.version);
  LogicalIndexDef l;
  l.number = U32(b, at + d.logical_number);
  l.real_index = U32(b, at + d.logical_real_index);
  l.foreign_key_side = U8(b, at + d.logical_foreign_key_side);
  l.foreign_index = int32_t(U32(b, at + d.logical_foreign_index));
  l.foreign_table = U32(b, at + d.logical_foreign_table);
  l.cascade_updates = U8(b, at + d.logical_cascade_updates);
  l.cascade_deletes = U8(b, at + d.logical_cascade_deletes);
  l.index_type = U8(b, at + d.logical_type);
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
      if (size == 0) return Bad(t.tdef_page, "colonne fixe de taille nulle");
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
  t.length = U32(b, kTdefLengthOffset);
  t.row_count = U32(b, f.tdef_row_count_offset);
  t.last_autonumber = U32(b, f.tdef_autonumber_offset);
  if (f.jet4()) t.last_complex_id = U32(b, kJet4TdefComplexIdOffset);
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
  while (InRange(b, pos, 2) && U16(b, pos) != kTdefEnd) {
    if (!InRange(b, pos, kLongValueMapEntrySize)) return Bad(tdef_page, "liste des valeurs longues tronquée");
    uint16_t number = U16(b, pos);
    for (ColumnDef& c : t.columns) {
      if (c.number != number) continue;
      // A pointer to page 0 means the map was never made.
      RowLocation owned = DecodeRowPointer(b, pos + 2), free = DecodeRowPointer(b, pos + 2 + kRowPointerBytes);
      if (owned.page != 0) c.lval_owned_map = owned;
      if (free.page != 0) c.lval_free_map = free;
    }
    pos += kLongValueMapEntrySize;
  }
  ZORPA_RETURN_IF_ERROR(CheckColumns(f, t));
  return t;
}

Result<bool> RefreshTableCounters(Pager& pager, TableDef* t) {
  const Format& f = pager.format();
  std::vector<uint32_t> pages;
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> buffer, ReadTdefBuffer(pager, t->tdef_page, &pages));
  if (pages != t->pages || buffer.size() != t->buffer.size()) return false;
  std::vector<size_t> counters = {f.tdef_row_count_offset, f.tdef_autonumber_offset};
  if (f.jet4()) counters.push_back(kJet4TdefComplexIdOffset);
  for (size_t i = 0; i < t->real_indexes.size(); ++i)
    counters.push_back(f.tdef_header_size + i * f.real_idx_count_block_size + 4);
  // Everything but the counters compared, in runs between them.
  std::sort(counters.begin(), counters.end());
  size_t from = 0;
  for (size_t at : counters) {
    if (at + 4 > buffer.size() || at + 4 > f.page_size || at < from) return false;
    if (!std::equal(buffer.begin() + long(from), buffer.begin() + long(at), t->buffer.begin() + long(from))) return false;
    from = at + 4;
  }
  if (!std::equal(buffer.begin() + long(from), buffer.end(), t->buffer.begin() + long(from))) return false;
  Bytes b(buffer);
  t->row_count = U32(b, f.tdef_row_count_offset);
  t->last_autonumber = U32(b, f.tdef_autonumber_offset);
  if (f.jet4()) t->last_complex_id = U32(b, kJet4TdefComplexIdOffset);
  for (size_t i = 0; i < t->real_indexes.size(); ++i)
    t->real_indexes[i].count_b = U32(b, f.tdef_header_size + i * f.real_idx_count_block_size + 4);
  t->buffer = std::move(buffer);
  return true;
}

}  // namespace zorpa::jet
