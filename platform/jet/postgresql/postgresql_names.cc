#include "platform/jet/postgresql/postgresql_names.h"

#include "platform/jet/base/quoted.h"

namespace zorpa::jet::postgresql {

namespace {

std::string Doubled(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

}  // namespace

std::string QuotedName(std::string_view name) { return Doubled(name, '"'); }

std::string QualifiedName(const migrate::MigrationPlan& plan, const migrate::PlannedTable& table) {
  if (plan.schema.empty()) return QuotedName(table.name);
  return QuotedName(plan.schema) + "." + QuotedName(table.name);
}

Status RefuseLongNames(const migrate::MigrationPlan& plan) {
  auto refuse = [](const std::string& what, const std::string& name) {
    return Status::NotSupported(what + " " + Quoted(name) + " a " + std::to_string(name.size()) +
                                " octets en UTF-8 ; PostgreSQL n'en garde que " + std::to_string(kLongestName) +
                                " (--noms ou un nom plus court)");
  };
  if (plan.schema.size() > kLongestName) return refuse("le schéma", plan.schema);
  for (const migrate::PlannedTable& table : plan.tables) {
    if (table.name.size() > kLongestName) return refuse("la table", table.name);
    for (const migrate::PlannedColumn& column : table.columns) {
      if (column.name.size() > kLongestName) return refuse("la colonne", column.name);
    }
    for (const migrate::PlannedIndex& index : table.indexes) {
      if (index.name.size() > kLongestName) return refuse("l'index", index.name);
    }
    for (const migrate::PlannedForeignKey& key : table.foreign_keys) {
      if (key.name.size() > kLongestName) return refuse("la relation", key.name);
    }
  }
  return Status::Ok();
}

std::string StringLiteral(std::string_view utf8) { return Doubled(utf8, '\''); }

}  // namespace zorpa::jet::postgresql
