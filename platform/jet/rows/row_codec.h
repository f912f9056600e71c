// Rows of a data page: split into the fields of each column, and each field
// decoded into a Value (section "Data pages and rows" of the format notes).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/format.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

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
  };
  Form form = Form::kUtf16;
  Bytes bytes;  // the characters' bytes, after the FF FE mark of the compressed form
};
StoredText ViewStoredText(JetVersion version, Bytes stored);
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
Status ReadInlineField(const Format& format, const ColumnDef& column, const RawField& field, InlineField* out);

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
