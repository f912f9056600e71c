#include "platform/jet/compact/compaction.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/jet/base/quoted.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/check/repair.h"
#include "platform/jet/compact/leftover_copies.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_indexes.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/file/journal.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/rows/long_value.h"
#include "platform/jet/rows/long_value_writer.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

// Rows per commit of the copy: what a commit holds in memory stays bounded.
constexpr size_t kRowsPerCommit = 100000;
constexpr size_t kEntriesPerCommit = 200000;

// Where a row of the original went in the copy, each place as page << 8 |
// slot (a data page holds 255 rows at most): eight bytes a row.
struct MovedRow {
  uint32_t from;
  uint32_t to;
};
uint32_t Packed(RowLocation r) { return r.page << 8 | r.slot; }
RowLocation Unpacked(uint32_t packed) { return RowLocation{packed >> 8, uint16_t(packed & 0xFF)}; }

struct TableToCopy {
  TableDef original;
  TableDef copy;  // the same definition over the copy's pages
  bool system = false;
};

class Compactor {
 public:
  Compactor(Database& source, Database& copy, const CompactionOptions& options)
      : source_(source), copy_(copy), pager_(copy.pager()), options_(options) {}

  Result<CompactionReport> Run() {
    ZORPA_ASSIGN_OR_RETURN(std::vector<TableToCopy> tables, TablesOf());
    for (const TableToCopy& t : tables) announced_ += t.original.row_count;
    ZORPA_RETURN_IF_ERROR(copy_.Write([&] { return LayOut(&tables); }));
    for (TableToCopy& t : tables) {
      ZORPA_ASSIGN_OR_RETURN(std::vector<MovedRow> moved, CopyRows(&t));
      ZORPA_RETURN_IF_ERROR(CopyIndexes(&t, std::move(moved)));
    }
    report_.bytes_before = uint64_t(source_.pager().page_count()) * source_.pager().page_size();
    report_.bytes_after = uint64_t(pager_.page_count()) * pager_.page_size();
    return report_;
  }

 private:
  Status Going() const { return GoingOn(options_.stop); }

