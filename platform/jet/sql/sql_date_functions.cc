#include "platform/jet/sql/sql_date_functions.h"

#include <cmath>
#include <string>

#include "platform/jet/base/quoted.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_conversions.h"
#include "platform/jet/sql/sql_letter_case.h"

namespace zorpa::jet {
namespace {

enum class Interval { kYear, kQuarter, kMonth, kDayOfYear, kDay, kWeekday, kWeek, kHour, kMinute, kSecond };

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Result<Interval> IntervalOf(const Value& v) {
  if (v.is_null()) return InvalidUseOfNull();
  if (v.kind() != Value::Kind::kText) return InvalidArgumentValue(v);
  std::u16string word;
  for (char16_t c : v.text()) word.push_back(LowerOf(c));
  static const struct {
    std::u16string_view word;
    Interval interval;
  } kIntervals[] = {{u"yyyy", Interval::kYear}, {u"q", Interval::kQuarter},   {u"m", Interval::kMonth},
                    {u"y", Interval::kDayOfYear}, {u"d", Interval::kDay},     {u"w", Interval::kWeekday},
                    {u"ww", Interval::kWeek},    {u"h", Interval::kHour},     {u"n", Interval::kMinute},
                    {u"s", Interval::kSecond}};
  for (const auto& i : kIntervals)
    if (i.word == word) return i.interval;
  return Status::InvalidArgument("intervalle inconnu " + Quoted(v.text()) +
                                 " : yyyy, q, m, y, d, w, ww, h, n ou s");
}

// The optional first day of the week or first week of the year, 1 when not given.
Result<int> OptionArgument(const std::vector<Value>& args, size_t i, int highest) {
  if (i >= args.size()) return 1;
  ZORPA_ASSIGN_OR_RETURN(int64_t n, LongArgument(args[i]));
  if (n < 0 || n > highest) return InvalidArgumentValue(args[i]);
  return int(n);
}

Result<int> FirstDayArgument(const std::vector<Value>& args, size_t i) {
  ZORPA_ASSIGN_OR_RETURN(int day, OptionArgument(args, i, 7));
  return day == 0 ? 2 : day;  // the system's first day: Monday, in French
}

// The date argument `i`, or none for Null.
Result<std::optional<CivilDateTime>> CivilArgument(const std::vector<Value>& args, size_t i) {
  ZORPA_ASSIGN_OR_RETURN(Value d, DateArgument(args[i]));
  if (d.is_null()) return std::optional<CivilDateTime>();
  return std::optional<CivilDateTime>(OleDateToCivil(d.real()));
}

int64_t SecondsOf(const CivilDateTime& c) { return DaySerial(c) * 86400 + c.hour * 3600 + c.minute * 60 + c.second; }

// The start of the week holding `serial`, as a count of weeks.
int64_t WeekNumber(int64_t serial, int first_day) { return FloorDiv(serial - first_day, 7); }

int64_t FirstWeekStart(int year, int first_day, int first_week) {
  int64_t jan1 = DaySerial(CivilDateTime{year, 1, 1, 0, 0, 0});
  int64_t week_start = jan1 - (WeekdayOf(jan1, first_day) - 1);
  if (first_week == 2 && jan1 - week_start >= 4) return week_start + 7;  // fewer than four days in the year
  if (first_week == 3 && week_start != jan1) return week_start + 7;
  return week_start;
}

int WeekOfYear(const CivilDateTime& c, int first_day, int first_week) {
  int64_t serial = DaySerial(c);
  int64_t start = FirstWeekStart(c.year, first_day, first_week);
  if (serial < start) start = FirstWeekStart(c.year - 1, first_day, first_week);
  return int((serial - start) / 7 + 1);
}

int64_t Part(Interval interval, const CivilDateTime& c, int first_day, int first_week) {
  switch (interval) {
    case Interval::kYear: return c.year;
    case Interval::kQuarter: return (c.month - 1) / 3 + 1;
    case Interval::kMonth: return c.month;
    case Interval::kDayOfYear: return DaySerial(c) - DaySerial(CivilDateTime{c.year, 1, 1, 0, 0, 0}) + 1;
    case Interval::kDay: return c.day;
    case Interval::kWeekday: return WeekdayOf(DaySerial(c), first_day);
    case Interval::kWeek: return WeekOfYear(c, first_day, first_week);
    case Interval::kHour: return c.hour;
    case Interval::kMinute: return c.minute;
    case Interval::kSecond: return c.second;
  }
  return 0;
}

Status DateOutOfRange() {
  return Status::InvalidArgument("la date calculée est hors des limites (du 01/01/100 au 31/12/9999)");
}

Result<Value> DateValue(const CivilDateTime& c) {
  if (c.year < 100 || c.year > 9999) return DateOutOfRange();
  return Value::DateTime(CivilToOleDate(c));
}

CivilDateTime FromSeconds(int64_t seconds) {
  int64_t serial = FloorDiv(seconds, 86400), in_day = seconds - serial * 86400;
  CivilDateTime c = OleDateToCivil(double(serial));
  c.hour = int(in_day / 3600);
  c.minute = int(in_day / 60 % 60);
  c.second = int(in_day % 60);
  return c;
}

Result<Value> DateAdd(const std::vector<Value>& args) {
  ZORPA_ASSIGN_OR_RETURN(Interval interval, IntervalOf(args[0]));
  ZORPA_ASSIGN_OR_RETURN(std::optional<CivilDateTime> c, CivilArgument(args, 2));
  if (!c) return Value::Null();
  ZORPA_ASSIGN_OR_RETURN(int64_t n, LongArgument(args[1]));
  const int64_t kSecondsInRange = int64_t(1e13);  // beyond, no date of the range is reached
  int64_t months = 0, seconds = 0;
  switch (interval) {
    case Interval::kYear: months = 12 * n; break;
    case Interval::kQuarter: months = 3 * n; break;
    case Interval::kMonth: months = n; break;
    case Interval::kDayOfYear:
    case Interval::kDay:
    case Interval::kWeekday: seconds = 86400 * n; break;
    case Interval::kWeek: seconds = 7 * 86400 * n; break;
    case Interval::kHour: seconds = 3600 * n; break;
    case Interval::kMinute: seconds = 60 * n; break;
    case Interval::kSecond: seconds = n; break;
  }
  if (months) {
    int64_t month = int64_t(c->year) * 12 + (c->month - 1) + months;
    if (month < 100 * 12 || month >= 10000 * 12) return DateOutOfRange();
    c->year = int(month / 12);
    c->month = int(month % 12) + 1;
    // 31 January plus a month is the last day of February.
    while (!IsValidCivil(*c)) --c->day;
    return DateValue(*c);
  }
  if (std::llabs(seconds) > kSecondsInRange) return DateOutOfRange();
  return DateValue(FromSeconds(SecondsOf(*c) + seconds));
}

Result<Value> DateDiff(const std::vector<Value>& args) {
  ZORPA_ASSIGN_OR_RETURN(Interval interval, IntervalOf(args[0]));
  ZORPA_ASSIGN_OR_RETURN(std::optional<CivilDateTime> a, CivilArgument(args, 1));
  ZORPA_ASSIGN_OR_RETURN(std::optional<CivilDateTime> b, CivilArgument(args, 2));
  ZORPA_ASSIGN_OR_RETURN(int first_day, FirstDayArgument(args, 3));
  if (!a || !b) return Value::Null();
  auto months = [](const CivilDateTime& c) { return int64_t(c.year) * 12 + c.month - 1; };
  int64_t days = DaySerial(*b) - DaySerial(*a);
  switch (interval) {
    case Interval::kYear: return Value::Integer(b->year - a->year);
    case Interval::kQuarter: return Value::Integer(months(*b) / 3 - months(*a) / 3);
    case Interval::kMonth: return Value::Integer(months(*b) - months(*a));
    case Interval::kDayOfYear:
    case Interval::kDay: return Value::Integer(days);
    case Interval::kWeekday: return Value::Integer(days / 7);  // whole weeks, toward zero
    case Interval::kWeek:  // the first days of a week crossed
      return Value::Integer(WeekNumber(DaySerial(*b), first_day) - WeekNumber(DaySerial(*a), first_day));
    case Interval::kHour:
      return Value::Integer(FloorDiv(SecondsOf(*b), 3600) - FloorDiv(SecondsOf(*a), 3600));
    case Interval::kMinute: return Value::Integer(FloorDiv(SecondsOf(*b), 60) - FloorDiv(SecondsOf(*a), 60));
    case Interval::kSecond: return Value::Integer(SecondsOf(*b) - SecondsOf(*a));
  }
  return Value::Null();
}

Result<Value> DatePart(const std::vector<Value>& args) {
  ZORPA_ASSIGN_OR_RETURN(Interval interval, IntervalOf(args[0]));
  ZORPA_ASSIGN_OR_RETURN(std::optional<CivilDateTime> c, CivilArgument(args, 1));
  ZORPA_ASSIGN_OR_RETURN(int first_day, FirstDayArgument(args, 2));
  ZORPA_ASSIGN_OR_RETURN(int first_week, OptionArgument(args, 3, 3));
  if (!c) return Value::Null();
  return Value::Integer(Part(interval, *c, first_day, first_week == 0 ? 1 : first_week));
}

}  // namespace

int64_t DaySerial(const CivilDateTime& c) {
  return int64_t(CivilToOleDate(CivilDateTime{c.year, c.month, c.day, 0, 0, 0}));
}

int WeekdayOf(int64_t serial, int first_day) {
  int64_t k = (serial - first_day) % 7;
  return int(k < 0 ? k + 7 : k) + 1;
}

std::optional<Result<Value>> DateFunction(std::string_view name, const std::vector<Value>& args) {
  if (name == "DATEADD") return DateAdd(args);
  if (name == "DATEDIFF") return DateDiff(args);
  if (name == "DATEPART") return DatePart(args);
  static const struct {
    std::string_view name;
    Interval interval;
  } kParts[] = {{"YEAR", Interval::kYear},   {"MONTH", Interval::kMonth},   {"DAY", Interval::kDay},
                {"HOUR", Interval::kHour},   {"MINUTE", Interval::kMinute}, {"SECOND", Interval::kSecond},
                {"WEEKDAY", Interval::kWeekday}};
  for (const auto& p : kParts) {
    if (p.name != name) continue;
    Result<std::optional<CivilDateTime>> c = CivilArgument(args, 0);
    if (!c.ok()) return Result<Value>(c.status());
    Result<int> first_day = FirstDayArgument(args, 1);
    if (!first_day.ok()) return Result<Value>(first_day.status());
    if (!*c) return Result<Value>(Value::Null());
    return Result<Value>(Value::Integer(Part(p.interval, **c, *first_day, 1)));
  }
  return std::nullopt;
}

}  // namespace zorpa::jet
