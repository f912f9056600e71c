#include "platform/jet/index/text_key_rule.h"

#include <algorithm>
#include <optional>

#include "platform/jet/base/quoted.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/jet4_general_table.h"
#include "platform/jet/index/sort_order.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {

namespace {

constexpr uint16_t kGeneralLcid = 0x0409;

bool IsText(ColumnType type) { return type == ColumnType::kText || type == ColumnType::kMemo; }

std::string OrderRefusal(const ColumnDef& c, SortOrder order, const std::string& why) {
  return "la colonne " + Quoted(c.name) + " est triée selon un ordre (" + DescribeSortOrder(order) + ") " + why +
         " : son index peut être lu, pas modifié";
}

}  // namespace

TextPositionRule HeaderTextRule(const HeaderPage& header) {
  return header.engine_stamp == kLaterEngineStamp ? TextPositionRule::kCharacters : TextPositionRule::kElements;
}

bool IsGeneral(SortKeys keys) { return keys == SortKeys::kGeneralLegacy || keys == SortKeys::kGeneral2010; }

GeneralOrder OrderOfKeys(SortKeys keys) {
  return keys == SortKeys::kGeneral2010 ? GeneralOrder::k2010 : GeneralOrder::kLegacy;
}

Status CheckIndexSortOrder(const HeaderPage& header, const TableDef& table, const RealIndexDef& index) {
  if (header.version != JetVersion::kJet4) return Status::Ok();
  std::optional<SortKeys> first;
  for (const IndexColumnRef& ref : index.columns) {
    const ColumnDef* c = table.ColumnByNumber(ref.column_number);
    // Access 2007 changed how a Decimal's sign is keyed, and no sample
    // holds such keys to learn it from: the Jet 4 rule is kept to .mdb files.
    if (c && header.ace() && c->type == ColumnType::kDecimal)
      return Status::NotSupported("la colonne " + Quoted(c->name) +
                                  " (Décimal) d'un fichier .accdb a des clés que ZORPA ne sait pas encore faire : son "
                                  "index peut être lu, pas modifié");
    if (!c || !IsText(c->type)) continue;
    const SortOrder order = ColumnSortOrder(header, *c);
    const SortKeys keys = KeysOf(order);
    if (!IsGeneral(keys)) return Status::NotSupported(OrderRefusal(*c, order, "dont ZORPA ne connaît pas les clés"));
    // One key is built in one order: an index mixing the two is not one Access makes.
    if (first && *first != keys)
      return Status::NotSupported(OrderRefusal(*c, order, "qui n'est pas celui des autres colonnes de l'index"));
    first = keys;
  }
  return Status::Ok();
}

GeneralOrder IndexGeneralOrder(const HeaderPage& header, const TableDef& table, const RealIndexDef& index) {
  if (header.version != JetVersion::kJet4) return GeneralOrder::kLegacy;
  for (const IndexColumnRef& ref : index.columns) {
    const ColumnDef* c = table.ColumnByNumber(ref.column_number);
    if (c && IsText(c->type)) return OrderOfKeys(KeysOf(ColumnSortOrder(header, *c)));
  }
  return GeneralOrder::kLegacy;
}

TextKeyOptions IndexKeyOptions(const HeaderPage& header, const TableDef& table, const RealIndexDef& index,
                               TextPositionRule rule) {
  TextKeyOptions options;
  options.rule = rule;
  options.order = IndexGeneralOrder(header, table, index);
  return options;
}

bool GeneralUnderAnotherLcid(const HeaderPage& header, const TableDef& table, const RealIndexDef& index) {
  if (header.version != JetVersion::kJet4) return false;
  for (const IndexColumnRef& ref : index.columns) {
    const ColumnDef* c = table.ColumnByNumber(ref.column_number);
    if (!c || !IsText(c->type)) continue;
    const SortOrder order = ColumnSortOrder(header, *c);
    if (IsGeneral(KeysOf(order)) && order.lcid != kGeneralLcid) return true;
  }
  return false;
}

