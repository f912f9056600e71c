/*
 * Adds, changes and removes the rows of one table, keeping its data pages, long values, index
 * trees and the counters in its definition in step. An insert or update works out the full values,
 * checks them, computes one key per real index and tests for duplicates, and only then stores long
 * values and the row. Key sets run parallel to the table's list of real indexes, so a position
 * means the same index throughout. In a bulk load or a batch, Insert still places its row at once
 * but holds the index entries in memory until FinishBulkLoad or FinishBatch puts them into the
 * trees. Failures return midway without undoing anything, so the caller has to roll the write
 * back.
 */
#include "platform/jet/db/table_writer.h"

#include <algorithm>

#include "platform/jet/rows/column_value.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/index/index_key.h"
#include "platform/jet/index/index_page.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/rows/long_value_writer.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/random_guid.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/text_key_rule.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {


// A page that can no longer take a row like the last one leaves the free-space map.
bool RoomForAnother(const Format& f, const Page& page, size_t row_length) {
  return DataPageHasRoomFor(f, page, uint32_t(row_length));
}

// Builds the short content left in a row's first slot once the row has moved. StoreUpdatedRow
// writes it under kSlotMovedAway, and decodes the same form again on the next update.
std::vector<uint8_t> OverflowPointer(RowLocation target) {
  std::vector<uint8_t> p(kRowPointerBytes);
  EncodeRowPointer(p.data(), target);
  return p;
}

// A key of NULLs only never collides (each NULL segment is a single 00/FF byte).
}  // namespace

// True when the key has exactly one byte per indexed column and each is 00 or FF. For a two-column
// index, 00 00 qualifies and a three-byte key does not. The duplicate checks use it to let several
// empty rows into a unique index.
bool NullsOnlyKey(const RealIndexDef& index, const std::vector<uint8_t>& key) {
  bool nulls = key.size() == index.columns.size();
  for (uint8_t b : key) nulls &= (b == 0x00 || b == 0xFF);
  return nulls;
}

Status AutoNumberUnchangeable(const ColumnDef& column) {
  return Status::InvalidArgument("la colonne NuméroAuto " + Quoted(column.name) + " ne peut pas être modifiée",
                                 errors::kNotUpdatable);
}

Status CalculatedUnchangeable(const ColumnDef& column) {
  return Status::InvalidArgument("la colonne " + Quoted(column.name) + " est calculée (" +
                                     Quoted(column.properties.expression.value_or(u"")) +
                                     ") : elle ne peut pas recevoir de valeur",
                                 errors::kNotUpdatable);
}

// WriteCounters asks this before touching the complex id counter, which it writes only for a Jet 4
// table that has such a column.
bool HasComplexColumn(const TableDef& table) {
  for (const ColumnDef& c : table.columns)
    if (c.type == ColumnType::kComplex) return true;
  return false;
}

// Fills the NULL complex columns of a new row, all with the same id: with the counter at 7, two
// NULL columns both get 8 and the counter ends at 8, not 9. Insert passes its own copy of the
// counter, so a refused row uses up no id.
void GiveComplexIds(const TableDef& table, std::vector<Value>* values, uint32_t* last_complex_id) {
  uint32_t given = 0;
  for (size_t i = 0; i < table.columns.size() && i < values->size(); ++i) {
    if (table.columns[i].type != ColumnType::kComplex) continue;
    Value& v = (*values)[i];
    if (v.is_null()) {
      if (given == 0) given = ++*last_complex_id;
      // An explicit id above the counter pulls it up, so that a later row is not handed the same
      // one. Ids past INT32_MAX do not move it.
      v = Value::Integer(int64_t(given));
    } else if (v.kind() == Value::Kind::kInteger && v.integer() > int64_t(*last_complex_id) && v.integer() <= INT32_MAX) {
      *last_complex_id = uint32_t(v.integer());
    }
  }
}

// Settles the columns an update may not change. A NULL stands for "leave as it is" and is replaced
// by the stored value, an equal value passes, and anything else is refused. The loop stops at the
// shortest list, because the number of values is checked later, in CheckColumnRules.
Status KeepAutoNumbers(const TableDef& table, const std::vector<Value>& before, std::vector<Value>* after) {
  for (size_t i = 0; i < table.columns.size() && i < before.size() && i < after->size(); ++i) {
    const ColumnDef& c = table.columns[i];
    if (c.type == ColumnType::kComplex) {
      // The id ties the row to its values in the hidden tables: another
      // one would leave them behind, or take a row's that is not its own.
      Value& value = (*after)[i];
      if (value.is_null()) value = before[i];
      else if (!(value == before[i]))
        return Status::InvalidArgument("la colonne " + Quoted(c.name) + " ne peut pas être modifiée ainsi : ses valeurs " +
                                       "sont ajoutées et retirées une à une", errors::kNotUpdatable);
      continue;
    }
    if (!c.autonumber() && !c.guid_autonumber()) continue;
    Value& value = (*after)[i];
    if (value.is_null()) value = before[i];
    else if (!(value == before[i])) return AutoNumberUnchangeable(c);
  }
  return Status::Ok();
}

// Several logical indexes can share one real index; the first one found gives its name to the
// message. Without any, the real index's number is used.
std::string TableWriter::IndexName(const RealIndexDef& index) const {
  for (const LogicalIndexDef& l : table_.logical_indexes)
    if (l.real_index == index.number) return Quoted(l.name);
  return "n° " + std::to_string(index.number);
}

Result<std::vector<Value>> TableWriter::Read(RowLocation where) {
  PageRef holder;
  ZORPA_ASSIGN_OR_RETURN(Bytes row, ResolveRow(pager_, table_, where, &holder));
  std::vector<Value> values;
  ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager_, table_, row, &values));
  return values;
}

