// Value expressions over one row: arithmetic exact where Jet is exact, NULL
// spreading, the text functions, IIf, parameters typed by their column, and
// the conversion of a result into the column it goes to.
#include "platform/jet/sql/sql_expression_eval.h"

#include <gtest/gtest.h>

#include "platform/jet/index/jet_collator.h"
#include "platform/jet/sql/sql_expression_parser.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_value_cast.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

TableDef Products() {
  TableDef t;
  t.name = u"produits";
  auto add = [&](std::u16string name, ColumnType type, uint16_t length) {
    ColumnDef c;
    c.name = std::move(name);
    c.type = type;
    c.number = uint16_t(t.columns.size());
    c.length = length;
    t.columns.push_back(std::move(c));
  };
  add(u"N°", ColumnType::kLong, 4);
  add(u"Produit", ColumnType::kText, 100);  // 50 characters in Jet 4
  add(u"Prix HT", ColumnType::kCurrency, 8);
  add(u"Poids", ColumnType::kDouble, 8);
  add(u"Actif", ColumnType::kBoolean, 1);
  add(u"Remarque", ColumnType::kText, 100);
  return t;
}

const std::vector<Value> kRow = {Value::Integer(7), Value::Text(u"  Riz basmati "), Value::Currency(28900),
                                 Value::Double(0.5), Value::Boolean(true), Value::Null()};

// The expression's value worked out on kRow, or its error.
Result<Value> ValueOf(const std::string& text, const std::vector<std::u16string>& parameters = {}) {
  std::u16string sql = Utf8ToUtf16(text);
  auto tokens = Tokenize(sql);
  if (!tokens.ok()) return tokens.status();
  size_t pos = 0;
  auto e = ParseExpressionAt(sql, *tokens, &pos);
  if (!e.ok()) return e.status();
  if ((*tokens)[pos].kind != TokenKind::kEnd) return Status::InvalidArgument("reste");
  static const TableDef table = Products();
  JetCollator collator(JetVersion::kJet4);
  ExpressionScope scope;
  scope.table = &table;
  scope.parameters = &parameters;
  scope.collator = &collator;
  scope.now = 45292.75;  // 01/01/2024 18:00
  ZORPA_RETURN_IF_ERROR(BindExpression(**e, scope, nullptr));
  return EvaluateExpression(**e, kRow, scope);
}

// The expression's value as `&` writes it ("NULL" for NULL), or its error.
std::string Evaluated(const std::string& text, const std::vector<std::u16string>& parameters = {}) {
  auto v = ValueOf(text, parameters);
  if (!v.ok()) return "erreur: " + v.status().message();
  if (v->is_null()) return "NULL";
  auto text_value = ValueAsText(*v);
  return text_value.ok() ? Utf16ToUtf8(*text_value) : "erreur: " + text_value.status().message();
}

