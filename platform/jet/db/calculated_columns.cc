/*
 * Works out the calculated columns of a table's rows from their formulas. Compile parses and binds
 * each formula once and sorts them so that one reading another's result comes after it; Apply then
 * runs them in that order over one row, either new or changed from a stored one. The results go
 * into the caller's row and into a working copy that later formulas read. A formula that cannot be
 * parsed or bound, or a circle among them, fails the whole Compile. The TableDef is kept by
 * pointer, so it must outlive the compiled object and stay where it is.
 */
#include "platform/jet/db/calculated_columns.h"

#include <cmath>
#include <string>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/jet_collator.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/sql/sql_value_cast.h"

namespace zorpa::jet {

// One calculated column's formula, bound to the table.
struct CalculatedFormula {
  size_t column = 0;               // its position in the row
  std::u16string text;             // what the parsed expression's views point into
  std::unique_ptr<Expr> expr;
  std::vector<size_t> inputs;      // the positions of the columns it names
};

// Held on the heap because scope points at the collator inside it: that address must stay the same
// when a CalculatedColumns is moved.
struct CalculatedColumns::Compiled {
  explicit Compiled(JetVersion v) : collator(v) {}
  JetCollator collator;
  ExpressionScope scope;
  const TableDef* table = nullptr;
  JetVersion version = JetVersion::kJet4;
  // In an order where a formula comes after those of the columns it names.
  std::vector<std::unique_ptr<CalculatedFormula>> formulas;
};

// Compiled is a complete type only in this file, so the members that may destroy one are defined
// here.
CalculatedColumns::CalculatedColumns() = default;
CalculatedColumns::CalculatedColumns(CalculatedColumns&&) noexcept = default;
CalculatedColumns& CalculatedColumns::operator=(CalculatedColumns&&) noexcept = default;
CalculatedColumns::~CalculatedColumns() = default;

bool CalculatedColumns::empty() const { return !compiled_ || compiled_->formulas.empty(); }

namespace {

Status NotUnderstood(const ColumnDef& c, const std::u16string& text, const Status& why) {
  return Status::NotSupported("la formule " + Quoted(text) + " de la colonne calculée " + Quoted(c.name) +
                              " n'est pas comprise par ZORPA (" + why.message() +
                              ") : la table peut être lue, pas modifiée");
}

// The whole text as one value: an expression, or else a condition
// ("[Salary]>100000"), which Access takes as a Yes/No formula.
Result<std::unique_ptr<Expr>> ParseFormula(std::u16string_view text) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<Token> tokens, Tokenize(text));
  size_t pos = 0;
  Result<std::unique_ptr<Expr>> expr = ParseExpressionAt(text, tokens, &pos);
  // An expression must use up the whole text. In [Salary]>100000 the expression ends before the
  // comparison sign, so the text is read again from the first token as a condition.
  if (expr.ok() && tokens[pos].kind == TokenKind::kEnd) return expr;
  pos = 0;
  Result<std::unique_ptr<Condition>> condition = ParseConditionAt(text, tokens, &pos);
  if (!condition.ok() || tokens[pos].kind != TokenKind::kEnd) {
    if (!expr.ok()) return expr.status();
    return Status::InvalidArgument("erreur de syntaxe près de " + Quoted(tokens[pos].text));
  }
  // The condition is wrapped as a function call, so that binding, NamesOf and evaluation can take
  // it as one more expression.
  auto e = std::make_unique<Expr>();
  e->kind = Expr::Kind::kFunction;
  e->function = kConditionValue;
  e->condition = std::move(condition).value();
  e->written = text;
  return e;
}

void NamesOf(const Condition& c, std::vector<std::u16string>* names) {
  for (const Operand* o : {&c.left, &c.right})
    if (o->kind == Operand::Kind::kColumn) names->push_back(o->column.name);
  if (c.first) NamesOf(*c.first, names);
  if (c.second) NamesOf(*c.second, names);
}

void NamesOf(const Expr& e, std::vector<std::u16string>* names) {
  if (e.kind == Expr::Kind::kColumn) names->push_back(e.column.name);
  for (const auto& arg : e.args) NamesOf(*arg, names);
  if (e.condition) NamesOf(*e.condition, names);
}

