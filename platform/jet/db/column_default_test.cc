#include "platform/jet/db/column_default.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/jet/rows/column_value.h"
#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/validation_rule.h"

namespace zorpa::jet {
namespace {

ColumnDef Column(ColumnType type, std::optional<std::u16string> default_value = {},
                 std::optional<std::u16string> rule = {}) {
  ColumnDef c;
  c.name = u"Valeur";
  c.type = type;
  c.length = type == ColumnType::kText ? 100 : 8;  // Jet 4: 50 characters
  c.properties.default_value = std::move(default_value);
  c.properties.validation_rule = std::move(rule);
  return c;
}

TEST(ColumnDefault, WhatAccessWritesIsApplied) {
  const double kNow = CivilToOleDate(CivilDateTime{2024, 3, 1, 8, 30, 0});
  const struct {
    ColumnType type;
    const char16_t* written;
    Value want;
  } cases[] = {
      {ColumnType::kLong, u"0", Value::Integer(0)},
      {ColumnType::kByte, u"=12", Value::Integer(12)},
      {ColumnType::kCurrency, u"2.5", Value::Currency(25000)},
      {ColumnType::kDouble, u"-1.5E3", Value::Double(-1500)},
      {ColumnType::kText, u"\"Riz\"", Value::Text(u"Riz")},
      {ColumnType::kText, u"'l''été'", Value::Text(u"l'été")},
      {ColumnType::kText, u"\"\"\"cité\"\"\"", Value::Text(u"\"cité\"")},
      {ColumnType::kText, u"5", Value::Text(u"5")},
      {ColumnType::kLong, u"\"42\"", Value::Integer(42)},
      {ColumnType::kBoolean, u"Yes", Value::Boolean(true)},
      {ColumnType::kBoolean, u"false", Value::Boolean(false)},
      {ColumnType::kBoolean, u"0", Value::Boolean(false)},
      {ColumnType::kBoolean, u"-1", Value::Boolean(true)},
      {ColumnType::kInteger, u"True", Value::Integer(-1)},
      {ColumnType::kDateTime, u"Date()", Value::DateTime(CivilToOleDate(CivilDateTime{2024, 3, 1, 0, 0, 0}))},
      {ColumnType::kDateTime, u"=Now( )", Value::DateTime(kNow)},
      {ColumnType::kDateTime, u"time()", Value::DateTime(kNow - std::floor(kNow))},
      {ColumnType::kDateTime, u"#12/31/2024#", Value::DateTime(CivilToOleDate(CivilDateTime{2024, 12, 31, 0, 0, 0}))},
      {ColumnType::kLong, u"Null", Value::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.written));
    ColumnDef column = Column(c.type, c.written);
    EXPECT_EQ(DefaultStateOf(JetVersion::kJet4, column), DefaultState::kApplied);
    std::optional<Value> v = DefaultValueFor(JetVersion::kJet4, column, kNow);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, c.want) << DescribeValue(*v) << " / " << DescribeValue(c.want);
  }
}

TEST(ColumnDefault, WhatIsNotUnderstoodOrDoesNotFitIsNotApplied) {
  const double kNow = 45352.5;
  const std::u16string too_long = u"\"" + std::u16string(60, u'x') + u"\"";
  const struct {
    ColumnType type;
    std::u16string written;
  } cases[] = {
      {ColumnType::kLong, u"=[Autre]+1"},   {ColumnType::kText, u"=Left(\"abc\",2)"},
      {ColumnType::kByte, u"300"},          {ColumnType::kByte, u"True"},  // -1 does not fit an Octet
      {ColumnType::kText, u"Date()"},       {ColumnType::kCurrency, u"0x10"},
      {ColumnType::kText, u"\"ouvert"},     {ColumnType::kLong, u"\"douze\""},
      {ColumnType::kDouble, u"1e999"},      {ColumnType::kText, too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.written));
    ColumnDef column = Column(c.type, c.written);
    EXPECT_EQ(DefaultStateOf(JetVersion::kJet4, column), DefaultState::kNotApplied);
    EXPECT_FALSE(DefaultValueFor(JetVersion::kJet4, column, kNow).has_value());
  }
  EXPECT_EQ(DefaultStateOf(JetVersion::kJet4, Column(ColumnType::kLong)), DefaultState::kNone);
}