TEST(SqlExpression, WorksOutValuesAsJetDoes) {
  struct Case {
    const char* expression;
    const char* value;
  };
  const Case cases[] = {
      // Exact where the numbers are: 2.89 * 1.1 is 3.179, not 3.1790000000000003.
      {"[Prix HT] * 1.1", "3,179"},
      {"[Prix HT] + 0.115", "3,005"},
      {"N° * 3 - 1", "20"},
      {"N° / 2", "3,5"},
      {"Poids * 2 + N°", "8"},
      {"-N° + 1", "-6"},
      {"2 + 3 * 4 & 'x'", "14x"},
      {"(2 + 3) * 4", "20"},
      {"Actif + 1", "0"},  // True is -1
      {"9223372036854775807 + 1", "9,22337203685478E+18"},
      {"1E3 + N° & ' ' & 1.5e-3 * 2 & ' ' & -2.5E+2", "1007 0,003 -250"},
      // NULL spreads, except through & and Nz.
      {"Remarque + 1", "NULL"},
      {"Remarque & 'x'", "x"},
      {"Remarque & Remarque", "NULL"},
      {"Nz(Remarque, 'aucune')", "aucune"},
      {"Nz(N°, 0)", "7"},
      {"Len(Remarque)", "NULL"},
      {"'a' + 'b'", "ab"},
      // Text functions.
      {"UCase(Trim(Produit))", "RIZ BASMATI"},
      {"LCase('ÉTÉ À Ÿ')", "été à ÿ"},
      {"UCase('où ça')", "OÙ ÇA"},
      {"'[' & LTrim(Produit) & '|' & RTrim(Produit) & ']'", "[Riz basmati |  Riz basmati]"},
      {"Left(Trim(Produit), 3) & Right(Produit, 4)", "Rizati "},
      {"Mid(Produit, 3, 3) & Mid(Produit, 13) & Mid('abc', 9)", "Rizi "},
      {"Len(Produit) & '/' & Len(N°)", "14/1"},
      {"'Prix : ' & [Prix HT] & ' €'", "Prix : 2,89 €"},
      {"Actif & ' ' & #2024-03-01 08:30#", "Vrai 01/03/2024 08:30:00"},
      // Half to even, as Jet rounds.
      {"Round(2.5) & Round(3.5) & Round(-2.5)", "24-2"},
      {"Round([Prix HT] * 1.055, 2)", "3,05"},
      {"Round(2.345, 2)", "2,34"},
      {"Round(Poids * 5, 0)", "2"},
      // A number too large to have decimals there is already round.
      {"Round(1E308, 5) & ' ' & Round(1.5, 400) & ' ' & Round(-1E300, 10)", "1E+308 1,5 -1E+300"},
      {"IIf([Prix HT] > 2.5, 'cher', 'doux')", "cher"},
      {"IIf(Remarque IS NULL AND Produit LIKE '*riz*', 1, 2)", "1"},
      {"IIf(Remarque = 'x', 1, 2)", "2"},  // unknown is not true
      {"Date() & ' ' & Now()", "01/01/2024 01/01/2024 18:00:00"},
      {"#2024-03-01# + 30", "31/03/2024"},
      {"#2024-03-01# - #2024-02-01#", "29"},
      // Dates stay between 01/01/100 and 31/12/9999, whichever way they are worked out.
      {"#9999-12-31# + 0.5 & ' ' & (#0100-01-02# - 1)", "31/12/9999 12:00:00 01/01/0100"},
      {"#9999-12-31# + 1000000", "erreur: la date calculée est hors des limites (du 01/01/100 au 31/12/9999)"},
      {"1 + #9999-12-31 23:59:59#", "erreur: la date calculée est hors des limites"},
      {"#0100-01-01# - 1", "erreur: la date calculée est hors des limites"},
      {"-#9999-12-31#", "erreur: « -#9999-12-31# » : la date calculée est hors des limites"},
      {"#2024-01-01# + 1E300", "erreur: la date calculée est hors des limites"},
      // Refusals: each names what went wrong.
      {"Produit + 1", "erreur: types incompatibles"},
      {"N° / (N° - 7)", "erreur: division par zéro"},
      {"Left(Produit, -1)", "erreur: « Left(Produit, -1) » : attend un nombre entier d'au moins 0"},
      {"Prix", "erreur: la colonne « Prix » n'existe pas dans la table « produits »"},
      {"autre.Produit", "erreur: « autre.Produit » : la table « autre » n'est pas celle de l'instruction"},
      {"Left(Produit)", "erreur: erreur de syntaxe SQL : la fonction « Left » attend 2 arguments (caractère 1)"},
      {"Date(1)", "erreur: erreur de syntaxe SQL : la fonction « Date » attend aucun argument (caractère 1)"},
      {"Gauche(Produit, 2)", "erreur: erreur de syntaxe SQL : fonction inconnue « Gauche » (caractère 1)"},
      {"N° *", "erreur: erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 5)"},
      {"IIf(N° +, 1, 2)", "erreur: erreur de syntaxe SQL près de « , » (caractère 9)"},
  };
  for (const Case& c : cases) {
    std::string got = Evaluated(c.expression);
    if (std::string_view(c.value).starts_with("erreur")) {
      EXPECT_EQ(got.substr(0, std::string_view(c.value).size()), c.value) << c.expression;
    } else {
      EXPECT_EQ(got, c.value) << c.expression;
    }
  }
}

