#include "tools/zorpa-db/sql_comments.h"

namespace zorpa::tool {

std::u16string WithoutComments(std::u16string_view sql) {
  std::u16string out(sql);
  char16_t closing = 0;  // the character that ends the literal we are in
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (closing) {
      // A doubled quote inside a string closes and opens it again: the same.
      if (c == closing) closing = 0;
      continue;
    }
    switch (c) {
      case u'\'': case u'"': case u'#': closing = c; break;
      case u'[': closing = u']'; break;
      case u'-':
        if (i + 1 < out.size() && out[i + 1] == u'-')
          for (; i < out.size() && out[i] != u'\n' && out[i] != u'\r'; ++i) out[i] = u' ';
        break;
      default: break;
    }
  }
  return out;
}

bool OnlyComments(std::u16string_view sql) {
  for (char16_t c : WithoutComments(sql))
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

}  // namespace zorpa::tool
