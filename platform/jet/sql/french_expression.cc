#include "platform/jet/sql/french_expression.h"

namespace zorpa::jet {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Where the quoted part opened by text[at] ends (its closing character
// included); a doubled quote inside a text is one character of it.
size_t QuotedEnd(std::u16string_view text, size_t at) {
  const char16_t open = text[at];
  const char16_t close = open == u'[' ? u']' : open;
  size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == close) {
      if (open == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

}  // namespace

std::u16string FrenchExpression(std::u16string_view stored) {
  std::u16string out;
  out.reserve(stored.size());
  size_t i = 0;
  while (i < stored.size()) {
    const char16_t c = stored[i];
    if (c == u'"' || c == u'[' || c == u'#') {
      const size_t end = QuotedEnd(stored, i);
      out.append(stored.substr(i, end - i));
      i = end;
      continue;
    }
    const bool in_number = c == u'.' && i + 1 < stored.size() && IsDigit(stored[i + 1]) &&
                           (i == 0 || IsDigit(stored[i - 1]) || (stored[i - 1] != u']' && stored[i - 1] != u'!'));
    if (in_number) out.push_back(u',');
    else if (c == u',') out.push_back(u';');
    else out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace zorpa::jet
