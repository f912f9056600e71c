// What the data control needs of a database engine, and no more: the rows a
// record source selects, one row by its bookmark, and the three writes.
// Values cross it as zorpa::jet::Value, failures as zorpa::jet::Status.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/jet/base/column_type.h"
#include "platform/jet/base/status.h"
#include "platform/jet/base/secret.h"
#include "platform/jet/base/value.h"

namespace zorpa::platform {

using jet::Result;
using jet::Status;
using jet::Value;

// Opaque to everyone but the store that made it.
using Bookmark = std::vector<uint8_t>;

struct ColumnInfo {
  std::u16string name;
  jet::ColumnType type = jet::ColumnType::kText;
  int max_length = 0;  // characters for Text; 0 when the type has no limit
  bool required = false;
  bool allow_zero_length = true;
  bool autonumber = false;
  int decimal_precision = 18;  // Decimal columns only
  int decimal_scale = 0;
};

// Bookmarks kept end to end in one block: a record set of a million rows
// holds two arrays, not a million small vectors.
class BookmarkList {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::span<const uint8_t> View(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.data() + begin, ends_[i] - begin};
  }
  Bookmark operator[](size_t i) const {
    const std::span<const uint8_t> v = View(i);
    return Bookmark(v.begin(), v.end());
  }
  bool Holds(size_t i, const Bookmark& b) const {
    const std::span<const uint8_t> v = View(i);
    return std::equal(v.begin(), v.end(), b.begin(), b.end());
  }
  void Append(std::span<const uint8_t> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    ends_.push_back(bytes_.size());
  }
  void Replace(size_t i, std::span<const uint8_t> b) {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(ends_[i]));
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(begin), b.begin(), b.end());
    const std::ptrdiff_t grown = static_cast<std::ptrdiff_t>(b.size()) -
                                 static_cast<std::ptrdiff_t>(ends_[i] - begin);
    for (size_t j = i; j < ends_.size(); ++j) ends_[j] = size_t(static_cast<std::ptrdiff_t>(ends_[j]) + grown);
  }
  void Erase(size_t i) {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    const size_t length = ends_[i] - begin;
    bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(ends_[i]));
    ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t j = i; j < ends_.size(); ++j) ends_[j] -= length;
  }
  // The position of `b`, or size() when it is not there.
  size_t Find(const Bookmark& b) const {
    for (size_t i = 0; i < size(); ++i)
      if (Holds(i, b)) return i;
    return size();
  }
  // Room for `count` more bookmarks of `width` bytes each, to be written
  // where the result points, one after the other.
  uint8_t* Grow(size_t count, size_t width) {
    const size_t at = bytes_.size();
    bytes_.resize(at + count * width);
    for (size_t i = 1; i <= count; ++i) ends_.push_back(at + i * width);
    return bytes_.data() + at;
  }
  void Reserve(size_t count, size_t bytes_each) {
    ends_.reserve(count);
    bytes_.reserve(count * bytes_each);
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;  // where each bookmark ends in bytes_
};

// The rows a record source selects, a batch of bookmarks at a time in the
// engine's order, so that the first product shows before a large table has
// been read through. The record set reads a stream to its end before it
// writes anything, so a stream never sees the table change under it through
// this store.
class RowStream {
 public:
  virtual ~RowStream() = default;
  // Appends up to `max` more bookmarks to `out` (at least one while rows
  // remain) and says how many; none at the end.
  virtual Result<size_t> NextInto(size_t max, BookmarkList* out) = 0;
  // The same, as a batch of its own.
  Result<std::vector<Bookmark>> Next(size_t max) {
    BookmarkList list;
    ZORPA_ASSIGN_OR_RETURN(size_t added, NextInto(max, &list));
    std::vector<Bookmark> batch;
    batch.reserve(added);
    for (size_t i = 0; i < added; ++i) batch.push_back(list[i]);
    return batch;
  }
};

// A stream over bookmarks already known, for stores that have them at hand.
class BookmarkListStream : public RowStream {
 public:
  explicit BookmarkListStream(std::vector<Bookmark> bookmarks) : bookmarks_(std::move(bookmarks)) {}
  Result<size_t> NextInto(size_t max, BookmarkList* out) override {
    const size_t n = std::min(max, bookmarks_.size() - next_);
    for (size_t i = 0; i < n; ++i) out->Append(bookmarks_[next_ + i]);
    next_ += n;
    return n;
  }

 private:
  std::vector<Bookmark> bookmarks_;
  size_t next_ = 0;
};

// The result of building a record set: its columns and its rows.
struct Selection {
  std::vector<ColumnInfo> columns;
  std::unique_ptr<RowStream> rows;
};

struct NamedValue {
  std::u16string column;
  Value value;
  bool operator==(const NamedValue&) const = default;
};

// Every column of one row, by name.
using Row = std::vector<NamedValue>;

// Failures come back as the engine words them, in French; the window shows
// the Jet number with them when there is one: 3022 duplicate key, 3314
// required value missing, 3163 text too long, 3197 changed by another
// program (Code::kConflict), 3167 row deleted meanwhile, 3260/3218 locked.
// A bookmark names one row and no other: when another program deletes that
// row and a new one takes its place in the file, the bookmark does not reach
// the new row (3167). It stays valid across writes made through the store,
// until its row is deleted, except that an Update gives the bookmark to use
// from then on.
class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // `record_source` is a table name or an SQL SELECT text, passed as the
  // window gave it (trailing blank and semicolon included).
  // The rows are read from the stream as far as the record set needs.
  virtual Result<Selection> Select(const std::u16string& record_source) = 0;

  // NotFound (3167) when the row was deleted meanwhile, even when another row
  // has taken its place.
  virtual Result<Row> Fetch(const Bookmark& bookmark) = 0;

  // Columns left out get their default (or NULL, or the next AutoNumber).
  virtual Result<Bookmark> Insert(const std::vector<NamedValue>& values) = 0;

  // Writes `values` over the row. `shown` holds the same columns as they were
  // when the row was fetched: a store that finds another value there refuses
  // with Conflict, since another program changed the row meanwhile; NotFound
  // (3167) as for Fetch. Gives the row's bookmark, which is another one when
  // the write changed what the store knows the row by (its key, say).
  virtual Result<Bookmark> Update(const Bookmark& bookmark, const std::vector<NamedValue>& values,
                        const std::vector<NamedValue>& shown) = 0;

  // Deletes the row. `shown` as for Update: a row that another program changed
  // meanwhile is not the one the user means to delete, and is refused with
  // Conflict; one deleted meanwhile, whose place a new row may have taken,
  // with NotFound (3167).
  virtual Status Delete(const Bookmark& bookmark, const std::vector<NamedValue>& shown) = 0;

  // True when the store can read but never write: its writes then fail with
  // Code::kReadOnly (3027).
  virtual bool ReadOnly() const { return false; }
};

// Opens the database file at `path` (a path of this system, UTF-8), shared and
// read-write. Implemented over the Jet engine in record_store_factory_jet.cc.
// A file with a password opens once `password` gives it.
Result<std::unique_ptr<RecordStore>> OpenRecordStore(const std::string& path, const jet::PasswordPrompt& password = {});

}  // namespace zorpa::platform