  // Every table the catalog names (the system ones included), by the first
  // page of its definition: the catalog's own comes first, on page 2.
  Result<std::vector<TableToCopy>> TablesOf() {
    ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> catalog, ReadCatalog(source_.pager()));
    std::vector<TableToCopy> tables;
    std::set<uint32_t> seen;
    for (const CatalogEntry& e : catalog) {
      if (!e.is_table()) continue;
      Result<TableDef> t = source_.OpenTable(e);
      if (!t.ok()) return t.status().WithContext("la table " + Quoted(e.name) + " ne peut pas être lue");
      if (!seen.insert(t->tdef_page).second)
        return Status::Corrupt("deux tables du catalogue ont leur définition en page " + std::to_string(t->tdef_page));
      const bool system = !e.is_user_table() || IsSystemTable(*t) || IsSystemTableName(e.name);
      tables.push_back(TableToCopy{*t, *t, system});
    }
    if (!seen.count(kCatalogTdefPage))
      return Status::Corrupt("le catalogue (MSysObjects) n'a plus la ligne qui le décrit : lancez « zorpa-db check »");
    std::sort(tables.begin(), tables.end(),
              [](const TableToCopy& a, const TableToCopy& b) { return a.original.tdef_page < b.original.tdef_page; });
    return tables;
  }

  // The header as it is, the global map, and every table's definition on
  // the page it had, each with its maps and empty index roots: the other
  // pages up to the last definition are free for what follows.
  Status LayOut(std::vector<TableToCopy>* tables) {
    const Format& f = pager_.format();
    ZORPA_ASSIGN_OR_RETURN(PageRef header, source_.pager().Read(0));
    ZORPA_RETURN_IF_ERROR(Append(*header));
    ZORPA_ASSIGN_OR_RETURN(Page global, BuildGlobalMapPage(f, 2));
    ZORPA_RETURN_IF_ERROR(Append(global));
    const uint32_t last = tables->back().original.tdef_page;
    std::set<uint32_t> firsts;
    for (const TableToCopy& t : *tables) firsts.insert(t.original.tdef_page);
    while (pager_.page_count() <= last) ZORPA_RETURN_IF_ERROR(AllocatePage(pager_).status());
    for (uint32_t p = 2; p <= last; ++p)
      if (!firsts.count(p)) ZORPA_RETURN_IF_ERROR(FreePage(pager_, p));
    // The system tables' maps share pages, as in a file Jet makes; a user
    // table, which may be dropped, has a page of its own.
    uint32_t system_maps = 0;
    for (TableToCopy& t : *tables) {
      ZORPA_RETURN_IF_ERROR(Going());
      t.copy.row_count = 0;
      ZORPA_RETURN_IF_ERROR(BuildEmptyTablePages(pager_, t.copy, t.original.tdef_page,
                                                 t.system ? &system_maps : nullptr));
    }
    return Status::Ok();
  }

  Status Append(const Page& image) {
    ZORPA_ASSIGN_OR_RETURN(uint32_t number, pager_.AppendPage());
    ZORPA_ASSIGN_OR_RETURN(Page * page, pager_.Modify(number));
    *page = image;
    return Status::Ok();
  }

  // The live rows in the order a scan meets them, in commits of a bounded size.
  Result<std::vector<MovedRow>> CopyRows(TableToCopy* t) {
    std::vector<MovedRow> moved;
    TableWriter writer(copy_, t->copy);
    TableScan scan(source_.pager(), t->original);
    std::vector<RawField> raw;
    std::vector<FieldBytes> fields(t->original.columns.size());
    bool more = true;
    while (more) {
      ZORPA_RETURN_IF_ERROR(copy_.Write([&]() -> Status {
        for (size_t n = 0; n < kRowsPerCommit; ++n) {
          if (!scan.Next()) {
            more = false;
            break;
          }
          if (n % 1024 == 0) ZORPA_RETURN_IF_ERROR(Going());
          Status read = FieldsOf(*t, scan.row(), &raw, &fields);
          if (!read.ok()) return read.WithContext("table " + Quoted(t->original.name) + ", " + RowName(scan.location()));
          ZORPA_ASSIGN_OR_RETURN(RowLocation to, writer.InsertAsStored(fields));
          if (scan.location().slot > 0xFF || to.slot > 0xFF)
            return Status::Corrupt("table " + Quoted(t->original.name) + " : plus de 255 lignes dans une page");
          moved.push_back(MovedRow{Packed(scan.location()), Packed(to)});
          ++report_.rows;
          if (options_.progress && report_.rows % 4096 == 0) options_.progress(report_.rows, announced_);
        }
        ZORPA_RETURN_IF_ERROR(scan.status().WithContext("table " + Quoted(t->original.name)));
        return writer.SaveCounters();
      }));
    }
    return moved;
  }

  // A row's fields as stored, its long values written into the copy.
  Status FieldsOf(const TableToCopy& t, Bytes row, std::vector<RawField>* raw, std::vector<FieldBytes>* fields) {
    ZORPA_RETURN_IF_ERROR(SplitRowInto(source_.pager().format(), t.original, row, raw));
    for (size_t i = 0; i < raw->size(); ++i) {
      const RawField& field = (*raw)[i];
      FieldBytes& out = (*fields)[i];
      out.present = field.present;
      const ColumnDef& column = t.copy.columns[i];
      if (!IsLongValue(column.type) || !field.present || field.bytes.empty()) {
        out.bytes.assign(field.bytes.begin(), field.bytes.end());
        continue;
      }
      ZORPA_ASSIGN_OR_RETURN(std::vector<uint8_t> data, ReadLongValueBytes(source_.pager(), field.bytes));
      ZORPA_ASSIGN_OR_RETURN(out.bytes, WriteLongValueBytes(pager_, column, data));
    }
    return Status::Ok();
  }

  static std::string RowName(RowLocation r) {
    return "ligne " + std::to_string(r.slot) + " de la page " + std::to_string(r.page);
  }

  // Each index from the entries the original holds, their keys as stored
  // (those Access wrote under its own rules of positions and orders
  // included), each pointing to where its row now is; then the definition
  // with its counters: the rows, the distinct keys, the last AutoNumber.
  // The rows keep their order, so the entries, read in the index's order,
  // come in that order still and go straight into the new tree.
  Status CopyIndexes(TableToCopy* t, std::vector<MovedRow> moved) {
    auto by_origin = [](const MovedRow& a, const MovedRow& b) { return a.from < b.from; };
    auto by_copy = [](const MovedRow& a, const MovedRow& b) { return a.to < b.to; };
    const bool in_order = std::is_sorted(moved.begin(), moved.end(), by_origin) &&
                          std::is_sorted(moved.begin(), moved.end(), by_copy);
    if (!in_order) std::sort(moved.begin(), moved.end(), by_origin);
    for (size_t i = 0; i < t->original.real_indexes.size(); ++i) {
      const RealIndexDef& original = t->original.real_indexes[i];
      RealIndexDef& index = t->copy.real_indexes[i];
      IndexRebuild build(pager_, t->copy, index);
      IndexCursor cursor(source_.pager(), t->original, original);
      ZORPA_RETURN_IF_ERROR(cursor.SeekFirst());
      std::vector<IndexEntry> out_of_order;  // only when the rows did not keep their order
      std::vector<uint8_t> previous_key;
      uint32_t distinct = 0;
      uint64_t entries = 0;
      auto place = [&](IndexEntry e) -> Status {
        distinct += entries++ == 0 || e.key != previous_key;
        previous_key = e.key;
        return build.Add(std::move(e));
      };
      bool more = cursor.Valid();
      while (more) {
        ZORPA_RETURN_IF_ERROR(copy_.Write([&]() -> Status {
          for (size_t n = 0; n < kEntriesPerCommit && more; ++n) {
            if (n % 1024 == 0) ZORPA_RETURN_IF_ERROR(Going());
            IndexEntry e = cursor.entry();
            auto at = std::lower_bound(moved.begin(), moved.end(), MovedRow{Packed(e.row), 0}, by_origin);
            if (at == moved.end() || at->from != Packed(e.row))
              return Status::Corrupt(IndexName(t->original, original) + " a une entrée pour la " + RowName(e.row) +
                                     ", qui n'est pas une ligne de la table : lancez « zorpa-db reparer » avant "
                                     "de compacter");
            e.row = Unpacked(at->to);
            if (in_order) ZORPA_RETURN_IF_ERROR(place(std::move(e)));
            else out_of_order.push_back(std::move(e));
            ZORPA_RETURN_IF_ERROR(cursor.Next());
            more = cursor.Valid();
          }
          return Status::Ok();
        }));
      }
      ZORPA_RETURN_IF_ERROR(copy_.Write([&]() -> Status {
        std::sort(out_of_order.begin(), out_of_order.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; });
        for (IndexEntry& e : out_of_order) ZORPA_RETURN_IF_ERROR(place(std::move(e)));
        return build.Finish();
      }));
      index.count_b = distinct;
      report_.index_entries += entries;
    }
    t->copy.last_autonumber = t->original.last_autonumber;
    t->copy.last_complex_id = t->original.last_complex_id;
    return copy_.Write([&] { return RewriteTableDef(pager_, t->copy); });
  }

  static std::string IndexName(const TableDef& t, const RealIndexDef& index) {
    for (const LogicalIndexDef& l : t.logical_indexes)
      if (l.real_index == index.number) return "l'index " + Quoted(l.name) + " de la table " + Quoted(t.name);
    return "l'index n° " + std::to_string(index.number) + " de la table " + Quoted(t.name);
  }

  Database& source_;
  Database& copy_;
  Pager& pager_;
  const CompactionOptions& options_;
  uint64_t announced_ = 0;
  CompactionReport report_;
};

