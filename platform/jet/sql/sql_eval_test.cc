/*
 * Sends SQL text through the parser and Bind, then through Evaluate or KeepsRow, and compares
 * column numbers, verdicts and error messages with tables of cases. The tests share one table
 * description, one sample row in the same column order, and a fixture whose collator serves both
 * binding and evaluation. Verdict shortens a run on one row to a single string, whether it ends in
 * a truth value or an error. The last tests cover failures that start in a row or in the collator,
 * and the equalities offered to an index.
 */
#include "platform/jet/sql/sql_eval.h"

#include <gtest/gtest.h>

#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/testing/latin1_test_collator.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// The order matters: tests expect the numbers 0 (N°) to 7 (Note), and RizRow lists its values in
// the same order. A column inserted in the middle shifts all of these.
const std::vector<ColumnDescription> kProduits = {
    {u"N°", ColumnType::kLong},         {u"Catégorie", ColumnType::kText}, {u"Produit", ColumnType::kText},
    {u"Prix HT", ColumnType::kCurrency}, {u"Actif", ColumnType::kBoolean},  {u"Livré le", ColumnType::kDateTime},
    {u"Poids", ColumnType::kSingle},     {u"Note", ColumnType::kMemo},
};

// Currency counts ten-thousandths, so 25000 is 2.5. DateTime(45657) is 2024-12-31 at midnight.
// Note is NULL and serves the cases whose answer is unknown.
std::vector<Value> RizRow() {
  return {Value::Integer(1),          Value::Text(u"Riz"),   Value::Text(u"Riz basmati"),
          Value::Currency(25000),     Value::Boolean(true),  Value::DateTime(45657),
          Value::Single(0.1f),        Value::Null()};
}

class SqlEval : public ::testing::Test {
 protected:
  Result<BoundSelect> BindText(const std::string& sql, const std::vector<ColumnDescription>& columns = kProduits) {
    Result<SelectStatement> parsed = ParseRecordSource(Utf8ToUtf16(sql));
    if (!parsed.ok()) return parsed.status();
    // The parsed statement is destroyed on return, so the BoundSelect must hold its own copies of
    // the literals, names and patterns it uses later.
    return Bind(*parsed, columns, collator_);
  }

  // The WHERE of `sql` on one row, as "true", "false", "unknown" or the error.
  std::string Verdict(const std::string& sql, const std::vector<Value>& row,
                      const std::vector<ColumnDescription>& columns = kProduits) {
    Result<BoundSelect> bound = BindText(sql, columns);
    if (!bound.ok()) return bound.status().message();
    // Dereferences where without a check, so `sql` must contain a WHERE. The temporary row view
    // lasts until Evaluate returns, and the verdict keeps no pointer into it.
    Result<TriState> t = Evaluate(*bound->where, DecodedRowView(row), collator_);
    // Binding and evaluation errors come back in the same form, so a test that must tell them
    // apart has to call Bind itself.
    if (!t.ok()) return t.status().message();
    return *t == TriState::kTrue ? "true" : *t == TriState::kFalse ? "false" : "unknown";
  }

  // One collator for Bind and Evaluate, as the stored literal keys require.
  testing::Latin1TestCollator collator_;
};

