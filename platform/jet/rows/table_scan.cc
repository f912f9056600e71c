#include "platform/jet/rows/table_scan.h"

#include <string>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {

Result<Bytes> ResolveRow(Pager& pager, const TableDef& table, RowLocation header, PageRef* holder) {
  return ResolveRowWith(
      pager.format(), table, header, [&](uint32_t page) { return pager.Read(page); }, holder);
}

Result<Bytes> ResolveRowWith(const Format& format, const TableDef& table, RowLocation header,
                             const std::function<Result<PageRef>(uint32_t)>& read, PageRef* holder) {
  RowLocation at = header;
  for (int hop = 0; hop < 8; ++hop) {
    ZORPA_ASSIGN_OR_RETURN(PageRef page, read(at.page));
    ZORPA_ASSIGN_OR_RETURN(DataPage dp, DataPage::Parse(format, at.page, page));
    if (dp.owner() != table.tdef_page)
      return Status::Corrupt("page " + std::to_string(at.page) + " : elle n'appartient pas à la table");
    ZORPA_ASSIGN_OR_RETURN(SlotInfo s, dp.Slot(at.slot));
    if (s.deleted()) return Status::NotFound("l'enregistrement a été supprimé", errors::kRecordDeleted);
    Bytes row = dp.Row(s);
    if (!s.moved_away()) {
      *holder = page;
      return row;
    }
    if (row.size() < 4) return Status::Corrupt("page " + std::to_string(at.page) + " : renvoi de ligne tronqué");
    at = DecodeRowPointer(row, 0);
  }
  return Status::Corrupt("renvois de ligne trop nombreux depuis la page " + std::to_string(header.page));
}

Status TableScan::Start() {
  started_ = true;
  Result<UsageMap> map = ReadUsageMap(pager_, table_.owned_map);
  if (!map.ok()) return map.status().WithContext("table « " + Utf16ToUtf8(table_.name) + " »");
  pages_ = std::move(map->pages);
  return Status::Ok();
}

namespace {

constexpr size_t kPagesThroughCache = 8;
constexpr size_t kPagesReadAhead = 32;

}  // namespace

Result<PageRef> TableScan::ReadPage(size_t index) {
  const uint32_t number = pages_[index];
  if (index < kPagesThroughCache || pager_.in_write()) return pager_.Read(number);
  const uint32_t size = pager_.page_size();
  if (index < ahead_first_ || index >= ahead_first_ + ahead_count_) {
    size_t run = 1;
    while (run < kPagesReadAhead && index + run < pages_.size() && pages_[index + run] == number + run) ++run;
    ahead_.resize(run * size);
    ahead_first_ = index;
    ahead_count_ = 0;
    // A run that cannot be read whole goes page by page, whose failure names the page.
    if (!pager_.ReadPagesInto(number, uint32_t(run), ahead_.data()).ok()) return pager_.Read(number);
    ahead_count_ = run;
  }
  const auto at = ahead_.begin() + std::ptrdiff_t((index - ahead_first_) * size);
  return PageRef(std::make_shared<Page>(at, at + size));
}

bool TableScan::Next() {
  if (!started_) {
    status_ = Start();
    if (!status_.ok()) return false;
  }
  while (true) {
    if (next_slot_ >= slot_count_) {
      if (page_index_ >= pages_.size()) return false;
      uint32_t number = pages_[page_index_];
      Result<PageRef> page = ReadPage(page_index_++);
      if (!page.ok()) { status_ = page.status(); return false; }
      Result<DataPage> dp = DataPage::Parse(pager_.format(), number, *page);
      // Pages in the map that no longer hold this table's rows are not ours to read.
      if (!dp.ok() || dp->owner() != table_.tdef_page) { slot_count_ = 0; next_slot_ = 0; continue; }
      page_ = std::move(dp).value();
      location_.page = number;
      slot_count_ = page_->slot_count();
      next_slot_ = 0;
    }
    Result<bool> found = TrySlot();
    if (!found.ok()) { status_ = found.status(); return false; }
    if (*found) return true;
  }
}

Result<bool> TableScan::TrySlot() {
  uint16_t slot = next_slot_++;
  ZORPA_ASSIGN_OR_RETURN(SlotInfo s, page_->Slot(slot));
  if (s.flags & kSlotSkip) return false;  // deleted, or reached through its header
  location_.slot = slot;
  if (!s.moved_away()) {
    row_holder_ = page_->page();
    row_ = page_->Row(s);
    return true;
  }
  ZORPA_ASSIGN_OR_RETURN(row_, ResolveRow(pager_, table_, location_, &row_holder_));
  return true;
}

}  // namespace zorpa::jet
