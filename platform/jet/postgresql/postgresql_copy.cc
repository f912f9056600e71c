#include "platform/jet/postgresql/postgresql_copy.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/postgresql/postgresql_values.h"

namespace zorpa::jet::postgresql {

Status EncodeCopyRows(const migrate::PlannedTable& table, migrate::RowSource& rows,
                      const std::function<Status(std::string_view)>& sink, size_t piece) {
  std::vector<Value> row;
  std::string buffer;
  buffer.reserve(piece + (piece >> 2));
  uint64_t number = 0;
  while (true) {
    ZORPA_ASSIGN_OR_RETURN(bool more, rows.Next(&row));
    if (!more) break;
    ++number;
    for (size_t i = 0; i < table.columns.size() && i < row.size(); ++i) {
      if (i > 0) buffer.push_back('\t');
      Status field = AppendCopyField(row[i], table.columns[i], &buffer);
      if (!field.ok()) {
        return field.WithContext("table " + Quoted(table.source_name) + ", ligne " + std::to_string(number));
      }
    }
    buffer.push_back('\n');
    if (buffer.size() >= piece) {
      ZORPA_RETURN_IF_ERROR(sink(buffer));
      buffer.clear();
    }
  }
  if (!buffer.empty()) return sink(buffer);
  return Status::Ok();
}

void SplitCopyLine(std::string_view line, std::vector<std::optional<std::string>>* fields) {
  fields->clear();
  std::string field;
  bool escaped_null = false;
  auto finish = [&] {
    if (escaped_null && field.empty()) fields->emplace_back(std::nullopt);
    else fields->emplace_back(std::move(field));
    field.clear();
    escaped_null = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      finish();
      continue;
    }
    if (c != '\\' || i + 1 == line.size()) {
      field.push_back(c);
      continue;
    }
    char next = line[++i];
    switch (next) {
      case 'N': escaped_null = true; break;
      case 't': field.push_back('\t'); break;
      case 'n': field.push_back('\n'); break;
      case 'r': field.push_back('\r'); break;
      case 'b': field.push_back('\b'); break;
      case 'f': field.push_back('\f'); break;
      case 'v': field.push_back('\v'); break;
      default: field.push_back(next); break;
    }
  }
  finish();
}

}  // namespace zorpa::jet::postgresql
