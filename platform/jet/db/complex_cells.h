// The text of each complex cell of a table, as Access shows it in a
// datasheet: a multiple-values cell's values and an attachment cell's file
// names, joined by « ; », in the order they were added (the flat table's own
// AutoNumber); a version history's old values the same way, oldest first. A
// row whose id has no values shows nothing (NULL), as a cell left empty.
// The flat tables are read once, when the table's rows are about to be.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/jet/base/value.h"
#include "platform/jet/db/database.h"

namespace zorpa::jet {

inline constexpr char16_t kComplexValuesSeparator = u';';

class ComplexCellTexts {
 public:
  // Those of `table`'s complex columns; none when it has none.
  static Result<ComplexCellTexts> Load(Database& db, const TableDef& table);

  bool empty() const { return columns_.empty(); }
  bool IsComplex(size_t position) const { return columns_.count(position) != 0; }
  // The cell of column `position` whose row holds `id`: the joined text, or
  // NULL. Only for a position IsComplex says is one.
  Value TextOf(size_t position, const Value& id) const;
  // `row` with each complex cell replaced by its text.
  void Replace(std::vector<Value>* row) const;

 private:
  std::map<size_t, std::map<int64_t, std::u16string>> columns_;  // by position, then by id
};

// The 4-byte id a complex cell holds, from its value (an integer, or its
// four bytes little-endian); nothing for NULL or any other value.
bool ComplexIdOf(const Value& cell, int64_t* id);

}  // namespace zorpa::jet
