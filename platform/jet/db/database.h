// An open database file: its pager, its catalog and its tables.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/jet/base/interruption.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/file/env.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/format/table_def.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/index/text_key_rule.h"

namespace zorpa::jet {

struct OpenOptions {
  Env* env = nullptr;  // Env::Default() when null
  bool read_only = true;
  // Asked for the password of a file that has one (none: such a file is refused).
  PasswordPrompt password = {};
};

class Database {
 public:
  static Result<std::unique_ptr<Database>> Open(const std::string& path, const OpenOptions& options = {});

  // A database over the pager of a new file being filled (Pager::CreateLike),
  // whose catalog may not be whole yet: Open would refuse it.
  static std::unique_ptr<Database> OverNewFile(std::unique_ptr<Pager> pager) {
    return std::unique_ptr<Database>(new Database(std::move(pager)));
  }

  Pager& pager() { return *pager_; }
  JetVersion version() const { return pager_->format().version; }
  const Format& format() const { return pager_->format(); }
  const std::string& path() const { return pager_->path(); }

  // ---- The one way in for changes, and for reads that must see one state
  // (docs/locking.md).
  //
  // Runs `change` inside one write of the file. Other programs' commits are
  // caught up with first, so whatever `change` reads (a table's row count, its
  // next AutoNumber, a row shown earlier) is the file as it is now. When
  // `change` returns Ok, its pages are committed; on any error they are rolled
  // back and the file is left as it was. A file another program is saving
  // into is waited for, with growing pauses, before Busy is given. A stop
  // asked (StopWhen) by the time `change` returns rolls it back too.
  Status Write(const std::function<Status()>& change);
  // A write held open across calls, for a shell's BEGIN … COMMIT: the same
  // steps as Write, in the caller's hands. Between BeginHeldWrite and
  // CommitHeldWrite or RollbackHeldWrite every change and read of this database is
  // inside the write, and the write lock is held: no other program's change
  // can begin (it waits, then is refused as busy), while other readers go on
  // seeing the last commit. A commit refused or failed leaves the file as it was.
  Status BeginHeldWrite();
  Status CommitHeldWrite();
  void RollbackHeldWrite();
  // The same for a change to one table, given its definition read inside the write.
  Status Write(std::u16string_view table, const std::function<Status(TableDef&)>& change);
  // Runs `read` inside one read of the file: no commit of another program
  // writes pages from its first page to its last, so it sees one commit's
  // state. A commit under way is waited for (bounded) before Busy is given.
  // Reads nest, and a read inside a write sees the write's own changes.
  Status Read(const std::function<Status()>& read);
  // The same for a read that gives a value (a Result).
  template <typename F>
  auto Read(F&& read) -> std::enable_if_t<!std::is_same_v<decltype(read()), Status>, decltype(read())> {
    ReadScope reading(*pager_);
    if (!reading.status().ok()) return reading.status();
    return read();
  }

  // Each of these reads inside one Pager::ReadScope: it sees the last commit
  // of any program, never half of one.
  // Names of the user tables, in catalog order.
  Result<std::vector<std::u16string>> UserTableNames();
  // A table's definition with its name and column properties, found by name.
  // What was decoded is kept, and given again while the catalog's pages and
  // the definition's are those it came from (or the definition's changed
  // only in the counters a row change writes): a commit of a row change does
  // not read the catalog and decode the definition again, and the commit of
  // another program is always seen.
  Result<TableDef> OpenTable(std::u16string_view name);
  // The same from a catalog entry already read.
  Result<TableDef> OpenTable(const CatalogEntry& entry);
  // OpenTable's result, decoded once and kept for as long as no commit (of
  // this program or another) and no dropped cache can have changed it: a
  // reader that fetches row after row pays for the catalog and the
  // definition once. Inside a write it is read afresh every time.
  Result<std::shared_ptr<const TableDef>> SharedTable(std::u16string_view name);

  // The position rule of the text keys of `index`: from its own entries
  // where one tells, else from the header (see RuleFromEntries). Found once
  // per open file, the first time a key needs it, inside a read or a write.
  Result<TextPositionRule> TextRuleOf(const TableDef& table, const RealIndexDef& index);
  // Ok when this engine may change `index`: its text columns sort in an
  // order whose keys it knows and, for a General order under another LCID
  // than 1033 (a file made on a French system), the index's own entries hold
  // General keys. Found once per open file, like the rule.
  Status CheckKeysWritable(const TableDef& table, const RealIndexDef& index);
  // Forgets the rules and orders found for the indexes of one table, whose
  // indexes were just added or removed (their numbers may now name others),
  // or which was just made on the definition page of a dropped one.
  void ForgetTextRules(uint32_t tdef_page);
  TextPositionRule HeaderTextRule() const { return jet::HeaderTextRule(pager_->header()); }

  // From now on, the long loops of this database's statements (scans,
  // sorts, index builds, pages given back) stop with Interrupted() once
  // `*flag` is set, and a write not yet committed is rolled back. The flag
  // outlives the database; null: never stop.
  void StopWhen(const std::atomic<bool>* flag) { stop_ = flag; }
  // Interrupted() when a stop was asked, else Ok.
  Status Going() const { return GoingOn(stop_); }
  bool stop_asked() const { return StopAsked(stop_); }

  // The index pages row changes decode, kept from one commit to the next
  // (see IndexPageCache): for use inside a write, by one thread.
  IndexPageCache& index_pages() { return index_pages_; }

 private:
  explicit Database(std::unique_ptr<Pager> pager) : pager_(std::move(pager)) {}
  std::unique_ptr<Pager> pager_;
  const std::atomic<bool>* stop_ = nullptr;
  IndexPageCache index_pages_;
  std::mutex text_rules_mutex_;
  std::map<std::pair<uint32_t, uint32_t>, TextPositionRule> text_rules_;  // by tdef page and index number
  std::map<std::pair<uint32_t, uint32_t>, Status> confirmed_orders_;      // the same, for ConfirmGeneralKeys
  // OpenTable's results by the name asked for, with the pages they came from.
  struct KnownTable {
    std::u16string asked;
    CatalogEntry entry;
    Pager::PageStamps catalog_pages;
    uint32_t page_count = 0;  // the file's when the catalog was read
    TableDef def;
    Pager::PageStamps def_pages;
  };
  static constexpr size_t kKnownTables = 32;
  std::vector<KnownTable> known_tables_;
  // SharedTable's definitions, by the name asked for, as of view_serial_.
  uint64_t tables_view_serial_ = 0;
  std::vector<std::pair<std::u16string, std::shared_ptr<const TableDef>>> tables_;
};

}  // namespace zorpa::jet
