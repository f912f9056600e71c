#include "platform/jet/row_codec.h"

#include <array>
#include <string>

#include "platform/jet/text_encoding.h"

namespace zorpa::jet {
namespace {

Status BadRow(const std::string& what) { return Status::Corrupt("ligne illisible : " + what); }

// Variable-field offsets, entry V being the end of the variable data.
struct VarTable {
  uint16_t count = 0;
  std::vector<uint16_t> offsets;
  size_t table_start = 0;  // first byte of the offset table (and end of any var data)
};

Result<VarTable> ReadVarTableJet4(Bytes row, size_t mask_bytes) {
  VarTable t;
  if (row.size() < 2 + mask_bytes + 2) return BadRow("trop courte");
  size_t count_at = row.size() - mask_bytes - 2;
  t.count = U16(row, count_at);
  if (count_at < 2u * (t.count + 1u)) return BadRow("table des colonnes variables hors de la ligne");
  t.table_start = count_at - 2u * (t.count + 1u);
  for (size_t i = 0; i <= t.count; ++i) t.offsets.push_back(U16(row, count_at - 2 - 2 * i));
  return t;
}

Result<VarTable> ReadVarTableJet3(Bytes row, size_t mask_bytes) {
  VarTable t;
  if (row.size() < 1 + mask_bytes + 1) return BadRow("trop courte");
  size_t count_at = row.size() - mask_bytes - 1;
  t.count = U8(row, count_at);
  size_t jumps = (row.size() - 1) / 256;
  if (count_at < jumps + t.count + 1u) return BadRow("table des colonnes variables hors de la ligne");
  size_t first_offset_at = count_at - jumps - 1;  // offset entry 0
  t.table_start = first_offset_at - t.count;
  // The last jump entry is a placeholder when the offsets do not reach that far.
  size_t used_jumps = jumps;
  if (jumps > 0 && (first_offset_at - t.count) / 256 < jumps) --used_jumps;
  size_t passed = 0;
  for (size_t i = 0; i <= t.count; ++i) {
    while (passed < used_jumps && U8(row, count_at - 1 - passed) == i) ++passed;
    t.offsets.push_back(uint16_t(U8(row, first_offset_at - i) + 256 * passed));
  }
  return t;
}

bool HasVariableColumns(const TableDef& t) {
  if (t.num_var_cols > 0) return true;
  for (const ColumnDef& c : t.columns)
    if (!c.fixed() && c.type != ColumnType::kBoolean) return true;
  return false;
}

}  // namespace

Result<std::vector<RawField>> SplitRow(const Format& f, const TableDef& table, Bytes row) {
  const size_t count_size = f.jet3() ? 1 : 2;
  if (row.size() < count_size + 1) return BadRow("trop courte");
  const size_t row_cols = f.jet3() ? U8(row, 0) : U16(row, 0);
  const size_t mask_bytes = (row_cols + 7) / 8;
  if (row.size() < count_size + mask_bytes) return BadRow("masque des valeurs nulles hors de la ligne");
  Bytes mask = row.subspan(row.size() - mask_bytes);
  const bool has_var = HasVariableColumns(table);
  VarTable vars;
  size_t data_end = row.size() - mask_bytes;
  if (has_var) {
    Result<VarTable> v = f.jet3() ? ReadVarTableJet3(row, mask_bytes) : ReadVarTableJet4(row, mask_bytes);
    if (!v.ok()) return v.status();
    vars = std::move(v).value();
    data_end = vars.table_start;
  }

  std::vector<RawField> fields(table.columns.size());
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    RawField& out = fields[i];
    if (c.number >= row_cols) continue;  // column added after the row was written
    out.present = (mask[c.number / 8] >> (c.number % 8)) & 1;
    if (c.type == ColumnType::kBoolean || !out.present) continue;
    if (c.fixed()) {
      size_t size = FixedSizeOf(c.type);
      if (c.type == ColumnType::kText || c.type == ColumnType::kBinary) size = c.length;
      size_t at = count_size + c.fixed_offset;
      if (at + size > data_end) return BadRow("colonne « " + Utf16ToUtf8(c.name) + " » hors de la zone fixe");
      out.bytes = row.subspan(at, size);
      continue;
    }
    if (!has_var || c.var_index >= vars.count) {
      out.present = false;
      continue;
    }
    size_t begin = vars.offsets[c.var_index];
    size_t end = vars.offsets[c.var_index + 1u];
    if (begin > end || end > data_end || begin < count_size)
      return BadRow("colonne « " + Utf16ToUtf8(c.name) + " » : position invalide");
    out.bytes = row.subspan(begin, end - begin);
  }
  return fields;
}

