// Text order for queries: the General sort order of the file's version, the
// same keys the text indexes hold.
#pragma once

#include "platform/jet/format.h"
#include "platform/jet/text_collator.h"

namespace zorpa::jet {

class JetCollator : public TextCollator {
 public:
  explicit JetCollator(JetVersion version) : version_(version) {}
  Result<std::vector<uint8_t>> SortKey(std::u16string_view text) const override;

 private:
  JetVersion version_;
};

}  // namespace zorpa::jet
