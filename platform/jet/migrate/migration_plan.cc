/*
 * Turns the definitions read from a Jet file into a MigrationPlan: target tables, columns, keys,
 * indexes and foreign keys, with a note in the plan's losses for much of what is not carried over.
 * BuildPlan drives it inside one database read. The user tables come first, then the child tables
 * made from complex columns, then index names are settled, then relationships become foreign keys.
 * That order matters, because the steps refer to tables and columns by position in the plan's
 * vectors, and later steps look up what earlier ones appended. A clash of target names or a failed
 * read ends the build with an error, while an untranslated default or rule leaves a note and
 * planning goes on.
 */
#include "platform/jet/migrate/migration_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/column_default.h"
#include "platform/jet/db/complex_columns.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/validation_rule.h"
#include "platform/jet/migrate/rule_translation.h"

namespace zorpa::jet::migrate {

namespace {

// ASCII and Latin-1's capitals (À … Þ, × aside): the letters of French names.
char16_t Lower(char16_t c) {
  // Both ranges sit 32 below their small letters: É (0xC9) gives é (0xE9). 0xD7 is left out
  // because adding 32 to × would give ÷ (0xF7). Capitals outside these ranges, such as Œ, come
  // back unchanged.
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  return c;
}

std::u16string Lowered(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = Lower(c);
  return out;
}

// Names of one scope (the plan's tables, one table's columns): a second
// name that the target would take for the same as a first is refused, so
// that no table or column is silently merged with another. Letter case
// aside, for every target compares names so when they are not quoted.
class NameScope {
 public:
  explicit NameScope(std::string what) : what_(std::move(what)) {}
  // The key is the target name in small letters and the value is the source name, kept for the
  // message. With small-letter names, a complex column Pièces of table Commandes gives the child
  // table commandes_pièces, which is refused if a table Commandes_Pièces was added before.
  Status Add(std::u16string_view source, const std::string& target) {
    std::u16string key = Lowered(Utf8ToUtf16(target));
    auto [it, added] = seen_.emplace(key, std::u16string(source));
    if (added) return Status::Ok();
    return Status::InvalidArgument(what_ + " " + Quoted(it->second) + " et " + Quoted(source) + " deviennent " +
                                   Quoted(target) + " dans la base cible ; migrez avec --noms exacts");
  }

