// Format as a French Access shows its values: named formats in French and
// English, custom formats for numbers, dates and texts, sections.
#include "platform/jet/sql/sql_format.h"

#include <gtest/gtest.h>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/rows/column_value.h"

namespace zorpa::jet {
namespace {

// The formatted text with the no-break space between thousands shown as "_".
std::string Formatted(const Value& v, const char* format) {
  // A null `format` stands for a call without a format: it goes in as Null, not as an empty text.
  Result<Value> r = FormatValue(v, format ? Value::Text(Utf8ToUtf16(format)) : Value::Null());
  // A refusal becomes text as well, so it can be compared like a result; the last check on texts
  // looks for this prefix.
  if (!r.ok()) return "erreur: " + r.status().message();
  if (r->is_null()) return "NULL";
  std::string s = Utf16ToUtf8(r->text());
  // The no-break space takes two bytes in UTF-8, hence the 2. Each turn replaces the first one
  // left, until none is found. An ordinary space stays as it is, so an expected "_" also checks
  // which space was written.
  for (size_t at; (at = s.find("\u00A0")) != std::string::npos;) s.replace(at, 2, "_");
  return s;
}

// The value is magnitude / 10^scale: Dec(123456789, 4) is 12345.6789. The sign is kept apart from
// the magnitude.
Value Dec(uint64_t magnitude, int scale, bool negative = false) {
  Decimal d;
  d.low = magnitude;
  d.scale = uint8_t(scale);
  d.negative = negative;
  return Value::Dec(d);
}

// The time defaults to midnight, which the general date format is expected to leave out:
// When(2024, 12, 31) shows as 31/12/2024 alone.
Value When(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return Value::DateTime(CivilToOleDate(CivilDateTime{y, mo, d, h, mi, s}));
}

TEST(SqlFormat, NumbersInFrench) {
  // Currency values are given in ten-thousandths, so -12345000 is -1234.5. A comma between digit
  // places groups thousands, while one after the last place divides by 1000: 1234567 under
  // "#,##0," gives 1_235. Rounding may carry into the exponent: 99999 would be 10,0E+04 and comes
  // out as 1,0E+05. An empty zero section falls back on the first one.
  const struct {
    Value value;
    const char* format;
    const char* text;
  } cases[] = {
      {Value::Double(1234.5), "Monétaire", "1_234,50 €"},
      {Value::Currency(-12345000), "Currency", "-1_234,50 €"},
      {Value::Double(1234.5), "euro", "1_234,50 €"},
      {Value::Double(1234.5), "Fixe", "1234,50"},
      {Value::Integer(-7), "Fixed", "-7,00"},
      {Value::Double(1234567.891), "Standard", "1_234_567,89"},
      {Value::Double(0.12345), "Pourcentage", "12,35%"},
      {Value::Double(1234.5), "Scientifique", "1,23E+03"},
      {Value::Double(0.000123), "Scientific", "1,23E-04"},
      {Value::Double(1234.5), "Nombre général", "1234,5"},
      {Value::Integer(0), "Oui/Non", "Non"},
      {Value::Integer(3), "Yes/No", "Oui"},
      {Value::Boolean(true), "Vrai/Faux", "Vrai"},
      {Value::Boolean(false), "Actif/Inactif", "Inactif"},
      {Value::Boolean(true), "On/Off", "Actif"},
      // Custom formats: placeholders, grouping, scaling, percent, literals.
      {Value::Double(5), "0.00", "5,00"},
      {Value::Double(5), "#.##", "5,"},
      {Value::Double(0.5), "#.##", ",5"},
      {Value::Double(0.5), "0.0#", "0,5"},
      {Value::Double(2.675), "0.00", "2,68"},  // fifteen digits, then half away from zero
      {Value::Double(2.5), "0", "3"},
      {Value::Double(-2.5), "0", "-3"},
      {Value::Integer(42), "00000", "00042"},
      {Value::Integer(1234567), "#,##0", "1_234_567"},
      {Value::Integer(1234567), "#,##0,", "1_235"},
      {Value::Integer(5551234), "(000) 00-00", "(555) 12-34"},
      {Value::Integer(123), "0 \"kg\"", "123 kg"},
      {Value::Double(0.256), "0%", "26%"},
      {Dec(123456789, 4), "#,##0.000", "12_345,679"},
      {Value::Double(98765), "0.0E+00", "9,9E+04"},
      {Value::Double(99999), "0.0E+00", "1,0E+05"},
      {Value::Double(-0.001), "0.00", "-0,00"},
      // Sections: positive; negative; zero; Null.
      {Value::Double(-3), "0;(0)", "(3)"},
      {Value::Integer(0), "0;(0);\"zéro\"", "zéro"},
      {Value::Integer(0), "0;(0);", "0"},
      {Value::Null(), "0;(0);\"zéro\";\"rien\"", "rien"},
      {Value::Null(), "0.00", "NULL"},
      {Value::Null(), "Monétaire", "NULL"},
      // A number written as text is formatted as the number; other texts are left.
      {Value::Text(u"12,5"), "0.00", "12,50"},
      {Value::Text(u"douze"), "0.00", "douze"},
      // No format: as CStr writes the value.
      {Value::Double(1.5), nullptr, "1,5"},
      {Value::Null(), nullptr, "NULL"},
  };
  // The streamed format and value appear when a case fails, to tell which row it was; gtest writes
  // a null format as (null).
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.value, c.format), c.text) << c.format << " " << DescribeValue(c.value);
}