// The count is tested first because the later steps use one position for both values and columns.
// Runs after WorkOutCalculated, so the list it sees is the row as it will be stored.
Status TableWriter::CheckColumnRules(const std::vector<Value>& values) {
  if (values.size() != table_.columns.size())
    return Status::InvalidArgument("nombre de valeurs différent du nombre de colonnes de la table " + Quoted(table_.name));
  for (size_t i = 0; i < values.size(); ++i) {
    const ColumnDef& c = table_.columns[i];
    const Value& v = values[i];
    if (c.calculated()) continue;  // its formula's result, converted to its ResultType already
    ZORPA_RETURN_IF_ERROR(CheckColumnValue(ColumnTarget::Of(pager_.format().version, c), v));
    // A required Boolean column lets NULL through; KeyFor likewise does not count a NULL Boolean
    // as an empty value.
    if (v.is_null() && c.properties.required && c.type != ColumnType::kBoolean)
      return Status::Constraint("la colonne " + Quoted(c.name) + " exige une valeur", 3314);
    bool text = c.type == ColumnType::kText || c.type == ColumnType::kMemo;
    if (text && v.kind() == Value::Kind::kText && v.text().empty() && !c.properties.allow_zero_length)
      return Status::Constraint("la colonne " + Quoted(c.name) + " n'accepte pas de texte vide", 3315);
  }
  return Status::Ok();
}

// Puts the results of the calculated columns into values. The formulas are compiled on first need
// and kept for the writer's later rows. before is null for an insert and the old row for an
// update. It has to run ahead of the encoding and the keys, which both read the results from
// values.
Status TableWriter::WorkOutCalculated(std::vector<Value>* values, const std::vector<Value>* before) {
  if (!calculated_) {
    bool any = false;
    for (const ColumnDef& c : table_.columns) any |= c.calculated();
    if (!any) return Status::Ok();
    Result<CalculatedColumns> compiled = CalculatedColumns::Compile(pager_.format().version, table_);
    if (!compiled.ok()) return compiled.status().WithContext("table " + Quoted(table_.name));
    calculated_ = std::move(compiled).value();
  }
  return calculated_->Apply(values, before);
}

// Copies back the stored bytes of each calculated result that did not change, in place of the
// newly encoded ones, so an unrelated update leaves them exactly as they were. Relies on
// WorkOutCalculated having run, since that is what sets calculated_. Long values are left out here
// because WriteLongValues keeps theirs in the same way.
Status TableWriter::KeepUnchangedResults(const std::vector<Value>& values, const std::vector<Value>& old_values,
                                         Bytes old_row, std::vector<FieldBytes>* fields) {
  if (!calculated_ || calculated_->empty()) return Status::Ok();
  ZORPA_ASSIGN_OR_RETURN(std::vector<RawField> old_fields, SplitRow(pager_.format(), table_, old_row));
  for (size_t i = 0; i < values.size(); ++i) {
    const ColumnDef& c = table_.columns[i];
    if (!c.calculated() || IsLongValue(c.type) || !(values[i] == old_values[i])) continue;
    (*fields)[i].present = old_fields[i].present;
    (*fields)[i].bytes.assign(old_fields[i].bytes.begin(), old_fields[i].bytes.end());
  }
  return Status::Ok();
}

// Leaves the fields of long-value columns empty: filling them means writing to the file, which
// WriteLongValues does only after the checks have passed.
Result<std::vector<FieldBytes>> TableWriter::EncodeInlineFields(const std::vector<Value>& values) {
  std::vector<FieldBytes> fields(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (IsLongValue(table_.columns[i].type)) continue;
    ZORPA_ASSIGN_OR_RETURN(fields[i], EncodeInlineField(pager_.format(), table_.columns[i], values[i]));
  }
  return fields;
}