Env* EnvOf(const CompactionOptions& options) { return options.env ? options.env : Env::Default(); }

void RemoveCopy(Env* env, const std::string& path) {
  (void)env->Remove(path);
  (void)env->Remove(JournalPathFor(path));
}

// The copy made and checked as `check` would, wherever it goes: a copy said
// done is one that opens clean. Closed before it is returned.
Result<CompactionReport> MakeCopy(Database& source, const std::string& destination, const CompactionOptions& options) {
  Env* env = EnvOf(options);
  if (env->Exists(destination))
    return Status::InvalidArgument("le fichier " + QuotedPath(destination) + " existe déjà : il n'est pas remplacé");
  Result<CompactionReport> made = [&]() -> Result<CompactionReport> {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> pager, Pager::CreateLike(env, destination, source.pager()));
    std::unique_ptr<Database> copy = Database::OverNewFile(std::move(pager));
    ZORPA_ASSIGN_OR_RETURN(CompactionReport report,
                           source.Read([&] { return Compactor(source, *copy, options).Run(); }));
    ZORPA_ASSIGN_OR_RETURN(CheckReport checked, copy->Read([&] { return CheckDatabase(*copy); }));
    if (!checked.clean())
      return Status::Corrupt("la copie compactée n'est pas saine (" + checked.problems.front() +
                             ") : elle est effacée, le fichier d'origine gardé tel quel");
    return report;
  }();
  if (!made.ok()) RemoveCopy(env, destination);
  return made;
}

}  // namespace

