#include "platform/jet/file/database_password.h"

#include <array>
#include <string>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/file/header_page.h"

namespace zorpa::jet {
namespace {

using Field = std::array<uint8_t, kJet4PasswordSize>;

size_t FieldSize(JetVersion version) { return version == JetVersion::kJet3 ? kJet3PasswordSize : kJet4PasswordSize; }

// The header's field as it would hold `password` once unmasked, or an error
// when it does not fit; the caller wipes it.
Status EncodeField(JetVersion version, double creation_date, const Secret& password, Field* field) {
  field->fill(0);
  std::u16string text = Utf8ToUtf16(password.bytes());
  Status fits = Status::Ok();
  if (text.size() > kMaxDatabasePasswordLength) {
    fits = Status::InvalidArgument("le mot de passe est trop long : " + std::to_string(kMaxDatabasePasswordLength) +
                                   " caractères au plus");
  } else if (version == JetVersion::kJet3) {
    Result<std::string> bytes = Utf16ToCp1252(text);
    if (!bytes.ok()) {
      fits = Status::InvalidArgument("le mot de passe d'une base Access 97 ne peut contenir que des caractères "
                                     "d'Europe occidentale (page de code 1252)");
    } else {
      std::copy(bytes->begin(), bytes->end(), field->begin());
      WipeString(*bytes);
    }
  } else {
    for (size_t i = 0; i < text.size(); ++i) PutU16(field->data() + 2 * i, uint16_t(text[i]));
  }
  WipeBytes(text.data(), text.size() * sizeof(char16_t));
  if (!fits.ok()) return fits;
  if (version == JetVersion::kJet4) {
    uint8_t mask[4];
    Jet4PasswordMask(creation_date, mask);
    for (size_t i = 0; i < kJet4PasswordSize; ++i) (*field)[i] ^= mask[i % 4];
  }
  return Status::Ok();
}

}  // namespace

void Jet4PasswordMask(double creation_date, uint8_t mask[4]) {
  int32_t seed = 0;
  if (creation_date > -2147483648.0 && creation_date < 2147483647.0) seed = int32_t(creation_date);
  PutU32(mask, uint32_t(seed));
}

bool DatabasePasswordMatches(std::span<const uint8_t> raw, const Secret& given) {
  Result<HeaderPage> header = ParseHeaderPage(raw);
  if (!header.ok()) return false;
  std::vector<uint8_t> page(raw.begin(), raw.begin() + kHeaderProbeSize);
  ToggleHeaderMask(header->version, page);
  Field expected;
  // A password that could not be stored is no stored one; it is compared all
  // the same, so that the time taken tells nothing.
  bool storable = EncodeField(header->version, header->creation_date, given, &expected).ok();
  bool same = EqualInConstantTime(expected.data(), page.data() + kHeaderPasswordOffset, FieldSize(header->version));
  WipeBytes(expected.data(), expected.size());
  WipeBytes(page.data(), page.size());
  return storable && same;
}

Status WriteDatabasePassword(std::span<uint8_t> page0, const Secret& password) {
  ZORPA_ASSIGN_OR_RETURN(HeaderPage header, ParseHeaderPage(page0));
  if (page0.size() < kHeaderMaskStart + Format::For(header.version).header_mask_length)
    return Status::InvalidArgument("page d'en-tête incomplète");
  Field field;
  Status encoded = EncodeField(header.version, header.creation_date, password, &field);
  if (encoded.ok()) {
    ToggleHeaderMask(header.version, page0);
    std::copy_n(field.begin(), FieldSize(header.version), page0.begin() + kHeaderPasswordOffset);
    ToggleHeaderMask(header.version, page0);
  }
  WipeBytes(field.data(), field.size());
  return encoded;
}

}  // namespace zorpa::jet
