#include "platform/jet/testing/latin1_test_collator.h"

namespace zorpa::jet::testing {

Result<std::vector<uint8_t>> Latin1TestCollator::SortKey(std::u16string_view text) const {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  std::vector<uint8_t> key;
  for (char16_t c : text) {
    if (c == 0xFFFF) return Status::InvalidArgument("caractère U+FFFF sans place dans l'ordre du texte");
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = char16_t(c + 32);
    key.push_back(uint8_t(c >> 8));
    key.push_back(uint8_t(c));
  }
  return key;
}

}  // namespace zorpa::jet::testing