TEST(SqlFormat, DatesInFrench) {
  // The last day of a leap year, a Tuesday: day 366, weekday 3 counted from Sunday, week 53. The
  // hour past noon tells 13 from 01 PM, and the one-digit minute and second show whether a zero is
  // put in front.
  const Value d = When(2024, 12, 31, 13, 5, 9);
  // Weeks begin on Sunday: 6 January 2024 is a Saturday and still in week 1, the 7th opens week 2.
  // In 45292.75 the whole part counts days up to 1 January 2024 and .75 of a day is 18:00.
  const struct {
    Value value;
    const char* format;
    const char* text;
  } cases[] = {
      {d, "Date, général", "31/12/2024 13:05:09"},
      {When(2024, 12, 31), "General Date", "31/12/2024"},
      {d, "Date, complet", "mardi 31 décembre 2024"},
      {d, "Long Date", "mardi 31 décembre 2024"},
      {d, "Date, réduit", "31-déc.-24"},
      {d, "Date, abrégé", "31/12/2024"},
      {d, "short date", "31/12/2024"},
      {d, "Heure, complet", "13:05:09"},
      {d, "Heure, réduit", "01:05 PM"},
      {d, "Heure, abrégé", "13:05"},
      {d, "d/m/yy", "31/12/24"},
      {When(2024, 3, 4), "ddd dd mmm yyyy", "lun. 04 mars 2024"},
      {When(2024, 2, 4), "dddd d mmmm", "dimanche 4 février"},
      {d, "yyyy-mm-dd hh:nn:ss", "2024-12-31 13:05:09"},
      {d, "h:m:s", "13:5:9"},  // m after h is the minutes
      {d, "hh\"h\"mm", "13h05"},
      {d, "h AM/PM", "1 PM"},
      {When(2024, 12, 31, 0, 30), "h:nn am/pm", "12:30 am"},
      {d, "q \\t\\r\\i\\m", "4 trim"},
      {d, "y w ww", "366 3 53"},
      {When(2024, 1, 6), "ww", "1"},
      {When(2024, 1, 7), "ww", "2"},
      {d, "ddddd", "31/12/2024"},
      {d, "dddddd", "mardi 31 décembre 2024"},
      // Numbers and texts that read as dates are formatted as dates.
      {Value::Double(45292.75), "dd/mm/yyyy hh:nn", "01/01/2024 18:00"},
      {Value::Text(u"14/07/1789"), "dddd", "mardi"},
      {Value::Text(u"demain"), "dd/mm", "demain"},
      {Value::Null(), "Date, abrégé", "NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.value, c.format), c.text) << c.format << " " << DescribeValue(c.value);
}

TEST(SqlFormat, Texts) {
  // Places fill from the right unless the format starts with "!": "abc" under "@@@@@" gets two
  // spaces in front, under "&&&&&" none. Characters beyond the places come out at the first one,
  // so "abcdef" under "@@-@@" gives "abcd-ef". Null stays Null unless a second section gives it a
  // text.
  const struct {
    Value value;
    const char* format;
    const char* text;
  } cases[] = {
      {Value::Text(u"Paris"), ">", "PARIS"},
      {Value::Text(u"ÉTÉ"), "<", "été"},
      {Value::Text(u"0612345678"), "@@ @@ @@ @@ @@", "06 12 34 56 78"},
      {Value::Text(u"abc"), "@@@@@", "  abc"},
      {Value::Text(u"abc"), "&&&&&", "abc"},
      {Value::Text(u"abc"), "!@@@@@", "abc  "},
      {Value::Text(u"abcdef"), "@@-@@", "abcd-ef"},
      {Value::Text(u"abc"), "\"[\"@\"]\"", "[abc]"},
      {Value::Text(u""), "@;\"vide\"", "vide"},
      {Value::Null(), "@;\"vide\"", "vide"},
      {Value::Null(), ">", "NULL"},
      {Value::Integer(42), "@@@@", "  42"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.value, c.format), c.text) << c.format;
  // Bytes have no text to format and must be refused. Seven characters are the length of
  // "erreur:", so the wording of the message stays free.
  EXPECT_EQ(Formatted(Value::Binary({1, 2}), "@").substr(0, 7), "erreur:");
}

}  // namespace
}  // namespace zorpa::jet
