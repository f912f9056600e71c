#include "platform/data/row_identity.h"

#include <functional>
#include <string>
#include <string_view>

namespace zorpa::platform {
namespace {

using jet::RawField;
using jet::TableDef;

std::vector<size_t> ColumnsOf(const TableDef& t, const jet::RealIndexDef& index) {
  std::vector<size_t> columns;
  for (const jet::IndexColumnRef& ref : index.columns) {
    const int pos = t.ColumnPosition(ref.column_number);
    if (pos < 0) return {};
    columns.push_back(size_t(pos));
  }
  return columns;
}

std::vector<size_t> IdentifyingColumns(const TableDef& t) {
  for (const jet::LogicalIndexDef& l : t.logical_indexes) {
    if (!l.primary_key()) continue;
    for (const jet::RealIndexDef& r : t.real_indexes)
      if (r.number == l.real_index) {
        if (std::vector<size_t> key = ColumnsOf(t, r); !key.empty()) return key;
      }
  }
  for (const jet::RealIndexDef& r : t.real_indexes)
    if (r.unique()) {
      if (std::vector<size_t> key = ColumnsOf(t, r); !key.empty()) return key;
    }
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].autonumber() || t.columns[i].guid_autonumber()) return {i};
  return {};
}

void AppendU32(std::string* out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out->push_back(char(n >> (8 * i)));
}

}  // namespace

RowIdentity::RowIdentity(const TableDef& table, jet::JetVersion version)
    : key_(IdentifyingColumns(table)), version_(version) {
  for (const jet::ColumnDef& c : table.columns) {
    text_.push_back(version == jet::JetVersion::kJet4 && c.type == jet::ColumnType::kText);
    boolean_.push_back(c.type == jet::ColumnType::kBoolean);
  }
  if (key_.size() == 1) {
    const jet::ColumnType type = table.columns[key_[0]].type;
    if (type == jet::ColumnType::kByte || type == jet::ColumnType::kInteger || type == jet::ColumnType::kLong)
      whole_number_bytes_ = size_t(jet::FixedSizeOf(type));
  }
}

void RowIdentity::AppendField(size_t column, const std::vector<RawField>& fields, std::string* out) const {
  const RawField& field = fields[column];
  out->push_back(field.present ? 1 : 0);
  if (!field.present) return;
  if (!text_[column]) {
    AppendU32(out, uint32_t(field.bytes.size()));
    out->append(reinterpret_cast<const char*>(field.bytes.data()), field.bytes.size());
    return;
  }
  // Another program may store the same text compressed where we did not.
  thread_local std::u16string characters;
  jet::DecodeStoredTextInto(version_, field.bytes, &characters);
  AppendU32(out, uint32_t(characters.size()));
  out->append(reinterpret_cast<const char*>(characters.data()), characters.size() * sizeof(char16_t));
}

uint64_t RowIdentity::Of(const std::vector<RawField>& fields) const {
  // Most tables are keyed by a number: no digest to make for each row of a
  // large record set. The top bit set keeps it apart from the digests but
  // for the same chance as any two of them.
  if (whole_number_bytes_ > 0 && key_[0] < fields.size() && fields[key_[0]].present &&
      fields[key_[0]].bytes.size() >= whole_number_bytes_) {
    uint64_t number = 0;
    for (size_t i = 0; i < whole_number_bytes_; ++i) number |= uint64_t(fields[key_[0]].bytes[i]) << (8 * i);
    return (uint64_t(1) << 63) | number;
  }
  thread_local std::string identifying;
  identifying.clear();
  bool by_key = !key_.empty();
  for (size_t column : key_)
    if (column >= fields.size() || (!fields[column].present && !boolean_[column])) by_key = false;
  if (by_key) {
    identifying.push_back('K');
    for (size_t column : key_) AppendField(column, fields, &identifying);
  } else {
    identifying.push_back('R');
    for (size_t column = 0; column < fields.size() && column < text_.size(); ++column)
      AppendField(column, fields, &identifying);
  }
  static_assert(sizeof(size_t) == sizeof(uint64_t), "the digest is kept in 64 bits");
  return std::hash<std::string_view>{}(identifying);
}

}  // namespace zorpa::platform
