#include "platform/jet/rows/long_value_writer.h"

#include <algorithm>
#include <optional>

#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/rows/long_value.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {


// The largest row a long-value page can take (an empty page, one slot).
uint32_t MaxLvalRow(const Format& f) { return f.page_size - SlotTableEnd(f, 1); }

// Puts one long-value row on a page of the column that has room, or a new one.
Result<RowLocation> PlaceLvalRow(Pager& pager, const ColumnDef& column, Bytes row) {
  const Format& f = pager.format();
  ZORPA_ASSIGN_OR_RETURN(UsageMap free, ReadUsageMap(pager, *column.lval_free_map));
  for (uint32_t candidate : free.pages) {
    ZORPA_ASSIGN_OR_RETURN(PageRef page, pager.Read(candidate));
    if (PageType(Bytes(*page)) != kPageData || PageOwner(Bytes(*page)) != kLvalOwner) continue;
    if (!DataPageHasRoomFor(f, *page, uint32_t(row.size()))) continue;
    ZORPA_ASSIGN_OR_RETURN(Page * writable, pager.Modify(candidate));
    ZORPA_ASSIGN_OR_RETURN(uint16_t slot, PutRowInPage(f, writable, row));
    if (DataPageFreeSpace(f, *writable) < 64 && !DataPageHasRoomFor(f, *writable, 64))
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, *column.lval_free_map, candidate, false));
    return RowLocation{candidate, slot};
  }
  ZORPA_ASSIGN_OR_RETURN(uint32_t number, AllocatePage(pager));
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(number));
  InitDataPage(f, kLvalOwner, page);
  ZORPA_ASSIGN_OR_RETURN(uint16_t slot, PutRowInPage(f, page, row));
  ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, *column.lval_owned_map, number, true));
  if (DataPageFreeSpace(f, *page) >= 64) ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, *column.lval_free_map, number, true));
  return RowLocation{number, slot};
}

Result<std::vector<uint8_t>> StoredBytes(const Format& f, const ColumnDef& column, const Value& value) {
  if (column.type == ColumnType::kMemo) {
    if (value.kind() != Value::Kind::kText)
      return Status::InvalidArgument("la colonne " + Quoted(column.name) + " (Mémo) attend du texte", 3464);
    Result<std::vector<uint8_t>> text = EncodeStoredText(f.version, column.compressed_unicode(), value.text());
    if (!text.ok()) return text.status().WithContext("colonne " + Quoted(column.name));
    if (column.calculated()) return WrapCalculatedResult(*text);
    return text;
  }
  if (value.kind() != Value::Kind::kBinary)
    return Status::InvalidArgument("la colonne " + Quoted(column.name) + " (Objet OLE) attend des octets", 3464);
  return value.bytes();
}

}  // namespace

Result<std::vector<uint8_t>> WriteLongValue(Pager& pager, const ColumnDef& column, const Value& value) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> data, StoredBytes(pager.format(), column, value));
  return WriteLongValueBytes(pager, column, data);
}

Result<std::vector<uint8_t>> WriteLongValueBytes(Pager& pager, const ColumnDef& column, Bytes data) {
  const Format& f = pager.format();
  if (data.size() > kMaxLongValueLength) return Status::Constraint("valeur trop grande pour la colonne " + Quoted(column.name));
  LongValueHeader header;
  header.length = uint32_t(data.size());
  if (data.size() <= kMaxInlineLongValue) {
    header.kind = LongValueKind::kInline;
    ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> field, EncodeLongValueHeader(header));
    field.insert(field.end(), data.begin(), data.end());
    return field;
  }
  if (!column.lval_owned_map || !column.lval_free_map)
    return Status::Corrupt("la colonne " + Quoted(column.name) + " n'a pas de pages de valeurs longues");
  if (data.size() <= MaxLvalRow(f)) {
    header.kind = LongValueKind::kSingleRow;
    ZORPA_ASSIGN_OR_RETURN(header.first, PlaceLvalRow(pager, column, data));
    return EncodeLongValueHeader(header);
  }
  // A chain, written from its last chunk so that each chunk knows the next.
  const size_t chunk = f.lval_chunk_data;
  size_t chunks = (data.size() + chunk - 1) / chunk;
  RowLocation next{0, 0};
  for (size_t i = chunks; i-- > 0;) {
    size_t begin = i * chunk, end = std::min(data.size(), begin + chunk);
    std::vector<uint8_t> row(kLongValueLinkHeaderSize, 0);
    if (i + 1 < chunks) EncodeRowPointer(row.data(), next);
    row.insert(row.end(), data.begin() + long(begin), data.begin() + long(end));
    ZORPA_ASSIGN_OR_RETURN(next, PlaceLvalRow(pager, column, row));
  }
  header.kind = LongValueKind::kChain;
  header.first = next;
  return EncodeLongValueHeader(header);
}

Status FreeLongValue(Pager& pager, const ColumnDef& column, Bytes field) {
  if (field.size() < kLongValueHeaderSize) return Status::Ok();
  std::vector<RowLocation> rows;
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> ignored, ReadLongValueBytes(pager, field, &rows));
  // A page left without a live row goes back to the file, for any owner to
  // take again, when it is one of the column's own: kept, it would stay in
  // the column's maps for good, a whole page for the next small value.
  std::optional<UsageMap> owned;
  std::vector<uint32_t> given_back;
  for (RowLocation where : rows) {
    if (std::find(given_back.begin(), given_back.end(), where.page) != given_back.end()) continue;
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(where.page));
    ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(pager.format(), page, where.slot));
    if (!column.lval_free_map) continue;
    if (column.lval_owned_map && DataPageIsEmpty(pager.format(), *page)) {
      if (!owned) {
        ZORPA_ASSIGN_OR_RETURN(owned, ReadUsageMap(pager, *column.lval_owned_map));
      }
      if (std::find(owned->pages.begin(), owned->pages.end(), where.page) != owned->pages.end()) {
        ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, *column.lval_free_map, where.page, false));
        ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, *column.lval_owned_map, where.page, false));
        ZORPA_RETURN_IF_ERROR(FreePage(pager, where.page));
        given_back.push_back(where.page);
        continue;
      }
    }
    ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager, *column.lval_free_map, where.page, true));
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
