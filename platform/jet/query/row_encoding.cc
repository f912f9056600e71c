#include "platform/jet/query/row_encoding.h"

#include <cmath>
#include <cstring>

#include "platform/jet/base/length_prefix.h"
#include "platform/jet/sql/sql_value_compare.h"

namespace zorpa::jet {
namespace {

// The kind byte: Value::Kind for all but texts, which have their own.
constexpr uint8_t kNarrowText = 0x40;  // a byte a character
constexpr uint8_t kWideText = 0x41;    // two bytes a character, little-endian
constexpr uint8_t kTextKey = 0x42;     // the comparable form: the collation key's bytes
constexpr uint8_t kTextWithoutKey = 0x43;

template <typename T>
void Put(T x, std::string* out) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &x, sizeof(T));
  out->append(bytes, sizeof(T));
}

template <typename T>
T Take(std::string_view* in) {
  T x{};
  std::memcpy(&x, in->data(), std::min(sizeof(T), in->size()));
  in->remove_prefix(std::min(sizeof(T), in->size()));
  return x;
}

std::string_view TakeBytes(std::string_view* in) {
  const size_t n = std::min(TakeLength(in), in->size());
  std::string_view bytes = in->substr(0, n);
  in->remove_prefix(n);
  return bytes;
}

// Every kind but the texts.
void EncodeOther(const Value& v, std::string* out) {
  out->push_back(char(v.kind()));
  switch (v.kind()) {
    case Value::Kind::kNull: break;
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency: Put<int64_t>(v.integer(), out); break;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime: Put<double>(v.real(), out); break;
    case Value::Kind::kBinary:
    case Value::Kind::kGuid:
      PutLength(v.bytes().size(), out);
      out->append(reinterpret_cast<const char*>(v.bytes().data()), v.bytes().size());
      break;
    case Value::Kind::kDecimal: {
      const Decimal& d = v.decimal();
      out->push_back(char(d.negative));
      Put<uint64_t>(d.high, out);
      Put<uint64_t>(d.low, out);
      out->push_back(char(d.scale));
      out->push_back(char(d.precision));
      break;
    }
    case Value::Kind::kText: break;  // not here
  }
}

void EncodeText(const std::u16string& text, std::string* out) {
  bool narrow = true;
  for (char16_t c : text) narrow &= c < 0x100;
  out->push_back(char(narrow ? kNarrowText : kWideText));
  PutLength(text.size(), out);
  for (char16_t c : text) {
    out->push_back(char(c & 0xFF));
    if (!narrow) out->push_back(char(c >> 8));
  }
}

// One value of EncodeValues, or of the comparable form (a text's key read as
// an empty text, which compares with nothing but NULL and other texts).
Value DecodeOne(std::string_view* in) {
  const uint8_t kind = Take<uint8_t>(in);
  switch (kind) {
    case kNarrowText:
    case kWideText: {
      const size_t n = TakeLength(in);
      const size_t width = kind == kNarrowText ? 1 : 2;
      std::u16string text(std::min(n, in->size() / width), u'\0');
      for (char16_t& c : text) {
        c = uint8_t((*in)[0]);
        if (width == 2) c = char16_t(c | uint8_t((*in)[1]) << 8);
        in->remove_prefix(width);
      }
      return Value::Text(std::move(text));
    }
    case kTextKey: TakeBytes(in); return Value::Text(u"");
    case kTextWithoutKey: return Value::Text(u"");
    default: break;
  }
  Value v;
  switch (Value::Kind(kind)) {
    case Value::Kind::kBoolean:
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency: v.SetInteger(Value::Kind(kind), Take<int64_t>(in)); break;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime: v.SetReal(Value::Kind(kind), Take<double>(in)); break;
    case Value::Kind::kBinary:
    case Value::Kind::kGuid: {
      std::string_view bytes = TakeBytes(in);
      v.SetBytes(Value::Kind(kind))->assign(bytes.begin(), bytes.end());
      break;
    }
    case Value::Kind::kDecimal: {
      Decimal d;
      d.negative = Take<uint8_t>(in) != 0;
      d.high = Take<uint64_t>(in);
      d.low = Take<uint64_t>(in);
      d.scale = Take<uint8_t>(in);
      d.precision = Take<uint8_t>(in);
      v = Value::Dec(d);
      break;
    }
    default: break;  // NULL
  }
  return v;
}

bool IsText(uint8_t kind) { return kind == kTextKey || kind == kTextWithoutKey; }
bool IsBytes(uint8_t kind) { return kind == uint8_t(Value::Kind::kBinary) || kind == uint8_t(Value::Kind::kGuid); }

