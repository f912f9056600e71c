#include "platform/jet/file/header_page.h"

#include <cstring>

#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/rc4.h"
#include "platform/jet/file/database_password.h"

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
constexpr char kAce[kHeaderMagicSize] = "Standard ACE DB";

bool HasMagic(std::span<const uint8_t> raw, const char (&magic)[kHeaderMagicSize]) {
  return std::memcmp(raw.data() + kHeaderMagicOffset, magic, kHeaderMagicSize) == 0;
}

// The engine and page layout the magic and version number name.
Status ReadIdentity(std::span<const uint8_t> raw, HeaderPage* h) {
  const bool jet = HasMagic(raw, kJet), ace = HasMagic(raw, kAce);
  if (raw[kPageTypeOffset] != 0 || (!jet && !ace))
    return Status::Corrupt("ce fichier n'est pas une base de données Access (.mdb ou .accdb)");
  h->version_number = U8(raw, kHeaderVersionOffset);
  if (jet && h->version_number <= 1) {
    h->version = h->version_number == 0 ? JetVersion::kJet3 : JetVersion::kJet4;
    return Status::Ok();
  }
  // Every ACE version so far keeps Jet 4's pages; Jet's own magic with a
  // later number is taken the same way.
  if (h->version_number < 2)
    return Status::Corrupt("version de fichier " + std::to_string(h->version_number) +
                           " inattendue dans une base Access 2007 ou plus récente (.accdb)");
  h->version = JetVersion::kJet4;
  h->engine = FileEngine::kAce;
  h->newer_than_known = h->version_number > kNewestKnownAceVersion;
  return Status::Ok();
}

}  // namespace

void WriteHeaderIdentity(JetVersion version, std::span<uint8_t> page0) {
  if (page0.size() < kHeaderMaskStart) return;
  page0[kPageTypeOffset] = 0;
  page0[kPageMarkOffset] = kPageMark;
  std::memcpy(page0.data() + kHeaderMagicOffset, kJet, kHeaderMagicSize);
  PutU32(page0.data() + kHeaderVersionOffset, version == JetVersion::kJet3 ? 0 : 1);
}

void WriteAceHeaderIdentity(uint32_t version_number, std::span<uint8_t> page0) {
  if (page0.size() < kHeaderMaskStart) return;
  WriteHeaderIdentity(JetVersion::kJet4, page0);
  std::memcpy(page0.data() + kHeaderMagicOffset, kAce, kHeaderMagicSize);
  PutU32(page0.data() + kHeaderVersionOffset, version_number);
}

Result<HeaderPage> ParseHeaderPage(std::span<const uint8_t> raw) {
  if (raw.size() < kHeaderProbeSize)
    return Status::Corrupt("le fichier est trop court pour être une base de données Access");
  HeaderPage h;
  ZORPA_RETURN_IF_ERROR(ReadIdentity(raw, &h));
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
    uint8_t mask[4];
    Jet4PasswordMask(h.creation_date, mask);
    bool any = false;
    for (size_t i = 0; i < kJet4PasswordSize; ++i) any |= (p[kHeaderPasswordOffset + i] ^ mask[i % 4]) != 0;
    h.has_password = any;
  }
  return h;
}

}  // namespace zorpa::jet