// Puts each formula after those of the calculated columns it names; none
// when they name each other in a circle.
Result<std::vector<std::unique_ptr<CalculatedFormula>>> InDependencyOrder(const TableDef& table,
                                                                std::vector<std::unique_ptr<CalculatedFormula>> formulas) {
  std::vector<std::unique_ptr<CalculatedFormula>> ordered;
  // Stored columns count as done from the start, calculated ones once they are placed.
  std::vector<bool> done(table.columns.size(), true);
  for (const auto& f : formulas) done[f->column] = false;
  while (!formulas.empty()) {
    bool moved = false;
    // Passes repeat until no formula is left. With A = [B]+1 and B = [C]*2, the first pass skips A
    // and places B, the second places A. The index stays put after an erase, as the next formula
    // has slid into its place.
    for (size_t i = 0; i < formulas.size();) {
      bool ready = true;
      // A formula naming its own column does not wait for itself.
      for (size_t input : formulas[i]->inputs) ready &= done[input] || input == formulas[i]->column;
      if (!ready) { ++i; continue; }
      done[formulas[i]->column] = true;
      ordered.push_back(std::move(formulas[i]));
      formulas.erase(formulas.begin() + long(i));
      moved = true;
    }
    // A whole pass that places nothing means each remaining formula waits for another remaining
    // one.
    if (!moved)
      return Status::NotSupported("les formules des colonnes calculées de la table " + Quoted(table.name) +
                                  " dépendent les unes des autres en cercle, à commencer par " +
                                  Quoted(table.columns[formulas.front()->column].name));
  }
  return ordered;
}

// Trailing zeros of a Decimal's fraction dropped: 1.5, not 1.50000000000000.
Decimal WithoutTrailingZeros(Decimal d) {
  // high and low form one 128-bit whole number: 150 at scale 2 becomes 15 at scale 1, and zero
  // ends at scale 0.
  unsigned __int128 m = (static_cast<unsigned __int128>(d.high) << 64) | d.low;
  while (d.scale > 0 && m % 10 == 0) {
    m /= 10;
    --d.scale;
  }
  d.high = uint64_t(m >> 64);
  d.low = uint64_t(m);
  return d;
}

// A Decimal result keeps the scale of what it is made of; a real becomes
// the 15 significant digits it holds, as Access converts a Double.
Result<Value> AsDecimalResult(const ColumnDef& c, const Value& v) {
  ColumnTarget target;
  target.name = c.name;
  target.type = ColumnType::kDecimal;
  target.precision = 28;
  switch (v.kind()) {
    case Value::Kind::kDecimal: target.scale = v.decimal().scale; break;
    case Value::Kind::kCurrency: target.scale = 4; break;
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: {
      const double d = std::fabs(v.real());
      // The power of ten of the first digit, from which the scale leaves 15 significant digits:
      // 1234.5 has magnitude 3 and gets scale 11, 0.05 has magnitude -2 and gets 16. Zero and
      // non-finite values take 0, as log10 gives no usable number for them; 1e20 would need scale
      // -6 and is clamped to 0.
      const int magnitude = d == 0 || !std::isfinite(d) ? 0 : int(std::floor(std::log10(d)));
      target.scale = std::clamp(14 - magnitude, 0, 28);
      break;
    }
    default: target.scale = 0; break;
  }
  ZORPA_ASSIGN_OR_RETURN(Value r, CastToColumn(target, v));
  if (r.kind() != Value::Kind::kDecimal) return r;
  const bool real = v.kind() == Value::Kind::kSingle || v.kind() == Value::Kind::kDouble;
  // Only a real's trailing zeros are padding from the scale chosen above; a Decimal's 1.50 keeps
  // its scale.
  Decimal d = real ? WithoutTrailingZeros(r.decimal()) : r.decimal();
  d.precision = c.precision != 0 ? c.precision : 28;
  return Value::Dec(d);
}

Result<Value> AsResultType(JetVersion version, const ColumnDef& c, const Value& v) {
  if (v.is_null()) return v;
  const ColumnType type = c.value_type();
  if (type == ColumnType::kDecimal) return AsDecimalResult(c, v);
  ColumnTarget target = ColumnTarget::Of(version, c);
  target.type = type;
  if (type != ColumnType::kText) target.max_chars = 0;
  return CastToColumn(target, v);
}

}  // namespace

