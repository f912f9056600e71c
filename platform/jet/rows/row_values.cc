#include "platform/jet/rows/row_values.h"

#include "platform/jet/rows/long_value.h"
#include "platform/jet/rows/row_codec.h"

namespace zorpa::jet {

Status DecodeRowValues(Pager& pager, const TableDef& table, Bytes row, std::vector<Value>* out,
                       const std::vector<bool>* wanted) {
  thread_local std::vector<RawField> fields;  // kept from row to row
  ZORPA_RETURN_IF_ERROR(SplitRowInto(pager.format(), table, row, &fields));
  out->resize(table.columns.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    Value& value = (*out)[i];
    if (wanted && !(*wanted)[i]) {
      value.SetNull();
      continue;
    }
    const ColumnDef& c = table.columns[i];
    if (!IsLongValue(c.type)) {
      ZORPA_RETURN_IF_ERROR(DecodeInlineFieldInto(pager.format(), c, fields[i], &value));
      continue;
    }
    Result<Value> v = ReadLongValue(pager, c, fields[i]);
    if (!v.ok()) return v.status();
    value = std::move(v).value();
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
