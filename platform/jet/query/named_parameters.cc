#include "platform/jet/query/named_parameters.h"

#include <functional>
#include <optional>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {
namespace {

// What a name of the statement turns into.
struct Replacement {
  std::optional<Value> value;  // a declared parameter's value
  int parameter = -1;          // or the `?` it becomes
};

using Replacer = std::function<std::optional<Replacement>(const ColumnName&)>;

void ReplaceIn(Condition& c, const Replacer& replace);

void ReplaceIn(Expr& e, const Replacer& replace) {
  if (e.kind == Expr::Kind::kColumn) {
    if (std::optional<Replacement> r = replace(e.column)) {
      if (r->value) {
        e.kind = Expr::Kind::kLiteral;
        e.literal = *r->value;
      } else {
        e.kind = Expr::Kind::kParameter;
        e.parameter = r->parameter;
      }
    }
  }
  for (auto& arg : e.args) ReplaceIn(*arg, replace);
  if (e.condition) ReplaceIn(*e.condition, replace);
}

void ReplaceIn(Operand& op, const Replacer& replace) {
  if (op.kind == Operand::Kind::kExpression && op.expression) ReplaceIn(*op.expression, replace);
  if (op.kind != Operand::Kind::kColumn) return;
  std::optional<Replacement> r = replace(op.column);
  if (!r) return;
  op.kind = Operand::Kind::kLiteral;
  if (r->value) op.literal = *r->value;
  else op.parameter = r->parameter;
}

void ReplaceIn(Condition& c, const Replacer& replace) {
  ReplaceIn(c.left, replace);
  ReplaceIn(c.right, replace);
  if (c.first) ReplaceIn(*c.first, replace);
  if (c.second) ReplaceIn(*c.second, replace);
}

void ReplaceIn(FromSource& f, const Replacer& replace) {
  if (f.on) ReplaceIn(*f.on, replace);
  if (f.left) ReplaceIn(*f.left, replace);
  if (f.right) ReplaceIn(*f.right, replace);
}

void TablesOf(const FromSource& f, std::vector<std::u16string>* tables) {
  if (f.kind == FromSource::Kind::kTable) tables->push_back(f.table);
  if (f.left) TablesOf(*f.left, tables);
  if (f.right) TablesOf(*f.right, tables);
}

// Every name the statement may read a value from, with the tables it reads.
void ReplaceIn(Statement& statement, const Replacer& replace, std::vector<std::u16string>* tables) {
  auto where = [&](std::unique_ptr<Condition>& c) {
    if (c) ReplaceIn(*c, replace);
  };
  if (auto* s = std::get_if<SelectStatement>(&statement)) {
    tables->push_back(s->table);
    where(s->where);
  } else if (auto* q = std::get_if<QueryStatement>(&statement)) {
    if (!q->table.empty()) tables->push_back(q->table);
    if (q->from) {
      TablesOf(*q->from, tables);
      ReplaceIn(*q->from, replace);
    }
    for (SelectItem& item : q->items)
      if (item.value) ReplaceIn(*item.value, replace);
    where(q->where);
    for (QueryOrderTerm& term : q->order_by) ReplaceIn(*term.value, replace);
  } else if (auto* i = std::get_if<InsertStatement>(&statement)) {
    tables->push_back(i->table);
    for (auto& v : i->values) ReplaceIn(*v, replace);
    where(i->where);
    if (i->select) {
      tables->push_back(i->select->table);
      where(i->select->where);
    }
  } else if (auto* u = std::get_if<UpdateStatement>(&statement)) {
    tables->push_back(u->table);
    for (Assignment& a : u->assignments) ReplaceIn(*a.value, replace);
    where(u->where);
  } else if (auto* d = std::get_if<DeleteStatement>(&statement)) {
    tables->push_back(d->table);
    where(d->where);
  }
}

const NamedValue* Find(const std::vector<NamedValue>& named, std::u16string_view name) {
  for (const NamedValue& v : named)
    if (SameNameIgnoringCase(v.name, name)) return &v;
  return nullptr;
}

Result<Value> DeclaredValue(const ParameterDeclaration& d, std::u16string_view text) {
  if (!d.type) return ParameterValue(nullptr, text);
  ColumnTarget t;
  t.name = d.name;
  t.type = d.type->type;
  t.max_chars = d.type->type == ColumnType::kText ? d.type->size : 0;
  t.precision = d.type->precision;
  t.scale = d.type->scale;
  if (text.empty()) return t.type == ColumnType::kText || t.type == ColumnType::kMemo ? Value::Text(u"") : Value::Null();
  // As zorpa-db export writes values, or as a French user types them.
  Result<Value> v = ParseColumnText(t, text, TextStyle::kCsv);
  if (v.ok()) return v;
  if (Result<Value> french = ParseColumnText(t, text, TextStyle::kFrench); french.ok()) return french;
  return Status::InvalidArgument("le paramètre " + Quoted(d.name) + " (" + std::string(ColumnTypeName(t.type)) +
                                 ") ne peut pas valoir " + Quoted(text));
}

}  // namespace

