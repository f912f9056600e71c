// A stand-in for the engine's text order in tests: letter case of ASCII and
// Latin-1 ignored, accents kept, trailing spaces ignored, everything else by
// code unit. It refuses U+FFFF, so tests can see a collator's failure go
// through.
#pragma once

#include "platform/jet/index/text_collator.h"

namespace zorpa::jet::testing {

class Latin1TestCollator : public TextCollator {
 public:
  Result<std::vector<uint8_t>> SortKey(std::u16string_view text) const override;
};

}  // namespace zorpa::jet::testing
