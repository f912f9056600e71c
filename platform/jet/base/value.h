// A column value as the engine hands it out and takes it in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zorpa::jet {

// A fixed-point number: ±magnitude / 10^scale, magnitude up to 2^128 − 1.
struct Decimal {
  bool negative = false;
  uint64_t high = 0;  // bits 127..64 of the magnitude
  uint64_t low = 0;   // bits 63..0
  uint8_t scale = 0;
  uint8_t precision = 18;
  bool operator==(const Decimal&) const = default;
};

class Value {
 public:
  enum class Kind {
    kNull,
    kBoolean,
    kInteger,   // Byte, Integer, Long (and AutoNumber)
    kCurrency,  // ten-thousandths in `integer`
    kSingle,    // in `real`, exactly representable as float
    kDouble,
    kDateTime,  // OLE date in `real`: days since 1899-12-30
    kText,      // Text and Memo, UTF-16
    kBinary,    // Binary and OLE
    kGuid,      // 16 bytes in storage order (Data1..3 little-endian)
    kDecimal,
  };

  Value() = default;
  static Value Null() { return Value(); }
  static Value Boolean(bool b) { Value v(Kind::kBoolean); v.integer_ = b ? 1 : 0; return v; }
  static Value Integer(int64_t i) { Value v(Kind::kInteger); v.integer_ = i; return v; }
  static Value Currency(int64_t ten_thousandths) { Value v(Kind::kCurrency); v.integer_ = ten_thousandths; return v; }
  static Value Single(float f) { Value v(Kind::kSingle); v.real_ = f; return v; }
  static Value Double(double d) { Value v(Kind::kDouble); v.real_ = d; return v; }
  static Value DateTime(double ole_date) { Value v(Kind::kDateTime); v.real_ = ole_date; return v; }
  static Value Text(std::u16string s) { Value v(Kind::kText); v.text_ = std::move(s); return v; }
  static Value Binary(std::vector<uint8_t> b) { Value v(Kind::kBinary); v.bytes_ = std::move(b); return v; }
  static Value Guid(const std::array<uint8_t, 16>& g) { Value v(Kind::kGuid); v.bytes_.assign(g.begin(), g.end()); return v; }
  static Value Dec(const Decimal& d) { Value v(Kind::kDecimal); v.decimal_ = d; return v; }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool boolean() const { return integer_ != 0; }
  int64_t integer() const { return integer_; }   // kInteger, kCurrency, kBoolean
  double real() const { return real_; }          // kSingle, kDouble, kDateTime
  const std::u16string& text() const { return text_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }  // kBinary, kGuid
  const Decimal& decimal() const { return decimal_; }

  // Only what the kind uses is compared: the in-place setters below leave the
  // other members as an earlier row had them.
  bool operator==(const Value& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
      case Kind::kNull: return true;
      case Kind::kBoolean:
      case Kind::kInteger:
      case Kind::kCurrency: return integer_ == other.integer_;
      case Kind::kSingle:
      case Kind::kDouble:
      case Kind::kDateTime: return real_ == other.real_;
      case Kind::kText: return text_ == other.text_;
      case Kind::kBinary:
      case Kind::kGuid: return bytes_ == other.bytes_;
      case Kind::kDecimal: return decimal_ == other.decimal_;
    }
    return false;
  }

  // In-place changes for decoders that fill the same values row after row:
  // the text and byte buffers keep their capacity.
  void SetNull() { kind_ = Kind::kNull; }
  void SetInteger(Kind kind, int64_t i) { kind_ = kind; integer_ = i; }
  void SetReal(Kind kind, double d) { kind_ = kind; real_ = d; }
  std::u16string* SetText() { kind_ = Kind::kText; text_.clear(); return &text_; }
  std::vector<uint8_t>* SetBytes(Kind kind) { kind_ = kind; bytes_.clear(); return &bytes_; }

 private:
  explicit Value(Kind k) : kind_(k) {}
  Kind kind_ = Kind::kNull;
  int64_t integer_ = 0;
  double real_ = 0;
  std::u16string text_;
  std::vector<uint8_t> bytes_;
  Decimal decimal_;
};

}  // namespace zorpa::jet