 private:
  std::string what_;
  std::map<std::u16string, std::u16string> seen_;
};

// True for a missing, empty or whitespace-only property, so callers may dereference the optional
// once this has returned false.
bool Blank(const std::optional<std::u16string>& s) {
  return !s || s->find_first_not_of(u" \t\r\n") == std::u16string::npos;
}

// The position is the one in the plan's table, which falls behind the file's position once a
// column has been skipped. Returns -1 when the plan has no such column.
int PositionOf(const PlannedTable& table, std::u16string_view source_name) {
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (SameNameIgnoringCase(table.columns[i].source_name, source_name)) return int(i);
  return -1;
}

// Goes from number to definition to name to plan position, so -1 covers both a number the
// definition lacks and a column that was left out of the plan.
int PositionOfNumber(const TableDef& def, const PlannedTable& table, uint16_t number) {
  const ColumnDef* c = def.ColumnByNumber(number);
  return c ? PositionOf(table, c->name) : -1;
}

void Note(MigrationPlan* plan, std::u16string_view table, std::u16string_view column, std::string what) {
  plan->losses.push_back(LossNote{std::u16string(table), std::u16string(column), std::move(what)});
}

// Has no failure of its own: a default or rule that can't be translated leaves its field unset and
// adds a loss note. `position` is the column's index in def.columns, kept so that its values can
// be found in the file's rows.
PlannedColumn PlanColumn(JetVersion version, const TableDef& def, const ColumnDef& c, int position, NameStyle style,
                         MigrationPlan* plan) {
  PlannedColumn column;
  column.source_name = c.name;
  column.name = TargetName(c.name, style);
  column.type = c.value_type();
  column.source_position = position;
  if (column.type == ColumnType::kText) column.max_chars = c.max_chars(version);
  if (column.type == ColumnType::kBinary) column.max_chars = c.length;
  column.precision = c.precision;
  column.scale = c.scale;
  // A Yes/No is never NULL in Access.
  column.not_null = c.properties.required || column.type == ColumnType::kBoolean;
  // Jet tells an empty string from NULL, so this is a separate rule from not_null, and it has a
  // meaning for text and memo columns alone.
  column.zero_length_refused = !c.properties.allow_zero_length &&
                               (column.type == ColumnType::kText || column.type == ColumnType::kMemo);
  column.autonumber = c.autonumber();
  if (c.calculated())
    Note(plan, def.name, c.name,
         "colonne calculée : ses valeurs sont copiées, sa formule " +
             Quoted(c.properties.expression.value_or(u"")) + " ne l'est pas");
  if (c.guid_autonumber())
    Note(plan, def.name, c.name, "numéro de réplication : les valeurs sont copiées, la cible n'en tire pas de nouveaux");
  if (!Blank(c.properties.default_value)) {
    std::optional<PlannedDefault> d = TranslateDefault(version, c);
    if (d)
      column.default_value = std::move(d);
    else
      Note(plan, def.name, c.name,
           "la valeur par défaut " + Quoted(*c.properties.default_value) + " n'est pas traduite : la colonne n'en a pas");
  }
  if (!Blank(c.properties.validation_rule)) {
    std::optional<PlannedCheck> check = TranslateColumnRule(version, def, c);
    if (check)
      column.check = std::move(check);
    else
      Note(plan, def.name, c.name,
           "la règle de validation " + Quoted(*c.properties.validation_rule) +
               " n'est pas traduite : la colonne n'a pas de CHECK");
    // Noted whether or not the rule itself was translated, since a planned check doesn't take the
    // message along.
    if (!Blank(c.properties.validation_text))
      Note(plan, def.name, c.name, "le message de validation " + Quoted(*c.properties.validation_text) + " n'est pas repris");
  }
  return column;
}

// The primary key and the other indexes, from the logical indexes (one
// real index may stand for several: it is kept once). The indexes that
// only serve a relationship's foreign key are left to it.
void PlanIndexes(const TableDef& def, PlannedTable* table, NameStyle style, MigrationPlan* plan) {
  // Numbers of the real indexes already planned, shared by the two passes below so that the
  // primary key's index isn't planned a second time as an ordinary one.
  std::set<uint32_t> done;
  // Fills both vectors in step, so entry i of one goes with entry i of the other. Gives false at
  // the first column that isn't in the plan, and also for an index without columns.
  auto columns_of = [&](const RealIndexDef& real, std::vector<int>* positions, std::vector<bool>* descending) {
    for (const IndexColumnRef& ref : real.columns) {
      int p = PositionOfNumber(def, *table, ref.column_number);
      if (p < 0) return false;
      positions->push_back(p);
      descending->push_back(!ref.ascending);
    }
    return !positions->empty();
  };
  // The primary key goes first whatever its place among the logical indexes; otherwise an ordinary
  // logical index on the same real index could claim it.
  for (const LogicalIndexDef& logical : def.logical_indexes) {
    if (!logical.primary_key()) continue;
    for (const RealIndexDef& real : def.real_indexes)
      if (real.number == logical.real_index) {
        std::vector<bool> descending;
        if (columns_of(real, &table->primary_key, &descending)) done.insert(real.number);
        // Key columns become NOT NULL even when the file doesn't mark them as required.
        for (int p : table->primary_key) table->columns[size_t(p)].not_null = true;
        if (std::find(descending.begin(), descending.end(), true) != descending.end())
          Note(plan, def.name, u"", "l'ordre décroissant de la clé primaire n'est pas repris (un index le garde)");
      }
  }
  for (const LogicalIndexDef& logical : def.logical_indexes) {
    // Skipped without marking the real index as done, so an ordinary logical index that shares it
    // is still planned.
    if (logical.foreign_key()) continue;
    for (const RealIndexDef& real : def.real_indexes) {
      // When two ordinary logical indexes stand for real index 2, the first gives it its name and
      // the second is passed over here.
      if (real.number != logical.real_index || done.count(real.number)) continue;
      PlannedIndex index;
      index.source_name = logical.name;
      // A provisional name: NameIndexesApart may add a number once the names of all the tables are
      // known.
      index.name = table->name + "_" + TargetName(logical.name, style);
      index.unique = real.unique();
      // One absent column drops the whole index. A unique index on the remaining columns would be
      // stricter than the file's and could refuse rows the file accepts.
      if (!columns_of(real, &index.columns, &index.descending)) continue;
      if (real.unique() && real.ignore_nulls())
        Note(plan, def.name, u"",
             "l'index " + Quoted(logical.name) + " ignore les valeurs nulles : la cible l'est aussi pour NULL, "
             "mais ne l'exclut pas de ses recherches");
      done.insert(real.number);
      table->indexes.push_back(std::move(index));
    }
  }
}

// Columns are planned before the table rule and the indexes, since PlanIndexes finds its columns
// by looking in table.columns. Nothing is added to plan->tables here; the plan is passed for its
// loss notes.
Result<PlannedTable> PlanTable(JetVersion version, const TableDef& def, NameStyle style,
                               const std::vector<ComplexColumn>& complex, MigrationPlan* plan) {
  PlannedTable table;
  table.source_name = def.name;
  table.name = TargetName(def.name, style);
  table.row_count = def.row_count;
  NameScope column_names("les colonnes de " + Quoted(def.name));
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    if (c.type == ColumnType::kComplex) {
      // A complex column gets a note here just when no child table can be made for it: not
      // described, incomplete or of unknown kind. The same conditions make PlanComplexChildren
      // pass over it.
      const ComplexColumn* cc = FindComplexColumn(complex, def.name, c.name);
      if (!cc || !cc->complete() || cc->kind == ComplexKind::kUnknown)
        Note(plan, def.name, c.name,
             std::string(cc ? ComplexKindName(*cc) : "colonne complexe") + " : ses valeurs ne sont pas copiées");
      continue;  // its values go to a child table (PlanComplexChildren)
    }
    if (c.type == ColumnType::kUnknown0D || c.type == ColumnType::kUnknown11 || !IsKnownColumnType(uint8_t(c.type))) {
      Note(plan, def.name, c.name, "colonne d'un type inconnu : elle n'est pas copiée");
      continue;
    }
    // Two positions are in play: i counts the file's columns, table.columns the planned ones. If
    // column 0 is complex, column 1 is planned at position 0 with source_position 1.
    PlannedColumn column = PlanColumn(version, def, c, int(i), style, plan);
    ZORPA_RETURN_IF_ERROR(column_names.Add(c.name, column.name));
    // The first autonumber column wins. Its position is the vector's size, which is right only
    // because this runs before the push_back below.
    if (column.autonumber && table.autonumber_column < 0) {
      table.autonumber_column = int(table.columns.size());
      // Widened before the addition: a last value of 41 gives 42, and 2147483647 gives 2147483648
      // instead of overflowing 32 bits.
      table.next_autonumber = int64_t(def.last_autonumber) + 1;
    }
    table.columns.push_back(std::move(column));
  }
  if (!Blank(def.validation_rule)) {
    std::optional<PlannedCheck> check = TranslateTableRule(version, def);
    if (check)
      table.check = std::move(check);
    else
      Note(plan, def.name, u"",
           "la règle de validation de la table " + Quoted(*def.validation_rule) + " n'est pas traduite");
  }
  PlanIndexes(def, &table, style, plan);
  return table;
}

// Index names are one namespace with the tables' in a target (SQLite's
// schema, a PostgreSQL schema): « Table_Index » unless a table or an index
// already has that name, letter case aside, then « Table_Index_2 » and on.
void NameIndexesApart(MigrationPlan* plan) {
  std::set<std::u16string> taken;
  // Every table name is entered before any index is named, child tables included, so this has to
  // run after PlanComplexChildren. Otherwise an index could take the name of a table that comes
  // later.
  for (const PlannedTable& table : plan->tables) taken.insert(Lowered(Utf8ToUtf16(table.name)));
  for (PlannedTable& table : plan->tables)
    for (PlannedIndex& index : table.indexes) {
      const std::string base = index.name;
      // Each try starts again from the base, so suffixes don't pile up: if a_b and a_b_2 are
      // taken, the index becomes a_b_3, not a_b_2_3.
      for (int n = 2; taken.count(Lowered(Utf8ToUtf16(index.name))); ++n) index.name = base + "_" + std::to_string(n);
      taken.insert(Lowered(Utf8ToUtf16(index.name)));
    }
}

// The columns of the flat table a child table copies, by kind.
std::vector<std::u16string> FlatColumnsOf(const ComplexColumn& cc) {
  // The order here is the order of the child table's value columns, after the parent's key. An
  // unknown kind gives an empty list.
  switch (cc.kind) {
    case ComplexKind::kAttachment: return {u"FileName", u"FileType", u"FileData"};
    case ComplexKind::kMultipleValues: return {cc.values_column};
    case ComplexKind::kVersionHistory: return {cc.values_column, cc.history_date_column};
    case ComplexKind::kUnknown: break;
  }
  return {};
}

// A child table for each complex column of the plan's tables, after them
// all: its parent's key first, then the values.
Status PlanComplexChildren(Database& db, const std::vector<ComplexColumn>& complex, NameStyle style,
                           NameScope* table_names, MigrationPlan* plan) {
  // Counted once, before the loop appends child tables to the same vector, so that a child is not
  // itself visited as a parent.
  const size_t parents = plan->tables.size();
  for (size_t p = 0; p < parents; ++p) {
    for (const ComplexColumn& cc : complex) {
      if (!cc.complete() || cc.kind == ComplexKind::kUnknown ||
          !SameNameIgnoringCase(cc.table, plan->tables[p].source_name))
        continue;
      // Taken anew for each complex column: the push_back at the end of this body may move the
      // vector's elements and leave an earlier reference dangling.
      const PlannedTable& parent = plan->tables[p];
      // The child's rows are tied to their parent row by a copy of its primary key, so without one
      // there is nothing to refer to.
      if (parent.primary_key.empty()) {
        Note(plan, parent.source_name, cc.column,
             ComplexKindName(cc) + " d'une table sans clé primaire : ses valeurs ne sont pas copiées");
        continue;
      }
      ZORPA_ASSIGN_OR_RETURN(TableDef flat, db.OpenTable(cc.flat_table));
      PlannedTable child;
      child.source_name = parent.source_name + u"." + cc.column;
      // A memo's history is named after the memo, not after its hidden column.
      child.name = cc.kind == ComplexKind::kVersionHistory
                       ? parent.name + "_" + TargetName(cc.values_column, style) + "_historique"
                       : parent.name + "_" + TargetName(cc.column, style);
      child.complex_child = true;
      child.complex_column = cc.column;
      child.flat_table = cc.flat_table;
      child.flat_foreign_key = cc.foreign_key;
      child.parent_table = p;
      child.row_count = flat.row_count;
      PlannedForeignKey key;
      key.name = child.name + "_" + parent.name;
      key.parent_table = p;
      // In the file these values belong to a cell of the parent row, so they follow that row when
      // it is deleted or its key changes.
      key.cascade_deletes = key.cascade_updates = true;
      NameScope column_names("les colonnes de " + Quoted(child.source_name));
      for (int k : parent.primary_key) {
        // A copy of the parent's key column, keeping its type and NOT NULL. The -1 says it has no
        // position in the flat table, and the autonumber, default and check are dropped because
        // its values must repeat the parent's.
        PlannedColumn column = parent.columns[size_t(k)];
        column.source_position = -1;
        column.autonumber = false;
        column.default_value.reset();
        column.check.reset();
        ZORPA_RETURN_IF_ERROR(column_names.Add(column.source_name, column.name));
        // The size before the push_back below is the position this column is about to take, so
        // key.columns and key.parent_columns pair up entry by entry.
        key.columns.push_back(int(child.columns.size()));
        key.parent_columns.push_back(k);
        child.columns.push_back(std::move(column));
      }
      for (const std::u16string& name : FlatColumnsOf(cc)) {
        const int position = flat.ColumnPosition(name);
        if (position < 0) continue;
        PlannedColumn column = PlanColumn(plan->version, flat, flat.columns[size_t(position)], position, style, plan);
        column.autonumber = false;
        column.attachment_file = cc.kind == ComplexKind::kAttachment && SameNameIgnoringCase(name, u"FileData");
        // Key and value columns share one scope: a parent whose primary key is a column named
        // FileName clashes with an attachment's own FileName, and the plan is refused.
        ZORPA_RETURN_IF_ERROR(column_names.Add(column.source_name, column.name));
        child.columns.push_back(std::move(column));
      }
      child.foreign_keys.push_back(std::move(key));
      // The scope is the one BuildPlan used for the ordinary tables, so a child's name is checked
      // against theirs as well as against the other children's.
      ZORPA_RETURN_IF_ERROR(table_names->Add(child.source_name, child.name));
      plan->tables.push_back(std::move(child));
    }
  }
  return Status::Ok();
}

// One foreign key per enforced relationship whose two tables are in the plan.
void PlanForeignKeys(const std::vector<Relationship>& relationships, NameStyle style, MigrationPlan* plan) {
  // Child tables are passed over, as the file's relationships are matched with the file's own
  // tables. Returns the position in plan->tables, or -1.
  auto find = [&](std::u16string_view name) -> int {
    for (size_t i = 0; i < plan->tables.size(); ++i)
      if (!plan->tables[i].complex_child && SameNameIgnoringCase(plan->tables[i].source_name, name)) return int(i);
    return -1;
  };
  for (const Relationship& r : relationships) {
    int child = find(r.child_table), parent = find(r.parent_table);
    if (child < 0 || parent < 0) {
      // A relationship with both tables outside the plan is dropped silently; with one of them
      // inside, the note goes to that one.
      if (child >= 0 || parent >= 0)
        Note(plan, child >= 0 ? r.child_table : r.parent_table, u"",
             "la relation " + Quoted(r.name) + " mène à une table qui n'est pas migrée : elle n'est pas reprise");
      continue;
    }
    if (!r.enforced()) {
      Note(plan, r.child_table, u"",
           "la relation " + Quoted(r.name) + " n'applique pas l'intégrité référentielle : pas de clé étrangère");
      continue;
    }
    PlannedForeignKey key;
    key.source_name = r.name;
    key.name = TargetName(r.name, style);
    key.parent_table = size_t(parent);
    key.cascade_deletes = r.cascades_deletes();
    key.cascade_updates = r.cascades_updates();
    // Column lists that are empty or of different lengths can't be paired, so the loop below
    // doesn't start and the relationship is noted as not carried over.
    bool whole = r.child_columns.size() == r.parent_columns.size() && !r.child_columns.empty();
    for (size_t i = 0; whole && i < r.child_columns.size(); ++i) {
      int c = PositionOf(plan->tables[size_t(child)], r.child_columns[i]);
      int p = PositionOf(plan->tables[size_t(parent)], r.parent_columns[i]);
      if (c < 0 || p < 0) whole = false;
      // A -1 may be stored here, but `whole` is then false and the key is discarded before it
      // reaches the table.
      key.columns.push_back(c);
      key.parent_columns.push_back(p);
    }
    if (!whole) {
      Note(plan, r.child_table, u"", "la relation " + Quoted(r.name) + " nomme une colonne absente : elle n'est pas reprise");
      continue;
    }
    plan->tables[size_t(child)].foreign_keys.push_back(std::move(key));
  }
}

// Stops at the first asked name the file lacks, so a mistyped table fails the plan instead of
// being left out unnoticed. An empty list passes, and BuildPlan takes it as a request for every
// user table.
Status CheckTablesAsked(const std::vector<std::u16string>& asked, const std::vector<std::u16string>& names) {
  for (const std::u16string& a : asked) {
    bool found = std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return SameNameIgnoringCase(n, a); });
    if (!found) return Status::NotFound("la table " + Quoted(a) + " n'existe pas dans le fichier");
  }
  return Status::Ok();
}

}  // namespace

