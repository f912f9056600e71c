#include "platform/data/jet_record_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "platform/data/row_identity.h"
#include "platform/data/value_text.h"
#include "platform/jet/base/byte_reader.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/query/query.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {
namespace {

using jet::RowLocation;

// A bookmark is the table's definition page, the row's header slot, and the
// row's identity (row_identity.h): the slot alone may now hold another row.
constexpr size_t kBookmarkSize = 18;

// A row of a record set as the stream keeps it, before it is a bookmark.
struct Mark {
  uint64_t place;     // page << 16 | slot
  uint64_t identity;
  auto operator<=>(const Mark&) const = default;
};

uint64_t Packed(RowLocation where) { return (uint64_t(where.page) << 16) | where.slot; }
RowLocation Unpacked(uint64_t place) { return RowLocation{uint32_t(place >> 16), uint16_t(place)}; }

void PutBookmark(uint8_t* b, uint32_t tdef_page, Mark mark) {
  const RowLocation where = Unpacked(mark.place);
  jet::PutU32(b, tdef_page);
  jet::PutU32(b + 4, where.page);
  jet::PutU16(b + 8, where.slot);
  jet::PutU64(b + 10, mark.identity);
}

Bookmark MakeBookmark(uint32_t tdef_page, Mark mark) {
  Bookmark b(kBookmarkSize);
  PutBookmark(b.data(), tdef_page, mark);
  return b;
}

void AppendBookmark(BookmarkList* out, uint32_t tdef_page, Mark mark) {
  uint8_t b[kBookmarkSize];
  PutBookmark(b, tdef_page, mark);
  out->Append(b);
}

Result<Mark> ReadBookmark(const Bookmark& b, uint32_t tdef_page) {
  if (b.size() != kBookmarkSize || jet::U32(jet::Bytes(b), 0) != tdef_page)
    return Status::InvalidArgument("signet non valide pour ce jeu d'enregistrements", jet::errors::kNotABookmark);
  const RowLocation where{jet::U32(jet::Bytes(b), 4), jet::U16(jet::Bytes(b), 8)};
  return Mark{Packed(where), jet::U64(jet::Bytes(b), 10)};
}

Status DeletedMeanwhile() {
  return Status::NotFound("l'enregistrement a été supprimé par un autre programme depuis son affichage",
                          jet::errors::kRecordDeleted);
}

// The identity of the row whose header is at `where`, as stored now.
Result<uint64_t> IdentityAt(jet::Pager& pager, const jet::TableDef& t, const RowIdentity& identity,
                            RowLocation where, std::vector<jet::RawField>* fields) {
  jet::PageRef holder;
  ZORPA_ASSIGN_OR_RETURN(jet::Bytes stored, jet::ResolveRow(pager, t, where, &holder));
  ZORPA_RETURN_IF_ERROR(jet::SplitRowInto(pager.format(), t, stored, fields));
  return identity.Of(*fields);
}

// The row a bookmark names, as stored now; DeletedMeanwhile when it is gone,
// or when the row at its place is another one.
Result<jet::Bytes> StoredRowOf(jet::Pager& pager, const jet::TableDef& t, const Bookmark& bookmark,
                               RowLocation* where, jet::PageRef* holder) {
  ZORPA_ASSIGN_OR_RETURN(Mark mark, ReadBookmark(bookmark, t.tdef_page));
  *where = Unpacked(mark.place);
  Result<jet::Bytes> stored = jet::ResolveRow(pager, t, *where, holder);
  if (!stored.ok() && stored.status().jet_error() == jet::errors::kRecordDeleted) return DeletedMeanwhile();
  ZORPA_RETURN_IF_ERROR(stored.status());
  std::vector<jet::RawField> fields;
  ZORPA_RETURN_IF_ERROR(jet::SplitRowInto(pager.format(), t, *stored, &fields));
  if (RowIdentity(t, pager.format().version).Of(fields) != mark.identity) return DeletedMeanwhile();
  return stored;
}

// The bookmark of a row just written through this store, inside its commit.
Result<Bookmark> BookmarkOf(jet::Pager& pager, const jet::TableDef& t, RowLocation where) {
  std::vector<jet::RawField> fields;
  ZORPA_ASSIGN_OR_RETURN(uint64_t identity,
                         IdentityAt(pager, t, RowIdentity(t, pager.format().version), where, &fields));
  return MakeBookmark(t.tdef_page, Mark{Packed(where), identity});
}

ColumnInfo Describe(jet::JetVersion v, const jet::ColumnDef& c) {
  ColumnInfo info;
  info.name = c.name;
  info.type = c.type;
  info.max_length = c.type == jet::ColumnType::kText ? c.max_chars(v) : 0;
  info.required = c.properties.required;
  info.allow_zero_length = c.properties.allow_zero_length;
  info.autonumber = c.autonumber() || c.guid_autonumber();
  info.decimal_precision = c.precision;
  info.decimal_scale = c.scale;
  return info;
}

using jet::Quoted;

// Puts named values into a full row; unknown names are refused. `given`,
// when asked for, marks the columns named.
Status Merge(const jet::TableDef& t, const std::vector<NamedValue>& values, std::vector<Value>* row,
             std::vector<bool>* given = nullptr) {
  if (given) given->assign(t.columns.size(), false);
  for (const NamedValue& nv : values) {
    int pos = t.ColumnPosition(nv.column);
    if (pos < 0)
      return Status::NotFound("la colonne " + Quoted(nv.column) + " n'existe pas dans la table " + Quoted(t.name),
                              jet::errors::kItemNotFound);
    (*row)[size_t(pos)] = nv.value;
    if (given) (*given)[size_t(pos)] = true;
  }
  return Status::Ok();
}

// The engine words a duplicate by its index; the user typed a value in a
// field. Names the columns of the unique indexes that the write gave a new
// value (`before` holds the row as it was, null for an insert), with the text
// given, so that the message says which field holds the duplicate.
Status NameTheDuplicate(const Status& refused, const jet::TableDef& t, const std::vector<Value>& row,
                        const std::vector<Value>* before) {
  if (refused.jet_error() != jet::errors::kDuplicateKey) return refused;
  std::string named;
  for (const jet::RealIndexDef& index : t.real_indexes) {
    if (!index.unique()) continue;
    for (const jet::IndexColumnRef& ref : index.columns) {
      const int pos = t.ColumnPosition(ref.column_number);
      if (pos < 0 || row[size_t(pos)].is_null()) continue;
      if (before && (*before)[size_t(pos)] == row[size_t(pos)]) continue;
      if (!named.empty()) named += ", ";
      named += "la colonne " + Quoted(t.columns[size_t(pos)].name) + " contient déjà " +
               Quoted(ValueToText(row[size_t(pos)]));
    }
  }
  if (named.empty()) return refused;
  return Status::Constraint(named + " dans un autre enregistrement (" + refused.message() + ")",
                            jet::errors::kDuplicateKey);
}

}  // namespace