TEST(ColumnRule, AccessRulesWithTheColumnAsTheirLeftSide) {
  TableDef table;
  table.name = u"produits";
  const struct {
    ColumnType type;
    const char16_t* rule;
    Value value;
    bool passes;
  } cases[] = {
      {ColumnType::kCurrency, u">=0", Value::Currency(0), true},
      {ColumnType::kCurrency, u">=0", Value::Currency(-1), false},
      {ColumnType::kCurrency, u">=0", Value::Null(), true},  // unknown is not false
      {ColumnType::kLong, u"Between 1 And 10", Value::Integer(10), true},
      {ColumnType::kLong, u"Between 1 And 10", Value::Integer(11), false},
      {ColumnType::kLong, u"Not Between 1 And 10", Value::Integer(11), true},
      {ColumnType::kLong, u"<>0 And <100", Value::Integer(0), false},
      {ColumnType::kLong, u"<>0 And <100", Value::Integer(99), true},
      {ColumnType::kLong, u"<0 Or >10", Value::Integer(5), false},
      {ColumnType::kLong, u"[Valeur] > 2", Value::Integer(3), true},
      {ColumnType::kLong, u"Not (>5)", Value::Integer(6), false},
      {ColumnType::kLong, u"-1 Or 1", Value::Integer(-1), true},
      {ColumnType::kText, u"In ('Riz','Aliment')", Value::Text(u"aliment"), true},  // letter case aside, as Jet compares
      {ColumnType::kText, u"In ('Riz','Aliment')", Value::Text(u"Pâtes"), false},
      {ColumnType::kText, u"Not In (\"Riz\")", Value::Text(u"Riz"), false},
      {ColumnType::kText, u"\"Riz\" Or \"Aliment\"", Value::Text(u"Riz"), true},
      {ColumnType::kText, u"Like 'R*'", Value::Text(u"Riz"), true},
      {ColumnType::kText, u"Like 'R*'", Value::Text(u"Pâtes"), false},
      {ColumnType::kText, u"Not Like 'R*'", Value::Text(u"Riz"), false},
      {ColumnType::kText, u"Is Not Null", Value::Null(), false},
      {ColumnType::kText, u"Is Not Null", Value::Text(u""), true},
      {ColumnType::kDateTime, u">=#1/1/2000#", Value::DateTime(0), false},
      {ColumnType::kLong, u"Not 5", Value::Integer(5), false},
      {ColumnType::kBoolean, u"Yes", Value::Boolean(false), false},  // the column equals True
      {ColumnType::kBoolean, u"[Valeur] Or No", Value::Boolean(false), true},
      {ColumnType::kBoolean, u"valeur", Value::Boolean(false), false},  // the lone column is its own truth
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.rule) + " " + std::to_string(int(c.value.kind())));
    ColumnDef column = Column(c.type, {}, c.rule);
    EXPECT_EQ(RuleStateOf(JetVersion::kJet4, table, column), RuleState::kChecked);
    std::optional<ColumnRule> rule = ColumnRule::Compile(JetVersion::kJet4, table, column);
    ASSERT_TRUE(rule.has_value());
    Status s = rule->Check(c.value);
    EXPECT_EQ(s.ok(), c.passes) << s.message();
    if (!s.ok()) {
      EXPECT_EQ(s.jet_error(), 3317);
      EXPECT_NE(s.message().find(Utf16ToUtf8(c.rule)), std::string::npos) << s.message();
    }
  }
}