// Computes a row's key for one index, or nothing when the index holds no entry for such a row.
// kNewValues applies the rules for what may be written; kStoredValues only has to reproduce the
// key of an entry already there, so it skips those refusals. stored is the row before an update,
// and null otherwise.
Result<std::optional<EntryKeys>> TableWriter::KeyFor(const RealIndexDef& index, const std::vector<Value>& values,
                                                     KeysOf which, const std::vector<Value>* stored) {
  const JetVersion version = pager_.format().version;
  // An update that leaves all the columns of this index alone is not held to the rules for new
  // keys. A row whose stored text would be refused today can thus still have another column
  // changed.
  if (which == KeysOf::kNewValues && stored) {
    bool unchanged = true;
    for (const IndexColumnRef& ref : index.columns) {
      size_t pos = size_t(table_.ColumnPosition(ref.column_number));
      unchanged &= values[pos] == (*stored)[pos];
    }
    if (unchanged) which = KeysOf::kStoredValues;  // its entry stays as it is
  }
  TextKeyOptions options = IndexKeyOptions(pager_.header(), table_, index, db_.HeaderTextRule());
  std::vector<KeyColumnSpec> specs;
  std::vector<Value> key_values;
  bool all_null = true, any_null = false;
  for (const IndexColumnRef& ref : index.columns) {
    int pos = table_.ColumnPosition(ref.column_number);
    const ColumnDef& c = table_.columns[size_t(pos)];
    const Value& v = values[size_t(pos)];
    specs.push_back(KeyColumnSpec{c.type, ref.ascending});
    key_values.push_back(v);
    bool null = v.is_null() && c.type != ColumnType::kBoolean;
    all_null &= null;
    any_null |= null;
    // Only incoming text is tested. Refusing a stored one would make it impossible to delete its
    // row or to replace the text.
    if (which == KeysOf::kNewValues && v.kind() == Value::Kind::kText &&
        (c.type == ColumnType::kText || c.type == ColumnType::kMemo)) {
      Status s = CheckTextIndexable(version, v.text(), options.order);
      if (!s.ok()) return s.WithContext("colonne " + Quoted(c.name) + " (index " + IndexName(index) + ")");
    }
  }
  // One empty column is enough to refuse the row, even in an index of several. The test comes
  // before the ignore_nulls one, so an index with both settings refuses an all-NULL row instead of
  // silently leaving it out.
  if (which == KeysOf::kNewValues && any_null && index.required())
    return Status::Constraint("l'index " + IndexName(index) + " de la table " + Quoted(table_.name) +
                                  " n'accepte pas de valeur vide",
                              3058);
  // Only a row with all its indexed columns empty is left out: in an index on two columns, NULL
  // and "Lyon" still make an entry.
  if (all_null && index.ignore_nulls()) return std::optional<EntryKeys>();
  // Values already stored may hold what Access accepted and this engine would not write.
  options.unconfirmed_allowed = which == KeysOf::kStoredValues;
  Result<EntryKeys> key = EncodeEntryKeys(version, specs, key_values, options);
  if (!key.ok()) return key.status().WithContext("index " + IndexName(index));
  if (which == KeysOf::kNewValues) {
    // Too long a key would fit a leaf, then fail the first time it has to
    // go up to a node page, leaving the index unable to take rows.
    for (const std::vector<uint8_t>* k : {&key->key, key->other_rule ? &*key->other_rule : nullptr}) {
      Status fits = k ? CheckIndexKeyLength(pager_.format(), k->size()) : Status::Ok();
      if (!fits.ok()) return fits.WithContext("index " + IndexName(index) + " de la table " + Quoted(table_.name));
    }
  }
  // There are two candidate keys here, one for each position rule, and the first was made with the
  // rule taken from the header. If the index itself follows the other rule they are swapped, so
  // that key is the one to write and other_rule stays the alternative to look for among
  // duplicates.
  if (key->other_rule && which == KeysOf::kNewValues) {
    // Only now does the rule matter: the key goes where the index's own keys put such a text.
    ZORPA_ASSIGN_OR_RETURN(TextPositionRule rule, db_.TextRuleOf(table_, index));
    if (rule != options.rule) std::swap(key->key, *key->other_rule);
  }
  return std::optional<EntryKeys>(std::move(key).value());
}

// An index with no entry for the row still takes a place in the result, as an empty optional.
// Dropping it would shift the later keys onto the wrong indexes.
Result<TableWriter::IndexKeys> TableWriter::ComputeKeys(const std::vector<Value>& values, KeysOf kind,
                                                        const std::vector<Value>* stored) {
  IndexKeys keys;
  for (const RealIndexDef& index : table_.real_indexes) {
    ZORPA_ASSIGN_OR_RETURN(std::optional<EntryKeys> key, KeyFor(index, values, kind, stored));
    keys.push_back(std::move(key));
  }
  return keys;
}

// Asks whether keys can be written only for the indexes this change touches. An index in a sort
// order that cannot be written therefore blocks an update of its own columns, but not one of a
// column it does not cover. Insert passes empty old keys and Delete empty new ones.
Status TableWriter::CheckSortOrders(const IndexKeys& old_keys, const IndexKeys& new_keys) {
  for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
    const bool had = i < old_keys.size() && old_keys[i], has = i < new_keys.size() && new_keys[i];
    if (!had && !has) continue;
    if (had && has && old_keys[i]->key == new_keys[i]->key) continue;  // the index stays as it is
    const RealIndexDef& index = table_.real_indexes[i];
    Status s = db_.CheckKeysWritable(table_, index);
    if (!s.ok()) return s.WithContext("index " + IndexName(index) + " de la table " + Quoted(table_.name));
  }
  return Status::Ok();
}

// Looks for each new key in the tree of its unique index. self is the row being updated, whose own
// entry must not count against it; an insert has none. It sees only what is in the trees, so rows
// waiting in a batch need CheckUniqueInBatch as well.
Status TableWriter::CheckUnique(const IndexKeys& keys, std::optional<RowLocation> self) {
  for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
    const RealIndexDef& index = table_.real_indexes[i];
    if (!index.unique() || !keys[i]) continue;
    // A key of NULLs only never collides (each NULL segment is a single 00/FF byte).
    bool all_null = keys[i]->key.size() == index.columns.size();
    for (uint8_t b : keys[i]->key) all_null &= (b == 0x00 || b == 0xFF);
    if (all_null) continue;
    // Another engine may have stored an equal text under the other position rule.
    for (const std::vector<uint8_t>* key : {&keys[i]->key, keys[i]->other_rule ? &*keys[i]->other_rule : nullptr}) {
      if (!key) continue;
      ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> other,
                             FindEqualKey(pager_, table_, index, *key, self, &db_.index_pages()));
      if (other)
        return Status::Constraint("la valeur existe déjà dans l'index " + IndexName(index) + " de la table " +
                                  Quoted(table_.name) + " (doublon refusé)", 3022);
    }
  }
  return Status::Ok();
}