TEST_F(SqlEval, BindsColumnsByNameIgnoringCaseOnly) {
  // A bare table name, * and a qualified * must all give the eight columns in table order, with no
  // WHERE node.
  for (const char* every : {"produits", "SELECT * FROM produits", "SELECT PRODUITS.* FROM produits"}) {
    Result<BoundSelect> all = BindText(every);
    ASSERT_TRUE(all.ok()) << every;
    EXPECT_EQ(all->columns, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << every;
    EXPECT_EQ(all->where, nullptr);
  }

  Result<BoundSelect> some =
      BindText("SELECT produit, [PRIX HT], produits.[n°] FROM produits ORDER BY CATÉGORIE DESC, [Livré le]");
  ASSERT_TRUE(some.ok()) << some.status().message();
  // The numbers follow the query, not the table: Produit is 2, Prix HT is 3, N° is 0.
  EXPECT_EQ(some->columns, (std::vector<int>{2, 3, 0}));
  // An ASSERT, because the lines below index into the vector.
  ASSERT_EQ(some->order_by.size(), 2u);
  EXPECT_EQ(some->order_by[0].column, 1);
  EXPECT_TRUE(some->order_by[0].descending);
  EXPECT_EQ(some->order_by[1].column, 5);
  EXPECT_FALSE(some->order_by[1].descending);
}

// Each query here parses but fails in Bind. The messages quote operands as the query wrote them,
// brackets and quotes included, which is why « [Prix HT] » keeps its brackets in a type clash. A
// jet_error of 0 marks the failures that carry no Jet code, such as a wrong table qualifier or a
// bad LIKE pattern.
TEST_F(SqlEval, RefusesWhatCannotBeWorkedOutBeforeReadingARow) {
  struct Case {
    const char* sql;
    Code code;
    int jet_error;
    const char* message;
  } cases[] = {
      {"SELECT Prix FROM produits", Code::kNotFound, 3061,
       "la colonne « Prix » n'existe pas dans la table « produits »"},
      {"SELECT * FROM produits WHERE Categorie = 'Riz'", Code::kNotFound, 3061,
       "la colonne « Categorie » n'existe pas dans la table « produits »"},
      {"SELECT * FROM produits ORDER BY [Prix  HT]", Code::kNotFound, 3061,
       "la colonne « Prix  HT » n'existe pas dans la table « produits »"},
      {"SELECT clients.Produit FROM produits", Code::kNotFound, 0,
       "la table « clients » de « clients.Produit » n'est pas celle de la clause FROM (« produits »)"},
      {"SELECT clients.* FROM produits", Code::kNotFound, 0,
       "la table « clients » de « clients.* » n'est pas celle de la clause FROM (« produits »)"},
      {"SELECT * FROM produits WHERE Catégorie = 5", Code::kInvalidArgument, 3464,
       "types incompatibles dans le critère : « Catégorie » est du texte, « 5 » est un nombre"},
      {"SELECT * FROM produits WHERE [Prix HT] > 'cher'", Code::kInvalidArgument, 3464,
       "types incompatibles dans le critère : « [Prix HT] » est un nombre, « 'cher' » est du texte"},
      {"SELECT * FROM produits WHERE [Livré le] = TRUE", Code::kInvalidArgument, 3464,
       "types incompatibles dans le critère : « [Livré le] » est une date, « TRUE » est un booléen (Oui/Non)"},
      {"SELECT * FROM produits WHERE Produit = #2024-01-01#", Code::kInvalidArgument, 3464,
       "types incompatibles dans le critère : « Produit » est du texte, « #2024-01-01# » est une date"},
      {"SELECT * FROM produits WHERE [N°] LIKE '1*'", Code::kInvalidArgument, 3464,
       "types incompatibles dans le critère : LIKE compare du texte, « [N°] » est un nombre"},
      {"SELECT * FROM produits WHERE Produit", Code::kInvalidArgument, 3464,
       "types incompatibles dans le critère : « Produit » est du texte, pas une condition vraie ou fausse"},
      {"SELECT * FROM produits WHERE Produit LIKE '[a'", Code::kInvalidArgument, 0,
       "motif LIKE « [a » invalide : le crochet n'est jamais fermé"},
  };
  // Code, Jet number and message are checked separately, so a reworded message shows up apart from
  // a changed code.
  for (const Case& c : cases) {
    Result<BoundSelect> bound = BindText(c.sql);
    ASSERT_FALSE(bound.ok()) << c.sql;
    EXPECT_EQ(bound.status().code(), c.code) << c.sql;
    EXPECT_EQ(bound.status().jet_error(), c.jet_error) << c.sql;
    EXPECT_EQ(bound.status().message(), c.message) << c.sql;
  }
}

// Covers the nine pairs of true, false and NULL. False AND NULL is false from the first side
// alone; NULL AND false is false too, but only after the second side has been read. NULL = NULL
// stays unknown.
TEST_F(SqlEval, ThreeValuedLogic) {
  const std::vector<ColumnDescription> columns = {{u"A", ColumnType::kBoolean}, {u"B", ColumnType::kBoolean}};
  const Value kT = Value::Boolean(true), kF = Value::Boolean(false), kN = Value::Null();
  struct Case {
    Value a, b;
    const char *and_, *or_, *not_a, *equal;
  } cases[] = {
      {kT, kT, "true", "true", "false", "true"},
      {kT, kF, "false", "true", "false", "false"},
      {kT, kN, "unknown", "true", "false", "unknown"},
      {kF, kT, "false", "true", "true", "false"},
      {kF, kF, "false", "false", "true", "true"},
      {kF, kN, "false", "unknown", "true", "unknown"},
      {kN, kT, "unknown", "true", "unknown", "unknown"},
      {kN, kF, "false", "unknown", "unknown", "unknown"},
      {kN, kN, "unknown", "unknown", "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    std::vector<Value> row = {c.a, c.b};
    // The values come from columns rather than literals, so each condition passes through
    // EvaluateTruth before the junction or the NOT.
    EXPECT_EQ(Verdict("SELECT * FROM t WHERE A AND B", row, columns), c.and_);
    EXPECT_EQ(Verdict("SELECT * FROM t WHERE A OR B", row, columns), c.or_);
    EXPECT_EQ(Verdict("SELECT * FROM t WHERE NOT A", row, columns), c.not_a);
    EXPECT_EQ(Verdict("SELECT * FROM t WHERE A = B", row, columns), c.equal);
  }
}

// All cases run on RizRow, so each verdict can be worked out from its values. 2.50001 must differ
// from a price of 2.5: rounding the literal to the four decimals of a currency would make them
// equal. Actif = -1 is true because Jet's true is -1, and for the same reason [N°] = TRUE is false
// when N° is 1.
TEST_F(SqlEval, ComparesEachKindOfColumn) {
  struct Case {
    const char* where;
    const char* verdict;
  } cases[] = {
      // Text through the collator: case and trailing blanks do not count, accents do.
      {"Catégorie = 'Riz'", "true"},
      {"Catégorie = 'RIZ  '", "true"},
      {"catégorie = \"riz\"", "true"},
      {"Catégorie = 'Rîz'", "false"},
      {"Catégorie <> 'Riz'", "false"},
      {"Catégorie < 'Rizotto'", "true"},
      {"'Aliment' < Catégorie", "true"},
      {"Catégorie = Produit", "false"},
      // Currency against exact literals.
      {"[Prix HT] = 2.5", "true"},
      {"[Prix HT] = 2.50000", "true"},
      {"[Prix HT] = 2.50001", "false"},
      {"[Prix HT] > 2.4999", "true"},
      {"[Prix HT] <= -3", "false"},
      {"[Prix HT] >= 2", "true"},
      // A Single holds 0.1 only approximately, and Jet compares it widened.
      {"Poids = 0.1", "false"},
      {"Poids > 0.1", "true"},
      // Dates, Yes/No, whole numbers.
      {"[Livré le] = #12/31/2024#", "true"},
      {"[Livré le] = #2024-12-31 00:00:00#", "true"},
      {"[Livré le] < #2024-12-31 00:00:01#", "true"},
      {"[Livré le] = 45657", "true"},
      {"Actif", "true"},
      {"Actif = TRUE", "true"},
      {"Actif = -1", "true"},
      {"NOT Actif", "false"},
      {"[N°] = 1", "true"},
      {"[N°] = 1.0", "true"},
      {"[N°] = TRUE", "false"},
      {"[N°]", "true"},
      // LIKE and NULL.
      {"Produit LIKE 'riz*'", "true"},
      {"Produit LIKE 'riz'", "false"},
      {"Produit NOT LIKE '*basmati'", "false"},
      {"Note IS NULL", "true"},
      {"Note IS NOT NULL", "false"},
      {"Catégorie IS NULL", "false"},
      {"Note = 'x'", "unknown"},
      {"Note <> 'x'", "unknown"},
      {"NOT Note = 'x'", "unknown"},
      {"Note LIKE '*'", "unknown"},
      {"Catégorie = NULL", "unknown"},
      {"NULL = NULL", "unknown"},
      {"Note = 'x' OR [N°] = 1", "true"},
      {"Note = 'x' AND [N°] = 1", "unknown"},
      {"Note = 'x' AND [N°] = 2", "false"},
      // Precedence seen in results: NOT a AND b is (NOT a) AND b.
      {"NOT [N°] = 2 AND Catégorie = 'Riz'", "true"},
      {"NOT ([N°] = 1 AND Catégorie = 'Aliment')", "true"},
      {"[N°] = 2 AND Catégorie = 'Riz' OR Actif", "true"},
      {"[N°] = 2 AND (Catégorie = 'Riz' OR Actif)", "false"},
  };
  // The condition is printed on failure and the loop goes on, so one run shows all the wrong
  // verdicts.
  for (const Case& c : cases)
    EXPECT_EQ(Verdict(std::string("SELECT * FROM produits WHERE ") + c.where, RizRow()), c.verdict) << c.where;
}

TEST_F(SqlEval, TheWindowsThreeFiltersKeepTheirCategory) {
  std::vector<std::vector<Value>> rows;
  // "riz" checks that case is ignored, and "Aliments" that 'Aliment' must match whole and not as a
  // prefix.
  for (const char16_t* category : {u"Riz", u"Aliment", u"riz", u"Aliments", u"Boisson"}) {
    std::vector<Value> row = RizRow();
    row[1] = Value::Text(category);
    rows.push_back(row);
  }
  // Replaces "Boisson", so row 4 has a NULL category: the two sources without a WHERE keep it, and
  // both filters drop it because their answer is unknown.
  rows.back()[1] = Value::Null();
  struct Case {
    const char16_t* source;
    std::vector<size_t> kept;
  } cases[] = {
      {u"produits", {0, 1, 2, 3, 4}},
      {u"SELECT * FROM produits ", {0, 1, 2, 3, 4}},
      {u"SELECT * FROM produits WHERE Catégorie='Riz'; ", {0, 2}},
      {u"SELECT * FROM produits WHERE Catégorie='Aliment';", {1}},
  };
  // The trailing blanks and semicolons in the sources are part of the test: the parser must accept
  // them.
  for (const Case& c : cases) {
    Result<SelectStatement> parsed = ParseRecordSource(c.source);
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    Result<BoundSelect> bound = Bind(*parsed, kProduits, collator_);
    ASSERT_TRUE(bound.ok()) << bound.status().message();
    // Holds positions in rows, so the comparison also checks which rows are kept and not just how
    // many.
    std::vector<size_t> kept;
    for (size_t i = 0; i < rows.size(); ++i) {
      Result<bool> keep = KeepsRow(*bound, DecodedRowView(rows[i]), collator_);
      ASSERT_TRUE(keep.ok());
      if (*keep) kept.push_back(i);
    }
    EXPECT_EQ(kept, c.kept) << Utf16ToUtf8(c.source);
  }
}

// A row whose column 1 cannot be read, as a long value on a damaged page.
class RowWithBrokenColumn : public RowView {
 public:
  // Column 1 is Catégorie, the one the failing query reads. The others are answered from RizRow
  // without a range check, so the number must lie between 0 and 7.
  Result<const Value*> ColumnValue(int column) const override {
    if (column == 1) return Status::Corrupt("page 7 : valeur longue illisible");
    return &row_[size_t(column)];
  }

 private:
  std::vector<Value> row_ = RizRow();
};

TEST_F(SqlEval, FailuresOfTheRowAndOfTheCollatorComeThrough) {
  Result<BoundSelect> bound = BindText("SELECT * FROM produits WHERE Catégorie = 'Riz'");
  ASSERT_TRUE(bound.ok());
  // The error leaves ColumnValue and must pass through the comparison and KeepsRow with its code
  // unchanged, not turn into a dropped row.
  Result<bool> keep = KeepsRow(*bound, RowWithBrokenColumn(), collator_);
  ASSERT_FALSE(keep.ok());
  EXPECT_EQ(keep.status().code(), Code::kCorrupt);

  // AND already false does not read the other side.
  bound = BindText("SELECT * FROM produits WHERE [N°] = 2 AND Catégorie = 'Riz'");
  ASSERT_TRUE(bound.ok());
  // N° is 1, so [N°] = 2 is false and settles the AND. If Catégorie were read as well, this would
  // fail with kCorrupt like the call above.
  keep = KeepsRow(*bound, RowWithBrokenColumn(), collator_);
  ASSERT_TRUE(keep.ok());
  EXPECT_FALSE(*keep);

  // The bad character is in the row here, so binding succeeds and the failure comes while making
  // the column's key. The text differs from 'Riz', so the shortcut for identical strings does not
  // hide it.
  std::vector<Value> row = RizRow();
  row[1] = Value::Text(u"R\uFFFF");
  EXPECT_EQ(Verdict("SELECT * FROM produits WHERE Catégorie = 'Riz'", row),
            "caractère U+FFFF sans place dans l'ordre du texte");
  // Here the bad character is in the literal, so Bind itself fails; the message is the same.
  EXPECT_EQ(Verdict("SELECT * FROM produits WHERE Catégorie = '\uFFFF'", RizRow()),
            "caractère U+FFFF sans place dans l'ordre du texte");
}

// The OR case shows why only ANDs count: a row with N° 1 and another category belongs to the
// result, and seeking 'Riz' in an index would miss it. The nested AND gives 0, 1, 2, the order in
// which the terms are written.
TEST_F(SqlEval, FindsTheEqualityAnIndexCanServe) {
  struct Case {
    const char* where;
    std::vector<int> columns;  // of every equality found, left to right
  } cases[] = {
      {"Catégorie = 'Riz'", {1}},
      {"'Riz' = Catégorie", {1}},
      {"[Prix HT] > 2 AND Catégorie = 'Riz'", {1}},
      {"[N°] = 3 AND (Catégorie = 'Riz' AND Produit = 'x')", {0, 1, 2}},
      {"Catégorie = 'Riz' OR [N°] = 1", {}},
      {"NOT Catégorie = 'Riz'", {}},
      {"Catégorie <> 'Riz'", {}},
      {"Catégorie = NULL", {}},
      {"Catégorie = Produit", {}},
      {"Catégorie LIKE 'Riz'", {}},
      {"'a' = 'a'", {}},
  };
  for (const Case& c : cases) {
    Result<BoundSelect> bound = BindText(std::string("SELECT * FROM produits WHERE ") + c.where);
    ASSERT_TRUE(bound.ok()) << c.where;
    std::vector<int> columns;
    for (const IndexableEquality& e : FindIndexableEqualities(*bound->where)) columns.push_back(e.column);
    EXPECT_EQ(columns, c.columns) << c.where;
    std::optional<IndexableEquality> first = FindIndexableEquality(*bound->where);
    // The single-result function must find an equality exactly when the list is not empty.
    EXPECT_EQ(first.has_value(), !c.columns.empty()) << c.where;
  }

  Result<BoundSelect> riz = BindText("SELECT * FROM produits WHERE Catégorie='Riz'; ");
  ASSERT_TRUE(riz.ok());
  std::optional<IndexableEquality> e = FindIndexableEquality(*riz->where);
  ASSERT_TRUE(e.has_value());
  // The literal as written and the value to seek are separate fields; they are equal here because
  // the column is text too.
  EXPECT_EQ(e->literal, Value::Text(u"Riz"));
  EXPECT_EQ(e->in_column_type.outcome, EqualInType::Outcome::kFound);
  EXPECT_EQ(e->in_column_type.value, Value::Text(u"Riz"));

  // The literal comes in the column's own type, or says that nothing can match.
  Result<BoundSelect> price = BindText("SELECT * FROM produits WHERE [Prix HT] = 2.5 AND [N°] = 2.5");
  ASSERT_TRUE(price.ok());
  std::vector<IndexableEquality> both = FindIndexableEqualities(*price->where);
  // 2.5 is 25000 ten-thousandths in Prix HT, but no whole number equals it, so the equality on N°
  // reports kNone. It must still be in the list, since it shows that no row can satisfy the whole
  // AND.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].in_column_type.value, Value::Currency(25000));
  EXPECT_EQ(both[1].in_column_type.outcome, EqualInType::Outcome::kNone);
}

}  // namespace
}  // namespace zorpa::jet
