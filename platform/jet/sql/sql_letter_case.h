// Letter case as UCase, LCase and the text comparisons of InStr and Replace
// see it: Latin (accented letters included), Greek and Cyrillic letters.
#pragma once

namespace zorpa::jet {

char16_t UpperOf(char16_t c);
char16_t LowerOf(char16_t c);

}  // namespace zorpa::jet