// The value's kind, then the value as & writes it ("Integer 3").
std::string Typed(const std::string& text) {
  auto v = ValueOf(text);
  if (!v.ok() || v->is_null()) return Evaluated(text);
  static const char* kKinds[] = {"Null", "Boolean", "Integer", "Currency", "Single", "Double",
                                 "Date",  "Text",    "Binary",  "Guid",     "Decimal"};
  return std::string(kKinds[int(v->kind())]) + " " + Evaluated(text);
}

TEST(SqlExpression, FunctionsGiveJetsValuesAndTypes) {
  struct Case {
    const char* expression;
    const char* value;  // the kind, then the value as & writes it
  };
  const Case cases[] = {
      // Conversions: CLng and CInt round half to even, Val reads the leading number.
      {"CLng(2.5) & CLng(3.5) & CLng(-2.5)", "Text 24-2"},
      {"CLng('12,5')", "Integer 12"},
      {"CLng([Prix HT])", "Integer 3"},
      {"CLng(Actif)", "Integer -1"},
      {"CInt(32767.5)", "erreur: « CInt(32767.5) » : dépassement de capacité"},
      {"CLng(2147483648)", "erreur: « CLng(2147483648) » : dépassement de capacité"},
      {"CLng('douze')", "erreur: « CLng('douze') » : incompatibilité de type"},
      {"CLng(Remarque)", "erreur: « CLng(Remarque) » : utilisation incorrecte de Null"},
      {"CDbl('1 234,5')", "Double 1234,5"},
      {"CCur('1 234,56789 €')", "Currency 1234,5679"},
      {"CCur(Poids / 3)", "Currency 0,1667"},
      {"CStr(N°) & CStr(Poids)", "Text 70,5"},
      {"CStr(#2024-03-01#)", "Text 01/03/2024"},
      {"CDate('14/07/1789 10:00')", "Date 14/07/1789 10:00:00"},
      {"CDate('2024-02-29')", "Date 29/02/2024"},
      {"CDate(45292.5)", "Date 01/01/2024 12:00:00"},
      {"CDate('30/02/2024')", "erreur: « CDate('30/02/2024') » : incompatibilité de type"},
      {"CBool('oui') & CBool(0)", "Text VraiFaux"},
      {"Val('  1 615 198e rue')", "Double 1615198"},
      {"Val('2,5') & '/' & Val('-.5E2x') & '/' & Val('abc') & '/' & Val('&H1F') & '/' & Val('&HFFFF')", "Text 2/-50/0/31/-1"},
      {"Val(Remarque)", "erreur: « Val(Remarque) » : utilisation incorrecte de Null"},
      // Numbers: Int floors, Fix truncates, each keeping the type.
      {"Int(-2.5) & ' ' & Fix(-2.5) & ' ' & Int(2.5)", "Text -3 -2 2"},
      {"Int([Prix HT])", "Currency 2"},
      {"Fix(-[Prix HT])", "Currency -2"},
      {"Int(-7)", "Integer -7"},
      {"Int('-2,5')", "Double -3"},
      {"Int(Remarque)", "NULL"},
      {"Abs(-[Prix HT])", "Currency 2,89"},
      {"Abs(-N°)", "Integer 7"},
      {"Abs(Remarque)", "NULL"},
      {"Sgn(-Poids) & Sgn(0) & Sgn([Prix HT])", "Text -101"},
      {"Sqr(16)", "Double 4"},
      {"Sqr(-1)", "erreur: « Sqr(-1) » : argument incorrect : « -1 »"},
      {"Sqr(Remarque)", "erreur: « Sqr(Remarque) » : utilisation incorrecte de Null"},
      // Texts: InStr and Replace ignore letter case unless told 0.
      {"InStr(Produit, 'BAS')", "Integer 7"},
      {"InStr(8, 'abcabcabc', 'c') & InStr(1, 'abc', 'B', 0) & InStr('abc', '') & InStr('', 'a')", "Text 9010"},
      {"InStr(Remarque, 'a')", "NULL"},
      {"InStr(0, 'a', 'a')", "erreur: « InStr(0, 'a', 'a') » : argument incorrect"},
      {"Replace('Riz riz RIZ', 'riz', 'blé')", "Text blé blé blé"},
      {"Replace('Riz riz RIZ', 'riz', 'blé', 1, -1, 0)", "Text Riz blé RIZ"},
      {"Replace('aaaa', 'a', 'b', 2, 2)", "Text bba"},
      {"Replace(Remarque, 'a', 'b')", "erreur: « Replace(Remarque, 'a', 'b') » : utilisation incorrecte de Null"},
      // Choose and Switch.
      {"Choose(2, 'un', 'deux', 'trois')", "Text deux"},
      {"Choose(2.9, 'un', 'deux', 'trois')", "Text deux"},
      {"Choose(4, 'un', 'deux', 'trois')", "NULL"},
      {"Switch([Prix HT] > 10, 'cher', [Prix HT] > 2, 'moyen', True, 'doux')", "Text moyen"},
      {"Switch(Remarque = 'x', 1, N° < 0, 2)", "NULL"},
      {"Switch(N° > 1, 1, 2)", "erreur: erreur de syntaxe SQL : la fonction « Switch » attend des paires d'un test et d'une valeur"},
      // Dates: parts, Weekday from Sunday, DateAdd and DateDiff by calendar.
      {"Year(#2024-03-01 08:30#) & '-' & Month(#2024-03-01#) & '-' & Day(#2024-03-01#)", "Text 2024-3-1"},
      {"Hour(#08:30:15#) & Minute(#08:30:15#) & Second(#08:30:15#)", "Text 83015"},
      {"Year(Remarque)", "NULL"},
      {"Year('14/07/1789')", "Integer 1789"},
      {"Weekday(#2024-03-03#) & Weekday(#2024-03-04#, 2) & Weekday(#2024-03-03#, 0)", "Text 117"},
      {"Weekday(#1789-07-14#)", "Integer 3"},
      {"DatePart('yyyy', #2024-08-15#) & DatePart('q', #2024-08-15#) & DatePart('m', #2024-08-15#)", "Text 202438"},
      {"DatePart('y', #2024-03-01#) & ' ' & DatePart('d', #2024-03-01#) & ' ' & DatePart('w', #2024-03-01#)", "Text 61 1 6"},
      {"DatePart('ww', #2024-01-06#) & DatePart('ww', #2024-01-07#) & ' ' & DatePart('ww', #2024-12-31#)", "Text 12 53"},
      {"DatePart('ww', #2021-01-03#, 2, 2) & ' ' & DatePart('ww', #2021-01-04#, 2, 2)", "Text 53 1"},
      {"DatePart('h', #2024-01-01 13:45:10#) & DatePart('n', #2024-01-01 13:45:10#) & DatePart('s', #2024-01-01 13:45:10#)", "Text 134510"},
      {"DatePart('x', Date())", "erreur: « DatePart('x', Date()) » : intervalle inconnu « x »"},
      {"DatePart('d', Remarque)", "NULL"},
      {"DateAdd('m', 1, #2024-01-31#)", "Date 29/02/2024"},
      {"DateAdd('yyyy', -1, #2024-02-29#)", "Date 28/02/2023"},
      {"DateAdd('q', 1, #2024-11-30#)", "Date 28/02/2025"},
      {"DateAdd('d', 1.5, #2024-03-01#) & ' ' & DateAdd('d', 2.5, #2024-03-01#)", "Text 03/03/2024 03/03/2024"},
      {"DateAdd('ww', 2, #2024-03-01#) & ' ' & DateAdd('w', 1, #2024-03-01#)", "Text 15/03/2024 02/03/2024"},
      {"DateAdd('h', 30, #2024-03-01 20:00#)", "Date 03/03/2024 02:00:00"},
      {"DateAdd('n', -90, #2024-03-01#)", "Date 29/02/2024 22:30:00"},
      {"DateAdd('s', 1, #1899-12-29 23:59:59#)", "Date 30/12/1899"},
      {"DateAdd('d', 1, Remarque)", "NULL"},
      {"DateAdd('yyyy', 1, #9999-06-01#)", "erreur: « DateAdd('yyyy', 1, #9999-06-01#) » : la date calculée est hors des limites"},
      {"DateDiff('yyyy', #2023-12-31#, #2024-01-01#) & DateDiff('m', #2024-01-31#, #2024-02-01#)", "Text 11"},
      {"DateDiff('q', #2024-03-31#, #2024-04-01#) & DateDiff('d', #2024-03-01 23:00#, #2024-03-02 01:00#)", "Text 11"},
      {"DateDiff('d', #2024-03-10#, #2024-03-01#)", "Integer -9"},
      {"DateDiff('w', #2024-03-01#, #2024-03-14#) & DateDiff('ww', #2024-03-02#, #2024-03-03#)", "Text 11"},
      {"DateDiff('ww', #2024-03-03#, #2024-03-04#, 2)", "Integer 1"},
      {"DateDiff('h', #2024-03-01 10:59#, #2024-03-01 11:01#) & DateDiff('n', #10:00:59#, #10:01:00#)", "Text 11"},
      {"DateDiff('s', #1899-12-29 23:59:59#, #1899-12-30 00:00:01#)", "Integer 2"},
      {"DateDiff('d', Remarque, Date())", "NULL"},
      {"Format([Prix HT], 'Monétaire')", "Text 2,89 €"},
      {"Format(#2024-03-01#, 'Date, complet')", "Text vendredi 1 mars 2024"},
      {"Format(Remarque, '0')", "NULL"},
  };
  for (const Case& c : cases) {
    std::string got = Typed(c.expression);
    if (std::string_view(c.value).starts_with("erreur")) {
      EXPECT_EQ(got.substr(0, std::string_view(c.value).size()), c.value) << c.expression;
    } else {
      EXPECT_EQ(got, c.value) << c.expression;
    }
  }
}