// Writes the long values and fills their fields. On an update, an unchanged value keeps its old
// field bytes and so goes on using the pages it has. FreeReplacedLongValues makes the same
// comparison: the two must agree, or a value still in use would be freed, or a replaced one left
// behind.
Status TableWriter::WriteLongValues(const std::vector<Value>& values, const std::vector<Value>* old_values, Bytes old_row,
                                    std::vector<FieldBytes>* fields) {
  std::vector<RawField> old_fields;
  if (old_values) {
    ZORPA_ASSIGN_OR_RETURN(old_fields, SplitRow(pager_.format(), table_, old_row));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const ColumnDef& c = table_.columns[i];
    if (!IsLongValue(c.type) || values[i].is_null()) continue;
    (*fields)[i].present = true;
    if (old_values && (*old_values)[i] == values[i] && old_fields[i].present) {
      (*fields)[i].bytes.assign(old_fields[i].bytes.begin(), old_fields[i].bytes.end());
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN((*fields)[i].bytes, WriteLongValue(pager_, c, values[i]));
  }
  return Status::Ok();
}

// Frees the long values the row no longer uses. A null old_values, as Delete passes, means that
// none of them is kept.
Status TableWriter::FreeReplacedLongValues(const std::vector<Value>& values, const std::vector<Value>* old_values,
                                           Bytes old_row) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<RawField> old_fields, SplitRow(pager_.format(), table_, old_row));
  for (size_t i = 0; i < table_.columns.size(); ++i) {
    const ColumnDef& c = table_.columns[i];
    if (!IsLongValue(c.type) || !old_fields[i].present) continue;
    if (old_values && (*old_values)[i] == values[i]) continue;
    ZORPA_RETURN_IF_ERROR(FreeLongValue(pager_, c, old_fields[i].bytes));
  }
  return Status::Ok();
}

// Puts a row on the first page of the free-space map that can take it, or else on a new page.
// flags becomes the slot's flag: 0 for a row in its own place, kSlotSkip for one reached through a
// pointer.
Result<RowLocation> TableWriter::PlaceRow(Bytes row, uint16_t flags) {
  const Format& f = pager_.format();
  ZORPA_ASSIGN_OR_RETURN(UsageMap free, ReadUsageMap(pager_, table_.free_map));
  for (uint32_t candidate : free.pages) {
    ZORPA_ASSIGN_OR_RETURN(PageRef page, pager_.Read(candidate));
    // A page listed in the map that is not a data page of this table is passed over, so a stray
    // entry cannot put the row among another table's.
    if (PageType(Bytes(*page)) != kPageData || PageOwner(Bytes(*page)) != table_.tdef_page) continue;
    // The loop runs over the list read at the start, so a full page can be dropped from the map
    // here without disturbing it. Later inserts then do not try that page again.
    if (!RoomForAnother(f, *page, row.size())) {
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, candidate, false));
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN(Page * writable, pager_.Modify(candidate));
    ZORPA_ASSIGN_OR_RETURN(uint16_t slot, PutRowInPage(f, writable, row, flags));
    if (!RoomForAnother(f, *writable, row.size()))
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, candidate, false));
    return RowLocation{candidate, slot};
  }
  // The new page is stamped with the table's definition page, which the owner test above compares
  // when the page is considered again. It joins the owned map in any case, but the free map only
  // if a second row of this length would fit.
  ZORPA_ASSIGN_OR_RETURN(uint32_t number, AllocatePage(pager_));
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(number));
  InitDataPage(f, table_.tdef_page, page);
  ZORPA_ASSIGN_OR_RETURN(uint16_t slot, AppendRowToPage(f, page, row, flags));
  ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.owned_map, number, true));
  if (RoomForAnother(f, *page, row.size())) ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, number, true));
  return RowLocation{number, slot};
}

// Stores a changed row without changing its address, so index entries that did not change stay
// valid. Three places are tried in turn: the row's own slot, the slot it had already moved to,
// then a new one.
Status TableWriter::StoreUpdatedRow(RowLocation header, Bytes row) {
  const Format& f = pager_.format();
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(header.page));
  ZORPA_ASSIGN_OR_RETURN(SlotView slot, ReadSlot(f, *page, header.slot));
  // A row that was moved carries this flag at its new place too, so only the address of its first
  // slot is accepted here.
  if (slot.flags & kSlotSkip) return Status::NotFound("l'enregistrement a été supprimé", 3167);
  std::optional<RowLocation> old_target;
  if (slot.flags & kSlotMovedAway) {
    if (slot.row.size() < 4) return Status::Corrupt("renvoi de ligne tronqué en page " + std::to_string(header.page));
    old_target = DecodeRowPointer(slot.row, 0);
  }
  // The row itself back in its own slot whenever it fits there.
  if (ReplaceRowInPage(f, page, header.slot, row, 0).ok()) {
    // The row is home again and its slot no longer holds a pointer, so the copy elsewhere must go.
    // That page has regained space and returns to the free map.
    if (old_target) {
      ZORPA_ASSIGN_OR_RETURN(Page * target, pager_.Modify(old_target->page));
      ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(f, target, old_target->slot));
      ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, old_target->page, true));
    }
    return Status::Ok();
  }
  if (old_target) {
    ZORPA_ASSIGN_OR_RETURN(Page * target, pager_.Modify(old_target->page));
    // The row stays where it had moved to, so the pointer in its first slot is still right and is
    // not rewritten.
    if (ReplaceRowInPage(f, target, old_target->slot, row, kSlotSkip).ok()) return Status::Ok();
    ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(f, target, old_target->slot));
    ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, old_target->page, true));
  }
  // Moved: the new target flagged "reached through its header", the header
  // keeping only the pointer, so every reader finds the row exactly once.
  ZORPA_ASSIGN_OR_RETURN(RowLocation target, PlaceRow(row, kSlotSkip));
  // The page is fetched again because PlaceRow has modified pages since, possibly this one.
  ZORPA_ASSIGN_OR_RETURN(page, pager_.Modify(header.page));
  std::vector<uint8_t> pointer = OverflowPointer(target);
  return ReplaceRowInPage(f, page, header.slot, pointer, kSlotMovedAway);
}

