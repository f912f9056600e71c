// OLE Automation dates, as Jet stores Date/Time: days since 1899-12-30, the
// fraction always the positive time of day, even before 1899.
#pragma once

#include <cstdint>

namespace zorpa::jet {

struct CivilDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  bool operator==(const CivilDateTime&) const = default;
};

// Rounded to the second.
CivilDateTime OleDateToCivil(double ole);
double CivilToOleDate(const CivilDateTime& c);
// False for impossible dates (31 February, month 13, 25:00 ...).
bool IsValidCivil(const CivilDateTime& c);

}  // namespace zorpa::jet