// `first` then `count - 1` times `then`: 1 + 1 + … + 1.
std::string Chain(const std::string& first, const std::string& then, int count) {
  std::string text = first;
  for (int i = 1; i < count; ++i) text += then;
  return text;
}

TEST(SqlExpression, LongChainsAndDeepNestingAreRefusedBeforeTheyOverflowTheStack) {
  // A chain as long as the bound is worked out, and one term more is refused
  // with a reason, whatever its operator: binding and evaluating recurse down it.
  const struct {
    const char *first, *then, *value;
  } chains[] = {
      {"1", " + 1", "1000"},
      {"N°", " - 1", "-992"},
      {"1", " * 1", "1"},
      {"-1", " - -1", "998"},
      {"'a'", " & 'a'", nullptr},
      {"Remarque", " & Remarque", "NULL"},
  };
  for (const auto& c : chains) {
    std::string longest = Chain(c.first, c.then, 1000);
    std::string got = Evaluated(longest);
    if (c.value) EXPECT_EQ(got, c.value) << c.then;
    else EXPECT_EQ(got, std::string(1000, 'a')) << c.then;
    std::string refused = Evaluated(longest + c.then);
    EXPECT_TRUE(refused.starts_with("erreur: erreur de syntaxe SQL : l'expression a plus de 1000 termes")) << refused;
  }
  // Nesting by parentheses, signs and functions stops at its own bound.
  const std::string deep[] = {
      std::string(5000, '(') + "1" + std::string(5000, ')'),
      Chain("-", " -", 5000) + " N°",
      Chain("", "UCase(", 5000) + "'a'" + std::string(5000, ')'),
  };
  for (const std::string& text : deep)
    EXPECT_TRUE(Evaluated(text).starts_with("erreur: erreur de syntaxe SQL : l'expression est imbriquée trop profondément"))
        << text.substr(0, 20);
}

