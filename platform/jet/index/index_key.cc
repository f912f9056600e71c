#include "platform/jet/index/index_key.h"

#include "platform/jet/base/extended_date.h"

#include <bit>
#include <limits>
#include <string>

#include "platform/jet/base/extended_date.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/text_key.h"

namespace zorpa::jet {
namespace {

constexpr uint8_t kAscendingFlag = 0x7F;
constexpr uint8_t kDescendingFlag = 0x80;
constexpr uint8_t kNullAscending = 0x00;
constexpr uint8_t kNullDescending = 0xFF;

// Binary values are cut into 8-byte pieces; a marker after each full piece
// says that more follows, the last piece is padded and carries its length.
constexpr size_t kBinaryPiece = 8;
constexpr uint8_t kMorePiecesFollow = 0x09;

std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "nulle";
    case Value::Kind::kBoolean: return "Oui/Non";
    case Value::Kind::kInteger: return "entière";
    case Value::Kind::kCurrency: return "monétaire";
    case Value::Kind::kSingle: return "réelle simple";
    case Value::Kind::kDouble: return "réelle double";
    case Value::Kind::kDateTime: return "date";
    case Value::Kind::kText: return "texte";
    case Value::Kind::kBinary: return "binaire";
    case Value::Kind::kGuid: return "N° de réplication";
    case Value::Kind::kDecimal: return "décimale";
  }
  return "inconnue";
}

Status WrongKind(ColumnType type, const Value& value) {
  return Status::InvalidArgument("une valeur " + std::string(KindName(value.kind())) +
                                 " ne peut pas servir de clé d'index à une colonne " + Quoted(ColumnTypeName(type)));
}

Status ExpectKind(ColumnType type, const Value& value, Value::Kind wanted) {
  return value.kind() == wanted ? Status::Ok() : WrongKind(type, value);
}

void AppendMaybeInverted(uint8_t b, bool ascending, std::vector<uint8_t>* key) {
  key->push_back(ascending ? b : uint8_t(~b));
}

// `bits` as `size` big-endian bytes, inverted for a descending column.
void AppendBigEndian(uint64_t bits, int size, bool ascending, std::vector<uint8_t>* key) {
  for (int i = size - 1; i >= 0; --i) AppendMaybeInverted(uint8_t(bits >> (8 * i)), ascending, key);
}

// Two's complement with its top bit flipped sorts negative numbers first.
Status AppendSignedInteger(ColumnType type, const Value& value, int size, bool ascending,
                           std::vector<uint8_t>* key) {
  int64_t n = value.integer();
  if (size < 8) {
    int64_t limit = int64_t{1} << (8 * size - 1);
    if (n < -limit || n >= limit) {
      return Status::InvalidArgument("la valeur " + std::to_string(n) + " ne tient pas dans une colonne " +
                                     Quoted(ColumnTypeName(type)));
    }
  }
  uint64_t top_bit = uint64_t{1} << (8 * size - 1);
  AppendBigEndian(uint64_t(n) ^ top_bit, size, ascending, key);
  return Status::Ok();
}

Status AppendByte(const Value& value, bool ascending, std::vector<uint8_t>* key) {
  int64_t n = value.integer();
  if (n < 0 || n > 255) {
    return Status::InvalidArgument("la valeur " + std::to_string(n) + " ne tient pas dans une colonne « Octet »");
  }
  AppendMaybeInverted(uint8_t(n), ascending, key);
  return Status::Ok();
}

// IEEE bits made sortable as unsigned: positive numbers get their sign bit
// set, negative ones are inverted whole (larger magnitude sorts first).
void AppendFloatBits(uint64_t bits, int size, bool ascending, std::vector<uint8_t>* key) {
  uint64_t sign = uint64_t{1} << (8 * size - 1);
  uint64_t all = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
  uint64_t sortable = (bits & sign) ? (~bits & all) : (bits | sign);
  AppendBigEndian(sortable, size, ascending, key);
}

Status AppendBoolean(const Value& value, bool ascending, std::vector<uint8_t>* key) {
  // A Yes/No column cannot hold NULL in Jet (its value is the null-mask bit
  // itself), so a missing value is No, as Access stores it.
  if (!value.is_null() && value.kind() != Value::Kind::kBoolean) return WrongKind(ColumnType::kBoolean, value);
  bool yes = !value.is_null() && value.boolean();
  key->push_back(ascending ? kAscendingFlag : kDescendingFlag);
  AppendMaybeInverted(yes ? 0x00 : 0xFF, ascending, key);
  return Status::Ok();
}

