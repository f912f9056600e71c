// Rows of a data page: split into the fields of each column, and each field
// decoded into a Value (section "Data pages and rows" of the format notes).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/extended_date.h"
#include "platform/jet/base/format.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// A calculated column (Access 2010 and later) stores its result wrapped:
//
//    0  16 bytes, zero in every file seen
//   16  u32: the result's length
//   20  the result, stored as a column of the result's type stores it
//   ..  kCalculatedTrailerSize more bytes, zero
//
// The result's bytes; empty for a result of length 0 (a NULL result); none
// when the field is too short for what it announces.
inline constexpr size_t kCalculatedHeaderSize = 20;
inline constexpr size_t kCalculatedLengthOffset = 16;
inline constexpr size_t kCalculatedTrailerSize = 3;
inline std::optional<Bytes> CalculatedResult(Bytes wrapped) {
  if (wrapped.size() < kCalculatedHeaderSize) return std::nullopt;
  const uint32_t length = U32(wrapped, kCalculatedLengthOffset);
  if (length > wrapped.size() - kCalculatedHeaderSize) return std::nullopt;
  return wrapped.subspan(kCalculatedHeaderSize, length);
}
// The wrapping of `result`, as Access stores it.
std::vector<uint8_t> WrapCalculatedResult(Bytes result);
// A calculated Text result's characters, compressed whenever they can be,
// as Access stores them whatever the column's own flag says (a Memo result
// follows the flag, as any Memo).
Result<std::vector<uint8_t>> EncodeCalculatedText(const Format& format, std::u16string_view text);
struct InlineField;
// A calculated Decimal's result, 16 bytes with a scale of its own:
//    0  u16 (precision?)   2  scale   3  sign (0x80: negative)
//    4  u32 magnitude, bits 95..64    8  u64 magnitude, bits 63..0
Status ReadCalculatedDecimal(const ColumnDef& column, Bytes result, InlineField* out);

// One column's stored bytes in a row.
struct RawField {
  bool present = false;  // the null-mask bit (for Booleans: the value)
  Bytes bytes;           // fixed-area or variable-area bytes; empty for Booleans
};

// The row split by column, in the order of TableDef::columns.
Result<std::vector<RawField>> SplitRow(const Format& format, const TableDef& table, Bytes row);
// The same into a vector kept from row to row.
Status SplitRowInto(const Format& format, const TableDef& table, Bytes row, std::vector<RawField>* fields);

// Decodes the value of a column that does not need long-value pages (all but
// Memo/OLE stored outside the row) into `out`, its buffers reused; Memo/OLE
// fields go through long_value.h.
Status DecodeInlineFieldInto(const Format& format, const ColumnDef& column, const RawField& field, Value* out);

// Text as stored in a Text or Memo field: Jet 3 code page, Jet 4 UCS-2 or the
// compressed form starting with FF FE.
std::u16string DecodeStoredText(JetVersion version, Bytes stored);
void DecodeStoredTextInto(JetVersion version, Bytes stored, std::u16string* out);

// Stored text seen where it lies, for a reader that turns it into other text
// at once instead of making its UTF-16 first.
struct StoredText {
  enum class Form : uint8_t {
    kLatin1,    // Jet 4's compressed form without a switch: each byte is the character U+0000..U+00FF
    kCodePage,  // Jet 3: a byte a character, in the file's code page (Windows-1252)
    kUtf16,     // two bytes a character, little-endian (an odd last byte is no character)
    kMixed,     // Jet 4's compressed form with switches to two-byte runs: DecodeStoredTextInto reads it
    kExtendedDate,  // the 42 bytes of an extended date, shown as ExtendedDateText shows them
  };
  Form form = Form::kUtf16;
  Bytes bytes;  // the characters' bytes, after the FF FE mark of the compressed form
};
inline StoredText ViewStoredText(JetVersion version, Bytes stored) {
  if (version == JetVersion::kJet3) return StoredText{StoredText::Form::kCodePage, stored};
  // The mark alone, with no character after it, is not a compressed empty
  // text (an empty text is stored as nothing, and compressing nothing saves
  // nothing): it is U+FEFF stored as two bytes, as the other readers see it.
  if (stored.size() > 2 && stored[0] == 0xFF && stored[1] == 0xFE) {
    Bytes chars = stored.subspan(2);
    const bool one_byte = std::memchr(chars.data(), 0, chars.size()) == nullptr;
    return StoredText{one_byte ? StoredText::Form::kLatin1 : StoredText::Form::kMixed, chars};
  }
  return StoredText{StoredText::Form::kUtf16, stored};
}
void DecodeStoredTextInto(const StoredText& text, std::u16string* out);

// A field of a column kept in the row (not Memo/OLE), read without making a
// Value: what DecodeInlineFieldInto makes its Value of.
struct InlineField {
  Value::Kind kind = Value::Kind::kNull;
  int64_t integer = 0;  // kBoolean (0 or 1), kInteger, kCurrency (ten-thousandths)
  double real = 0;      // kSingle, kDouble, kDateTime
  StoredText text;      // kText
  Bytes bytes;          // kBinary, kGuid (its 16 bytes)
  Decimal decimal;      // kDecimal
};
// The failures of ReadInlineField.
Status FieldTooShort(const ColumnDef& column);
Status UnexpectedFieldType(const ColumnDef& column);

