// zorpa-db tables and schema.
#include <cstdio>

#include "platform/jet/text_encoding.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

using jet::Utf16ToUtf8;
using jet::Utf8ToUtf16;

std::string ColumnFlags(const jet::ColumnDef& c) {
  std::string flags;
  auto add = [&](const std::string& f) { flags += flags.empty() ? f : ", " + f; };
  if (c.autonumber()) add("NuméroAuto");
  if (c.guid_autonumber()) add("NuméroAuto (GUID)");
  if (c.fixed() && c.type == jet::ColumnType::kText) add("longueur fixe");
  if (c.compressed_unicode()) add("compression Unicode");
  if (c.properties.required) add("requis");
  if (!c.properties.allow_zero_length && (c.type == jet::ColumnType::kText || c.type == jet::ColumnType::kMemo))
    add("chaîne vide interdite");
  if (c.properties.default_value) add("valeur par défaut " + Utf16ToUtf8(*c.properties.default_value));
  if (c.properties.validation_rule) add("règle de validation " + Utf16ToUtf8(*c.properties.validation_rule));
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

void PrintSchema(jet::Database& db, const jet::TableDef& t) {
  std::printf("Table « %s » (%u lignes)\n", Utf16ToUtf8(t.name).c_str(), t.row_count);
  for (const jet::ColumnDef& c : t.columns) {
    std::string flags = ColumnFlags(c);
    std::printf("  colonne « %s » : %s%s%s%s\n", Utf16ToUtf8(c.name).c_str(),
                std::string(jet::ColumnTypeName(c.type)).c_str(), ColumnSize(db.version(), c).c_str(),
                flags.empty() ? "" : " — ", flags.c_str());
  }
  for (const jet::LogicalIndexDef& l : t.logical_indexes) {
    const jet::RealIndexDef& r = t.real_indexes[l.real_index];
    std::string cols;
    for (const jet::IndexColumnRef& ref : r.columns) {
      const jet::ColumnDef* c = t.ColumnByNumber(ref.column_number);
      if (!cols.empty()) cols += ", ";
      cols += "« " + (c ? Utf16ToUtf8(c->name) : "?") + " »" + (ref.ascending ? "" : " décroissant");
    }
    std::string flags = IndexFlags(r, l);
    std::printf("  index « %s » sur %s%s%s\n", Utf16ToUtf8(l.name).c_str(), cols.c_str(), flags.empty() ? "" : " — ",
                flags.c_str());
  }
}

}  // namespace

int RunTables(const Args& args) {
  if (args.size() != 1) return UsageError("usage : zorpa-db tables FICHIER");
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
  if (args.size() != 1 && args.size() != 2) return UsageError("usage : zorpa-db schema FICHIER [TABLE]");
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
  for (size_t i = 0; i < names.size(); ++i) {
    auto t = db->OpenTable(names[i]);
    if (!t.ok()) {
      PrintError(t.status().message());
      return ExitCodeFor(t.status());
    }
    if (i > 0) std::printf("\n");
    PrintSchema(*db, *t);
  }
  return kExitOk;
}

}  // namespace zorpa::tool