TEST(ColumnRule, ItsTextIsTheMessageAndWhatIsNotUnderstoodIsNotGuessed) {
  TableDef table;
  table.name = u"produits";
  ColumnDef price = Column(ColumnType::kCurrency, {}, u">=0");
  price.properties.validation_text = u"Le prix ne peut pas être négatif";
  std::optional<ColumnRule> rule = ColumnRule::Compile(JetVersion::kJet4, table, price);
  ASSERT_TRUE(rule.has_value());
  Status s = rule->Check(Value::Currency(-10000));
  EXPECT_NE(s.message().find("Le prix ne peut pas être négatif"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("-1,0000"), std::string::npos) << s.message();

  for (const char16_t* rule_text : {u"<=Date()", u"Len([Valeur])>2", u">[Autre]", u">0 +", u">=0 And", u"Between 1",
                                    u"In (1,", u"*", u"produits.Valeur>0", u">'abc'", u"Null", u"=?", u">0;",
                                    u"Valeur(1)"}) {
    SCOPED_TRACE(Utf16ToUtf8(rule_text));
    ColumnDef column = Column(ColumnType::kLong, {}, rule_text);
    EXPECT_EQ(RuleStateOf(JetVersion::kJet4, table, column), RuleState::kNotChecked);
  }
  EXPECT_EQ(RuleStateOf(JetVersion::kJet4, table, Column(ColumnType::kLong)), RuleState::kNone);
}

// A table's own rule, over the whole row: its columns named in brackets.
TEST(TableRule, RulesOverTheWholeRow) {
  TableDef table;
  table.name = u"Séjours";
  for (auto [name, type] : {std::pair{u"Début", ColumnType::kDateTime}, std::pair{u"Fin", ColumnType::kDateTime},
                            std::pair{u"Prix", ColumnType::kCurrency}, std::pair{u"Remise", ColumnType::kCurrency}}) {
    ColumnDef c = Column(type);
    c.name = name;
    table.columns.push_back(c);
  }
  const Value d1 = Value::DateTime(CivilToOleDate(CivilDateTime{2024, 3, 1, 0, 0, 0}));
  const Value d2 = Value::DateTime(CivilToOleDate(CivilDateTime{2024, 3, 8, 0, 0, 0}));
  const struct {
    const char16_t* rule;
    std::vector<Value> row;
    bool passes;
  } cases[] = {
      {u"[Fin]>=[Début]", {d1, d2, Value::Null(), Value::Null()}, true},
      {u"[Fin]>=[Début]", {d2, d1, Value::Null(), Value::Null()}, false},
      {u"[Fin]>=[Début]", {d1, Value::Null(), Value::Null(), Value::Null()}, true},  // unknown is not false
      {u"[Remise]<[Prix] Or [Remise] Is Null", {d1, d2, Value::Currency(10), Value::Currency(20)}, false},
      {u"[Remise]<[Prix] Or [Remise] Is Null", {d1, d2, Value::Currency(10), Value::Null()}, true},
      {u"[remise] < [prix] And Not [Prix] = 0", {d1, d2, Value::Currency(10), Value::Currency(5)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.rule));
    table.validation_rule = c.rule;
    table.validation_text.reset();
    ASSERT_EQ(TableRuleStateOf(JetVersion::kJet4, table), RuleState::kChecked);
    std::optional<TableRule> rule = TableRule::Compile(JetVersion::kJet4, table);
    ASSERT_TRUE(rule.has_value());
    Status s = rule->Check(c.row);
    EXPECT_EQ(s.ok(), c.passes) << s.message();
    if (!s.ok()) {
      EXPECT_EQ(s.jet_error(), 3316);
      EXPECT_NE(s.message().find(Utf16ToUtf8(c.rule)), std::string::npos) << s.message();
      EXPECT_NE(s.message().find("« Séjours »"), std::string::npos) << s.message();
    }
  }
  table.validation_rule = u"[Fin]>=[Début]";
  table.validation_text = u"Le séjour finit après son début";
  Status s = TableRule::Compile(JetVersion::kJet4, table)->Check({d2, d1, Value::Null(), Value::Null()});
  EXPECT_NE(s.message().find("Le séjour finit après son début"), std::string::npos) << s.message();

  for (const char16_t* rule_text : {u"[Fin]-[Début]<30", u"Len([Prix])>2", u"[Autre]>0", u"[Fin]>=[Début]) Or (1=1",
                                    u"1=1 ORDER BY Prix", u"[Prix]>0; DELETE FROM Séjours", u"DateDiff('d',[Début],[Fin])<30"}) {
    SCOPED_TRACE(Utf16ToUtf8(rule_text));
    table.validation_rule = rule_text;
    EXPECT_EQ(TableRuleStateOf(JetVersion::kJet4, table), RuleState::kNotChecked);
  }
  table.validation_rule.reset();
  EXPECT_EQ(TableRuleStateOf(JetVersion::kJet4, table), RuleState::kNone);
}

}  // namespace
}  // namespace zorpa::jet
