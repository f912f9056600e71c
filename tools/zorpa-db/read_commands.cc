// zorpa-db tables and schema.
#include <cstdio>

#include "platform/jet/db/column_default.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/sql/french_expression.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/db/validation_rule.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

using jet::Utf16ToUtf8;
using jet::Utf8ToUtf16;

std::string ColumnFlags(jet::JetVersion v, const jet::TableDef& t, const jet::ColumnDef& c) {
  std::string flags;
  auto add = [&](const std::string& f) { flags += flags.empty() ? f : ", " + f; };
  if (c.autonumber()) add("NuméroAuto");
  if (c.guid_autonumber()) add("NuméroAuto (GUID)");
  if (c.fixed() && c.type == jet::ColumnType::kText) add("longueur fixe");
  if (c.compressed_unicode()) add("compression Unicode");
  if (c.properties.required) add("requis");
  if (!c.properties.allow_zero_length && (c.type == jet::ColumnType::kText || c.type == jet::ColumnType::kMemo))
    add("chaîne vide interdite");
  if (c.properties.default_value) {
    bool applied = c.autonumber() || c.guid_autonumber() ||
                   jet::DefaultStateOf(v, c) != jet::DefaultState::kNotApplied;
    add("valeur par défaut " + Utf16ToUtf8(*c.properties.default_value) + (applied ? "" : " (non appliquée)"));
  }
  if (c.properties.validation_rule) {
    bool checked = jet::RuleStateOf(v, t, c) != jet::RuleState::kNotChecked;
    add("règle de validation " + Utf16ToUtf8(*c.properties.validation_rule) + (checked ? "" : " (non vérifiée)"));
  }
  return flags;
}

std::string ColumnSize(jet::JetVersion v, const jet::ColumnDef& c) {
  switch (c.type) {
    case jet::ColumnType::kText: return "(" + std::to_string(c.max_chars(v)) + ")";
    case jet::ColumnType::kBinary: return "(" + std::to_string(c.length) + ")";
    case jet::ColumnType::kDecimal:
      return "(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
    default: return "";
  }
}

std::string IndexFlags(const jet::RealIndexDef& r, const jet::LogicalIndexDef& l) {
  std::string flags;
  auto add = [&](const std::string& f) { flags += flags.empty() ? f : ", " + f; };
  if (l.primary_key()) add("clé primaire");
  if (l.foreign_key()) add("clé étrangère");
  if (r.unique()) add("unique");
  if (r.ignore_nulls()) add("ignore les valeurs nulles");
  if (r.required()) add("valeurs requises");
  return flags;
}

std::string Names(const std::vector<std::u16string>& names) {
  std::string out;
  for (const std::u16string& n : names) out += (out.empty() ? "" : ", ") + jet::Quoted(n);
  return out;
}

// The relationships whose foreign key this table holds.
void PrintRelationships(const jet::TableDef& t, const std::vector<jet::Relationship>& all) {
  for (const jet::Relationship& r : all) {
    if (!jet::SameNameIgnoringCase(r.child_table, t.name)) continue;
    std::string flags;
    auto add = [&](const std::string& f) { flags += flags.empty() ? f : ", " + f; };
    if (r.enforced()) add("intégrité référentielle");
    else add("intégrité non appliquée");
    if (r.enforced() && r.cascades_updates()) add("mises à jour en cascade");
    if (r.enforced() && r.cascades_deletes()) add("suppressions en cascade");
    std::printf("  relation « %s » : %s vers « %s » %s — %s\n", Utf16ToUtf8(r.name).c_str(), Names(r.child_columns).c_str(),
                Utf16ToUtf8(r.parent_table).c_str(), Names(r.parent_columns).c_str(), flags.c_str());
  }
}

