#include "platform/jet/index/jet_collator.h"

#include "platform/jet/index/index_key.h"

namespace zorpa::jet {

Result<std::vector<uint8_t>> JetCollator::SortKey(std::u16string_view text) const {
  return TextSortKey(version_, text, options_);
}

}  // namespace zorpa::jet
