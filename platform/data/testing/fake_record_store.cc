#include "platform/data/testing/fake_record_store.h"

#include <cmath>
#include <regex>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform::testing {

namespace {

using jet::Quoted;

Bookmark BookmarkOf(uint32_t id) {
  return Bookmark{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                  static_cast<uint8_t>(id >> 24)};
}

std::optional<uint32_t> IdOf(const Bookmark& b) {
  if (b.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

Status RowGone() {
  return Status::NotFound("l'enregistrement a été supprimé par un autre programme", jet::errors::kRecordDeleted);
}

std::string Utf8(std::u16string_view s) { return jet::Utf16ToUtf8(s); }

}  // namespace

FakeRecordStore::FakeRecordStore(FakeTable table) : table_(std::move(table)) {
  for (auto& values : table_.rows) rows_.push_back(StoredRow{next_id_++, std::move(values)});
  table_.rows.clear();
}

std::optional<Status> FakeRecordStore::TakeFailure(StoreOperation op) {
  ++calls_[op];
  auto found = failures_.find(op);
  if (found == failures_.end()) return std::nullopt;
  Status s = found->second;
  failures_.erase(found);
  return s;
}

int FakeRecordStore::calls(StoreOperation op) const {
  auto found = calls_.find(op);
  return found == calls_.end() ? 0 : found->second;
}

int FakeRecordStore::ColumnIndex(std::u16string_view name) const {
  for (size_t i = 0; i < table_.columns.size(); ++i) {
    if (jet::SameNameIgnoringCase(table_.columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

FakeRecordStore::StoredRow* FakeRecordStore::Find(const Bookmark& bookmark) {
  const std::optional<uint32_t> id = IdOf(bookmark);
  if (!id) return nullptr;
  for (StoredRow& r : rows_) {
    if (r.id == *id) return &r;
  }
  return nullptr;
}

Result<Selection> FakeRecordStore::Select(const std::u16string& record_source) {
  selected_sources_.push_back(record_source);
  if (auto failure = TakeFailure(StoreOperation::kSelect)) return *failure;
  // Only what the window sends: the table's name, or SELECT * FROM it with
  // at most one equality on a quoted text.
  static const std::regex kSelect(
      R"(^\s*(?:SELECT\s+\*\s+FROM\s+)?(\w+)(?:\s+WHERE\s+([^=\s]+)\s*=\s*'([^']*)')?\s*;?\s*$)",
      std::regex::icase);
  std::smatch m;
  const std::string text = Utf8(record_source);
  if (!std::regex_match(text, m, kSelect) || !jet::SameNameIgnoringCase(
                                                  jet::Utf8ToUtf16(m[1].str()), table_.name)) {
    return Status::InvalidArgument("le moteur ne comprend pas " + Quoted(text), jet::errors::kSyntaxErrorInFrom);
  }
  int filter_column = -1;
  std::u16string filter_value;
  if (m[2].matched) {
    filter_column = ColumnIndex(jet::Utf8ToUtf16(m[2].str()));
    if (filter_column < 0)
      return Status::NotFound("la colonne " + Quoted(m[2].str()) + " n'existe pas", jet::errors::kTooFewParameters);
    filter_value = jet::Utf8ToUtf16(m[3].str());
  }
  std::vector<Bookmark> bookmarks;
  for (const StoredRow& r : rows_) {
    if (filter_column >= 0) {
      const Value& v = r.values[static_cast<size_t>(filter_column)];
      if (v.kind() != Value::Kind::kText || !jet::SameNameIgnoringCase(v.text(), filter_value)) continue;
    }
    bookmarks.push_back(BookmarkOf(r.id));
  }
  class CountingStream : public BookmarkListStream {
   public:
    CountingStream(std::vector<Bookmark> b, std::shared_ptr<size_t> count)
        : BookmarkListStream(std::move(b)), count_(std::move(count)) {}
    Result<size_t> NextInto(size_t max, BookmarkList* out) override {
      Result<size_t> added = BookmarkListStream::NextInto(max, out);
      *count_ += *added;
      return added;
    }

   private:
    std::shared_ptr<size_t> count_;
  };
  return Selection{table_.columns, std::make_unique<CountingStream>(std::move(bookmarks), handed_out_)};
}

Result<Row> FakeRecordStore::Fetch(const Bookmark& bookmark) {
  if (auto failure = TakeFailure(StoreOperation::kFetch)) return *failure;
  StoredRow* r = Find(bookmark);
  if (!r) return RowGone();
  Row row;
  for (size_t i = 0; i < table_.columns.size(); ++i) {
    row.push_back(NamedValue{table_.columns[i].name, r->values[i]});
  }
  return row;
}

Status FakeRecordStore::CheckRow(const std::vector<Value>& values, uint32_t id) const {
  for (size_t i = 0; i < table_.columns.size(); ++i) {
    const ColumnInfo& c = table_.columns[i];
    if (c.required && values[i].is_null()) {
      return Status::Constraint("la colonne " + Quoted(c.name) + " doit être renseignée",
                                jet::errors::kValueRequired);
    }
    if (c.type == jet::ColumnType::kText && values[i].kind() == Value::Kind::kText &&
        c.max_length > 0 && values[i].text().size() > static_cast<size_t>(c.max_length)) {
      return Status::InvalidArgument("texte trop long pour la colonne " + Quoted(c.name),
                                     jet::errors::kFieldTooSmall);
    }
  }
  if (table_.unique_column >= 0) {
    const size_t u = static_cast<size_t>(table_.unique_column);
    for (const StoredRow& r : rows_) {
      if (r.id != id && !values[u].is_null() && r.values[u] == values[u]) {
        return Status::Constraint("la valeur de " + Quoted(table_.columns[u].name) + " existe déjà dans la table",
                                  jet::errors::kDuplicateKey);
      }
    }
  }
  return Status::Ok();
}

Result<Bookmark> FakeRecordStore::Insert(const std::vector<NamedValue>& values) {
  if (auto failure = TakeFailure(StoreOperation::kInsert)) return *failure;
  std::vector<Value> row(table_.columns.size());
  for (size_t i = 0; i < table_.columns.size(); ++i) {
    if (table_.columns[i].autonumber) row[i] = Value::Integer(next_autonumber_);
  }
  for (const NamedValue& v : values) {
    const int c = ColumnIndex(v.column);
    if (c < 0)
      return Status::NotFound("la colonne " + Quoted(v.column) + " n'existe pas", jet::errors::kItemNotFound);
    row[static_cast<size_t>(c)] = v.value;
  }
  ZORPA_RETURN_IF_ERROR(CheckRow(row, 0));
  ++next_autonumber_;
  rows_.push_back(StoredRow{next_id_++, std::move(row)});
  return BookmarkOf(rows_.back().id);
}

Result<Bookmark> FakeRecordStore::Update(const Bookmark& bookmark, const std::vector<NamedValue>& values,
                                         const std::vector<NamedValue>& shown) {
  if (auto failure = TakeFailure(StoreOperation::kUpdate)) return *failure;
  StoredRow* r = Find(bookmark);
  if (!r) return RowGone();
  for (const NamedValue& v : shown) {
    const int c = ColumnIndex(v.column);
    if (c < 0)
      return Status::NotFound("la colonne " + Quoted(v.column) + " n'existe pas", jet::errors::kItemNotFound);
    if (!(r->values[static_cast<size_t>(c)] == v.value)) {
      return Status::Conflict("un autre programme a modifié cet enregistrement depuis qu'il est affiché",
                              jet::errors::kWriteConflict);
    }
  }
  std::vector<Value> row = r->values;
  for (const NamedValue& v : values) {
    const int c = ColumnIndex(v.column);
    if (c < 0)
      return Status::NotFound("la colonne " + Quoted(v.column) + " n'existe pas", jet::errors::kItemNotFound);
    row[static_cast<size_t>(c)] = v.value;
  }
  ZORPA_RETURN_IF_ERROR(CheckRow(row, r->id));
  r->values = std::move(row);
  return bookmark;
}

Status FakeRecordStore::Delete(const Bookmark& bookmark, const std::vector<NamedValue>& shown) {
  if (auto failure = TakeFailure(StoreOperation::kDelete)) return *failure;
  StoredRow* r = Find(bookmark);
  if (!r) return RowGone();
  for (const NamedValue& v : shown) {
    const int c = ColumnIndex(v.column);
    if (c < 0) return Status::NotFound("la colonne " + Quoted(v.column) + " n'existe pas", 3265);
    if (!(r->values[static_cast<size_t>(c)] == v.value)) {
      return Status::Conflict("un autre programme a modifié cet enregistrement depuis qu'il est affiché",
                              3197);
    }
  }
  rows_.erase(rows_.begin() + (r - rows_.data()));
  return Status::Ok();
}

std::vector<std::vector<Value>> FakeRecordStore::rows() const {
  std::vector<std::vector<Value>> out;
  for (const StoredRow& r : rows_) out.push_back(r.values);
  return out;
}

std::vector<std::u16string> FakeRecordStore::ColumnTexts(std::u16string_view column) const {
  const int c = ColumnIndex(column);
  std::vector<std::u16string> out;
  for (const StoredRow& r : rows_) {
    const Value& v = r.values[static_cast<size_t>(c)];
    out.push_back(v.kind() == Value::Kind::kText ? v.text() : u"");
  }
  return out;
}

void FakeRecordStore::ChangeBehindTheWindow(size_t row, std::u16string_view column, Value value) {
  rows_.at(row).values.at(static_cast<size_t>(ColumnIndex(column))) = std::move(value);
}

void FakeRecordStore::DeleteBehindTheWindow(size_t row) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

FakeTable ProductsTable(bool extra_columns) {
  FakeTable t;
  t.name = u"produits";
  t.columns = {
      ColumnInfo{.name = u"Catégorie", .type = jet::ColumnType::kText, .max_length = 50},
      ColumnInfo{.name = u"Produit", .type = jet::ColumnType::kText, .max_length = 50},
      ColumnInfo{.name = u"Prix HT", .type = jet::ColumnType::kCurrency},
      ColumnInfo{.name = u"Prix TTC", .type = jet::ColumnType::kCurrency},
  };
  if (extra_columns) {
    t.columns.push_back(ColumnInfo{.name = u"Stock", .type = jet::ColumnType::kLong});
    t.columns.push_back(ColumnInfo{.name = u"Remarque", .type = jet::ColumnType::kText, .max_length = 100});
  }
  return t;
}

std::vector<Value> ProductRow(std::u16string category, std::u16string product, double before_tax,
                              double with_tax) {
  return {Value::Text(std::move(category)), Value::Text(std::move(product)),
          Value::Currency(std::llround(before_tax * 10000)), Value::Currency(std::llround(with_tax * 10000))};
}

}  // namespace zorpa::platform::testing
