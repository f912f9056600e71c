#include "platform/jet/rows/row_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

Status BadRow(const std::string& what) { return Status::Corrupt("ligne illisible : " + what); }

// Variable-field offsets, entry V being the end of the variable data.
struct VarTable {
  uint16_t count = 0;
  std::vector<uint16_t> offsets;
  size_t table_start = 0;  // first byte of the offset table (and end of any var data)
};

Status ReadVarTableJet3(Bytes row, size_t mask_bytes, VarTable& t) {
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
  t.offsets.clear();
  for (size_t i = 0; i <= t.count; ++i) {
    while (passed < used_jumps && U8(row, count_at - 1 - passed) == i) ++passed;
    t.offsets.push_back(uint16_t(U8(row, first_offset_at - i) + 256 * passed));
  }
  return Status::Ok();
}

bool HasVariableColumns(const TableDef& t) {
  if (t.num_var_cols > 0) return true;
  for (const ColumnDef& c : t.columns)
    if (!c.fixed() && c.type != ColumnType::kBoolean) return true;
  return false;
}

}  // namespace

Result<std::vector<RawField>> SplitRow(const Format& f, const TableDef& table, Bytes row) {
  std::vector<RawField> fields;
  ZORPA_RETURN_IF_ERROR(SplitRowInto(f, table, row, &fields));
  return fields;
}

Status SplitRowInto(const Format& f, const TableDef& table, Bytes row, std::vector<RawField>* fields_out) {
  const bool jet3 = f.jet3();
  const size_t count_size = jet3 ? 1 : 2;
  if (row.size() < count_size + 1) return BadRow("trop courte");
  const size_t row_cols = jet3 ? U8(row, 0) : U16(row, 0);
  const size_t mask_bytes = (row_cols + 7) / 8;
  if (row.size() < count_size + mask_bytes) return BadRow("masque des valeurs nulles hors de la ligne");
  const uint8_t* mask = row.data() + (row.size() - mask_bytes);
  const bool has_var = HasVariableColumns(table);
  // Jet 4 offsets are read where they lie (entry k two bytes below entry
  // k - 1); Jet 3 ones, with their jump table, are worked out first.
  thread_local VarTable vars;  // its offsets' buffer is kept from row to row
  vars.count = 0;
  size_t data_end = row.size() - mask_bytes;
  size_t jet4_offsets_at = 0;
  if (has_var) {
    if (jet3) {
      ZORPA_RETURN_IF_ERROR(ReadVarTableJet3(row, mask_bytes, vars));
      data_end = vars.table_start;
    } else {
      if (row.size() < 2 + mask_bytes + 2) return BadRow("trop courte");
      const size_t count_at = row.size() - mask_bytes - 2;
      vars.count = U16(row, count_at);
      if (count_at < 2u * (vars.count + 1u)) return BadRow("table des colonnes variables hors de la ligne");
      data_end = count_at - 2u * (vars.count + 1u);
      jet4_offsets_at = count_at - 2;
    }
  }
  auto var_offset = [&](size_t k) -> size_t {
    return jet3 ? vars.offsets[k] : U16(row, jet4_offsets_at - 2 * k);
  };

  const size_t n = table.columns.size();
  fields_out->resize(n);
  RawField* fields = fields_out->data();
  const ColumnDef* columns = table.columns.data();
  const size_t var_count = has_var ? vars.count : 0;
  for (size_t i = 0; i < n; ++i) {
    const ColumnDef& c = columns[i];
    // Present (or true, for a Boolean) when the column's bit is set; a
    // column added after the row was written is not in the row.
    const bool present = c.number < row_cols && ((mask[c.number / 8] >> (c.number % 8)) & 1);
    Bytes bytes;
    if (present && c.type != ColumnType::kBoolean) {
      if (c.fixed()) {
        const size_t size = c.fixed_size();
        const size_t at = count_size + c.fixed_offset;
        if (at + size > data_end) return BadRow("colonne « " + Utf16ToUtf8(c.name) + " » hors de la zone fixe");
        bytes = row.subspan(at, size);
      } else if (c.var_index >= var_count) {
        fields[i] = RawField{false, Bytes()};
        continue;
      } else {
        const size_t begin = var_offset(c.var_index);
        const size_t end = var_offset(c.var_index + 1u);
        if (begin > end || end > data_end || begin < count_size)
          return BadRow("colonne « " + Utf16ToUtf8(c.name) + " » : position invalide");
        bytes = row.subspan(begin, end - begin);
      }
    }
    fields[i] = RawField{present, bytes};
  }
  return Status::Ok();
}