// Brings each tree from the old key to the new one, removing before inserting. Nothing is done
// where the row has no entry before or after, or where the key is the same. where is the row's
// first slot, even when the row itself has moved.
Status TableWriter::UpdateIndexes(const IndexKeys& old_keys, const IndexKeys& new_keys, RowLocation where) {
  for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
    if (old_keys[i].has_value() == new_keys[i].has_value() && (!old_keys[i] || old_keys[i]->key == new_keys[i]->key))
      continue;
    const RealIndexDef& index = table_.real_indexes[i];
    if (old_keys[i]) {
      Status removed = DeleteIndexEntry(pager_, table_, index, old_keys[i]->key, where, &db_.index_pages());
      // The stored entry may follow the other position rule (a file edited by two engines).
      if (removed.code() == Code::kCorrupt && old_keys[i]->other_rule)
        removed = DeleteIndexEntry(pager_, table_, index, *old_keys[i]->other_rule, where, &db_.index_pages());
      ZORPA_RETURN_IF_ERROR(removed);
    }
    if (new_keys[i]) {
      bool is_new = false;
      ZORPA_RETURN_IF_ERROR(InsertIndexEntry(pager_, table_, index, new_keys[i]->key, where, &is_new, &db_.index_pages()));
      // count_b goes up only for a key the tree did not hold yet. Removing entries does not lower
      // it, so after deletions it can exceed the number of distinct keys left.
      if (is_new) ++table_.real_indexes[i].count_b;
    }
  }
  return Status::Ok();
}

// Patches the counters straight into the first page of the definition, without encoding it again.
// They must already be up to date in table_.
Status TableWriter::WriteCounters() {
  const Format& f = pager_.format();
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(table_.tdef_page));
  PutU32(page->data() + f.tdef_row_count_offset, table_.row_count);
  PutU32(page->data() + f.tdef_autonumber_offset, table_.last_autonumber);
  if (f.jet4() && HasComplexColumn(table_)) PutU32(page->data() + kJet4TdefComplexIdOffset, table_.last_complex_id);
  for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
    // Each index has its own fixed-size block after the header, with the counter 4 bytes in: the
    // third index's is at the header size plus two blocks plus 4. The bound keeps the write inside
    // this page.
    size_t at = f.tdef_header_size + i * f.real_idx_count_block_size + 4;
    if (at + 4 <= f.page_size) PutU32(page->data() + at, table_.real_indexes[i].count_b);
  }
  return Status::Ok();
}

// Works on local copies of the two counters and stores them in table_ only once the row and its
// entries are in, so a refused row leaves no gap in the numbering. With the last number at 41, a
// NULL gets 42; an explicit 100 moves the counter to 100, and an explicit 5 leaves it alone.
Result<RowLocation> TableWriter::Insert(std::vector<Value> values) {
  uint32_t last_autonumber = table_.last_autonumber;
  uint32_t last_complex_id = table_.last_complex_id;
  if (values.size() == table_.columns.size()) {
    GiveComplexIds(table_, &values, &last_complex_id);
    for (size_t i = 0; i < values.size(); ++i) {
      const ColumnDef& c = table_.columns[i];
      if (c.autonumber()) {
        if (values[i].is_null()) values[i] = Value::Integer(int64_t(++last_autonumber));
        // Any other kind, cast to its number further on, would be stored
        // with the counter left behind it, to be handed out again.
        else if (values[i].kind() != Value::Kind::kInteger)
          return Status::InvalidArgument("la colonne NuméroAuto " + Quoted(c.name) + " attend un nombre entier");
        else if (values[i].integer() > int64_t(last_autonumber))
          last_autonumber = uint32_t(values[i].integer());
      } else if (c.guid_autonumber() && values[i].is_null()) {
        values[i] = RandomGuid();
      }
    }
  }
  ZORPA_RETURN_IF_ERROR(WorkOutCalculated(&values, nullptr));
  ZORPA_RETURN_IF_ERROR(CheckColumnRules(values));
  ZORPA_ASSIGN_OR_RETURN(std::vector<FieldBytes> fields, EncodeInlineFields(values));
  ZORPA_ASSIGN_OR_RETURN(IndexKeys keys, ComputeKeys(values, KeysOf::kNewValues));
  ZORPA_RETURN_IF_ERROR(CheckSortOrders(IndexKeys(keys.size()), keys));
  // A plain bulk load leaves duplicates to FinishBulkLoad. A batch tests every row as it comes,
  // against the trees here and against the waiting rows just below, so the refusal falls on the
  // row that causes it.
  if (!bulk_ || batch_) ZORPA_RETURN_IF_ERROR(CheckUnique(keys, std::nullopt));
  if (batch_) ZORPA_RETURN_IF_ERROR(CheckUniqueInBatch(keys));
  ZORPA_RETURN_IF_ERROR(WriteLongValues(values, nullptr, {}, &fields));
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, EncodeRow(pager_.format(), table_, fields));
  ZORPA_ASSIGN_OR_RETURN(RowLocation where, PlaceRow(row, 0));
  if (bulk_) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!keys[i]) continue;
      // The key is copied for later lookups before the entry below takes it by move; the other way
      // round, an empty key would be recorded.
      if (batch_ && table_.real_indexes[i].unique() && !NullsOnlyKey(table_.real_indexes[i], keys[i]->key))
        batch_keys_[i].emplace(keys[i]->key, where);
      // Only a plain bulk load needs the alternative keys afterwards, for CheckEntries. In a batch
      // they have been compared already.
      if (keys[i]->other_rule && !batch_) bulk_other_keys_[i].push_back(std::move(*keys[i]->other_rule));
      bulk_entries_[i].push_back(IndexEntry{std::move(keys[i]->key), where, 0});
    }
  } else {
    // With no old keys at all, UpdateIndexes only inserts.
    IndexKeys none(keys.size());
    ZORPA_RETURN_IF_ERROR(UpdateIndexes(none, keys, where));
  }
  table_.last_autonumber = last_autonumber;
  table_.last_complex_id = last_complex_id;
  ++table_.row_count;
  ZORPA_RETURN_IF_ERROR(WriteCounters());
  return where;
}

