// The column type codes stored in table definitions.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorpa::jet {

enum class ColumnType : uint8_t {
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,
  kLong = 0x04,
  kCurrency = 0x05,
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,
  kText = 0x0A,
  kOle = 0x0B,
  kMemo = 0x0C,
  kGuid = 0x0F,
  kDecimal = 0x10,
  // Access 2007 and later (.accdb) only.
  kComplex = 0x12,        // attachments, multiple values, a memo's history: the row holds the id of its values
  kBigInt = 0x13,         // « Grand nombre » (Access 2016): a signed 64-bit integer
  kExtendedDate = 0x14,   // « Date/heure étendue » (Access 2019): 42 ASCII bytes, see extended_date.h
  // Seen in Access's own system tables, meaning unknown: read as bytes.
  kUnknown0D = 0x0D,
  kUnknown11 = 0x11,
};

// True for the type codes this engine knows how to decode.
bool IsKnownColumnType(uint8_t code);

// Size in the row's fixed area of a fixed-length type (0 for Boolean and variable types).
inline int FixedSizeOf(ColumnType type) {
  switch (type) {
    case ColumnType::kByte: return 1;
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong: return 4;
    case ColumnType::kCurrency: return 8;
    case ColumnType::kSingle: return 4;
    case ColumnType::kDouble: return 8;
    case ColumnType::kDateTime: return 8;
    case ColumnType::kGuid: return 16;
    case ColumnType::kDecimal: return 17;
    case ColumnType::kComplex: return 4;
    case ColumnType::kBigInt: return 8;
    case ColumnType::kExtendedDate: return 42;
    default: return 0;
  }
}

// True for Memo and OLE, whose values may live on long-value pages.
inline bool IsLongValue(ColumnType t) { return t == ColumnType::kMemo || t == ColumnType::kOle; }

// The French name shown by `zorpa-db schema` ("Texte", "Monétaire", ...).
std::string_view ColumnTypeName(ColumnType type);

}  // namespace zorpa::jet
