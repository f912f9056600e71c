#include "platform/jet/db/database.h"

#include <algorithm>

#include "platform/jet/db/properties.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {

Result<std::unique_ptr<Database>> Database::Open(const std::string& path, const OpenOptions& options) {
  Env* env = options.env ? options.env : Env::Default();
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> pager,
                         Pager::Open(env, path, options.read_only ? OpenMode::kReadOnly : OpenMode::kReadWrite,
                                     options.password));
  auto db = std::unique_ptr<Database>(new Database(std::move(pager)));
  ReadScope reading(db->pager());
  ZORPA_RETURN_IF_ERROR(reading.status());
  // The catalog must be readable for the file to count as a database.
  Result<TableDef> catalog = ReadTableDef(db->pager(), kCatalogTdefPage);
  if (!catalog.ok()) return catalog.status().WithContext("« " + path + " » : catalogue illisible");
  return db;
}

Result<std::vector<std::u16string>> Database::UserTableNames() {
  ReadScope reading(*pager_);
  ZORPA_RETURN_IF_ERROR(reading.status());
  ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> entries, ReadCatalog(*pager_));
  std::vector<std::u16string> names;
  for (const CatalogEntry& e : entries)
    if (e.is_user_table()) names.push_back(e.name);
  return names;
}

namespace {

Pager::PageStamps StampsOf(Pager& pager, const std::vector<uint32_t>& pages) {
  Pager::PageStamps stamps;
  for (uint32_t p : pages) stamps.emplace_back(p, pager.Stamp(p));
  return stamps;
}

}  // namespace

Result<TableDef> Database::OpenTable(std::u16string_view name) {
  ReadScope reading(*pager_);
  ZORPA_RETURN_IF_ERROR(reading.status());
  auto known = std::find_if(known_tables_.begin(), known_tables_.end(),
                            [&](const KnownTable& k) { return k.asked == name; });
  if (known != known_tables_.end() && known->page_count == pager_->page_count() &&
      pager_->StillSame(known->catalog_pages)) {
    if (pager_->StillSame(known->def_pages)) return known->def;
    Result<bool> refreshed = RefreshTableCounters(*pager_, &known->def);
    if (refreshed.ok() && *refreshed) {
      known->def_pages = StampsOf(*pager_, known->def.pages);
      return known->def;
    }
  }
  // Read afresh, noting the pages the catalog was found in (unless a caller
  // already notes what it reads: its log holds them then).
  Pager::PageStamps catalog_pages;
  const bool noting = pager_->read_log() == nullptr;
  if (noting) pager_->set_read_log(&catalog_pages);
  Result<CatalogEntry> entry = FindTableEntry(*pager_, name);
  if (noting) pager_->set_read_log(nullptr);
  ZORPA_RETURN_IF_ERROR(entry.status());
  const uint32_t page_count = pager_->page_count();
  ZORPA_ASSIGN_OR_RETURN(TableDef def, OpenTable(*entry));
  if (!noting) return def;
  if (known == known_tables_.end()) {
    if (known_tables_.size() >= kKnownTables) known_tables_.erase(known_tables_.begin());
    known = known_tables_.insert(known_tables_.end(), KnownTable{});
  }
  known->asked = std::u16string(name);
  known->entry = std::move(entry).value();
  known->catalog_pages = std::move(catalog_pages);
  known->page_count = page_count;
  known->def = def;
  known->def_pages = StampsOf(*pager_, def.pages);
  return def;
}

Result<TableDef> Database::OpenTable(const CatalogEntry& entry) {
  ReadScope reading(*pager_);
  ZORPA_RETURN_IF_ERROR(reading.status());
  if (entry.id <= 0 || uint32_t(entry.id) >= pager_->page_count())
    return Status::Corrupt("la table « " + Utf16ToUtf8(entry.name) + " » désigne une page inexistante");
  Result<TableDef> def = ReadTableDef(*pager_, uint32_t(entry.id));
  if (!def.ok()) return def.status().WithContext("table « " + Utf16ToUtf8(entry.name) + " »");
  def->name = entry.name;
  if (entry.properties) {
    Result<PropertySet> props = ParsePropertyBlob(version(), *entry.properties);
    // Unreadable properties only lose the extra rules; the data stays readable.
    if (props.ok()) ApplyColumnProperties(*props, &def.value());
  }
  return def;
}