Result<jet::TableDef> JetRecordStore::CurrentTable() {
  if (table_name_.empty())
    return Status::NotFound("aucun jeu d'enregistrements n'est ouvert", jet::errors::kNoCurrentRecord);
  return db_->OpenTable(table_name_);
}

template <typename Change>
Status JetRecordStore::InOneCommit(Change&& change) {
  // A write catches up with other programs' commits (docs/locking.md), so
  // the table's counters and the row compared with what was shown are the
  // file's as it is now: a conflict is seen, no count or AutoNumber is
  // written back stale.
  if (table_name_.empty())
    return Status::NotFound("aucun jeu d'enregistrements n'est ouvert", jet::errors::kNoCurrentRecord);
  return db_->Write(table_name_, [&](jet::TableDef& t) { return change(t); });
}

// The rows of a query, read as the record set asks for them. Each batch is one
// read of the pager (no commit's pages half seen); when another program has
// committed since the last batch, the query's place in the table may mean
// nothing any more, so the query starts over and leaves out the rows given
// (a new row in the place of one given is not one of them).
class QueryStream : public RowStream {
 public:
  QueryStream(jet::Database& db, std::u16string record_source, std::unique_ptr<jet::Query> query)
      : db_(db),
        record_source_(std::move(record_source)),
        query_(std::move(query)),
        identity_(query_->table(), db.version()),
        changes_seen_(db.pager().outside_changes()) {}
  Result<size_t> NextInto(size_t max, BookmarkList* out) override {
    jet::ReadScope reading(db_.pager());
    ZORPA_RETURN_IF_ERROR(reading.status());
    if (db_.pager().outside_changes() != changes_seen_) {
      ZORPA_ASSIGN_OR_RETURN(query_, jet::Query::Open(db_, record_source_, jet::RowsWanted::kLocations));
      identity_ = RowIdentity(query_->table(), db_.version());
      changes_seen_ = db_.pager().outside_changes();
      // Only a query started over can meet a row again: the rows given so far, sorted once.
      if (collected_) {
        given_.assign(collected_->begin(), collected_->begin() + static_cast<std::ptrdiff_t>(next_collected_));
        collected_.reset();
      }
      given_before_restart_ = given_;
      std::sort(given_before_restart_.begin(), given_before_restart_.end());
    }
    const jet::TableDef& t = query_->table();
    size_t added = 0;
    if (!collected_ && max >= kCollectFrom) ZORPA_RETURN_IF_ERROR(CollectTheRest());
    if (collected_) {
      const size_t left = collected_->size() - next_collected_;
      const size_t n = std::min(max, left);
      // One block for all the rest: whoever asked this much reads on to the end.
      out->Reserve(out->size() + left, kBookmarkSize);
      uint8_t* b = out->Grow(n, kBookmarkSize);
      for (size_t i = 0; i < n; ++i, b += kBookmarkSize) PutBookmark(b, t.tdef_page, (*collected_)[next_collected_ + i]);
      next_collected_ += n;
      return n;
    }
    while (added < max && query_->Next()) {
      const RowLocation where = query_->location();
      ZORPA_ASSIGN_OR_RETURN(uint64_t identity, IdentityAt(db_.pager(), t, identity_, where, &fields_));
      const Mark mark{Packed(where), identity};
      if (!given_before_restart_.empty() &&
          std::binary_search(given_before_restart_.begin(), given_before_restart_.end(), mark))
        continue;
      given_.push_back(mark);
      AppendBookmark(out, t.tdef_page, mark);
      ++added;
    }
    ZORPA_RETURN_IF_ERROR(query_->status());
    return added;
  }

