// A record source typed by anyone, parsed and bound against the columns of the
// product table (and a few more, so that every kind of comparison is tried),
// then worked out over a row of values and a row of NULLs.
//
// The first byte chooses how the rest reads: UTF-8 as a form's property would
// hold it, or raw UTF-16 (which may hold lone surrogates, as a Qt string can),
// and the file version whose sort order compares the texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/index/jet_collator.h"
#include "platform/jet/sql/sql_eval.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::fuzz {
namespace {

// A record source is one line of a form's properties: longer texts teach nothing new.
constexpr size_t kMaxSqlBytes = 16 << 10;

const std::vector<jet::ColumnDescription>& Columns() {
  static const std::vector<jet::ColumnDescription> columns = {
      {u"N°", jet::ColumnType::kLong},          {u"Catégorie", jet::ColumnType::kText},
      {u"Produit", jet::ColumnType::kText},      {u"Prix HT", jet::ColumnType::kCurrency},
      {u"Prix TTC", jet::ColumnType::kCurrency}, {u"Remarque", jet::ColumnType::kMemo},
      {u"Reçu le", jet::ColumnType::kDateTime},  {u"En stock", jet::ColumnType::kBoolean},
      {u"Poids", jet::ColumnType::kDouble},      {u"Photo", jet::ColumnType::kOle},
  };
  return columns;
}

const std::vector<jet::Value>& SomeRow() {
  static const std::vector<jet::Value> row = {
      jet::Value::Integer(12),         jet::Value::Text(u"Riz"),
      jet::Value::Text(u"Riz basmati"), jet::Value::Currency(25000),
      jet::Value::Currency(26375),     jet::Value::Text(u"Sac de 5 kg, à l'abri de l'humidité"),
      jet::Value::DateTime(46000.5),   jet::Value::Boolean(true),
      jet::Value::Double(5.0),         jet::Value::Binary({0x42, 0x4D, 0x00}),
  };
  return row;
}

std::u16string SqlText(const uint8_t* data, size_t size, bool utf16) {
  if (!utf16) return jet::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  return text;
}

}  // namespace
}  // namespace zorpa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorpa;
  if (size < 1 || size > fuzz::kMaxSqlBytes) return 0;
  const uint8_t mode = data[0];
  const std::u16string sql = fuzz::SqlText(data + 1, size - 1, (mode & 1) != 0);
  const jet::JetCollator collator((mode & 2) ? jet::JetVersion::kJet3 : jet::JetVersion::kJet4);

  auto statement = jet::ParseRecordSource(sql);
  if (!statement.ok()) return 0;
  auto bound = jet::Bind(*statement, fuzz::Columns(), collator);
  if (!bound.ok()) return 0;

  const std::vector<jet::Value> nulls(fuzz::Columns().size());
  for (const std::vector<jet::Value>* values : {&fuzz::SomeRow(), &nulls}) {
    jet::DecodedRowView row(*values);
    (void)jet::KeepsRow(*bound, row, collator);
  }
  if (bound->where) {
    (void)jet::FindIndexableEqualities(*bound->where);
  }
  return 0;
}
