#include "platform/jet/index/text_key_rule.h"

#include <cstdio>

#include "platform/jet/base/quoted.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/jet4_general_table.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {

namespace {

constexpr uint16_t kGeneralLcid = 0x0409;

bool IsText(ColumnType type) { return type == ColumnType::kText || type == ColumnType::kMemo; }

}  // namespace

TextPositionRule HeaderTextRule(const HeaderPage& header) {
  return header.engine_stamp == kLaterEngineStamp ? TextPositionRule::kCharacters : TextPositionRule::kElements;
}

Status CheckIndexSortOrder(const HeaderPage& header, const TableDef& table, const RealIndexDef& index) {
  if (header.version != JetVersion::kJet4) return Status::Ok();
  for (const IndexColumnRef& ref : index.columns) {
    const ColumnDef* c = table.ColumnByNumber(ref.column_number);
    if (!c || !IsText(c->type)) continue;
    // A column left at 0 takes the file's order.
    const uint16_t lcid = c->sort_order != 0 ? c->sort_order : header.sort_order;
    const uint8_t version = c->sort_order != 0 ? c->sort_version : header.sort_version;
    if (lcid == kGeneralLcid && version == 0) continue;
    char order[64];
    std::snprintf(order, sizeof order, "langue %u (0x%04X), version %u", unsigned(lcid), unsigned(lcid),
                  unsigned(version));
    return Status::NotSupported("la colonne " + Quoted(c->name) + " est triée selon un ordre (" + order +
                                ") dont ZORPA ne connaît pas les clés : son index peut être lu, pas modifié");
  }
  return Status::Ok();
}

namespace {

// The inline bytes of every letter that sorts as several (Æ œ ß ﬃ …).
const std::vector<std::vector<uint8_t>>& ExpandingInlines() {
  static const std::vector<std::vector<uint8_t>> inlines = [] {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
      Jet4Char ch = Jet4GeneralChar(char16_t(c));
      if (ch.elements >= 2) out.emplace_back(ch.inline_bytes, ch.inline_bytes + ch.inline_length);
    }
    return out;
  }();
  return inlines;
}

// False when the text segment `key` (flag byte first) cannot differ under
// the two rules: no accent nor unprintable part, or no letter that sorts as
// several in its inline part. True may be wrong (« ss » looks like « ß »).
bool MayTell(std::span<const uint8_t> key, bool ascending) {
  const uint8_t flip = ascending ? 0x00 : 0xFF;
  size_t end = 1;
  while (end < key.size() && uint8_t(key[end] ^ flip) != 0x01) ++end;
  if (end + 1 >= key.size() || uint8_t(key[end + 1] ^ flip) == 0x00) return false;
  std::span<const uint8_t> inline_part = key.subspan(1, end - 1);
  for (const std::vector<uint8_t>& code : ExpandingInlines()) {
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
  std::vector<KeyColumnSpec> specs;
  std::vector<int> positions;
  bool any_text = false;
  for (const IndexColumnRef& ref : index.columns) {
    int pos = table.ColumnPosition(ref.column_number);
    if (pos < 0) return fallback;
    positions.push_back(pos);
    specs.push_back(KeyColumnSpec{table.columns[size_t(pos)].type, ref.ascending});
    any_text |= IsText(specs.back().type);
  }
  if (!any_text) return fallback;
  std::vector<bool> wanted(table.columns.size(), false);
  for (int pos : positions) wanted[size_t(pos)] = true;
  TextKeyOptions options;
  options.rule = TextPositionRule::kElements;
  options.astral_allowed = true;
  std::vector<Value> row, values(positions.size());
  // The rule whose key of the row's values is `stored`, if they differ.
  auto rule_of = [&](Bytes row_bytes, std::span<const uint8_t> stored) -> Result<std::optional<TextPositionRule>> {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager, table, row_bytes, &row, &wanted));
    for (size_t k = 0; k < positions.size(); ++k) values[k] = row[size_t(positions[k])];
    Result<EntryKeys> keys = EncodeEntryKeys(pager.format().version, specs, values, options);
    if (!keys.ok() || !keys->other_rule) return std::optional<TextPositionRule>();
    if (std::equal(stored.begin(), stored.end(), keys->key.begin(), keys->key.end()))
      return std::optional<TextPositionRule>(options.rule);
    if (std::equal(stored.begin(), stored.end(), keys->other_rule->begin(), keys->other_rule->end()))
      return std::optional<TextPositionRule>(OtherRule(options.rule));
    return std::optional<TextPositionRule>();
  };

  IndexCursor cursor(pager, table, index);
  if (index.columns.size() == 1) {
    // One text column: the index's own keys show which rows can tell, and
    // only those rows are read.
    ZORPA_RETURN_IF_ERROR(cursor.SeekFirst());
    while (cursor.Valid()) {
      const IndexEntry& e = cursor.entry();
      if (MayTell(e.key, specs[0].ascending)) {
        PageRef holder;
        Result<Bytes> bytes = ResolveRow(pager, table, e.row, &holder);
        if (bytes.ok()) {  // an entry without its row is the checker's business
          ZORPA_ASSIGN_OR_RETURN(std::optional<TextPositionRule> rule, rule_of(*bytes, e.key));
          if (rule) return *rule;
        }
      }
      ZORPA_RETURN_IF_ERROR(cursor.Next());
    }
    return fallback;
  }
  TableScan scan(pager, table);
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(DecodeRowValues(pager, table, scan.row(), &row, &wanted));
    for (size_t k = 0; k < positions.size(); ++k) values[k] = row[size_t(positions[k])];
    Result<EntryKeys> keys = EncodeEntryKeys(pager.format().version, specs, values, options);
    if (!keys.ok() || !keys->other_rule) continue;
    for (TextPositionRule rule : {TextPositionRule::kElements, TextPositionRule::kCharacters}) {
      const std::vector<uint8_t>& key = rule == options.rule ? keys->key : *keys->other_rule;
      ZORPA_RETURN_IF_ERROR(cursor.SeekEntry(key, scan.location()));
      if (cursor.Valid() && cursor.entry().key == key && cursor.entry().row == scan.location()) return rule;
    }
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return fallback;
}

}  // namespace zorpa::jet