 private:
  // A record set that asks for this many rows at once is going far (to the
  // last record, say): the rest of the rows is read at once, on every core.
  static constexpr size_t kCollectFrom = 4096;

  // Inside the batch's read, with no commit of another program since the
  // stream began: the same query, run again over the same state, gives the
  // rows given so far first, then the others.
  Status CollectTheRest() {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Query> again,
                           jet::Query::Open(db_, record_source_, jet::RowsWanted::kLocations));
    std::vector<Mark> all;
    auto put = [](Mark mark, std::string* out) { out->append(reinterpret_cast<const char*>(&mark), sizeof mark); };
    jet::RowSink sink;
    // The rows a worker reads from their pages come split into their fields.
    sink.format_stored = [this, put](RowLocation where, const std::vector<jet::RawField>& fields,
                                     const std::vector<Value>&, std::string* out) {
      put(Mark{Packed(where), identity_.Of(fields)}, out);
      return Status::Ok();
    };
    // The others (a sorted query's, say) come on this thread, inside the
    // batch's read, where the row can be read again from its place.
    Status identity_failed;
    sink.format = [&](RowLocation where, const std::vector<Value>&, std::string* out) {
      Result<uint64_t> identity = IdentityAt(db_.pager(), again->table(), identity_, where, &fields_);
      if (!identity.ok() && identity_failed.ok()) identity_failed = identity.status();
      put(Mark{Packed(where), identity.ok() ? *identity : 0}, out);
    };
    sink.hand_on = [&all](std::string_view bytes) {
      const size_t at = all.size();
      all.resize(at + bytes.size() / sizeof(Mark));
      std::memcpy(all.data() + at, bytes.data(), bytes.size() / sizeof(Mark) * sizeof(Mark));
      return Status::Ok();
    };
    ZORPA_RETURN_IF_ERROR(again->RunInParallel(sink));
    ZORPA_RETURN_IF_ERROR(identity_failed);
    // Never otherwise, but should the rows differ, the stream goes on as it was.
    if (all.size() < given_.size() || !std::equal(given_.begin(), given_.end(), all.begin())) return Status::Ok();
    next_collected_ = given_.size();
    collected_ = std::move(all);
    return Status::Ok();
  }

  jet::Database& db_;
  std::u16string record_source_;
  std::unique_ptr<jet::Query> query_;
  RowIdentity identity_;
  std::vector<jet::RawField> fields_;  // a row split, kept from row to row
  uint64_t changes_seen_;
  // Each row given, until the rows are collected: from then on, those given
  // are the first next_collected_ of collected_.
  std::vector<Mark> given_;
  std::vector<Mark> given_before_restart_;  // sorted
  // Every row of the query, once read at once, and the next to give.
  std::optional<std::vector<Mark>> collected_;
  size_t next_collected_ = 0;
};

Result<Selection> JetRecordStore::Select(const std::u16string& record_source) {
  jet::ReadScope reading(db_->pager());
  ZORPA_RETURN_IF_ERROR(reading.status());
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Query> query,
                         jet::Query::Open(*db_, record_source, jet::RowsWanted::kLocations));
  Selection selection;
  const jet::TableDef& t = query->table();
  for (const jet::ColumnDef& c : t.columns) selection.columns.push_back(Describe(db_->version(), c));
  table_name_ = t.name;
  selection.rows = std::make_unique<QueryStream>(*db_, record_source, std::move(query));
  return selection;
}