Result<CalculatedColumns> CalculatedColumns::Compile(JetVersion version, const TableDef& table) {
  CalculatedColumns out;
  auto compiled = std::make_unique<Compiled>(version);
  compiled->table = &table;
  compiled->version = version;
  compiled->scope.table = &table;
  compiled->scope.version = version;
  compiled->scope.collator = &compiled->collator;
  std::vector<std::unique_ptr<CalculatedFormula>> formulas;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    if (!c.calculated()) continue;
    // Allocated singly so that reordering moves pointers only: expr holds views into text, and
    // moving a short string would change the address of its characters.
    auto f = std::make_unique<CalculatedFormula>();
    f->column = i;
    f->text = c.properties.expression.value_or(u"");
    Result<std::unique_ptr<Expr>> expr = ParseFormula(f->text);
    if (!expr.ok()) return NotUnderstood(c, f->text, expr.status());
    f->expr = std::move(expr).value();
    Status bound = BindExpression(*f->expr, compiled->scope, nullptr);
    if (!bound.ok()) return NotUnderstood(c, f->text, bound);
    std::vector<std::u16string> names;
    NamesOf(*f->expr, &names);
    for (const std::u16string& name : names) f->inputs.push_back(size_t(table.ColumnPosition(name)));
    formulas.push_back(std::move(f));
  }
  ZORPA_ASSIGN_OR_RETURN(compiled->formulas, InDependencyOrder(table, std::move(formulas)));
  out.compiled_ = std::move(compiled);
  return out;
}

// Pass the stored row as before for an update and null for a new row, where each formula runs. An
// error stops at the failing formula, with the results before it already written to the row.
Status CalculatedColumns::Apply(std::vector<Value>* row, const std::vector<Value>* before) const {
  if (empty()) return Status::Ok();
  const Compiled& c = *compiled_;
  if (row->size() != c.table->columns.size() || (before && before->size() != row->size()))
    return Status::InvalidArgument("nombre de valeurs différent du nombre de colonnes de la table " +
                                   Quoted(c.table->name));
  // Whether each column's value differs from the stored one; calculated
  // columns count once worked out.
  std::vector<bool> changed(row->size(), true);
  if (before)
    for (size_t i = 0; i < row->size(); ++i) changed[i] = !((*row)[i] == (*before)[i]);
  // The formulas read the inputs as the row will store them (2.5 in a
  // Decimal(18, 6) as 2.500000); the row itself keeps what it was given, so
  // that a value its column cannot take is refused later as in any table.
  std::vector<Value> typed = *row;
  for (size_t i = 0; i < typed.size(); ++i) {
    const ColumnDef& input = c.table->columns[i];
    if (input.calculated() || typed[i].is_null()) continue;
    // A value that its column refuses stays as given in the working copy, and the formulas read it
    // so.
    Result<Value> stored = CastToColumn(ColumnTarget::Of(c.version, input), typed[i]);
    if (stored.ok()) typed[i] = std::move(stored).value();
  }
  for (const auto& f : c.formulas) {
    const ColumnDef& column = c.table->columns[f->column];
    bool inputs_changed = !before;
    // The order of the formulas ensures that a calculated input has its flag settled by now. The
    // column itself is left out, so a value given for it does not force a new result.
    for (size_t input : f->inputs) inputs_changed |= input != f->column && changed[input];
    // The stored result is kept, replacing whatever the caller gave. With C = [A]+[B], a change to
    // D alone leaves C as it was; a formula naming no column is worked out only for a new row.
    if (!inputs_changed) {
      (*row)[f->column] = typed[f->column] = (*before)[f->column];
      changed[f->column] = false;
      continue;
    }
    // Evaluated over typed, not the caller's row, and then written to both so that the next
    // formulas see the result.
    Result<Value> value = EvaluateExpression(*f->expr, typed, c.scope);
    if (value.ok()) value = AsResultType(c.version, column, *value);
    if (!value.ok())
      return value.status().WithContext("colonne calculée " + Quoted(column.name) + " (" + Quoted(f->text) + ")");
    (*row)[f->column] = typed[f->column] = std::move(value).value();
    // A result equal to the stored one counts as unchanged, so formulas that read only it are
    // skipped: when [A]+[B] goes from 2+3 to 1+4, it stays 5.
    changed[f->column] = !before || !((*row)[f->column] == (*before)[f->column]);
  }
  return Status::Ok();
}

}  // namespace zorpa::jet