// Stores fields that are already encoded, with no checks, no numbering and no index entries.
// row_count changes in memory only: the caller has to fill the indexes and see that the counters
// are written.
Result<RowLocation> TableWriter::InsertAsStored(const std::vector<FieldBytes>& fields) {
  if (fields.size() != table_.columns.size())
    return Status::InvalidArgument("nombre de champs différent du nombre de colonnes de la table " + Quoted(table_.name));
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, EncodeRow(pager_.format(), table_, fields));
  ZORPA_ASSIGN_OR_RETURN(RowLocation where, PlaceRow(row, 0));
  ++table_.row_count;
  return where;
}

// Gives the text for a duplicate message, the names and values of the indexed columns separated by
// commas. A row that cannot be read gives an empty text, so the duplicate itself is still
// reported.
std::string TableWriter::IndexValuesOf(const RealIndexDef& index, RowLocation row) {
  Result<std::vector<Value>> values = Read(row);
  if (!values.ok()) return "";
  std::string key;
  for (const IndexColumnRef& ref : index.columns) {
    int pos = table_.ColumnPosition(ref.column_number);
    if (pos < 0) continue;
    key += (key.empty() ? "" : ", ") + Utf16ToUtf8(table_.columns[size_t(pos)].name) + " = " +
           DescribeValue((*values)[size_t(pos)]);
  }
  return key;
}

// Counts the distinct keys and finds a row that breaks uniqueness, if there is one. entries must
// be sorted, since equal keys are recognised by being neighbours: keys A, A, B give 2 distinct
// keys and the second row as the duplicate. Keys of NULLs only are counted but not refused.
Result<std::optional<RowLocation>> TableWriter::CheckEntries(const RealIndexDef& index,
                                                            const std::vector<IndexEntry>& entries,
                                                            const std::vector<std::vector<uint8_t>>& other_keys,
                                                            uint32_t* distinct) {
  *distinct = 0;
  std::optional<RowLocation> duplicate;
  for (size_t k = 0; k < entries.size(); ++k) {
    bool same = k > 0 && entries[k].key == entries[k - 1].key;
    if (!same) ++*distinct;
    if (same && index.unique() && !NullsOnlyKey(index, entries[k].key) && !duplicate) duplicate = entries[k].row;
  }
  // A new text whose key under the other position rule is already there is a duplicate too.
  if (index.unique() && !duplicate) {
    for (const std::vector<uint8_t>& other : other_keys) {
      // Compares keys alone, leaving the row out, and finds the first entry with a key not below
      // the one sought.
      auto at = std::lower_bound(entries.begin(), entries.end(), other,
                                 [](const IndexEntry& e, const std::vector<uint8_t>& k) { return e.key < k; });
      if (at != entries.end() && at->key == other) {
        duplicate = at->row;
        break;
      }
    }
  }
  return duplicate;
}

// Scans the table and hands each row's entry for one index to visit, in the order of the rows, not
// of the keys. Rows meet the same conditions as on an insert, so one stored value the index cannot
// take stops the whole scan. The second argument of visit points into a local key and is valid
// only during the call.
Status TableWriter::VisitIndexKeys(size_t position, const KeyVisit& visit) {
  if (bulk_) return Status::InvalidArgument("index impossible à remplir pendant un chargement en bloc");
  if (position >= table_.real_indexes.size()) return Status::InvalidArgument("index inconnu");
  const RealIndexDef& index = table_.real_indexes[position];
  Status order = CheckIndexSortOrder(pager_.header(), table_, index);
  if (!order.ok()) return order.WithContext("index " + IndexName(index) + " de la table " + Quoted(table_.name));
  TableScan scan(pager_, table_);
  std::vector<Value> values;
  uint64_t ordinal = 0;
  while (scan.Next()) {
    // A failure returned here ends the scan between two rows, so a long one can be stopped.
    ZORPA_RETURN_IF_ERROR(db_.Going());
    // Counts rows from 1, those without an entry included, so that the message can say which one
    // failed.
    ++ordinal;
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager_, table_, scan.row(), &values));
    Result<std::optional<EntryKeys>> key = KeyFor(index, values, KeysOf::kNewValues, nullptr);
    if (!key.ok())
      return key.status().WithContext("la ligne " + std::to_string(ordinal) + " de la table " + Quoted(table_.name) +
                                      RowKeyLabel(values));
    if (!*key) continue;
    const std::vector<uint8_t>* other = (*key)->other_rule ? &*(*key)->other_rule : nullptr;
    ZORPA_RETURN_IF_ERROR(visit(IndexEntry{std::move((*key)->key), scan.location(), 0}, other));
  }
  // Next also returns false on an error. Without this status, an index could be built from only
  // part of the rows.
  return scan.status();
}

// Fills one index from the rows already stored: entries are collected in memory, sorted, checked,
// then built into a tree in one go. Being computed from all the entries, count_b is exact here. It
// is set in memory only, so the definition has to be written afterwards.
Status TableWriter::BuildIndexFromRows(size_t position) {
  std::vector<IndexEntry> entries;
  std::vector<std::vector<uint8_t>> other_keys;
  ZORPA_RETURN_IF_ERROR(VisitIndexKeys(position, [&](IndexEntry entry, const std::vector<uint8_t>* other) {
    if (other) other_keys.push_back(*other);
    entries.push_back(std::move(entry));
    return Status::Ok();
  }));
  RealIndexDef& index = table_.real_indexes[position];
  auto less = [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; };
  std::sort(entries.begin(), entries.end(), less);
  ZORPA_RETURN_IF_ERROR(db_.Going());
  uint32_t distinct = 0;
  ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> duplicate, CheckEntries(index, entries, other_keys, &distinct));
  // Returns before RebuildIndex, so a refused index has had no tree built.
  if (duplicate) return DuplicateIn(index, *duplicate);
  index.count_b = distinct;
  return RebuildIndex(pager_, table_, index, std::move(entries));
}

