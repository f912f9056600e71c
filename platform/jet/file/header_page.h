// Page 0: the database header. Tells the version, the code page and sort
// order, and whether the file is password-protected or encoded.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct HeaderPage {
  JetVersion version = JetVersion::kJet4;
  uint16_t code_page = 1252;
  uint16_t sort_order = 0x0409;
  uint8_t sort_version = 0;
  // Jet 4: the value at 0x6A, which tells apart the engine that created (or
  // last compacted) the file; 4518 for Access 2007 and later.
  uint16_t engine_stamp = 0;
  uint32_t encoding_key = 0;   // non-zero: pages 1.. are RC4-encoded
  bool has_password = false;
  double creation_date = 0;    // Jet 4 only
};

// Bytes needed to decide the version before the page size is known.
inline constexpr size_t kHeaderProbeSize = 0x18 + 128;

// Parses the first bytes of the file (at least kHeaderProbeSize).
Result<HeaderPage> ParseHeaderPage(std::span<const uint8_t> page0);

// Unmasks (or masks: the operation is its own inverse) the header's masked region in place.
void ToggleHeaderMask(JetVersion version, std::span<uint8_t> page0);

}  // namespace zorpa::jet