Result<Row> JetRecordStore::Fetch(const Bookmark& bookmark) {
  // The row as the last commit of any program left it.
  jet::ReadScope reading(db_->pager());
  ZORPA_RETURN_IF_ERROR(reading.status());
  // The definition is read again only after a commit: a walk through the
  // record set costs one row read a move, not the catalog's too.
  if (table_name_.empty())
    return Status::NotFound("aucun jeu d'enregistrements n'est ouvert", jet::errors::kNoCurrentRecord);
  ZORPA_ASSIGN_OR_RETURN(std::shared_ptr<const jet::TableDef> table, db_->SharedTable(table_name_));
  const jet::TableDef& t = *table;
  RowLocation where;
  jet::PageRef holder;
  ZORPA_ASSIGN_OR_RETURN(jet::Bytes stored, StoredRowOf(db_->pager(), t, bookmark, &where, &holder));
  std::vector<Value> values;
  ZORPA_RETURN_IF_ERROR(jet::DecodeRowValues(db_->pager(), t, stored, &values));
  Row row;
  for (size_t i = 0; i < t.columns.size(); ++i) row.push_back(NamedValue{t.columns[i].name, values[i]});
  return row;
}

Result<Bookmark> JetRecordStore::Insert(const std::vector<NamedValue>& values) {
  Bookmark bookmark;
  ZORPA_RETURN_IF_ERROR(InOneCommit([&](jet::TableDef& t) -> Status {
    std::vector<Value> row(t.columns.size(), Value::Null());
    std::vector<bool> given;
    ZORPA_RETURN_IF_ERROR(Merge(t, values, &row, &given));
    jet::RowChanges changes(*db_);
    Result<RowLocation> added = changes.Insert(t, row, given);
    if (!added.ok()) return NameTheDuplicate(added.status(), t, row, nullptr);
    ZORPA_ASSIGN_OR_RETURN(bookmark, BookmarkOf(db_->pager(), t, *added));
    return Status::Ok();
  }));
  return bookmark;
}

namespace {

// `shown` against the row as it is now: another program changed it meanwhile
// when a column shown holds another value.
Status CheckShown(const jet::TableDef& t, const std::vector<Value>& current, const std::vector<NamedValue>& shown) {
  for (const NamedValue& nv : shown) {
    int pos = t.ColumnPosition(nv.column);
    if (pos >= 0 && !(current[size_t(pos)] == nv.value))
      return Status::Conflict(
          "l'enregistrement a été modifié par un autre programme depuis son affichage ; "
          "Échap deux fois affiche les valeurs enregistrées par l'autre programme",
          jet::errors::kWriteConflict);
  }
  return Status::Ok();
}

// The row a bookmark names, decoded, as a write finds it; see StoredRowOf.
Result<std::vector<Value>> CurrentRow(jet::Pager& pager, const jet::TableDef& t, const Bookmark& bookmark,
                                      RowLocation* where) {
  jet::PageRef holder;
  ZORPA_ASSIGN_OR_RETURN(jet::Bytes stored, StoredRowOf(pager, t, bookmark, where, &holder));
  std::vector<Value> values;
  ZORPA_RETURN_IF_ERROR(jet::DecodeRowValues(pager, t, stored, &values));
  return values;
}

}  // namespace

Result<Bookmark> JetRecordStore::Update(const Bookmark& bookmark, const std::vector<NamedValue>& values,
                                        const std::vector<NamedValue>& shown) {
  Bookmark rewritten;
  ZORPA_RETURN_IF_ERROR(InOneCommit([&](jet::TableDef& t) -> Status {
    RowLocation where;
    ZORPA_ASSIGN_OR_RETURN(std::vector<Value> current, CurrentRow(db_->pager(), t, bookmark, &where));
    ZORPA_RETURN_IF_ERROR(CheckShown(t, current, shown));
    const std::vector<Value> before = current;
    ZORPA_RETURN_IF_ERROR(Merge(t, values, &current));
    const std::vector<Value> row = current;
    jet::RowChanges changes(*db_);
    ZORPA_RETURN_IF_ERROR(NameTheDuplicate(changes.Update(t, where, std::move(current)), t, row, &before));
    // A new key (or, without one, any new value) is a new identity.
    ZORPA_ASSIGN_OR_RETURN(rewritten, BookmarkOf(db_->pager(), t, where));
    return Status::Ok();
  }));
  return rewritten;
}

Status JetRecordStore::Delete(const Bookmark& bookmark, const std::vector<NamedValue>& shown) {
  return InOneCommit([&](jet::TableDef& t) -> Status {
    RowLocation where;
    ZORPA_ASSIGN_OR_RETURN(std::vector<Value> current, CurrentRow(db_->pager(), t, bookmark, &where));
    ZORPA_RETURN_IF_ERROR(CheckShown(t, current, shown));
    return jet::RowChanges(*db_).Delete(t, where);
  });
}

}  // namespace zorpa::platform
