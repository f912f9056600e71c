#include "platform/jet/row_values.h"

#include "platform/jet/long_value.h"
#include "platform/jet/row_codec.h"

namespace zorpa::jet {

Status DecodeRowValues(Pager& pager, const TableDef& table, Bytes row, std::vector<Value>* out,
                       const std::vector<bool>* wanted) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<RawField> fields, SplitRow(pager.format(), table, row));
  out->assign(table.columns.size(), Value::Null());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (wanted && !(*wanted)[i]) continue;
    const ColumnDef& c = table.columns[i];
    Result<Value> v = IsLongValue(c.type) ? ReadLongValue(pager, c, fields[i])
                                          : DecodeInlineField(pager.format(), c, fields[i]);
    if (!v.ok()) return v.status();
    (*out)[i] = std::move(v).value();
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
