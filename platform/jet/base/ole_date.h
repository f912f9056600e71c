// OLE Automation dates, as Jet stores Date/Time: days since 1899-12-30, the
// fraction always the positive time of day, even before 1899.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorpa::jet {

struct CivilDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  bool operator==(const CivilDateTime&) const = default;
};

// Rounded to the second.
CivilDateTime OleDateToCivil(double ole);
double CivilToOleDate(const CivilDateTime& c);

// Now, as an OLE date in local time (how Jet dates its catalog rows, and
// what Date() and Now() give).
double OleDateNow();

// A date that is not on a whole second (CivilToOleDate of its rounded
// civil date is another number), written so that it can be read back to the
// same number: *civil to its whole second, truncated, and the decimal digits
// of the second's fraction, as few as give `ole` back through the
// CivilToOleDate below (at most nineteen, which give back every date down
// to a time alone of a hundredth of a second, and the nearest they come
// below that). Empty, *civil as OleDateToCivil gives it, for a date on a
// whole second or within four units in the last place of one (the rounding
// of another program's arithmetic, read back as that whole second).
std::string SecondFraction(double ole, CivilDateTime* civil);

// The date with `fraction_digits` (ASCII digits) after its seconds, to the
// nearest number there is: the second's fraction is worked out in decimal,
// never through a rounded division, so that what SecondFraction wrote comes
// back exactly. Without digits, the same as CivilToOleDate(c).
double CivilToOleDate(const CivilDateTime& c, std::string_view fraction_digits);
// False for impossible dates (31 February, month 13, 25:00 ...).
bool IsValidCivil(const CivilDateTime& c);

}  // namespace zorpa::jet