std::u16string DecodeStoredText(JetVersion version, Bytes s) {
  if (version == JetVersion::kJet3)
    return Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
  std::u16string out;
  if (s.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    bool compressed = true;
    size_t i = 2;
    while (i < s.size()) {
      if (s[i] == 0x00) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out.push_back(char16_t(s[i++]));
      } else {
        if (i + 1 >= s.size()) break;
        out.push_back(char16_t(U16(s, i)));
        i += 2;
      }
    }
    return out;
  }
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(char16_t(U16(s, i)));
  return out;
}

Result<Value> DecodeInlineField(const Format& f, const ColumnDef& c, const RawField& field) {
  if (c.type == ColumnType::kBoolean) return Value::Boolean(field.present);
  if (!field.present) return Value::Null();
  Bytes b = field.bytes;
  auto need = [&](size_t n) -> Status {
    if (b.size() < n) return BadRow("colonne « " + Utf16ToUtf8(c.name) + " » trop courte");
    return Status::Ok();
  };
  switch (c.type) {
    case ColumnType::kByte: ZORPA_RETURN_IF_ERROR(need(1)); return Value::Integer(U8(b, 0));
    case ColumnType::kInteger: ZORPA_RETURN_IF_ERROR(need(2)); return Value::Integer(int16_t(U16(b, 0)));
    case ColumnType::kLong: ZORPA_RETURN_IF_ERROR(need(4)); return Value::Integer(int32_t(U32(b, 0)));
    case ColumnType::kCurrency: ZORPA_RETURN_IF_ERROR(need(8)); return Value::Currency(int64_t(U64(b, 0)));
    case ColumnType::kSingle: ZORPA_RETURN_IF_ERROR(need(4)); return Value::Single(F32(b, 0));
    case ColumnType::kDouble: ZORPA_RETURN_IF_ERROR(need(8)); return Value::Double(F64(b, 0));
    case ColumnType::kDateTime: ZORPA_RETURN_IF_ERROR(need(8)); return Value::DateTime(F64(b, 0));
    case ColumnType::kGuid: {
      ZORPA_RETURN_IF_ERROR(need(16));
      std::array<uint8_t, 16> g;
      for (int i = 0; i < 16; ++i) g[size_t(i)] = b[size_t(i)];
      return Value::Guid(g);
    }
    case ColumnType::kDecimal: {
      ZORPA_RETURN_IF_ERROR(need(17));
      Decimal d;
      d.negative = (b[0] & 0x80) != 0;
      d.high = (uint64_t(U32(b, 1)) << 32) | U32(b, 5);
      d.low = (uint64_t(U32(b, 9)) << 32) | U32(b, 13);
      d.scale = c.scale;
      d.precision = c.precision;
      return Value::Dec(d);
    }
    case ColumnType::kText: return Value::Text(DecodeStoredText(f.version, b));
    case ColumnType::kBinary: return Value::Binary(std::vector<uint8_t>(b.begin(), b.end()));
    default: break;
  }
  return Status::Corrupt("colonne « " + Utf16ToUtf8(c.name) + " » : type inattendu");
}

}  // namespace zorpa::jet
