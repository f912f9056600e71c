// Text order for queries: the General sort order of the file's version, the
// same keys the text indexes hold.
#pragma once

#include "platform/jet/base/format.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/text_collator.h"

namespace zorpa::jet {

class JetCollator : public TextCollator {
 public:
  explicit JetCollator(JetVersion version, TextPositionRule rule = TextPositionRule::kElements)
      : version_(version) {
    options_.rule = rule;
    options_.unconfirmed_allowed = true;  // sorting a text never writes its key
  }
  Result<std::vector<uint8_t>> SortKey(std::u16string_view text) const override;

 private:
  JetVersion version_;
  TextKeyOptions options_;
};

}  // namespace zorpa::jet