Status TableWriter::DuplicateIn(const RealIndexDef& index, RowLocation row) {
  return Status::Constraint("plusieurs lignes de la table " + Quoted(table_.name) + " ont la même valeur (" +
                                IndexValuesOf(index, row) + ") dans l'index " + IndexName(index) +
                                ", qui n'accepte pas de doublon",
                            3022);
}

// Identifies a row by its primary key at the end of a message, as in " (N° = 4)", with the leading
// space included. The result is empty when the table has no primary key or one of its values is
// missing.
std::string TableWriter::RowKeyLabel(const std::vector<Value>& values) const {
  for (const LogicalIndexDef& l : table_.logical_indexes) {
    if (!l.primary_key() || l.real_index >= table_.real_indexes.size()) continue;
    std::string key;
    for (const IndexColumnRef& ref : table_.real_indexes[l.real_index].columns) {
      int pos = table_.ColumnPosition(ref.column_number);
      if (pos < 0 || size_t(pos) >= values.size() || values[size_t(pos)].is_null()) return "";
      key += (key.empty() ? "" : ", ") + Utf16ToUtf8(table_.columns[size_t(pos)].name) + " = " +
             DescribeValue(values[size_t(pos)]);
    }
    return " (" + key + ")";
  }
  return "";
}

// From here on Insert queues index entries, one list per real index, so the table's indexes must
// not change until the load is finished. Update, Delete and VisitIndexKeys refuse to run
// meanwhile, as the trees do not show the queued rows.
void TableWriter::BeginBulkLoad() {
  bulk_ = true;
  bulk_entries_.assign(table_.real_indexes.size(), {});
  bulk_other_keys_.assign(table_.real_indexes.size(), {});
}

// Rebuilds each index from its existing entries merged with the queued ones. Duplicates come to
// light only now, with the rows already on their pages and perhaps some trees rebuilt, so a
// refusal has to be followed by a rollback.
Status TableWriter::FinishBulkLoad() {
  if (!bulk_) return Status::Ok();
  bulk_ = false;
  for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
    RealIndexDef& index = table_.real_indexes[i];
    ZORPA_ASSIGN_OR_RETURN(std::vector<IndexEntry> old_entries, ReadAllEntries(pager_, table_, index));
    std::vector<IndexEntry>& added = bulk_entries_[i];
    auto less = [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; };
    // The index's own entries are in order already, and new rows often are (an AutoNumber key).
    if (!std::is_sorted(added.begin(), added.end(), less)) std::sort(added.begin(), added.end(), less);
    std::vector<IndexEntry> entries;
    entries.reserve(old_entries.size() + added.size());
    std::merge(std::make_move_iterator(old_entries.begin()), std::make_move_iterator(old_entries.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(entries),
               less);
    // Swapping with an empty vector gives the memory back at once, where clear would keep it.
    // Otherwise three large lists would be held while the tree is built.
    std::vector<IndexEntry>().swap(old_entries);
    std::vector<IndexEntry>().swap(added);
    uint32_t distinct = 0;
    ZORPA_ASSIGN_OR_RETURN(std::optional<RowLocation> duplicate,
                           CheckEntries(index, entries, bulk_other_keys_[i], &distinct));
    if (duplicate)
      return Status::Constraint("la valeur existe déjà dans l'index " + IndexName(index) + " de la table " +
                                    Quoted(table_.name) + " (doublon refusé)",
                                3022);
    // The stored count is not lowered if it is the larger: 10 recorded, with 8 keys left after
    // deletions and 1 new, stays 10, as it would with inserts one by one.
    index.count_b = std::max(index.count_b, distinct);
    ZORPA_RETURN_IF_ERROR(RebuildIndex(pager_, table_, index, std::move(entries)));
  }
  bulk_entries_.clear();
  bulk_other_keys_.clear();
  return WriteCounters();
}

// Finds a row of the current batch by key while its entry is not yet in the tree. Only unique
// indexes are recorded, without their NULLs-only keys; outside a batch there is nothing to find.
std::optional<RowLocation> TableWriter::BatchRowWithKey(size_t position, const std::vector<uint8_t>& key) const {
  if (position >= batch_keys_.size()) return std::nullopt;
  auto found = batch_keys_[position].find(key);
  if (found == batch_keys_[position].end()) return std::nullopt;
  return found->second;
}

// The counterpart of CheckUnique for rows still waiting in the batch. The alternative key is
// looked up too, so equal texts placed under different position rules still collide.
Status TableWriter::CheckUniqueInBatch(const IndexKeys& keys) {
  for (size_t i = 0; i < table_.real_indexes.size() && i < batch_keys_.size(); ++i) {
    const RealIndexDef& index = table_.real_indexes[i];
    if (!index.unique() || !keys[i] || NullsOnlyKey(index, keys[i]->key)) continue;
    const std::map<std::vector<uint8_t>, RowLocation>& added = batch_keys_[i];
    if (added.count(keys[i]->key) || (keys[i]->other_rule && added.count(*keys[i]->other_rule)))
      return Status::Constraint("la valeur existe déjà dans l'index " + IndexName(index) + " de la table " +
                                Quoted(table_.name) + " (doublon refusé)", 3022);
  }
  return Status::Ok();
}

// A batch is a bulk load that also remembers its unique keys, which lets Insert refuse a duplicate
// at once.
void TableWriter::BeginBatch() {
  if (batch_) return;  // a batch under way goes on
  BeginBulkLoad();
  batch_ = true;
  batch_keys_.assign(table_.real_indexes.size(), {});
}