// « Texte(50) », « Pièce jointe », « Calculé (Réel double) : [Prix HT]*1,055 ».
std::string ColumnKind(jet::JetVersion v, const jet::TableDef& t, const jet::ColumnDef& c,
                       const std::vector<jet::ComplexColumn>& complex) {
  if (c.type == jet::ColumnType::kComplex) {
    if (const jet::ComplexColumn* k = jet::FindComplexColumn(complex, t.name, c.name)) return jet::ComplexKindName(*k);
  }
  if (c.calculated())
    return "Calculé (" + std::string(jet::ColumnTypeName(c.value_type())) + ") : " +
           Utf16ToUtf8(jet::FrenchExpression(c.properties.expression.value_or(u"")));
  return std::string(jet::ColumnTypeName(c.type)) + ColumnSize(v, c);
}

void PrintSchema(jet::Database& db, const jet::TableDef& t) {
  std::printf("Table « %s » (%u lignes)\n", Utf16ToUtf8(t.name).c_str(), t.row_count);
  auto complex = jet::ReadComplexColumns(db);
  if (!complex.ok()) PrintError(complex.status().message());
  const std::vector<jet::ComplexColumn> none;
  for (const jet::ColumnDef& c : t.columns) {
    std::string flags = ColumnFlags(db.version(), t, c);
    std::printf("  colonne « %s » : %s%s%s\n", Utf16ToUtf8(c.name).c_str(),
                ColumnKind(db.version(), t, c, complex.ok() ? *complex : none).c_str(), flags.empty() ? "" : " — ",
                flags.c_str());
  }
  if (t.validation_rule) {
    bool checked = jet::TableRuleStateOf(db.version(), t) != jet::RuleState::kNotChecked;
    std::printf("  règle de validation de la table : %s%s\n", Utf16ToUtf8(*t.validation_rule).c_str(),
                checked ? "" : " (non vérifiée)");
  }
  for (const jet::LogicalIndexDef& l : t.logical_indexes) {
    const jet::RealIndexDef& r = t.real_indexes[l.real_index];
    std::string cols;
    for (const jet::IndexColumnRef& ref : r.columns) {
      const jet::ColumnDef* c = t.ColumnByNumber(ref.column_number);
      if (!cols.empty()) cols += ", ";
      cols += (c ? jet::Quoted(c->name) : jet::Quoted("?")) + (ref.ascending ? "" : " décroissant");
    }
    std::string flags = IndexFlags(r, l);
    std::printf("  index « %s » sur %s%s%s\n", Utf16ToUtf8(l.name).c_str(), cols.c_str(), flags.empty() ? "" : " — ",
                flags.c_str());
  }
}

}  // namespace

int RunTables(const Args& args) {
  if (args.size() != 1) return UsageError("usage : zorpa-db tables FICHIER [--mot-de-passe-fichier F]");
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  auto names = db->UserTableNames();
  if (!names.ok()) {
    PrintError(names.status().message());
    return kExitFileProblems;
  }
  for (const std::u16string& n : *names) std::printf("%s\n", Utf16ToUtf8(n).c_str());
  return kExitOk;
}

int RunSchema(const Args& args) {
  if (args.size() != 1 && args.size() != 2) return UsageError("usage : zorpa-db schema FICHIER [TABLE] [--mot-de-passe-fichier F]");
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  std::vector<std::u16string> names;
  if (args.size() == 2) {
    names.push_back(Utf8ToUtf16(args[1]));
  } else {
    auto all = db->UserTableNames();
    if (!all.ok()) {
      PrintError(all.status().message());
      return kExitFileProblems;
    }
    names = *all;
  }
  auto relationships = jet::ReadRelationships(*db);
  if (!relationships.ok()) PrintError(relationships.status().message());
  for (size_t i = 0; i < names.size(); ++i) {
    auto t = db->OpenTable(names[i]);
    if (!t.ok()) {
      PrintError(t.status().message());
      return ExitCodeFor(t.status());
    }
    if (i > 0) std::printf("\n");
    PrintSchema(*db, *t);
    if (relationships.ok()) PrintRelationships(*t, *relationships);
  }
  return kExitOk;
}

}  // namespace zorpa::tool