bool IsWhole(uint8_t kind) { return kind == uint8_t(Value::Kind::kInteger) || kind == uint8_t(Value::Kind::kCurrency); }
bool IsReal(uint8_t kind) {
  return kind == uint8_t(Value::Kind::kSingle) || kind == uint8_t(Value::Kind::kDouble) ||
         kind == uint8_t(Value::Kind::kDateTime);
}

// Two doubles as CompareForSort orders them: -0 equals 0, NaN comes after every number.
std::weak_ordering RealOrder(double x, double y) {
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  if (x == y) return std::weak_ordering::equivalent;
  return std::isnan(x) <=> std::isnan(y);
}

std::weak_ordering ByteOrder(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // unsigned bytes, then the shorter first
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace

void EncodeValues(std::span<const Value> values, std::string* out) {
  for (const Value& v : values) {
    if (v.kind() == Value::Kind::kText) EncodeText(v.text(), out);
    else EncodeOther(v, out);
  }
}

void DecodeValues(std::string_view encoded, std::vector<Value>* values) {
  values->clear();
  while (!encoded.empty()) values->push_back(DecodeOne(&encoded));
}

void ComparableValues::Encode(std::span<const Value> values, std::string* out) {
  for (const Value& v : values) {
    if (v.kind() != Value::Kind::kText) {
      EncodeOther(v, out);
      continue;
    }
    Result<std::vector<uint8_t>> key = collator_.SortKey(v.text());
    if (!key.ok()) {
      if (key_failure_.ok()) key_failure_ = key.status();
      out->push_back(char(kTextWithoutKey));
      continue;
    }
    out->push_back(char(kTextKey));
    PutLength(key->size(), out);
    out->append(reinterpret_cast<const char*>(key->data()), key->size());
  }
}

std::weak_ordering ComparableValues::CompareOne(std::string_view* a, std::string_view* b) const {
  const uint8_t ka = uint8_t(a->front()), kb = uint8_t(b->front());
  // Two numbers of one kind, as CompareValues would find them.
  if (ka == kb && (IsWhole(ka) || IsReal(ka))) {
    a->remove_prefix(1);
    b->remove_prefix(1);
    if (IsWhole(ka)) {
      const int64_t x = Take<int64_t>(a), y = Take<int64_t>(b);
      return x <=> y;
    }
    return RealOrder(Take<double>(a), Take<double>(b));
  }
  // The common cases straight from the bytes: two texts' keys, two binaries.
  if ((ka == kTextKey && kb == kTextKey) || (ka == kb && IsBytes(ka))) {
    a->remove_prefix(1);
    b->remove_prefix(1);
    return ByteOrder(TakeBytes(a), TakeBytes(b));
  }
  if (IsText(ka) && IsText(kb)) {  // one of them without a key
    a->remove_prefix(1);
    b->remove_prefix(1);
    if (ka == kTextKey) TakeBytes(a);
    if (kb == kTextKey) TakeBytes(b);
    if (failure_.ok()) failure_ = key_failure_;
    return std::weak_ordering::equivalent;
  }
  const Value va = DecodeOne(a), vb = DecodeOne(b);
  Result<std::weak_ordering> order = CompareForSort(va, vb, collator_);
  if (!order.ok()) {
    if (failure_.ok()) failure_ = order.status();
    return std::weak_ordering::equivalent;
  }
  return *order;
}

std::weak_ordering ComparableValues::Compare(std::string_view a, std::string_view b,
                                             const std::vector<bool>* descending) const {
  for (size_t i = 0; !a.empty() && !b.empty(); ++i) {
    const std::weak_ordering order = CompareOne(&a, &b);
    if (order != 0) return descending && i < descending->size() && (*descending)[i] ? 0 <=> order : order;
  }
  return std::weak_ordering::equivalent;
}

void EqualityKey(const Value& v, ComparableValues& comparable, std::string* key) {
  key->clear();
  if (ClassOf(v.kind()) == ValueClass::kNumber && v.kind() != Value::Kind::kDecimal) {
    const double d = v.kind() == Value::Kind::kInteger || v.kind() == Value::Kind::kBoolean ? double(v.integer())
                     : v.kind() == Value::Kind::kCurrency                                   ? double(v.integer()) / 10000
                                                                                            : v.real();
    const Value as_double = Value::Double(d);
    comparable.Encode({&as_double, 1}, key);
    return;
  }
  comparable.Encode({&v, 1}, key);
}

}  // namespace zorpa::jet
