// The one door through which values from outside the engine become column
// values: a CSV field, the text a user typed in the window, or a Value any
// caller hands to the table writer. Each is checked against its column as
// Access checks it, and a refusal is a French sentence that names the column
// and the value.
//
// Limits, as Access keeps them:
//   Octet 0 … 255; Entier −32 768 … 32 767; Entier long −2 147 483 648 … 2 147 483 647;
//   Réel simple ±3,402823E+38; Réel double ±1,7976931348623157E+308 (finite values only);
//   Monétaire −922 337 203 685 477,5808 … 922 337 203 685 477,5807;
//   Décimal at most `precision` digits, `scale` of them after the point;
//   Date/Heure from 01/01/100 00:00:00 to 31/12/9999 23:59:59;
//   texts without the character NUL, Texte(n) at most n characters.
// Numbers are read in decimal only: no hexadecimal (0x1p4), no NaN, no
// infinity. Monétaire and Décimal values with more decimals than the column
// keeps are rounded half to even ("banker's rounding", the rule of the OLE
// conversions Jet applies, CCur among them): 0,00005 gives 0, 0,00015 gives
// 0,0002, 2,50005 gives 2,5 and 2,50015 gives 2,5002. Integers take no
// decimals: 12,5 in an Entier is refused rather than rounded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/jet/base/column_type.h"
#include "platform/jet/base/format.h"
#include "platform/jet/base/status.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

// What a value is checked against: the column's name (for messages), its type
// and its size. `name` must outlive the target.
struct ColumnTarget {
  std::u16string_view name;
  ColumnType type = ColumnType::kText;
  int max_chars = 0;   // Text: characters at most; 0 when unlimited
  int max_bytes = 0;   // Binary: bytes at most; 0 when unlimited
  int precision = 18;  // Decimal
  int scale = 0;       // Decimal

  static ColumnTarget Of(JetVersion version, const ColumnDef& column);
};

// How outside text writes its values.
enum class TextStyle {
  // As zorpa-db export writes them: 12.5 (a comma is taken too), 2024-03-01 08:30:00,
  // binary in hexadecimal, GUIDs in braces.
  kCsv,
  // As a French user types them: 12,5 or 12.5, 1 234,50 €, 01/03/2024 08:30, 8:30.
  kFrench,
};

// OK for NULL (whether the column needs a value is the table's rule) and for
// a value of the column's kind within its limits (a real's NaN and infinities
// included: the file holds them).
Status CheckColumnValue(const ColumnTarget& column, const Value& value);

// The column's value for a non-empty `text`, checked as above. Booleans take
// Vrai/Faux, Oui/Non, True/False, Yes/No, 1, 0 and -1 in any letter case, in
// both styles.
Result<Value> ParseColumnText(const ColumnTarget& column, std::u16string_view text, TextStyle style);

// The boolean a word stands for, in any letter case, or none.
std::optional<bool> BooleanWord(std::u16string_view word);

// A value as a message shows it (« 1e+39 », « 0099-12-31 », « NaN »).
std::string DescribeValue(const Value& value);

// The days Access keeps, as OLE day numbers: 01/01/100 and 31/12/9999. Before
// 1899 an OLE date is minus the day number minus the time of day, so a date
// is in range when its whole part lies between the two.
inline constexpr double kFirstOleDay = -657434.0;
inline constexpr double kLastOleDay = 2958465.0;

}  // namespace zorpa::jet
