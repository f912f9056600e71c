#include "platform/jet/db/complex_cells.h"

#include <algorithm>
#include <charconv>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

std::u16string DecimalText(const Decimal& d);

// One value of a multiple-values cell as text; the element types are numbers
// and texts (and GUIDs, shown as Access shows them).
std::u16string ElementText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText: return v.text();
    case Value::Kind::kInteger:
    case Value::Kind::kCurrency:
    case Value::Kind::kBoolean: return Utf8ToUtf16(std::to_string(v.integer()));
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: {
      char buf[32];
      auto end = v.kind() == Value::Kind::kSingle ? std::to_chars(buf, buf + sizeof buf, float(v.real())).ptr
                                                  : std::to_chars(buf, buf + sizeof buf, v.real()).ptr;
      return Utf8ToUtf16(std::string(buf, end));
    }
    case Value::Kind::kDecimal: return DecimalText(v.decimal());
    case Value::Kind::kGuid: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string s = "{";
      const std::vector<uint8_t>& b = v.bytes();
      const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      for (int i = 0; i < 16 && b.size() == 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[b[size_t(order[i])] >> 4];
        s += kHex[b[size_t(order[i])] & 15];
      }
      return Utf8ToUtf16(s + "}");
    }
    default: return u"";
  }
}

std::u16string DecimalText(const Decimal& d) {
  unsigned __int128 magnitude = (static_cast<unsigned __int128>(d.high) << 64) | d.low;
  std::u16string digits;
  do {
    digits.insert(digits.begin(), char16_t(u'0' + int(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (d.scale > 0) {
    if (digits.size() <= d.scale) digits.insert(0, d.scale + 1 - digits.size(), u'0');
    digits.insert(digits.size() - d.scale, 1, u'.');
  }
  return d.negative ? u"-" + digits : digits;
}

struct Entry {
  int64_t order;
  std::u16string text;
};

// The flat table's rows as (id → texts in the order they were added).
Result<std::map<int64_t, std::u16string>> LoadFlatTable(Database& db, const ComplexColumn& c) {
  ZORPA_ASSIGN_OR_RETURN(TableDef flat, db.OpenTable(c.flat_table));
  const int key = flat.ColumnPosition(c.foreign_key);
  const std::u16string_view shown = c.kind == ComplexKind::kAttachment ? std::u16string_view(u"FileName")
                                                                       : std::u16string_view(c.values_column);
  const int value = flat.ColumnPosition(shown);
  int order = -1;
  for (size_t i = 0; i < flat.columns.size(); ++i)
    if (flat.columns[i].autonumber()) order = int(i);
  if (key < 0 || value < 0)
    return Status::Corrupt("la table de valeurs " + Quoted(c.flat_table) + " de la colonne " + Quoted(c.column) +
                           " n'a pas les colonnes attendues");
  std::vector<bool> wanted(flat.columns.size(), false);
  wanted[size_t(key)] = wanted[size_t(value)] = true;
  if (order >= 0) wanted[size_t(order)] = true;
  std::map<int64_t, std::vector<Entry>> by_id;
  TableScan scan(db.pager(), flat);
  std::vector<Value> values;
  int64_t read = 0;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), flat, scan.row(), &values, &wanted));
    int64_t id;
    if (!ComplexIdOf(values[size_t(key)], &id)) continue;
    const Value& o = order >= 0 ? values[size_t(order)] : Value::Null();
    by_id[id].push_back(Entry{o.kind() == Value::Kind::kInteger ? o.integer() : read, ElementText(values[size_t(value)])});
    ++read;
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  std::map<int64_t, std::u16string> texts;
  for (auto& [id, entries] : by_id) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    std::u16string& text = texts[id];
    for (const Entry& e : entries) {
      if (&e != &entries.front()) text += kComplexValuesSeparator;
      text += e.text;
    }
  }
  return texts;
}

}  // namespace

bool ComplexIdOf(const Value& cell, int64_t* id) {
  if (cell.kind() == Value::Kind::kInteger) {
    *id = cell.integer();
    return true;
  }
  if (cell.kind() == Value::Kind::kBinary && cell.bytes().size() == 4) {
    const std::vector<uint8_t>& b = cell.bytes();
    *id = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
  }
  return false;
}

Result<ComplexCellTexts> ComplexCellTexts::Load(Database& db, const TableDef& table) {
  ComplexCellTexts cells;
  ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db, table));
  for (const ComplexColumn& c : complex) {
    const int position = table.ColumnPosition(c.column);
    if (position < 0 || !c.complete()) continue;
    Result<std::map<int64_t, std::u16string>> texts = LoadFlatTable(db, c);
    if (!texts.ok()) return texts.status().WithContext("table " + Quoted(table.name));
    cells.columns_[size_t(position)] = std::move(*texts);
  }
  return cells;
}

Value ComplexCellTexts::TextOf(size_t position, const Value& id) const {
  const auto& texts = columns_.at(position);
  int64_t key;
  if (!ComplexIdOf(id, &key)) return Value::Null();
  auto found = texts.find(key);
  return found == texts.end() ? Value::Null() : Value::Text(found->second);
}

void ComplexCellTexts::Replace(std::vector<Value>* row) const {
  for (const auto& [position, texts] : columns_)
    if (position < row->size()) (*row)[position] = TextOf(position, (*row)[position]);
}

}  // namespace zorpa::jet
