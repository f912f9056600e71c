#include "platform/jet/file/header_page.h"

#include <cstring>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/rc4.h"

namespace zorpa::jet {
namespace {

constexpr uint8_t kMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr size_t kMaskStart = 0x18;
constexpr size_t kPasswordOffset = 0x42;

bool AllZero(std::span<const uint8_t> b) {
  for (uint8_t x : b)
    if (x != 0) return false;
  return true;
}

}  // namespace

void ToggleHeaderMask(JetVersion version, std::span<uint8_t> page0) {
  size_t n = Format::For(version).header_mask_length;
  if (page0.size() < kMaskStart + n) return;
  Rc4Xor(kMaskKey, page0.subspan(kMaskStart, n));
}

Result<HeaderPage> ParseHeaderPage(std::span<const uint8_t> raw) {
  if (raw.size() < kHeaderProbeSize)
    return Status::Corrupt("le fichier est trop court pour être une base de données Access");
  static constexpr char kJet[] = "Standard Jet DB";
  static constexpr char kMsisam[] = "Standard ACE DB";
  if (raw[0] != 0 || std::memcmp(raw.data() + 4, kJet, 16) != 0) {
    if (std::memcmp(raw.data() + 4, kMsisam, 16) == 0)
      return Status::NotSupported("ce fichier est au format Access 2007 ou plus récent (.accdb), qui n'est pas pris en charge");
    return Status::Corrupt("ce fichier n'est pas une base de données Access (.mdb)");
  }
  HeaderPage h;
  uint32_t version = U32(raw, 0x14);
  if (version == 0) {
    h.version = JetVersion::kJet3;
  } else if (version == 1) {
    h.version = JetVersion::kJet4;
  } else {
    return Status::NotSupported("ce fichier est au format Access 2007 ou plus récent (.accdb), qui n'est pas pris en charge");
  }
  std::vector<uint8_t> page(raw.begin(), raw.begin() + kHeaderProbeSize);
  ToggleHeaderMask(h.version, page);
  Bytes p(page);
  h.code_page = U16(p, 0x3C);
  h.encoding_key = U32(p, 0x3E);
  if (h.version == JetVersion::kJet3) {
    h.sort_order = U16(p, 0x3A);
    h.has_password = !AllZero(p.subspan(kPasswordOffset, 20));
  } else {
    h.sort_order = U16(p, 0x6E);
    h.sort_version = U8(p, 0x71);
    h.engine_stamp = U16(p, 0x6A);
    h.creation_date = F64(p, 0x72);
    // The Jet 4 password bytes are further masked with the creation date.
    int32_t seed = 0;
    if (h.creation_date > -2147483648.0 && h.creation_date < 2147483647.0) seed = int32_t(h.creation_date);
    uint8_t mask[4];
    PutU32(mask, uint32_t(seed));
    bool any = false;
    for (size_t i = 0; i < 40; ++i) any |= (p[kPasswordOffset + i] ^ mask[i % 4]) != 0;
    h.has_password = any;
  }
  return h;
}

}  // namespace zorpa::jet