void AppendBinaryPieces(const std::vector<uint8_t>& data, bool ascending, std::vector<uint8_t>* key) {
  size_t pos = 0;
  while (data.size() - pos > kBinaryPiece) {
    for (size_t i = 0; i < kBinaryPiece; ++i) AppendMaybeInverted(data[pos + i], ascending, key);
    key->push_back(kMorePiecesFollow);  // never inverted
    pos += kBinaryPiece;
  }
  size_t rest = data.size() - pos;
  for (size_t i = 0; i < kBinaryPiece; ++i) AppendMaybeInverted(i < rest ? data[pos + i] : 0, ascending, key);
  AppendMaybeInverted(uint8_t(rest), ascending, key);
}

// GUIDs are stored with Data1..Data3 little-endian; keys use the textual order.
std::vector<uint8_t> GuidInTextOrder(const std::vector<uint8_t>& stored) {
  std::vector<uint8_t> out = {stored[3], stored[2], stored[1], stored[0], stored[5], stored[4], stored[7], stored[6]};
  out.insert(out.end(), stored.begin() + 8, stored.end());
  return out;
}

// Jet 4 orders decimals by a rule it later admitted was wrong for descending
// indexes and negative numbers: the sign byte is FF for positive and 00 for
// negative whatever the direction; negative magnitudes are inverted when
// ascending, positive ones when descending. A zero is positive whatever its
// sign says, as the row stores it: the key of a row given as -0 is the one
// its stored 0 gives back.
void AppendDecimal(const Decimal& d, bool ascending, std::vector<uint8_t>* key) {
  const bool negative = d.negative && (d.high != 0 || d.low != 0);
  key->push_back(negative ? 0x00 : 0xFF);
  bool invert = negative == ascending;
  AppendBigEndian(d.high, 8, !invert, key);
  AppendBigEndian(d.low, 8, !invert, key);
}

Status AppendText(JetVersion version, ColumnType type, const Value& value, bool ascending,
                  const TextKeyOptions& options, std::vector<uint8_t>* key, bool* rules_may_differ) {
  ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kText));
  key->push_back(ascending ? kAscendingFlag : kDescendingFlag);
  return version == JetVersion::kJet4 ? AppendJet4TextKey(value.text(), ascending, options, key, rules_may_differ)
                                      : AppendJet3TextKey(value.text(), ascending, key);
}

// The flag byte and value bytes of a non-NULL value of every type but Boolean and Text.
Status AppendNonNullValue(JetVersion version, ColumnType type, bool ascending, const Value& value,
                          std::vector<uint8_t>* key) {
  key->push_back(ascending ? kAscendingFlag : kDescendingFlag);
  switch (type) {
    case ColumnType::kByte:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kInteger));
      return AppendByte(value, ascending, key);
    case ColumnType::kInteger:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kInteger));
      return AppendSignedInteger(type, value, 2, ascending, key);
    case ColumnType::kLong:
    case ColumnType::kComplex:  // its id, as a Long
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kInteger));
      return AppendSignedInteger(type, value, 4, ascending, key);
    case ColumnType::kBigInt:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kInteger));
      return AppendSignedInteger(type, value, 8, ascending, key);
    case ColumnType::kExtendedDate: {
      // Its 42 stored bytes in pieces, as a Binary's: their digits, days
      // then time, run from the earliest to the latest.
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kText));
      std::optional<ExtendedDate> date = ParseExtendedDate(Utf16ToUtf8(value.text()));
      if (!date) return Status::InvalidArgument(Quoted(value.text()) + " n'est pas une date étendue");
      AppendBinaryPieces(EncodeExtendedDate(*date), ascending, key);
      return Status::Ok();
    }
    case ColumnType::kCurrency:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kCurrency));
      return AppendSignedInteger(type, value, 8, ascending, key);
    case ColumnType::kSingle:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kSingle));
      AppendFloatBits(std::bit_cast<uint32_t>(float(value.real())), 4, ascending, key);
      return Status::Ok();
    case ColumnType::kDouble:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kDouble));
      AppendFloatBits(std::bit_cast<uint64_t>(value.real()), 8, ascending, key);
      return Status::Ok();
    case ColumnType::kDateTime:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kDateTime));
      AppendFloatBits(std::bit_cast<uint64_t>(value.real()), 8, ascending, key);
      return Status::Ok();
    case ColumnType::kBinary:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kBinary));
      AppendBinaryPieces(value.bytes(), ascending, key);
      return Status::Ok();
    case ColumnType::kGuid:
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kGuid));
      if (value.bytes().size() != 16) {
        return Status::InvalidArgument("un N° de réplication doit compter 16 octets");
      }
      AppendBinaryPieces(GuidInTextOrder(value.bytes()), ascending, key);
      return Status::Ok();
    case ColumnType::kDecimal:
      if (version != JetVersion::kJet4) {
        return Status::NotSupported("les fichiers Access 97 n'ont pas de colonnes « Décimal »");
      }
      ZORPA_RETURN_IF_ERROR(ExpectKind(type, value, Value::Kind::kDecimal));
      AppendDecimal(value.decimal(), ascending, key);
      return Status::Ok();
    case ColumnType::kOle:
      return Status::NotSupported("une colonne « Objet OLE » ne peut pas être indexée");
    default:
      return Status::NotSupported("une colonne " + Quoted(ColumnTypeName(type)) + " ne peut pas être indexée");
  }
}

}  // namespace

