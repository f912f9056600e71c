// A column's DefaultValue, as Access applies it to the columns a new row
// leaves out. Understood: literal numbers (0, -1.5), quoted texts ("Riz",
// 'Riz'), True/False/Yes/No/On/Off, Null, #dates#, GenGUID() on a GUID
// column, and Date(), Now() and Time() taken at the insert, each with or without a leading "=". Anything
// else (an expression, a function of ours we do not have) is not applied:
// the column stays NULL and `zorpa-db schema` says so. A default whose value
// the column cannot keep (300 in an Octet) is not applied either: a wrong
// value is never written.
#pragma once

#include <optional>

#include "platform/jet/base/format.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/base/value.h"

namespace zorpa::jet {

enum class DefaultState {
  kNone,        // no DefaultValue
  kApplied,     // understood, its value fits the column
  kNotApplied,  // not understood, or its value does not fit the column
};

// Whether the column's DefaultValue is applied.
DefaultState DefaultStateOf(JetVersion version, const ColumnDef& column);

// The value a new row gets for the column when it leaves it out; none when
// there is no default or it is not applied. `now` is the local time as an
// OLE date, for Date(), Now() and Time().
std::optional<Value> DefaultValueFor(JetVersion version, const ColumnDef& column, double now);

}  // namespace zorpa::jet