TEST(SqlExpression, MessagesCutWhatTheyQuote) {
  // A name of a megabyte, a long text and a long function name: each message stays short.
  const std::string huge(1 << 20, 'y');
  for (const std::string& text : {"[" + huge + "]", "'" + huge + "' + 1", huge + "(1)"}) {
    std::string got = Evaluated(text);
    EXPECT_TRUE(got.starts_with("erreur: ")) << got.substr(0, 100);
    EXPECT_LT(got.size(), 400u) << got.substr(0, 400);
    EXPECT_NE(got.find("yyy… »"), std::string::npos) << got.substr(0, 400);
  }
}

TEST(SqlExpression, ParametersAreValuesTypedWhereTheyGo) {
  // Untyped: a number when it reads as one, else a text; never SQL.
  EXPECT_EQ(Evaluated("? * 2", {u"2.5"}), "5");
  EXPECT_EQ(Evaluated("? & '!'", {u"1 OR 1=1"}), "1 OR 1=1!");
  EXPECT_EQ(Evaluated("? & ?", {u"Riz' --", u"x"}), "Riz' --x");
  EXPECT_EQ(Evaluated("? + 1"), "erreur: le paramètre n° 1 (le « ? » n° 1) n'a pas de valeur : donnez-la par -p");

  // A lone `?` given to a column is read as that column's value.
  const TableDef table = Products();
  for (const auto& [column, text, expected] : std::vector<std::tuple<int, std::u16string, std::string>>{
           {2, u"2,35", "2,35"}, {2, u"2.35", "2,35"}, {4, u"non", "Faux"}, {1, u"", ""}, {2, u"", "NULL"},
           {2, u"deux", "erreur"}, {0, u"1 OR 1=1", "erreur"}}) {
    ColumnTarget target = ColumnTarget::Of(JetVersion::kJet4, table.columns[size_t(column)]);
    auto v = ParameterValue(&target, text);
    std::string got = !v.ok() ? "erreur" : v->is_null() ? "NULL" : Utf16ToUtf8(*ValueAsText(*v));
    EXPECT_EQ(got, expected) << Utf16ToUtf8(text);
  }
}

