// How the pages of a file are stored when they are not stored as they read:
// the pager decodes every page after reading it from the file (or from a
// journal) and encodes it before writing it, so that the rest of the engine
// sees plain pages and the disk never does. Page 0, the header, is always
// stored plain. One codec per kind of encoding; a file opens with the one its
// header names (OpenPageCodec), or none.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/jet/base/secret.h"
#include "platform/jet/base/status.h"
#include "platform/jet/file/header_page.h"

namespace zorpa::jet {

class PageCodec {
 public:
  virtual ~PageCodec() = default;
  // Each page is coded on its own, by its number, so that a write codes only
  // the pages it writes. In place; never called for page 0. A failure (of
  // the crypto library, say) is told: the page's bytes are then worth
  // nothing, and the pager neither hands them on nor writes them.
  virtual Status Decode(uint32_t page_number, std::span<uint8_t> page) const = 0;
  virtual Status Encode(uint32_t page_number, std::span<uint8_t> page) const = 0;
};

// The codec of a Jet 3/Jet 4 "encoded" file: each page XORed with the RC4
// keystream of the header's key XOR the page number. Its own inverse.
class JetRc4PageCodec final : public PageCodec {
 public:
  explicit JetRc4PageCodec(uint32_t key) : key_(key) {}
  ~JetRc4PageCodec() override;
  Status Decode(uint32_t page_number, std::span<uint8_t> page) const override { return Apply(page_number, page); }
  Status Encode(uint32_t page_number, std::span<uint8_t> page) const override { return Apply(page_number, page); }

 private:
  Status Apply(uint32_t page_number, std::span<uint8_t> page) const;
  uint32_t key_;
};

// What opening a file takes before its pages can be read: the right password
// when it has one (asked through `prompt`, « mot de passe incorrect » after
// the last wrong one), then the codec of its pages, or null when they are
// stored plain. `page0` holds at least the first kHeaderProbeSize bytes as
// stored (the whole page for an encrypted .accdb, whose description of its
// encryption lies further); `path` names the file in messages.
Result<std::unique_ptr<PageCodec>> OpenPageCodec(const std::string& path, const HeaderPage& header,
                                                 std::span<const uint8_t> page0, const PasswordPrompt& prompt);

}  // namespace zorpa::jet
