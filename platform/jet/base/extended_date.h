// The « Date/heure étendue » of Access 2019 (.accdb column type 0x14): 42
// ASCII bytes in the row, laid out as
//
//    0  19 digits: days since 0001-01-01 (proleptic Gregorian calendar)
//   19  ':'
//   20  19 digits: the time of day in 100-nanosecond ticks
//   39  ':'
//   40  one digit: the digits of the fraction of a second kept (7)
//   41  0x00
//
// Values are shown as the other readers print them, « 2021.06.14
// 12:45:00.123456700 » (nine digits of fraction), and read back from that
// form, so that a value read and written again keeps its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorpa::jet {

inline constexpr size_t kExtendedDateSize = 42;

struct ExtendedDate {
  int64_t days = 0;    // since 0001-01-01
  int64_t ticks = 0;   // of 100 ns since midnight, below kTicksPerDay
  uint8_t precision = 7;

  static constexpr int64_t kTicksPerDay = 864'000'000'000;
  // 9999-12-31, the last day Access takes.
  static constexpr int64_t kLastDay = 3'652'058;
};

// The date stored in `stored` (kExtendedDateSize bytes); none when they are
// not laid out as above or name no day from 0001-01-01 to 9999-12-31.
std::optional<ExtendedDate> DecodeExtendedDate(std::span<const uint8_t> stored);
std::vector<uint8_t> EncodeExtendedDate(const ExtendedDate& date);

// « YYYY.MM.DD HH:MM:SS.fffffffff ».
std::string ExtendedDateText(const ExtendedDate& date);
// That form, or the dashes of ISO 8601 (« 2021-06-14 12:45:00.5 »), the time,
// its seconds or its fraction left out if need be; none when the text is neither or
// names no real day or time.
std::optional<ExtendedDate> ParseExtendedDate(std::string_view text);

// An OLE date (days since 1899-12-30, the fraction the time of day forward
// whatever the sign) to the whole second; none outside 0001-01-01 to 9999-12-31.
std::optional<ExtendedDate> ExtendedDateOfOleDate(double ole_date);

}  // namespace zorpa::jet
