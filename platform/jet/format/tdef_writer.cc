#include "platform/jet/format/tdef_writer.h"

#include <algorithm>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// A constant Jet 4 writes in its tdef header, column and logical-index
// descriptors; its meaning is unknown, every file has it.
constexpr uint32_t kJet4Constant = 0x0659;
// The same for the head of Jet 4 real-index descriptors.
constexpr uint32_t kJet4RealIndexConstant = 0x0783;

class BufferBuilder {
 public:
  size_t size() const { return bytes_.size(); }
  uint8_t* Grow(size_t n) {
    size_t at = bytes_.size();
    bytes_.resize(at + n, 0);
    return bytes_.data() + at;
  }
  void U8(uint8_t v) { *Grow(1) = v; }
  void U16(uint16_t v) { PutU16(Grow(2), v); }
  void U32(uint32_t v) { PutU32(Grow(4), v); }
  void RowPointer(RowLocation where) { EncodeRowPointer(Grow(kRowPointerBytes), where); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

Status AppendName(const Format& f, std::u16string_view name, BufferBuilder* out) {
  if (f.jet3()) {
    ZORPA_ASSIGN_OR_RETURN(std::string bytes, Utf16ToCp1252(name));
    if (bytes.size() > 255) return Status::InvalidArgument("nom trop long pour la définition de table");
    out->U8(uint8_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out->Grow(bytes.size()));
    return Status::Ok();
  }
  if (name.size() > 0x7FFF) return Status::InvalidArgument("nom trop long pour la définition de table");
  out->U16(uint16_t(name.size() * 2));
  for (char16_t c : name) out->U16(uint16_t(c));
  return Status::Ok();
}

void AppendHeader(const Format& f, const TableDef& t, BufferBuilder* out) {
  out->Grow(f.tdef_header_size);
  uint8_t* h = out->bytes().data();
  StartPage(h, kPageTableDef);
  // Bytes 2..3 (Jet 3 "VC", Jet 4 free space) belong to each page: see SplitTdefIntoPages.
  if (f.jet4()) {
    PutU32(h + 12, kJet4Constant);
    h[24] = 0x01;  // present in every Jet 4 tdef
    PutU32(h + kJet4TdefComplexIdOffset, t.last_complex_id);
  }
  PutU32(h + f.tdef_row_count_offset, t.row_count);
  PutU32(h + f.tdef_autonumber_offset, t.last_autonumber);
  h[f.tdef_table_type_offset] = t.table_type;
  PutU16(h + f.tdef_max_cols_offset, t.max_cols);
  PutU16(h + f.tdef_num_var_cols_offset, t.num_var_cols);
  PutU16(h + f.tdef_num_cols_offset, uint16_t(t.columns.size()));
  PutU32(h + f.tdef_num_logical_idx_offset, uint32_t(t.logical_indexes.size()));
  PutU32(h + f.tdef_num_real_idx_offset, uint32_t(t.real_indexes.size()));
  EncodeRowPointer(h + f.tdef_owned_map_offset, t.owned_map);
  EncodeRowPointer(h + f.tdef_free_map_offset, t.free_map);
}

void AppendColumn(const Format& f, bool system_table, const ColumnDef& c, BufferBuilder* out) {
  const TdefLayout& l = TdefLayout::For(f.version);
  uint8_t* d = out->Grow(f.column_descriptor_size);
  d[l.column_type] = c.StoredTypeCode();
  PutU16(d + l.column_number, c.number);
  PutU16(d + l.column_var_index, c.var_index);
  d[l.column_flags] = c.flags;
  PutU16(d + l.column_fixed_offset, c.fixed_offset);
  PutU16(d + l.column_length, c.length);
  if (f.jet3()) {
    PutU16(d + 7, 1);  // Access 97 has 1 here on every column
    PutU16(d + l.column_sort_order, c.sort_order);
    PutU16(d + l.column_code_page, c.code_page);
    return;
  }
  PutU32(d + 1, kJet4Constant);
  // Jet leaves 0 here on its own tables; Access writes the column number.
  PutU16(d + 9, system_table ? 0 : c.number);
  if (c.type == ColumnType::kDecimal) {
    d[l.column_precision] = c.precision;
    d[l.column_scale] = c.scale;
  } else {
    PutU16(d + l.column_sort_order, c.sort_order);
    d[l.column_sort_version] = c.sort_version;
  }
  d[l.column_extra_flags] = c.extra_flags;
}

void AppendRealIndex(const Format& f, const RealIndexDef& r, BufferBuilder* out) {
  const TdefLayout& l = TdefLayout::For(f.version);
  uint8_t* d = out->Grow(f.real_idx_descriptor_size);
  if (f.jet4()) PutU32(d, kJet4RealIndexConstant);
  for (size_t i = 0; i < kIndexColumnSlots; ++i) {
    uint8_t* slot = d + l.real_columns + kIndexColumnSlotSize * i;
    if (i < r.columns.size()) {
      PutU16(slot, r.columns[i].column_number);
      slot[2] = r.columns[i].ascending ? 0x01 : 0x00;
    } else {
      PutU16(slot, kNoIndexColumn);
    }
  }
  EncodeRowPointer(d + l.real_usage_map, r.usage_map);
  PutU32(d + l.real_root, r.root_page);
  d[l.real_flags] = r.flags;
}

void AppendLogicalIndex(const Format& f, const LogicalIndexDef& l, BufferBuilder* out) {
  const TdefLayout& at = TdefLayout::For(f.version);
  uint8_t* d = out->Grow(f.logical_idx_descriptor_size);
  if (f.jet4()) PutU32(d, kJet4Constant);
  PutU32(d + at.logical_number, l.number);
  PutU32(d + at.logical_real_index, l.real_index);
  d[at.logical_foreign_key_side] = l.foreign_key_side;
  PutU32(d + at.logical_foreign_index, uint32_t(l.foreign_index));
  PutU32(d + at.logical_foreign_table, l.foreign_table);
  d[at.logical_cascade_updates] = l.cascade_updates;
  d[at.logical_cascade_deletes] = l.cascade_deletes;
  d[at.logical_type] = l.index_type;
}

Status CheckCounts(const Format& f, const TableDef& t) {
  if (t.columns.empty()) return Status::InvalidArgument("une table doit avoir au moins une colonne");
  if (t.columns.size() > 255) return Status::InvalidArgument("une table ne peut pas avoir plus de 255 colonnes");
  for (const ColumnDef& c : t.columns)
    if (c.number >= t.max_cols) return Status::InvalidArgument("numéro de colonne hors limites");
  for (const RealIndexDef& r : t.real_indexes) {
    if (r.columns.empty() || r.columns.size() > kIndexColumnSlots)
      return Status::InvalidArgument("un index porte sur 1 à 10 colonnes");
  }
  for (const LogicalIndexDef& l : t.logical_indexes)
    if (l.real_index >= t.real_indexes.size()) return Status::InvalidArgument("index logique sans index réel");
  (void)f;
  return Status::Ok();
}

}  // namespace

Result<std::vector<uint8_t>> EncodeTableDef(const Format& f, const TableDef& t) {
  ZORPA_RETURN_IF_ERROR(CheckCounts(f, t));
  bool system_table = t.table_type == 'S';
  BufferBuilder out;
  AppendHeader(f, t, &out);
  for (const RealIndexDef& r : t.real_indexes) {
    out.U32(r.count_a);
    out.U32(r.count_b);
    if (f.jet4()) out.U32(0);
  }
  for (const ColumnDef& c : t.columns) AppendColumn(f, system_table, c, &out);
  for (const ColumnDef& c : t.columns) ZORPA_RETURN_IF_ERROR(AppendName(f, c.name, &out));
  for (const RealIndexDef& r : t.real_indexes) AppendRealIndex(f, r, &out);
  for (const LogicalIndexDef& l : t.logical_indexes) AppendLogicalIndex(f, l, &out);
  for (const LogicalIndexDef& l : t.logical_indexes) ZORPA_RETURN_IF_ERROR(AppendName(f, l.name, &out));
  for (const ColumnDef& c : t.columns) {
    if (!IsLongValue(c.type)) continue;
    out.U16(c.number);
    out.RowPointer(c.lval_owned_map.value_or(RowLocation{}));
    out.RowPointer(c.lval_free_map.value_or(RowLocation{}));
  }
  out.U16(kTdefEnd);
  PutU32(out.bytes().data() + kTdefLengthOffset, uint32_t(out.size()));
  return std::move(out.bytes());
}

uint32_t TdefPageCount(const Format& f, size_t length) {
  if (length <= f.page_size) return 1;
  size_t per_continuation = f.page_size - kPageHeadSize;
  return uint32_t(1 + (length - f.page_size + per_continuation - 1) / per_continuation);
}

Result<std::vector<Page>> SplitTdefIntoPages(const Format& f, std::span<const uint8_t> buffer,
                                             std::span<const uint32_t> pages) {
  if (buffer.size() < f.tdef_header_size || buffer.size() > UINT32_MAX)
    return Status::InvalidArgument("définition de table de longueur impossible (" + std::to_string(buffer.size()) + " octets)");
  if (pages.size() != TdefPageCount(f, buffer.size()))
    return Status::InvalidArgument("la définition de table de " + std::to_string(buffer.size()) + " octets demande " +
                                   std::to_string(TdefPageCount(f, buffer.size())) + " page(s), " +
                                   std::to_string(pages.size()) + " prévue(s)");
  std::vector<Page> images;
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    Page page(f.page_size, 0);
    size_t used;
    if (i == 0) {
      used = std::min<size_t>(buffer.size(), f.page_size);
      std::copy_n(buffer.begin(), used, page.begin());
    } else {
      size_t chunk = std::min<size_t>(buffer.size() - at, f.page_size - kPageHeadSize);
      std::copy_n(buffer.begin() + at, chunk, page.begin() + kPageHeadSize);
      used = kPageHeadSize + chunk;
    }
    at = i == 0 ? used : at + (used - kPageHeadSize);
    StartPage(page.data(), kPageTableDef);
    if (f.jet3()) {
      page[kPageFreeSpaceOffset] = 'V';
      page[kPageFreeSpaceOffset + 1] = 'C';
    } else {
      // Jet 4 keeps the page's free space here, 0 when full.
      size_t free_space = f.page_size >= used + 8 ? f.page_size - used - 8 : 0;
      SetPageFreeSpace(page.data(), uint16_t(free_space));
    }
    SetPageOwner(page.data(), i + 1 < pages.size() ? pages[i + 1] : 0);
    images.push_back(std::move(page));
  }
  return images;
}

}  // namespace zorpa::jet
