#include "platform/jet/db/properties.h"

#include <algorithm>

#include "platform/jet/rows/row_codec.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

Status Bad(const std::string& what) { return Status::Corrupt("propriétés illisibles : " + what); }

Result<std::u16string> ReadName(JetVersion v, Bytes b, size_t* pos) {
  if (!InRange(b, *pos, 2)) return Bad("nom tronqué");
  size_t len = U16(b, *pos);
  *pos += 2;
  if (!InRange(b, *pos, len)) return Bad("nom tronqué");
  std::u16string name = DecodeStoredText(v, b.subspan(*pos, len));
  *pos += len;
  return name;
}

Value DecodePropertyValue(JetVersion v, uint8_t type, Bytes b) {
  switch (ColumnType(type)) {
    case ColumnType::kBoolean: return Value::Boolean(!b.empty() && b[0] != 0);
    case ColumnType::kByte: return b.size() >= 1 ? Value::Integer(b[0]) : Value::Null();
    case ColumnType::kInteger: return b.size() >= 2 ? Value::Integer(int16_t(U16(b, 0))) : Value::Null();
    case ColumnType::kLong: return b.size() >= 4 ? Value::Integer(int32_t(U32(b, 0))) : Value::Null();
    case ColumnType::kText:
    case ColumnType::kMemo: return Value::Text(DecodeStoredText(v, b));
    default: return Value::Binary(std::vector<uint8_t>(b.begin(), b.end()));
  }
}

Result<std::vector<Property>> ReadRecords(JetVersion v, Bytes b, size_t pos, size_t end,
                                          const std::vector<std::u16string>& pool) {
  std::vector<Property> out;
  while (pos + kPropertyRecordHeaderSize <= end) {
    size_t len = U16(b, pos);
    if (len < kPropertyRecordHeaderSize || pos + len > end) return Bad("enregistrement tronqué");
    Property p;
    p.data_type = U8(b, pos + 3);
    size_t name_index = U16(b, pos + 4);
    size_t value_len = U16(b, pos + 6);
    if (name_index >= pool.size() || kPropertyRecordHeaderSize + value_len > len) return Bad("enregistrement incohérent");
    p.name = pool[name_index];
    p.value = DecodePropertyValue(v, p.data_type, b.subspan(pos + kPropertyRecordHeaderSize, value_len));
    out.push_back(std::move(p));
    pos += len;
  }
  return out;
}

}  // namespace

Result<PropertySet> ParsePropertyBlob(JetVersion v, Bytes b) {
  PropertySet set;
  if (b.size() < kPropertyMagicSize) return Bad("bloc trop court");
  bool magic_ok = std::equal(kJet4PropertyMagic, kJet4PropertyMagic + kPropertyMagicSize, b.begin()) ||
                  std::equal(kJet3PropertyMagic, kJet3PropertyMagic + kPropertyMagicSize, b.begin());
  if (!magic_ok) return Bad("signature inconnue");
  std::vector<std::u16string> pool;
  size_t pos = kPropertyMagicSize;
  while (pos + kPropertyChunkHeaderSize <= b.size()) {
    size_t len = U32(b, pos);
    uint16_t type = U16(b, pos + 4);
    if (len < kPropertyChunkHeaderSize || len > b.size() - pos) return Bad("bloc tronqué");
    size_t end = pos + len;
    size_t at = pos + kPropertyChunkHeaderSize;
    if (type == kPropertyNamesChunk) {
      while (at + 2 <= end) {
        ZORPA_ASSIGN_OR_RETURN(std::u16string name, ReadName(v, b.first(end), &at));
        pool.push_back(std::move(name));
      }
    } else if (type <= 0x02) {  // the object's, a column's, and a third kind read the same way
      if (at + 4 > end) return Bad("bloc tronqué");
      size_t name_block = U32(b, at);
      if (name_block < 4 || at + name_block > end) return Bad("bloc de nom incohérent");
      std::u16string owner;
      if (name_block >= 6) {
        size_t name_at = at + 4;
        ZORPA_ASSIGN_OR_RETURN(owner, ReadName(v, b.first(at + name_block), &name_at));
      }
      ZORPA_ASSIGN_OR_RETURN(std::vector<Property> props, ReadRecords(v, b, at + name_block, end, pool));
      if (type == kObjectPropertiesChunk) set.table.insert(set.table.end(), props.begin(), props.end());
      else set.columns.emplace_back(std::move(owner), std::move(props));
    }
    pos = end;
  }
  return set;
}

namespace {

// ResultType holds a column type code (0 on the columns that are not
// calculated); a code not known leaves the column's type.
std::optional<ColumnType> ResultColumnType(int64_t code) {
  if (code <= 0 || code > 0xFF || !IsKnownColumnType(uint8_t(code))) return std::nullopt;
  return ColumnType(uint8_t(code));
}

}  // namespace

void ApplyColumnProperties(const PropertySet& set, TableDef* table) {
  for (const Property& p : set.table) {
    if (p.value.kind() != Value::Kind::kText) continue;
    if (SameNameIgnoringCase(p.name, u"ValidationRule")) table->validation_rule = p.value.text();
    else if (SameNameIgnoringCase(p.name, u"ValidationText")) table->validation_text = p.value.text();
  }
  for (const auto& [column_name, props] : set.columns) {
    ColumnDef* c = table->FindColumn(column_name);
    if (!c) continue;
    for (const Property& p : props) {
      auto text = [&]() -> std::optional<std::u16string> {
        if (p.value.kind() == Value::Kind::kText) return p.value.text();
        return std::nullopt;
      };
      if (SameNameIgnoringCase(p.name, u"Required")) c->properties.required = p.value.boolean();
      else if (SameNameIgnoringCase(p.name, u"AllowZeroLength")) c->properties.allow_zero_length = p.value.boolean();
      else if (SameNameIgnoringCase(p.name, u"DefaultValue")) c->properties.default_value = text();
      else if (SameNameIgnoringCase(p.name, u"ValidationRule")) c->properties.validation_rule = text();
      else if (SameNameIgnoringCase(p.name, u"ValidationText")) c->properties.validation_text = text();
      else if (SameNameIgnoringCase(p.name, u"Format")) c->properties.format = text();
      else if (SameNameIgnoringCase(p.name, u"Description")) c->properties.description = text();
      else if (SameNameIgnoringCase(p.name, u"Expression")) c->properties.expression = text();
      else if (SameNameIgnoringCase(p.name, u"ResultType") && p.value.kind() == Value::Kind::kInteger)
        c->result_type = ResultColumnType(p.value.integer());
    }
  }
}

}  // namespace zorpa::jet