// Adds the waiting entries to the existing trees instead of rebuilding them as FinishBulkLoad
// does. There is no duplicate check here because Insert has tested each row against the trees and
// the batch.
Status TableWriter::FinishBatch() {
  if (!batch_) return Status::Ok();
  bulk_ = batch_ = false;
  batch_keys_.clear();
  bulk_other_keys_.clear();
  auto less = [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; };
  for (size_t i = 0; i < table_.real_indexes.size(); ++i) {
    std::vector<IndexEntry>& added = bulk_entries_[i];
    if (added.empty()) continue;
    if (!std::is_sorted(added.begin(), added.end(), less)) std::sort(added.begin(), added.end(), less);
    uint32_t new_keys = 0;
    ZORPA_RETURN_IF_ERROR(
        InsertIndexEntries(pager_, table_, table_.real_indexes[i], added, &new_keys, &db_.index_pages()));
    // Only keys that were not yet in the tree are added to the count, as for a single insert.
    table_.real_indexes[i].count_b += new_keys;
  }
  bulk_entries_.clear();
  return WriteCounters();
}

// Changes a row in place of its old version, its address staying the same. Checks and keys come
// first, and the first write to the file is the one in WriteLongValues.
Status TableWriter::Update(RowLocation where, std::vector<Value> values) {
  if (bulk_) return Status::InvalidArgument("modification impossible pendant un chargement en bloc");
  PageRef holder;
  ZORPA_ASSIGN_OR_RETURN(Bytes stored, ResolveRow(pager_, table_, where, &holder));
  // A copy, because StoreUpdatedRow overwrites the stored bytes while the old row is still needed
  // afterwards to free its long values.
  std::vector<uint8_t> old_row(stored.begin(), stored.end());
  std::vector<Value> old_values;
  ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager_, table_, old_row, &old_values));
  ZORPA_RETURN_IF_ERROR(KeepAutoNumbers(table_, old_values, &values));
  ZORPA_RETURN_IF_ERROR(WorkOutCalculated(&values, &old_values));
  ZORPA_RETURN_IF_ERROR(CheckColumnRules(values));
  ZORPA_ASSIGN_OR_RETURN(std::vector<FieldBytes> fields, EncodeInlineFields(values));
  ZORPA_RETURN_IF_ERROR(KeepUnchangedResults(values, old_values, old_row, &fields));
  ZORPA_ASSIGN_OR_RETURN(IndexKeys keys, ComputeKeys(values, KeysOf::kNewValues, &old_values));
  // The old keys are computed leniently, from what is stored: they only serve to find the entries
  // to remove.
  ZORPA_ASSIGN_OR_RETURN(IndexKeys old_keys, ComputeKeys(old_values, KeysOf::kStoredValues));
  ZORPA_RETURN_IF_ERROR(CheckSortOrders(old_keys, keys));
  ZORPA_RETURN_IF_ERROR(CheckUnique(keys, where));
  ZORPA_RETURN_IF_ERROR(WriteLongValues(values, &old_values, old_row, &fields));
  ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> row, EncodeRow(pager_.format(), table_, fields));
  ZORPA_RETURN_IF_ERROR(StoreUpdatedRow(where, row));
  // Comes after the row is stored, so the old long values are freed only once the row no longer
  // refers to them.
  ZORPA_RETURN_IF_ERROR(FreeReplacedLongValues(values, &old_values, old_row));
  ZORPA_RETURN_IF_ERROR(UpdateIndexes(old_keys, keys, where));
  return WriteCounters();
}

// Removes the row's index entries first, then its long values, and its slots last. The key and
// long-value steps work from a copy of the row taken at the start.
Status TableWriter::Delete(RowLocation where) {
  if (bulk_) return Status::InvalidArgument("suppression impossible pendant un chargement en bloc");
  const Format& f = pager_.format();
  PageRef holder;
  ZORPA_ASSIGN_OR_RETURN(Bytes stored, ResolveRow(pager_, table_, where, &holder));
  std::vector<uint8_t> old_row(stored.begin(), stored.end());
  std::vector<Value> old_values;
  ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager_, table_, old_row, &old_values));
  ZORPA_ASSIGN_OR_RETURN(IndexKeys old_keys, ComputeKeys(old_values, KeysOf::kStoredValues));
  ZORPA_RETURN_IF_ERROR(CheckSortOrders(old_keys, IndexKeys(old_keys.size())));
  ZORPA_RETURN_IF_ERROR(UpdateIndexes(old_keys, IndexKeys(old_keys.size()), where));
  ZORPA_RETURN_IF_ERROR(FreeReplacedLongValues(old_values, nullptr, old_row));
  ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(where.page));
  ZORPA_ASSIGN_OR_RETURN(SlotView slot, ReadSlot(f, *page, where.slot));
  // A moved row occupies two slots, and both have to go. The target is deleted first, while the
  // pointer to it can still be read, and the first page is then fetched again before its own slot
  // is removed.
  if (slot.flags & kSlotMovedAway) {
    RowLocation target = DecodeRowPointer(slot.row, 0);
    ZORPA_ASSIGN_OR_RETURN(Page * target_page, pager_.Modify(target.page));
    ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(f, target_page, target.slot));
    ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, target.page, true));
    ZORPA_ASSIGN_OR_RETURN(page, pager_.Modify(where.page));
  }
  ZORPA_RETURN_IF_ERROR(DeleteRowFromPage(f, page, where.slot));
  ZORPA_RETURN_IF_ERROR(SetPageInUsageMap(pager_, table_.free_map, where.page, true));
  // The count is unsigned, so lowering it from 0 would wrap round to a huge number.
  if (table_.row_count > 0) --table_.row_count;
  return WriteCounters();
}

}  // namespace zorpa::jet