std::u16string DecodeStoredText(JetVersion version, Bytes s) {
  std::u16string out;
  DecodeStoredTextInto(version, s, &out);
  return out;
}

void DecodeStoredTextInto(JetVersion version, Bytes s, std::u16string* out_text) {
  DecodeStoredTextInto(ViewStoredText(version, s), out_text);
}

void DecodeStoredTextInto(const StoredText& text, std::u16string* out_text) {
  std::u16string& out = *out_text;
  out.clear();
  const Bytes s = text.bytes;
  switch (text.form) {
    case StoredText::Form::kCodePage:
      out = Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
      return;
    case StoredText::Form::kLatin1: {
      // Every character in one byte (no switch): widened in one plain loop.
      out.resize(s.size());
      char16_t* to = out.data();
      for (size_t i = 0; i < s.size(); ++i) to[i] = char16_t(s[i]);
      return;
    }
    case StoredText::Form::kMixed: {
      // Mostly one-byte characters: one pass, a zero byte switching between
      // one-byte and two-byte runs.
      out.resize(s.size());
      size_t n = 0;
      bool compressed = true;
      size_t i = 0;
      while (i < s.size()) {
        if (s[i] == 0x00) {
          compressed = !compressed;
          ++i;
        } else if (compressed) {
          out[n++] = char16_t(s[i++]);
        } else {
          if (i + 1 >= s.size()) break;
          out[n++] = char16_t(U16(s, i));
          i += 2;
        }
      }
      out.resize(n);
      return;
    }
    case StoredText::Form::kUtf16:
      out.resize(s.size() / 2);
      for (size_t i = 0; i + 1 < s.size(); i += 2) out[i / 2] = char16_t(U16(s, i));
      return;
    case StoredText::Form::kExtendedDate: {
      // Bytes not laid out as a date are shown as they are: nothing is hidden.
      std::optional<ExtendedDate> date = DecodeExtendedDate(s);
      if (!date) {
        for (uint8_t b : s) if (b != 0) out.push_back(char16_t(b));
        return;
      }
      for (char ch : ExtendedDateText(*date)) out.push_back(char16_t(ch));
      return;
    }
  }
}

Status FieldTooShort(const ColumnDef& c) { return BadRow("colonne « " + Utf16ToUtf8(c.name) + " » trop courte"); }

Status UnexpectedFieldType(const ColumnDef& c) {
  return Status::Corrupt("colonne « " + Utf16ToUtf8(c.name) + " » : type inattendu");
}

Status ReadCalculatedDecimal(const ColumnDef& c, Bytes b, InlineField* out) {
  constexpr size_t kSize = 16;
  if (b.size() < kSize) return FieldTooShort(c);
  Decimal& d = out->decimal;
  d.scale = U8(b, 2);
  d.negative = (U8(b, 3) & 0x80) != 0;
  d.high = U32(b, 4);
  d.low = U64(b, 8);
  d.precision = c.precision != 0 ? c.precision : 28;
  out->kind = Value::Kind::kDecimal;
  return Status::Ok();
}

