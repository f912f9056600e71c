#include "tools/zorpa-db/dump_key_note.h"

#include "platform/jet/base/quoted.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/text_key.h"

namespace zorpa::tool {
namespace {

bool IsText(jet::ColumnType type) { return type == jet::ColumnType::kText || type == jet::ColumnType::kMemo; }

// The indexed text column of the row that the older order cannot key, or null.
const jet::ColumnDef* UnkeyedInOlderOrder(const jet::TableDef& table, const std::vector<jet::Value>& values) {
  for (const jet::RealIndexDef& index : table.real_indexes)
    for (const jet::IndexColumnRef& ref : index.columns)
      for (size_t i = 0; i < table.columns.size() && i < values.size(); ++i) {
        const jet::ColumnDef& c = table.columns[i];
        if (c.number != ref.column_number || !IsText(c.type) || values[i].kind() != jet::Value::Kind::kText) continue;
        if (!jet::CheckJet4TextIndexable(values[i].text(), jet::GeneralOrder::kLegacy).ok()) return &c;
      }
  return nullptr;
}

}  // namespace

std::string OlderOrderNote(const jet::TableDef& table, const std::vector<jet::Value>& values, jet::JetVersion version) {
  if (version == jet::JetVersion::kJet3) return "";  // a code page's characters, all keyed
  const jet::ColumnDef* column = UnkeyedInOlderOrder(table, values);
  if (!column) return "";
  return "-- la colonne indexée " + jet::Quoted(column->name) + " de la table " + jet::Quoted(table.name) +
         " a des caractères hors du plan multilingue de base (comme les émojis), dont seul l'ordre de tri\n"
         "-- Général d'Access 2010 a la clé : ses lignes ne se refont que dans un fichier .accdb de 2010 ou après\n"
         "-- (zorpa-db create --accdb) ; une base .mdb ou .accdb de 2007 les refuse.\n";
}

}  // namespace zorpa::tool
