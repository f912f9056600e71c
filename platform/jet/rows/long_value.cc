#include "platform/jet/rows/long_value.h"

#include <set>
#include <string>

#include "platform/jet/format/data_page.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

constexpr uint32_t kMaxLongValue = 256u << 20;  // far beyond any real memo; bounds memory

Status BadLval(const std::string& what) { return Status::Corrupt("valeur longue (mémo/OLE) illisible : " + what); }

Result<Bytes> ReadLvalRow(const Format& format, const PageReader& read, RowLocation where, PageRef* holder) {
  ZORPA_ASSIGN_OR_RETURN(PageRef page, read(where.page));
  ZORPA_ASSIGN_OR_RETURN(DataPage dp, DataPage::Parse(format, where.page, page));
  if (dp.owner() != kLvalOwner) return BadLval("la page " + std::to_string(where.page) + " n'est pas une page de valeurs longues");
  ZORPA_ASSIGN_OR_RETURN(SlotInfo s, dp.Slot(where.slot));
  if (s.deleted()) return BadLval("ligne supprimée en page " + std::to_string(where.page));
  *holder = page;
  return dp.Row(s);
}

}  // namespace

Result<LongValueHeader> ParseLongValueHeader(Bytes field) {
  if (field.size() < kLongValueHeaderSize) return BadLval("en-tête tronqué");
  LongValueHeader h;
  uint32_t word = U32(field, 0);
  h.length = word & kMaxLongValueLength;
  uint8_t kind = uint8_t(word >> 24) & 0xC0;
  if (kind != 0x00 && kind != 0x40 && kind != 0x80) return BadLval("type de stockage inconnu");
  h.kind = LongValueKind(kind);
  h.first = DecodeRowPointer(field, kLongValuePointerOffset);
  if (h.length > kMaxLongValue) return BadLval("longueur invraisemblable");
  return h;
}

Result<std::vector<uint8_t>> EncodeLongValueHeader(const LongValueHeader& header) {
  if (header.length > kMaxLongValueLength) return Status::Constraint("valeur longue de " + std::to_string(header.length) + " octets : trop grande");
  std::vector<uint8_t> field(kLongValueHeaderSize, 0);
  PutU32(field.data(), header.length | (uint32_t(header.kind) << 24));
  if (header.kind != LongValueKind::kInline) EncodeRowPointer(field.data() + kLongValuePointerOffset, header.first);
  return field;
}

Result<std::vector<uint8_t>> ReadLongValueBytes(Pager& pager, Bytes field, std::vector<RowLocation>* visited) {
  return ReadLongValueBytesWith(pager.format(), field, [&pager](uint32_t page) { return pager.Read(page); }, visited);
}

Result<std::vector<uint8_t>> ReadLongValueBytesWith(const Format& format, Bytes field, const PageReader& read,
                                                    std::vector<RowLocation>* visited) {
  ZORPA_ASSIGN_OR_RETURN(LongValueHeader h, ParseLongValueHeader(field));
  std::vector<uint8_t> out;
  if (h.kind == LongValueKind::kInline) {
    if (field.size() - kLongValueHeaderSize < h.length) return BadLval("données en ligne tronquées");
    out.assign(field.begin() + kLongValueHeaderSize, field.begin() + kLongValueHeaderSize + h.length);
    return out;
  }
  PageRef holder;
  if (h.kind == LongValueKind::kSingleRow) {
    ZORPA_ASSIGN_OR_RETURN(Bytes row, ReadLvalRow(format, read, h.first, &holder));
    if (visited) visited->push_back(h.first);
    if (row.size() < h.length) return BadLval("ligne plus courte que la valeur");
    out.assign(row.begin(), row.begin() + h.length);
    return out;
  }
  std::set<RowLocation> seen;
  RowLocation at = h.first;
  out.reserve(h.length);
  while (out.size() < h.length) {
    if (!seen.insert(at).second) return BadLval("chaîne en boucle");
    ZORPA_ASSIGN_OR_RETURN(Bytes row, ReadLvalRow(format, read, at, &holder));
    if (visited) visited->push_back(at);
    if (row.size() < kLongValueLinkHeaderSize) return BadLval("maillon de chaîne trop court");
    RowLocation next = DecodeRowPointer(row, 0);
    size_t take = std::min<size_t>(row.size() - kLongValueLinkHeaderSize, h.length - out.size());
    out.insert(out.end(), row.begin() + kLongValueLinkHeaderSize, row.begin() + kLongValueLinkHeaderSize + take);
    if (next.page == 0) break;
    at = next;
  }
  if (out.size() != h.length) return BadLval("chaîne plus courte que la valeur");
  return out;
}

Result<Value> ReadLongValue(Pager& pager, const ColumnDef& column, const RawField& field) {
  return ReadLongValueWith(pager.format(), column, field, [&pager](uint32_t page) { return pager.Read(page); });
}

Result<Value> ReadLongValueWith(const Format& format, const ColumnDef& column, const RawField& field,
                                const PageReader& read) {
  if (!field.present) return Value::Null();
  if (field.bytes.empty()) {
    if (column.type == ColumnType::kMemo) return Value::Text(u"");
    return Value::Binary({});
  }
  Result<std::vector<uint8_t>> bytes = ReadLongValueBytesWith(format, field.bytes, read);
  if (!bytes.ok()) return bytes.status().WithContext("colonne « " + Utf16ToUtf8(column.name) + " »");
  if (column.calculated()) {
    std::optional<Bytes> result = CalculatedResult(*bytes);
    if (!result) return Status::Corrupt("colonne « " + Utf16ToUtf8(column.name) + " » : résultat calculé tronqué");
    if (result->empty()) return Value::Null();
    std::vector<uint8_t> unwrapped(result->begin(), result->end());
    *bytes = std::move(unwrapped);
  }
  if (column.type == ColumnType::kMemo) return Value::Text(DecodeStoredText(format.version, *bytes));
  return Value::Binary(std::move(bytes).value());
}

}  // namespace zorpa::jet