// Changes letter case at most: « Été 2020 » becomes « été 2020 » in the small-letter style, with
// its space and accents kept, so a target has to quote such names.
std::string TargetName(std::u16string_view name, NameStyle style) {
  return Utf16ToUtf8(style == NameStyle::kLowercase ? Lowered(name) : std::u16string(name));
}

Result<MigrationPlan> BuildPlan(Database& db, const PlanOptions& options) {
  // The whole plan is built inside one read, because the catalogue, the table definitions, the
  // complex columns and the relationships have to agree with one another.
  return db.Read([&]() -> Result<MigrationPlan> {
    MigrationPlan plan;
    // Set before any table is planned: PlanTable is given this version, and PlanComplexChildren
    // reads it back from the plan.
    plan.version = db.version();
    plan.schema = options.schema;
    plan.names = options.names;
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> names, db.UserTableNames());
    ZORPA_RETURN_IF_ERROR(CheckTablesAsked(options.tables, names));
    ZORPA_ASSIGN_OR_RETURN(std::vector<ComplexColumn> complex, ReadComplexColumns(db));
    NameScope table_names("les tables");
    for (const std::u16string& name : names) {
      // Tested twice: by name first, which spares opening the table, then by its definition once
      // it is open.
      if (IsSystemTableName(name)) continue;
      if (!options.tables.empty() &&
          std::none_of(options.tables.begin(), options.tables.end(),
                       [&](const std::u16string& a) { return SameNameIgnoringCase(a, name); }))
        continue;
      ZORPA_ASSIGN_OR_RETURN(TableDef def, db.OpenTable(name));
      if (IsSystemTable(def)) continue;
      ZORPA_ASSIGN_OR_RETURN(PlannedTable table, PlanTable(plan.version, def, options.names, complex, &plan));
      // Checked before the table joins the plan, so two tables with the same target name end the
      // build with an error that names both.
      ZORPA_RETURN_IF_ERROR(table_names.Add(name, table.name));
      plan.tables.push_back(std::move(table));
    }
    ZORPA_RETURN_IF_ERROR(PlanComplexChildren(db, complex, options.names, &table_names, &plan));
    NameIndexesApart(&plan);
    ZORPA_ASSIGN_OR_RETURN(std::vector<Relationship> relationships, ReadRelationships(db));
    PlanForeignKeys(relationships, options.names, &plan);
    return plan;
  });
}

}  // namespace zorpa::jet::migrate