TEST(SqlExpression, ResultsBecomeTheirColumnsValues) {
  const TableDef table = Products();
  auto cast = [&](int column, const Value& v) {
    auto r = CastToColumn(ColumnTarget::Of(JetVersion::kJet4, table.columns[size_t(column)]), v);
    if (!r.ok()) return "erreur: " + r.status().message();
    return r->is_null() ? std::string("NULL") : DescribeValue(*r);
  };
  Decimal three_and_a_half;
  three_and_a_half.low = 35;
  three_and_a_half.scale = 1;
  Decimal tiny;  // 0.00005: half of the last Currency decimal
  tiny.low = 5;
  tiny.scale = 5;
  EXPECT_EQ(cast(0, Value::Double(2.5)), "2");  // half to even
  EXPECT_EQ(cast(0, Value::Dec(three_and_a_half)), "4");
  EXPECT_EQ(cast(0, Value::Double(3e9)).substr(0, 7), "erreur:");
  EXPECT_EQ(cast(2, Value::Dec(tiny)), "0,0000");
  EXPECT_EQ(cast(2, Value::Integer(3)), "3,0000");
  EXPECT_EQ(cast(2, Value::Double(3.1790000000000003)), "3,1790");
  EXPECT_EQ(cast(1, Value::Currency(28900)), "2,89");
  EXPECT_EQ(cast(1, Value::Text(std::u16string(51, u'x'))).substr(0, 7), "erreur:");
  EXPECT_EQ(cast(4, Value::Integer(0)), "Faux");
  EXPECT_EQ(cast(4, Value::Text(u"oui")), "Vrai");
  EXPECT_EQ(cast(3, Value::Text(u"0.25")), "0.25");
  EXPECT_EQ(cast(0, Value::Text(u"douze")).substr(0, 7), "erreur:");
  EXPECT_EQ(cast(0, Value::Null()), "NULL");
}

}  // namespace
}  // namespace zorpa::jet
