// The dates written between # signs in a query, as Jet reads them: month
// first (#12/31/2024#) or year first (#2024-12-31#), an optional time
// (#2024-12-31 13:45:00#, #1/2/2024 1:30 PM#), or a time alone (#13:45#).
// Day-first dates are refused rather than read one way or the other.
#pragma once

#include <string>
#include <string_view>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

// The OLE date (days since 1899-12-30, the time as the fraction of a day) of
// the text between the # signs. On failure, the message says what is wrong
// with the date ("le mois 13 n'existe pas").
Result<double> OleDateFromJetLiteral(std::u16string_view inside_hashes);

// Before 1899-12-30 the whole days count down while the time still counts up
// (-1.25 is 1899-12-29 06:00), which is how OLE dates are stored.
double OleDateFromParts(int year, int month, int day, int hour, int minute, int second);

}  // namespace zorpa::jet