Result<CompactionReport> CompactInto(Database& source, const std::string& destination,
                                     const CompactionOptions& options) {
  std::vector<std::string> leftovers = RemoveLeftoverCopies(source.path());
  ZORPA_ASSIGN_OR_RETURN(CompactionReport report, MakeCopy(source, destination, options));
  report.leftovers = std::move(leftovers);
  return report;
}

Result<CompactionReport> CompactInPlace(Database& source, const CompactionOptions& options) {
  if (!source.pager().writable()) {
    const std::string& why = source.pager().read_only_reason();
    return Status::InvalidArgument("la base est ouverte en lecture seule" + (why.empty() ? "" : " (" + why + ")") +
                                   " : elle ne peut pas être compactée sur place");
  }
  ZORPA_RETURN_IF_ERROR(RefuseWhileOthersHaveItOpen(source, "la compacter"));
  Env* env = EnvOf(options);
  // Through a link, the file the link names is the one compacted and replaced:
  // the link stays a link.
  ZORPA_ASSIGN_OR_RETURN(const std::string target, env->FileBehind(source.path()));
  std::vector<std::string> leftovers = RemoveLeftoverCopies(target);
  const std::string copy = CompactionCopyPath(target, ::getpid());
  return source.Read([&]() -> Result<CompactionReport> {
    ZORPA_ASSIGN_OR_RETURN(CompactionReport report, MakeCopy(source, copy, options));
    report.leftovers = std::move(leftovers);
    // Asked again at the last moment: a program that opened it meanwhile
    // would go on writing into a file no longer there.
    Status alone = env->CopyPermissions(target, copy);
    if (alone.ok()) alone = RefuseWhileOthersHaveItOpen(source, "la compacter");
    if (alone.ok()) alone = env->RenameOver(copy, target);
    if (!alone.ok()) {
      RemoveCopy(env, copy);
      return alone;
    }
    ZORPA_RETURN_IF_ERROR(env->SyncDirectoryOf(target));
    return report;
  });
}

}  // namespace zorpa::jet