namespace {

// The keys an index calls for, made from a row's stored bytes: its columns'
// values decoded, and their key built under both position rules.
class RowKeyMaker {
 public:
  RowKeyMaker(Pager& pager, const TableDef& table, const RealIndexDef& index) : pager_(pager), table_(table) {
    wanted_.assign(table.columns.size(), false);
    for (const IndexColumnRef& ref : index.columns) {
      const int pos = table.ColumnPosition(ref.column_number);
      if (pos < 0) {
        usable_ = false;
        continue;
      }
      positions_.push_back(pos);
      wanted_[size_t(pos)] = true;
      specs_.push_back(KeyColumnSpec{table.columns[size_t(pos)].type, ref.ascending});
      any_text_ |= IsText(specs_.back().type);
    }
    values_.resize(positions_.size());
    options_ = IndexKeyOptions(pager.header(), table, index, TextPositionRule::kElements);
    options_.unconfirmed_allowed = true;
  }

  // Every column of the index is one of the table's, and one is a text.
  bool usable() const { return usable_ && any_text_; }
  const std::vector<KeyColumnSpec>& specs() const { return specs_; }
  TextPositionRule rule() const { return options_.rule; }
  GeneralOrder order() const { return options_.order; }

  // The row's keys; none when they cannot be made (the checker's business).
  Result<std::optional<EntryKeys>> KeysOfRow(Bytes row_bytes) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager_, table_, row_bytes, &row_, &wanted_));
    for (size_t k = 0; k < positions_.size(); ++k) values_[k] = row_[size_t(positions_[k])];
    Result<EntryKeys> keys = EncodeEntryKeys(pager_.format().version, specs_, values_, options_);
    if (!keys.ok()) return std::optional<EntryKeys>();
    return std::optional<EntryKeys>(std::move(keys).value());
  }

 private:
  Pager& pager_;
  const TableDef& table_;
  std::vector<KeyColumnSpec> specs_;
  std::vector<int> positions_;
  std::vector<bool> wanted_;
  bool usable_ = true, any_text_ = false;
  TextKeyOptions options_;
  std::vector<Value> row_, values_;
};

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

Status ConfirmGeneralKeys(Pager& pager, const TableDef& table, const RealIndexDef& index) {
  RowKeyMaker maker(pager, table, index);
  if (!maker.usable()) return Status::Ok();
  IndexCursor cursor(pager, table, index);
  ZORPA_RETURN_IF_ERROR(cursor.SeekFirst());
  uint64_t ordinal = 0;
  while (cursor.Valid()) {
    const IndexEntry& e = cursor.entry();
    ++ordinal;
    PageRef holder;
    Result<Bytes> bytes = ResolveRow(pager, table, e.row, &holder);
    if (bytes.ok()) {  // an entry without its row is the checker's business
      ZORPA_ASSIGN_OR_RETURN(std::optional<EntryKeys> keys, maker.KeysOfRow(*bytes));
      if (keys && !SameBytes(e.key, keys->key) && !(keys->other_rule && SameBytes(e.key, *keys->other_rule))) {
        for (const IndexColumnRef& ref : index.columns) {
          const ColumnDef* c = table.ColumnByNumber(ref.column_number);
          if (!c || !IsText(c->type)) continue;
          return Status::NotSupported(OrderRefusal(
              *c, ColumnSortOrder(pager.header(), *c),
              "dont l'index ne tient pas les clés de l'ordre Général (entrée n° " + std::to_string(ordinal) + ")"));
        }
      }
    }
    ZORPA_RETURN_IF_ERROR(cursor.Next());
  }
  return Status::Ok();
}

namespace {

// The inline bytes of every letter of `order` that sorts as several (Æ œ ß ﬃ …).
std::vector<std::vector<uint8_t>> MakeExpandingInlines(GeneralOrder order) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    Jet4Char ch = GeneralChar(order, char16_t(c));
    if (ch.elements >= 2) out.emplace_back(ch.inline_bytes, ch.inline_bytes + ch.inline_length);
  }
  return out;
}

