// What tells a row from another one that later takes its place in the file.
// A deleted row's slot serves again for the next row put on its page, so a
// place alone may name another row than the one shown; a bookmark carries the
// row's identity too, and the store checks it before it shows or writes.
//
// The identity is taken from the primary key, or failing one from the first
// unique index, or failing one from the AutoNumber column: values no two rows
// share. A row whose key another program changes is another row from then
// on. A table with none of these (or a row whose unique key holds a Null) is
// known by all of its values, so that any change made elsewhere to such a row
// makes it another row too: nothing else in the file tells a row changed in
// its place from a new one put there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/base/format.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/rows/row_codec.h"

namespace zorpa::platform {

class RowIdentity {
 public:
  RowIdentity(const jet::TableDef& table, jet::JetVersion version);

  // The identity of a row split into its fields (SplitRow): a key of one
  // whole-number column (an AutoNumber, say) as it is, otherwise a digest of
  // the identifying values, equal for other values only by a chance of one
  // in 2^64. Safe on several threads at once.
  uint64_t Of(const std::vector<jet::RawField>& fields) const;

 private:
  void AppendField(size_t column, const std::vector<jet::RawField>& fields, std::string* out) const;

  std::vector<size_t> key_;   // positions in the table's columns; empty: every column
  size_t whole_number_bytes_ = 0;  // the key's one column is a Byte, Integer or Long of this size
  std::vector<bool> text_;    // by position: Jet 4 text, stored compressed or not, compared by its characters
  std::vector<bool> boolean_; // by position: the null-mask bit is the value, never a Null
  jet::JetVersion version_;
};

}  // namespace zorpa::platform
