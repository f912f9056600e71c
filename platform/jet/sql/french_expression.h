// An Access expression as it is stored (English conventions: « 1.055 »,
// « IIf([a]>1, "x", "y") ») shown as Access shows it on a French system:
// the decimal point becomes a comma and the list separator a semicolon,
// « 1,055 » and « IIf([a]>1; "x"; "y") ». Names in brackets, texts in quotes
// and dates between # are left as they are.
#pragma once

#include <string>

namespace zorpa::jet {

std::u16string FrenchExpression(std::u16string_view stored);

}  // namespace zorpa::jet
