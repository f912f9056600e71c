#include "platform/jet/file/header_page.h"

#include <cstring>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/rc4.h"

namespace zorpa::jet {
namespace {

constexpr uint8_t kMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};

bool AllZero(std::span<const uint8_t> b) {
  for (uint8_t x : b)
    if (x != 0) return false;
  return true;
}

}  // namespace

void ToggleHeaderMask(JetVersion version, std::span<uint8_t> page0) {
  size_t n = Format::For(version).header_mask_length;
  if (page0.size() < kHeaderMaskStart + n) return;
  Rc4Xor(kMaskKey, page0.subspan(kHeaderMaskStart, n));
}

namespace {
constexpr char kJet[kHeaderMagicSize] = "Standard Jet DB";
constexpr char kMsisam[kHeaderMagicSize] = "Standard ACE DB";
}  // namespace

void WriteHeaderIdentity(JetVersion version, std::span<uint8_t> page0) {
  if (page0.size() < kHeaderMaskStart) return;
  page0[kPageTypeOffset] = 0;
  page0[kPageMarkOffset] = kPageMark;
  std::memcpy(page0.data() + kHeaderMagicOffset, kJet, kHeaderMagicSize);
  PutU32(page0.data() + kHeaderVersionOffset, version == JetVersion::kJet3 ? 0 : 1);
}

Result<HeaderPage> ParseHeaderPage(std::span<const uint8_t> raw) {
  if (raw.size() < kHeaderProbeSize)
    return Status::Corrupt("le fichier est trop court pour être une base de données Access");
  if (raw[kPageTypeOffset] != 0 || std::memcmp(raw.data() + kHeaderMagicOffset, kJet, kHeaderMagicSize) != 0) {
    if (std::memcmp(raw.data() + kHeaderMagicOffset, kMsisam, kHeaderMagicSize) == 0)
      return Status::NotSupported("ce fichier est au format Access 2007 ou plus récent (.accdb), qui n'est pas pris en charge");
    return Status::Corrupt("ce fichier n'est pas une base de données Access (.mdb)");
  }
  HeaderPage h;
  uint32_t version = U32(raw, kHeaderVersionOffset);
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
  h.code_page = U16(p, kHeaderCodePageOffset);
  h.encoding_key = U32(p, kHeaderEncodingKeyOffset);
  if (h.version == JetVersion::kJet3) {
    h.sort_order = U16(p, kJet3SortOrderOffset);
    h.has_password = !AllZero(p.subspan(kHeaderPasswordOffset, kJet3PasswordSize));
  } else {
    h.sort_order = U16(p, kJet4SortOrderOffset);
    h.sort_version = U8(p, kJet4SortVersionOffset);
    h.engine_stamp = U16(p, kJet4EngineStampOffset);
    h.creation_date = F64(p, kJet4CreationDateOffset);
    // The Jet 4 password bytes are further masked with the creation date.
    int32_t seed = 0;
    if (h.creation_date > -2147483648.0 && h.creation_date < 2147483647.0) seed = int32_t(h.creation_date);
    uint8_t mask[4];
    PutU32(mask, uint32_t(seed));
    bool any = false;
    for (size_t i = 0; i < kJet4PasswordSize; ++i) any |= (p[kHeaderPasswordOffset + i] ^ mask[i % 4]) != 0;
    h.has_password = any;
  }
  return h;
}

}  // namespace zorpa::jet