Status DecodeInlineFieldInto(const Format& f, const ColumnDef& c, const RawField& field, Value* out) {
  using K = Value::Kind;
  InlineField read;
  ZORPA_RETURN_IF_ERROR(ReadInlineField(f, c, field, &read));
  switch (read.kind) {
    case K::kNull: out->SetNull(); break;
    case K::kBoolean:
    case K::kInteger:
    case K::kCurrency: out->SetInteger(read.kind, read.integer); break;
    case K::kSingle:
    case K::kDouble:
    case K::kDateTime: out->SetReal(read.kind, read.real); break;
    case K::kText: DecodeStoredTextInto(read.text, out->SetText()); break;
    case K::kBinary:
    case K::kGuid: out->SetBytes(read.kind)->assign(read.bytes.begin(), read.bytes.end()); break;
    case K::kDecimal: *out = Value::Dec(read.decimal); break;
  }
  return Status::Ok();
}

}  // namespace zorpa::jet

namespace zorpa::jet {
namespace {

Status WrongKind(const ColumnDef& c) {
  return Status::InvalidArgument("la colonne " + Quoted(c.name) + " (" + std::string(ColumnTypeName(c.type)) +
                                     ") ne peut pas recevoir cette valeur",
                                 errors::kTypeMismatch);
}

Status OutOfRange(const ColumnDef& c) {
  return Status::Constraint(
      "valeur hors des limites de la colonne " + Quoted(c.name) + " (" + std::string(ColumnTypeName(c.type)) + ")",
      errors::kNumericOverflow);
}

void PutLE(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

Result<std::vector<uint8_t>> EncodeNumber(const ColumnDef& c, const Value& v) {
  std::vector<uint8_t> out;
  auto integer_in = [&](int64_t lo, int64_t hi) -> Status {
    if (v.kind() != Value::Kind::kInteger) return WrongKind(c);
    if (v.integer() < lo || v.integer() > hi) return OutOfRange(c);
    return Status::Ok();
  };
  switch (c.type) {
    case ColumnType::kByte: ZORPA_RETURN_IF_ERROR(integer_in(0, 255)); PutLE(&out, uint64_t(v.integer()), 1); break;
    case ColumnType::kInteger: ZORPA_RETURN_IF_ERROR(integer_in(-32768, 32767)); PutLE(&out, uint64_t(v.integer()), 2); break;
    case ColumnType::kLong:
    case ColumnType::kComplex: ZORPA_RETURN_IF_ERROR(integer_in(INT32_MIN, INT32_MAX)); PutLE(&out, uint64_t(v.integer()), 4); break;
    case ColumnType::kBigInt: ZORPA_RETURN_IF_ERROR(integer_in(INT64_MIN, INT64_MAX)); PutLE(&out, uint64_t(v.integer()), 8); break;
    case ColumnType::kCurrency:
      if (v.kind() != Value::Kind::kCurrency) return WrongKind(c);
      PutLE(&out, uint64_t(v.integer()), 8);
      break;
    case ColumnType::kSingle: {
      if (v.kind() != Value::Kind::kSingle) return WrongKind(c);
      float f = float(v.real());
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutLE(&out, bits, 4);
      break;
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      if (v.kind() != (c.type == ColumnType::kDouble ? Value::Kind::kDouble : Value::Kind::kDateTime)) return WrongKind(c);
      uint64_t bits;
      double d = v.real();
      std::memcpy(&bits, &d, 8);
      PutLE(&out, bits, 8);
      break;
    }
    default: return WrongKind(c);
  }
  return out;
}

Result<std::vector<uint8_t>> EncodeDecimal(const ColumnDef& c, const Value& v) {
  if (v.kind() != Value::Kind::kDecimal) return WrongKind(c);
  const Decimal& d = v.decimal();
  if (d.scale != c.scale) return WrongKind(c);
  // At most `precision` digits.
  unsigned __int128 m = (static_cast<unsigned __int128>(d.high) << 64) | d.low;
  int digits = 0;
  for (unsigned __int128 x = m; x != 0; x /= 10) ++digits;
  if (digits > c.precision)
    return Status::Constraint("la valeur dépasse la précision de la colonne " + Quoted(c.name) + " (" +
                                  std::to_string(c.precision) + " chiffres)",
                              errors::kNumericOverflow);
  std::vector<uint8_t> out;
  out.push_back(d.negative && m != 0 ? 0x80 : 0x00);
  for (uint64_t word : {d.high >> 32, d.high & 0xFFFFFFFF, d.low >> 32, d.low & 0xFFFFFFFF}) PutLE(&out, word, 4);
  return out;
}

// FF FE read as one UTF-16 character.
constexpr char16_t kCompressionMarkAsCharacter = 0xFEFF;

Status RefuseLeadingMark() {
  return Status::InvalidArgument(
      "un texte qui commence par le caractère invisible U+FEFF suivi d'autres caractères ne peut pas être "
      "enregistré : il serait relu autrement");
}

void PutVarOffset(const Format& f, std::vector<uint8_t>* row, uint16_t v) {
  row->push_back(uint8_t(v));
  if (f.jet4()) row->push_back(uint8_t(v >> 8));
}

}  // namespace

Result<std::vector<uint8_t>> EncodeStoredText(JetVersion version, bool may_compress, std::u16string_view text) {
  std::vector<uint8_t> out;
  if (version == JetVersion::kJet3) {
    ZORPA_ASSIGN_OR_RETURN(std::string bytes, Utf16ToCp1252(text));
    out.assign(bytes.begin(), bytes.end());
    return out;
  }
  // Stored as is, such a text would start with FF FE, the mark of the
  // compressed form, and be read back as another text.
  if (text.size() > 1 && text.front() == kCompressionMarkAsCharacter) return RefuseLeadingMark();
  bool one_byte = text.size() >= 3 && text.size() <= 1024;
  for (char16_t ch : text) one_byte &= ch >= 0x01 && ch <= 0xFF;
  if (may_compress && one_byte) {
    out.reserve(text.size() + 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t ch : text) out.push_back(uint8_t(ch));
    return out;
  }
  out.reserve(text.size() * 2);
  for (char16_t ch : text) PutLE(&out, ch, 2);
  return out;
}

namespace {

Result<FieldBytes> EncodeUnwrappedField(const Format& f, const ColumnDef& c, const Value& v);

Result<std::vector<uint8_t>> EncodeExtendedDateField(const ColumnDef& c, const Value& v) {
  if (v.kind() != Value::Kind::kText) return WrongKind(c);
  std::optional<ExtendedDate> date = ParseExtendedDate(Utf16ToUtf8(v.text()));
  if (!date)
    return Status::InvalidArgument("« " + Utf16ToUtf8(v.text()) + " » n'est pas une date étendue (AAAA.MM.JJ hh:mm:ss.fffffff) "
                                   "pour la colonne " + Quoted(c.name),
                                   errors::kTypeMismatch);
  return EncodeExtendedDate(*date);
}

}  // namespace

std::vector<uint8_t> WrapCalculatedResult(Bytes result) {
  std::vector<uint8_t> out(kCalculatedHeaderSize, 0);
  PutU32(out.data() + kCalculatedLengthOffset, uint32_t(result.size()));
  out.insert(out.end(), result.begin(), result.end());
  out.resize(out.size() + kCalculatedTrailerSize, 0);
  return out;
}

Result<std::vector<uint8_t>> EncodeCalculatedText(const Format& f, std::u16string_view text) {
  return EncodeStoredText(f.version, true, text);
}

namespace {

std::vector<uint8_t> EncodeCalculatedDecimal(const Decimal& d) {
  std::vector<uint8_t> out(16, 0);
  // Bytes 0-1 hold 0 or 14 in Access's files, for reasons not known; the
  // reader leaves them aside, and a new result gets 0.
  out[2] = d.scale;
  out[3] = d.negative ? 0x80 : 0x00;
  PutU32(out.data() + 4, uint32_t(d.high));
  PutU64(out.data() + 8, d.low);
  return out;
}

Result<std::vector<uint8_t>> EncodeCalculatedResult(const Format& f, const ColumnDef& c, const Value& v) {
  const ColumnType type = c.value_type();
  if (type == ColumnType::kText) {
    if (v.kind() != Value::Kind::kText) return WrongKind(c);
    Result<std::vector<uint8_t>> text = EncodeCalculatedText(f, v.text());
    if (!text.ok()) return text.status().WithContext("colonne " + Quoted(c.name));
    return text;
  }
  if (type == ColumnType::kBoolean) {
    if (v.kind() != Value::Kind::kBoolean) return WrongKind(c);
    return std::vector<uint8_t>{uint8_t(v.boolean() ? 0xFF : 0x00)};
  }
  if (type == ColumnType::kDecimal) {
    if (v.kind() != Value::Kind::kDecimal) return WrongKind(c);
    if (v.decimal().high >> 32) return OutOfRange(c);
    return EncodeCalculatedDecimal(v.decimal());
  }
  // Otherwise as a column of the result's type stores it, the descriptor's
  // own type being no guide (a Currency result may sit in a Double column).
  ColumnDef as_result = c;
  as_result.type = type == ColumnType::kMemo ? ColumnType::kText : type;
  as_result.extra_flags = 0;
  ZORPA_ASSIGN_OR_RETURN(FieldBytes field, EncodeUnwrappedField(f, as_result, v));
  return std::move(field.bytes);
}

}  // namespace

Result<FieldBytes> EncodeInlineField(const Format& f, const ColumnDef& c, const Value& v) {
  if (!c.calculated()) return EncodeUnwrappedField(f, c, v);
  // A NULL result is a wrapping of nothing, the field present, as Access has it.
  FieldBytes field;
  std::vector<uint8_t> result;
  if (!v.is_null()) {
    ZORPA_ASSIGN_OR_RETURN(result, EncodeCalculatedResult(f, c, v));
  }
  field.present = true;
  field.bytes = WrapCalculatedResult(result);
  return field;
}

namespace {

Result<FieldBytes> EncodeUnwrappedField(const Format& f, const ColumnDef& c, const Value& v) {
  FieldBytes field;
  if (c.type == ColumnType::kBoolean) {
    if (v.is_null()) return field;
    if (v.kind() != Value::Kind::kBoolean) return WrongKind(c);
    field.present = v.boolean();
    return field;
  }
  if (v.is_null()) return field;
  field.present = true;
  switch (c.type) {
    case ColumnType::kText: {
      if (v.kind() != Value::Kind::kText) return WrongKind(c);
      if (int(v.text().size()) > c.max_chars(f.version))
        return Status::Constraint("le texte est trop long pour la colonne " + Quoted(c.name) + " (" +
                                      std::to_string(c.max_chars(f.version)) + " caractères au plus)",
                                  errors::kFieldTooSmall);
      Result<std::vector<uint8_t>> text = EncodeStoredText(f.version, c.compressed_unicode(), v.text());
      if (!text.ok()) return text.status().WithContext("colonne " + Quoted(c.name));
      field.bytes = std::move(text).value();
      if (c.fixed()) {
        // Fixed-length text is padded with spaces to the column's size.
        std::vector<uint8_t> padded;
        if (f.jet4()) {
          ZORPA_ASSIGN_OR_RETURN(padded, EncodeStoredText(f.version, false, v.text()));
          while (padded.size() + 2 <= c.length) { padded.push_back(' '); padded.push_back(0); }
          if (padded.size() > 2 && !v.text().empty() && v.text().front() == kCompressionMarkAsCharacter)
            return RefuseLeadingMark().WithContext("colonne " + Quoted(c.name));
        } else {
          padded = field.bytes;
          while (padded.size() < c.length) padded.push_back(' ');
        }
        field.bytes = std::move(padded);
      }
      return field;
    }
    case ColumnType::kBinary:
      if (v.kind() != Value::Kind::kBinary) return WrongKind(c);
      if (v.bytes().size() > c.length)
        return Status::Constraint("la valeur est trop longue pour la colonne " + Quoted(c.name),
                                  errors::kFieldTooSmall);
      field.bytes = v.bytes();
      if (c.fixed()) field.bytes.resize(c.length, 0);
      return field;
    case ColumnType::kGuid:
      if (v.kind() != Value::Kind::kGuid || v.bytes().size() != 16) return WrongKind(c);
      field.bytes = v.bytes();
      return field;
    case ColumnType::kDecimal: {
      ZORPA_ASSIGN_OR_RETURN(field.bytes, EncodeDecimal(c, v));
      return field;
    }
    case ColumnType::kExtendedDate: {
      ZORPA_ASSIGN_OR_RETURN(field.bytes, EncodeExtendedDateField(c, v));
      return field;
    }
    case ColumnType::kMemo:
    case ColumnType::kOle: return Status::InvalidArgument("les valeurs longues passent par leurs propres pages");
    default: {
      ZORPA_ASSIGN_OR_RETURN(field.bytes, EncodeNumber(c, v));
      return field;
    }
  }
}

}  // namespace

Result<std::vector<uint8_t>> EncodeRow(const Format& f, const TableDef& t, const std::vector<FieldBytes>& fields) {
  if (fields.size() != t.columns.size())
    return Status::InvalidArgument("enregistrement de " + std::to_string(fields.size()) + " valeurs pour " +
                                   std::to_string(t.columns.size()) + " colonnes");
  const size_t count_size = f.jet3() ? 1 : 2;
  const size_t cols = t.max_cols;
  std::vector<uint8_t> row;
  PutLE(&row, cols, int(count_size));
  std::vector<uint8_t> mask((cols + 7) / 8, 0);

  size_t fixed_end = 0;
  for (const ColumnDef& c : t.columns) {
    if (!c.fixed() || c.type == ColumnType::kBoolean) continue;
    fixed_end = std::max(fixed_end, size_t(c.fixed_offset) + c.fixed_size());
  }
  row.resize(count_size + fixed_end, 0);
  std::vector<const FieldBytes*> by_var(t.num_var_cols, nullptr);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const ColumnDef& c = t.columns[i];
    const FieldBytes& field = fields[i];
    if (field.present) mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
    if (!field.present || c.type == ColumnType::kBoolean) continue;
    if (c.fixed()) {
      std::copy(field.bytes.begin(), field.bytes.end(), row.begin() + long(count_size + c.fixed_offset));
    } else if (c.var_index < by_var.size() && !by_var[c.var_index]) {
      by_var[c.var_index] = &field;
    } else {
      // The value would have no place of its own in the row and be lost.
      return Status::Corrupt("définition de table incohérente : la colonne " + Quoted(c.name) +
                             " n'a pas de place à elle parmi les " + std::to_string(t.num_var_cols) +
                             " colonnes variables ; écriture refusée");
    }
  }

