// Jet's date functions: Year, Month, Day, Hour, Minute, Second, Weekday,
// DatePart, DateAdd and DateDiff, with the interval strings "yyyy" "q" "m"
// "y" "d" "w" "ww" "h" "n" "s". Weeks start on Sunday unless told (1 Sunday
// … 7 Saturday, 0 the system's day, Monday in French); the first week of a
// year is the one holding 1 January unless told (2: the first of four days,
// 3: the first whole week). A Null date gives Null.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// The day's number, counted from 30/12/1899 (a Saturday), without its time.
int64_t DaySerial(const CivilDateTime& c);

// 1 for the week's first day (`first_day`: 1 Sunday … 7 Saturday) to 7.
int WeekdayOf(int64_t serial, int first_day);

// The function `name` (in capitals) over its worked-out arguments, or none
// when `name` is none of these.
std::optional<Result<Value>> DateFunction(std::string_view name, const std::vector<Value>& args);

}  // namespace zorpa::jet