std::u16string_view IndexedPartOfText(std::u16string_view text) {
  text = text.substr(0, kMaxIndexedTextChars);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

Status AppendKeySegment(JetVersion version, ColumnType type, bool ascending, const Value& value,
                        std::vector<uint8_t>* key, const TextKeyOptions& options, bool* rules_may_differ) {
  // A refused value leaves the caller's key as it was.
  const size_t start = key->size();
  Status s;
  if (type == ColumnType::kBoolean) {
    s = AppendBoolean(value, ascending, key);
  } else if (value.is_null()) {
    key->push_back(ascending ? kNullAscending : kNullDescending);
  } else if (type == ColumnType::kText || type == ColumnType::kMemo) {
    s = AppendText(version, type, value, ascending, options, key, rules_may_differ);
  } else {
    s = AppendNonNullValue(version, type, ascending, value, key);
  }
  if (!s.ok()) key->resize(start);
  return s;
}

namespace {

Status AppendSegments(JetVersion version, std::span<const KeyColumnSpec> columns, std::span<const Value> values,
                      const TextKeyOptions& options, std::vector<uint8_t>* key, bool* rules_may_differ) {
  if (columns.size() != values.size()) {
    return Status::InvalidArgument("la clé d'index attend " + std::to_string(columns.size()) +
                                   " valeurs, elle en a reçu " + std::to_string(values.size()));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    bool differ = false;
    ZORPA_RETURN_IF_ERROR(
        AppendKeySegment(version, columns[i].type, columns[i].ascending, values[i], key, options, &differ));
    if (rules_may_differ) *rules_may_differ |= differ;
  }
  return Status::Ok();
}

}  // namespace

Result<std::vector<uint8_t>> EncodeIndexKey(JetVersion version, std::span<const KeyColumnSpec> columns,
                                            std::span<const Value> values, const TextKeyOptions& options) {
  std::vector<uint8_t> key;
  ZORPA_RETURN_IF_ERROR(AppendSegments(version, columns, values, options, &key, nullptr));
  return key;
}

Result<EntryKeys> EncodeEntryKeys(JetVersion version, std::span<const KeyColumnSpec> columns,
                                  std::span<const Value> values, const TextKeyOptions& options) {
  EntryKeys keys;
  bool may_differ = false;
  ZORPA_RETURN_IF_ERROR(AppendSegments(version, columns, values, options, &keys.key, &may_differ));
  if (may_differ) {
    TextKeyOptions other = options;
    other.rule = OtherRule(options.rule);
    std::vector<uint8_t> key;
    ZORPA_RETURN_IF_ERROR(AppendSegments(version, columns, values, other, &key, nullptr));
    if (key != keys.key) keys.other_rule = std::move(key);
  }
  return keys;
}

Result<std::vector<uint8_t>> TextSortKey(JetVersion version, std::u16string_view text, const TextKeyOptions& options) {
  std::vector<uint8_t> key;
  ZORPA_RETURN_IF_ERROR(
      AppendKeySegment(version, ColumnType::kText, true, Value::Text(std::u16string(text)), &key, options));
  key.erase(key.begin());  // the flag byte is the same for every text
  return key;
}

Status CheckTextIndexable(JetVersion version, std::u16string_view text, GeneralOrder order) {
  return version == JetVersion::kJet4 ? CheckJet4TextIndexable(text, order) : CheckJet3TextIndexable(text);
}

}  // namespace zorpa::jet