std::vector<std::u16string> DeclaredNames(const ParsedStatement& parsed) {
  std::vector<std::u16string> names;
  for (const ParameterDeclaration& d : parsed.declared) names.push_back(d.name);
  return names;
}

Status BindNamedParameters(Database& db, ParsedStatement& parsed, const std::vector<NamedValue>& named,
                           std::vector<std::u16string>* parameters) {
  if (parsed.declared.empty() && named.empty()) return Status::Ok();
  std::vector<Value> declared_values;
  for (const ParameterDeclaration& d : parsed.declared) {
    const NamedValue* given = Find(named, d.name);
    if (!given)
      return Status::InvalidArgument("le paramètre " + Quoted(d.name) + " n'a pas de valeur : donnez-la par -p \"" +
                                     Utf16ToUtf8(d.name) + "=…\"");
    ZORPA_ASSIGN_OR_RETURN(Value v, DeclaredValue(d, given->text));
    declared_values.push_back(std::move(v));
  }
  // The tables' columns are known once the statement has been walked; a
  // name is a column's or a parameter's only then, so the walk only notes
  // the undeclared names and a second one replaces them.
  std::vector<std::u16string> tables;
  std::vector<std::u16string> undeclared;
  ReplaceIn(parsed.statement, [&](const ColumnName& c) -> std::optional<Replacement> {
    if (!c.table.empty()) return std::nullopt;
    for (size_t i = 0; i < parsed.declared.size(); ++i)
      if (SameNameIgnoringCase(parsed.declared[i].name, c.name)) return Replacement{declared_values[i], -1};
    if (Find(named, c.name)) undeclared.push_back(c.name);
    return std::nullopt;
  }, &tables);
  if (undeclared.empty()) return Status::Ok();
  std::vector<std::u16string> columns;
  for (const std::u16string& table : tables) {
    if (table.empty()) continue;
    Result<TableDef> def = db.OpenTable(table);
    if (!def.ok()) continue;  // the statement says so when it runs
    for (const ColumnDef& c : def->columns) columns.push_back(c.name);
  }
  std::vector<std::u16string> ignored;
  ReplaceIn(parsed.statement, [&](const ColumnName& c) -> std::optional<Replacement> {
    if (!c.table.empty()) return std::nullopt;
    const NamedValue* given = Find(named, c.name);
    if (!given) return std::nullopt;
    for (const std::u16string& column : columns)
      if (SameNameIgnoringCase(column, c.name)) return std::nullopt;
    parameters->push_back(given->text);
    return Replacement{std::nullopt, int(parameters->size()) - 1};
  }, &ignored);
  return Status::Ok();
}

}  // namespace zorpa::jet
