// The order of text values, as a sort key per value: comparing two keys byte
// by byte gives the order of the two texts, and equal keys mean equal texts.
// The engine's real one follows the General sort order of the file's Jet
// version (the text index keys); tests may plug in a simpler one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct TextCollator {
  virtual ~TextCollator() = default;
  // Fails for a character the order does not know, rather than guess a place for it.
  virtual Result<std::vector<uint8_t>> SortKey(std::u16string_view text) const = 0;
};

}  // namespace zorpa::jet