Status Database::Write(const std::function<Status()>& change) {
  ZORPA_RETURN_IF_ERROR(pager_->BeginWrite());
  Status s = change();
  // Asked to stop after its last row: nothing of it is kept either.
  if (s.ok()) s = Going();
  if (!s.ok()) {
    pager_->Rollback();
    return s;
  }
  // A failed commit undoes itself, in memory and in the file.
  return pager_->Commit();
}

Status Database::BeginHeldWrite() { return pager_->BeginWrite(); }

Status Database::CommitHeldWrite() {
  if (Status stop = Going(); !stop.ok()) {
    pager_->Rollback();
    return stop;
  }
  return pager_->Commit();
}

void Database::RollbackHeldWrite() { pager_->Rollback(); }

Status Database::Write(std::u16string_view table, const std::function<Status(TableDef&)>& change) {
  return Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(TableDef def, OpenTable(table));
    return change(def);
  });
}

Status Database::Read(const std::function<Status()>& read) {
  ReadScope reading(*pager_);
  ZORPA_RETURN_IF_ERROR(reading.status());
  return read();
}

Result<TextPositionRule> Database::TextRuleOf(const TableDef& table, const RealIndexDef& index) {
  const std::pair<uint32_t, uint32_t> id(table.tdef_page, index.number);
  {
    std::lock_guard<std::mutex> lock(text_rules_mutex_);
    auto it = text_rules_.find(id);
    if (it != text_rules_.end()) return it->second;
  }
  ZORPA_ASSIGN_OR_RETURN(TextPositionRule rule, RuleFromEntries(*pager_, table, index, HeaderTextRule()));
  std::lock_guard<std::mutex> lock(text_rules_mutex_);
  text_rules_.emplace(id, rule);
  return rule;
}

Status Database::CheckKeysWritable(const TableDef& table, const RealIndexDef& index) {
  ZORPA_RETURN_IF_ERROR(CheckIndexSortOrder(pager_->header(), table, index));
  if (!GeneralUnderAnotherLcid(pager_->header(), table, index)) return Status::Ok();
  const std::pair<uint32_t, uint32_t> id(table.tdef_page, index.number);
  {
    std::lock_guard<std::mutex> lock(text_rules_mutex_);
    auto it = confirmed_orders_.find(id);
    if (it != confirmed_orders_.end()) return it->second;
  }
  Status confirmed = ConfirmGeneralKeys(*pager_, table, index);
  // A page that could not be read says nothing of the order: asked again next time.
  if (!confirmed.ok() && confirmed.code() != Code::kNotSupported) return confirmed;
  std::lock_guard<std::mutex> lock(text_rules_mutex_);
  confirmed_orders_.emplace(id, confirmed);
  return confirmed;
}

void Database::ForgetTextRules(uint32_t tdef_page) {
  std::lock_guard<std::mutex> lock(text_rules_mutex_);
  for (auto it = text_rules_.begin(); it != text_rules_.end();)
    it = it->first.first == tdef_page ? text_rules_.erase(it) : std::next(it);
  for (auto it = confirmed_orders_.begin(); it != confirmed_orders_.end();)
    it = it->first.first == tdef_page ? confirmed_orders_.erase(it) : std::next(it);
}

Result<std::shared_ptr<const TableDef>> Database::SharedTable(std::u16string_view name) {
  ReadScope reading(*pager_);
  ZORPA_RETURN_IF_ERROR(reading.status());
  // Only now, inside the read, does the pager know whether another program committed.
  const bool keep = !pager_->in_write();
  if (keep && tables_view_serial_ != pager_->view_serial()) {
    tables_.clear();
    tables_view_serial_ = pager_->view_serial();
  }
  if (keep) {
    for (const auto& [asked, table] : tables_)
      if (asked == name) return table;
  }
  ZORPA_ASSIGN_OR_RETURN(TableDef table, OpenTable(name));
  auto shared = std::make_shared<const TableDef>(std::move(table));
  // Reading it may have put back another program's cut commit, dropping the
  // cache: kept only when the view is still the one it was read in.
  if (keep && tables_view_serial_ == pager_->view_serial()) tables_.emplace_back(std::u16string(name), shared);
  return shared;
}

}  // namespace zorpa::jet