// Defined here, for a reader that runs it on every field of every row.
[[gnu::always_inline]] inline Status ReadInlineField(const Format& f, const ColumnDef& c, const RawField& field,
                                                   InlineField* out) {
  using K = Value::Kind;
  if (c.type == ColumnType::kBoolean) {
    out->kind = K::kBoolean;
    out->integer = field.present ? 1 : 0;
    return Status::Ok();
  }
  if (!field.present) {
    out->kind = K::kNull;
    return Status::Ok();
  }
  Bytes b = field.bytes;
  const ColumnType type = c.value_type();
  if (c.calculated()) {
    std::optional<Bytes> result = CalculatedResult(b);
    if (!result) return FieldTooShort(c);
    if (result->empty()) {
      out->kind = K::kNull;
      return Status::Ok();
    }
    b = *result;
    if (type == ColumnType::kDecimal) return ReadCalculatedDecimal(c, b, out);
    // A Yes/No result is one byte, FF or 00 (its column is typed Integer).
    if (type == ColumnType::kBoolean) {
      if (b.empty()) return FieldTooShort(c);
      out->kind = K::kBoolean;
      out->integer = b[0] != 0 ? 1 : 0;
      return Status::Ok();
    }
  }
  const size_t need = type == ColumnType::kText || type == ColumnType::kBinary ? 0 : size_t(FixedSizeOf(type));
  if (b.size() < need) return FieldTooShort(c);
  switch (type) {
    case ColumnType::kByte: out->kind = K::kInteger; out->integer = U8(b, 0); break;
    case ColumnType::kInteger: out->kind = K::kInteger; out->integer = int16_t(U16(b, 0)); break;
    case ColumnType::kLong: out->kind = K::kInteger; out->integer = int32_t(U32(b, 0)); break;
    case ColumnType::kCurrency: out->kind = K::kCurrency; out->integer = int64_t(U64(b, 0)); break;
    case ColumnType::kSingle: out->kind = K::kSingle; out->real = F32(b, 0); break;
    case ColumnType::kDouble: out->kind = K::kDouble; out->real = F64(b, 0); break;
    case ColumnType::kDateTime: out->kind = K::kDateTime; out->real = F64(b, 0); break;
    case ColumnType::kText: out->kind = K::kText; out->text = ViewStoredText(f.version, b); break;
    case ColumnType::kBinary:
    case ColumnType::kUnknown0D:
    case ColumnType::kUnknown11: out->kind = K::kBinary; out->bytes = b; break;
    case ColumnType::kGuid: out->kind = K::kGuid; out->bytes = b.first(16); break;
    case ColumnType::kComplex: out->kind = K::kInteger; out->integer = int32_t(U32(b, 0)); break;
    case ColumnType::kBigInt: out->kind = K::kInteger; out->integer = int64_t(U64(b, 0)); break;
    case ColumnType::kExtendedDate:
      out->kind = K::kText;
      out->text = StoredText{StoredText::Form::kExtendedDate, b.first(kExtendedDateSize)};
      break;
    case ColumnType::kDecimal: {
      // Sign byte, then the 96-bit magnitude as three 32-bit words, high first.
      Decimal& d = out->decimal;
      d.negative = (b[0] & 0x80) != 0;
      d.high = (uint64_t(U32(b, 1)) << 32) | U32(b, 5);
      d.low = (uint64_t(U32(b, 9)) << 32) | U32(b, 13);
      d.scale = c.scale;
      d.precision = c.precision;
      out->kind = K::kDecimal;
      break;
    }
    default: return UnexpectedFieldType(c);
  }
  return Status::Ok();
}

}  // namespace zorpa::jet

namespace zorpa::jet {

// One column's bytes for a new row: present=false is NULL (or false for a Boolean).
struct FieldBytes {
  bool present = false;
  std::vector<uint8_t> bytes;
};

// The stored bytes of a value of a column that lives in the row (not Memo/OLE).
// Refuses, with the column's name, a value of the wrong kind, out of the type's
// range, or longer than the column.
Result<FieldBytes> EncodeInlineField(const Format& format, const ColumnDef& column, const Value& value);

// Text as a Text or Memo field stores it: Jet 3 code page; Jet 4 UCS-2, or the
// compressed form (FF FE + one byte a character) when the column allows it and
// every character fits in one byte.
Result<std::vector<uint8_t>> EncodeStoredText(JetVersion version, bool may_compress, std::u16string_view text);

// Builds a row from its fields (in TableDef::columns order), laid out as the
// format notes describe for the version: column count, fixed area, variable
// data, offsets (Jet 3: with its jump table), variable count, null mask.
Result<std::vector<uint8_t>> EncodeRow(const Format& format, const TableDef& table, const std::vector<FieldBytes>& fields);

}  // namespace zorpa::jet