const std::vector<std::vector<uint8_t>>& ExpandingInlines(GeneralOrder order) {
  static const std::vector<std::vector<uint8_t>> legacy = MakeExpandingInlines(GeneralOrder::kLegacy);
  static const std::vector<std::vector<uint8_t>> ace = MakeExpandingInlines(GeneralOrder::k2010);
  return order == GeneralOrder::k2010 ? ace : legacy;
}

// False when the text segment `key` (flag byte first) cannot differ under
// the two rules: no accent nor unprintable part, or no letter that sorts as
// several in its inline part. True may be wrong (« ss » looks like « ß »).
bool MayTell(std::span<const uint8_t> key, bool ascending, GeneralOrder order) {
  const uint8_t flip = ascending ? 0x00 : 0xFF;
  size_t end = 1;
  while (end < key.size() && uint8_t(key[end] ^ flip) != 0x01) ++end;
  if (end + 1 >= key.size() || uint8_t(key[end + 1] ^ flip) == 0x00) return false;
  std::span<const uint8_t> inline_part = key.subspan(1, end - 1);
  for (const std::vector<uint8_t>& code : ExpandingInlines(order)) {
    if (code.empty() || code.size() > inline_part.size()) continue;
    for (size_t at = 0; at + code.size() <= inline_part.size(); ++at) {
      bool same = true;
      for (size_t k = 0; k < code.size() && same; ++k) same = uint8_t(inline_part[at + k] ^ flip) == code[k];
      if (same) return true;
    }
  }
  return false;
}

}  // namespace

Result<TextPositionRule> RuleFromEntries(Pager& pager, const TableDef& table, const RealIndexDef& index,
                                         TextPositionRule fallback) {
  if (pager.format().version != JetVersion::kJet4) return fallback;
  RowKeyMaker maker(pager, table, index);
  if (!maker.usable()) return fallback;
  IndexCursor cursor(pager, table, index);
  if (index.columns.size() == 1) {
    // One text column: the index's own keys show which rows can tell, and
    // only those rows are read.
    ZORPA_RETURN_IF_ERROR(cursor.SeekFirst());
    while (cursor.Valid()) {
      const IndexEntry& e = cursor.entry();
      if (MayTell(e.key, maker.specs()[0].ascending, maker.order())) {
        PageRef holder;
        Result<Bytes> bytes = ResolveRow(pager, table, e.row, &holder);
        if (bytes.ok()) {  // an entry without its row is the checker's business
          ZORPA_ASSIGN_OR_RETURN(std::optional<EntryKeys> keys, maker.KeysOfRow(*bytes));
          // The rule whose key of the row's values is the stored one, if they differ.
          if (keys && keys->other_rule) {
            if (SameBytes(e.key, keys->key)) return maker.rule();
            if (SameBytes(e.key, *keys->other_rule)) return OtherRule(maker.rule());
          }
        }
      }
      ZORPA_RETURN_IF_ERROR(cursor.Next());
    }
    return fallback;
  }
  TableScan scan(pager, table);
  while (scan.Next()) {
    ZORPA_ASSIGN_OR_RETURN(std::optional<EntryKeys> keys, maker.KeysOfRow(scan.row()));
    if (!keys || !keys->other_rule) continue;
    for (TextPositionRule rule : {TextPositionRule::kElements, TextPositionRule::kCharacters}) {
      const std::vector<uint8_t>& key = rule == maker.rule() ? keys->key : *keys->other_rule;
      ZORPA_RETURN_IF_ERROR(cursor.SeekEntry(key, scan.location()));
      if (cursor.Valid() && cursor.entry().key == key && cursor.entry().row == scan.location()) return rule;
    }
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return fallback;
}

}  // namespace zorpa::jet