  std::vector<uint16_t> offsets;
  if (t.num_var_cols > 0) {
    for (const FieldBytes* field : by_var) {
      offsets.push_back(uint16_t(row.size()));
      if (field) row.insert(row.end(), field->bytes.begin(), field->bytes.end());
    }
    offsets.push_back(uint16_t(row.size()));  // end of the variable data
    if (f.jet4()) {
      for (size_t i = offsets.size(); i-- > 0;) PutVarOffset(f, &row, offsets[i]);
      PutLE(&row, t.num_var_cols, 2);
    } else {
      // The jump table's length depends on the whole row's length, its own included.
      const size_t without_jumps = row.size() + offsets.size() + 1 + mask.size();
      size_t jumps = 0;
      while ((without_jumps + jumps - 1) / 256 != jumps) jumps = (without_jumps + jumps - 1) / 256;
      for (size_t i = offsets.size(); i-- > 0;) row.push_back(uint8_t(offsets[i]));
      for (size_t j = jumps; j-- > 0;) {
        uint8_t entry = 0xFF;
        for (size_t i = 0; i < offsets.size(); ++i)
          if (offsets[i] >= 256 * (j + 1)) { entry = uint8_t(i); break; }
        row.push_back(entry);
      }
      row.push_back(uint8_t(t.num_var_cols));
    }
  }
  row.insert(row.end(), mask.begin(), mask.end());
  if (row.size() > f.max_row_size)
    return Status::Constraint("l'enregistrement est trop grand (" + std::to_string(row.size()) + " octets, " +
                                  std::to_string(f.max_row_size) + " au plus)",
                              errors::kRecordTooLarge);
  return row;
}

}  // namespace zorpa::jet
