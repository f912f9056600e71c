#include "platform/jet/index/object_name.h"

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/index_key.h"

namespace zorpa::jet {

std::optional<std::vector<uint8_t>> ObjectNameKey(JetVersion version, std::u16string_view name) {
  TextKeyOptions options;
  options.unconfirmed_allowed = true;  // a name is compared, its key never written
  Result<std::vector<uint8_t>> key = TextSortKey(version, name, options);
  if (!key.ok()) return std::nullopt;
  return std::move(key).value();
}

bool SameObjectName(JetVersion version, std::u16string_view a, std::u16string_view b) {
  if (a == b) return true;
  std::optional<std::vector<uint8_t>> ka = ObjectNameKey(version, a), kb = ObjectNameKey(version, b);
  if (ka && kb) return *ka == *kb;
  return SameNameIgnoringCase(a, b);
}

}  // namespace zorpa::jet
