#include "platform/data/record_set.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {

namespace {

Status NoCurrentRecord() { return Status::NotFound("aucun enregistrement en cours", jet::errors::kNoCurrentRecord); }

}  // namespace

RecordSet::RecordSet(RecordStore& store, Selection selection, RecordSetObserver& observer)
    : store_(store),
      observer_(observer),
      columns_(std::move(selection.columns)),
      stream_(std::move(selection.rows)) {}

Status RecordSet::LoadUpTo(size_t index) {
  while (stream_ && bookmarks_.size() <= index) {
    ZORPA_ASSIGN_OR_RETURN(size_t added, stream_->NextInto(batch_, &bookmarks_));
    if (added == 0) {
      stream_.reset();
      break;
    }
    // Larger batches as the user goes further: few calls for a long walk.
    batch_ = std::min<size_t>(batch_ * 2, 1 << 16);
  }
  return Status::Ok();
}

Status RecordSet::LoadAll() { return LoadUpTo(std::numeric_limits<size_t>::max() - 1); }

Result<size_t> RecordSet::RecordCount() {
  ZORPA_RETURN_IF_ERROR(LoadAll());
  return bookmarks_.size();
}

int RecordSet::ColumnIndex(std::u16string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (jet::SameNameIgnoringCase(columns_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

Status RecordSet::ShowFirst() { return ShowLiveRecordNear(0, /*forward=*/true); }

Status RecordSet::ShowRecordAt(size_t index) {
  ZORPA_ASSIGN_OR_RETURN(Row row, store_.Fetch(bookmarks_[index]));
  std::vector<Value> values(columns_.size());
  for (NamedValue& cell : row) {
    const int column = ColumnIndex(cell.column);
    if (column >= 0) values[column] = std::move(cell.value);
  }
  current_values_ = std::move(values);
  state_ = State::kOnRecord;
  position_ = index;
  has_anchor_ = true;
  observer_.CurrentRecordChanged();
  return Status::Ok();
}

Status RecordSet::ShowLiveRecordNear(size_t index, bool forward) {
  for (;;) {
    if (forward) ZORPA_RETURN_IF_ERROR(LoadUpTo(index));
    if (bookmarks_.empty()) {
      ShowNoRecord();
      return Status::Ok();
    }
    if (index >= bookmarks_.size()) {
      index = bookmarks_.size() - 1;
      forward = false;
    }
    const Status shown = ShowRecordAt(index);
    if (shown.jet_error() != jet::errors::kRecordDeleted) return shown;
    DropDeletedRecord(index);
    if (!forward) {
      if (index == 0) {
        forward = true;
      } else {
        --index;
      }
    }
  }
}

void RecordSet::DropDeletedRecord(size_t index) {
  if (last_modified_ && bookmarks_.Holds(index, *last_modified_)) last_modified_.reset();
  bookmarks_.Erase(index);
  if (state_ == State::kNoRecord) return;
  // The current record gone too: its place is now the record after it, as
  // after a Delete of ours.
  if (index == position_ && state_ == State::kOnRecord) {
    state_ = State::kDeletedRecord;
    current_values_.clear();
  } else if (index < position_) {
    --position_;
  }
}

void RecordSet::ShowNoRecord() {
  state_ = State::kNoRecord;
  has_anchor_ = false;
  current_values_.clear();
  observer_.CurrentRecordChanged();
}

std::optional<size_t> RecordSet::Anchor() const {
  if (bookmarks_.empty()) return std::nullopt;
  switch (state_) {
    case State::kOnRecord:
    case State::kDeletedRecord:
      return std::min(position_, bookmarks_.size() - 1);
    case State::kNewRecord:
      if (has_anchor_) return std::min(position_, bookmarks_.size() - 1);
      return std::nullopt;
    case State::kNoRecord:
      return std::nullopt;
  }
  return std::nullopt;
}

Status RecordSet::MoveFirst() {
  ZORPA_RETURN_IF_ERROR(observer_.BeforeLeavingRecord());
  return ShowLiveRecordNear(0, /*forward=*/true);
}

Status RecordSet::MoveLast() {
  ZORPA_RETURN_IF_ERROR(observer_.BeforeLeavingRecord());
  ZORPA_RETURN_IF_ERROR(LoadAll());
  if (bookmarks_.empty()) {
    ShowNoRecord();
    return Status::Ok();
  }
  return ShowLiveRecordNear(bookmarks_.size() - 1, /*forward=*/false);
}

Status RecordSet::MoveNext() {
  ZORPA_RETURN_IF_ERROR(observer_.BeforeLeavingRecord());
  if (const std::optional<size_t> anchor = Anchor()) {
    ZORPA_RETURN_IF_ERROR(LoadUpTo(*anchor + 1));
  } else {
    ZORPA_RETURN_IF_ERROR(LoadUpTo(0));
  }
  if (bookmarks_.empty()) {
    ShowNoRecord();
    return Status::Ok();
  }
  size_t target = 0;
  if (state_ == State::kDeletedRecord) {
    // The record that took the deleted one's place is the next one.
    target = std::min(position_, bookmarks_.size() - 1);
  } else if (const std::optional<size_t> anchor = Anchor()) {
    target = std::min(*anchor + 1, bookmarks_.size() - 1);
  }
  return ShowLiveRecordNear(target, /*forward=*/true);
}

Status RecordSet::MovePrevious() {
  ZORPA_RETURN_IF_ERROR(observer_.BeforeLeavingRecord());
  ZORPA_RETURN_IF_ERROR(LoadUpTo(0));
  if (bookmarks_.empty()) {
    ShowNoRecord();
    return Status::Ok();
  }
  // A deleted record's place is the index of the one after it, so the record
  // before it is one less; with none before it, the set's new first record.
  size_t target = 0;
  if (state_ == State::kDeletedRecord) {
    target = position_ > 0 ? position_ - 1 : 0;
  } else if (const std::optional<size_t> anchor = Anchor()) {
    target = *anchor > 0 ? *anchor - 1 : 0;
  }
  return ShowLiveRecordNear(target, /*forward=*/false);
}

Status RecordSet::AddNew() {
  ZORPA_RETURN_IF_ERROR(observer_.BeforeLeavingRecord());
  has_anchor_ = Anchor().has_value();
  if (has_anchor_) position_ = *Anchor();
  state_ = State::kNewRecord;
  current_values_.assign(columns_.size(), Value::Null());
  observer_.CurrentRecordChanged();
  return Status::Ok();
}

Status RecordSet::CancelNew() {
  if (state_ != State::kNewRecord) return Status::Ok();
  if (!has_anchor_) return ShowFirst();
  return ShowLiveRecordNear(position_, /*forward=*/true);
}

Status RecordSet::Reread() {
  if (state_ != State::kOnRecord) return Status::Ok();
  return ShowRecordAt(position_);
}

Status RecordSet::Delete() {
  if (state_ != State::kOnRecord) return NoCurrentRecord();
  ZORPA_RETURN_IF_ERROR(LoadAll());
  const Bookmark deleted = bookmarks_[position_];
  std::vector<NamedValue> shown;
  for (size_t i = 0; i < columns_.size() && i < current_values_.size(); ++i)
    shown.push_back(NamedValue{columns_[i].name, current_values_[i]});
  ZORPA_RETURN_IF_ERROR(store_.Delete(deleted, shown));
  bookmarks_.Erase(position_);
  if (last_modified_ == deleted) last_modified_.reset();
  state_ = State::kDeletedRecord;
  current_values_.clear();
  observer_.CurrentRecordChanged();
  return Status::Ok();
}

Result<Bookmark> RecordSet::LastModified() const {
  if (!last_modified_) {
    return Status::NotFound("aucun enregistrement n'a encore été ajouté ni modifié", jet::errors::kNoCurrentRecord);
  }
  return *last_modified_;
}

Result<Bookmark> RecordSet::GetBookmark() const {
  if (state_ != State::kOnRecord) return NoCurrentRecord();
  return bookmarks_[position_];
}

Status RecordSet::SetBookmark(const Bookmark& bookmark) {
  ZORPA_RETURN_IF_ERROR(observer_.BeforeLeavingRecord());
  size_t found = bookmarks_.Find(bookmark);
  if (found == bookmarks_.size() && stream_) {
    ZORPA_RETURN_IF_ERROR(LoadAll());
    found = bookmarks_.Find(bookmark);
  }
  if (found == bookmarks_.size()) {
    return Status::InvalidArgument("ce signet ne désigne aucun enregistrement du jeu", jet::errors::kNotABookmark);
  }
  return ShowRecordAt(found);
}

Status RecordSet::Write(const std::vector<NamedValue>& values, const std::vector<NamedValue>& shown) {
  ZORPA_RETURN_IF_ERROR(LoadAll());
  if (state_ == State::kNewRecord) {
    // Empty fields are left out, so that the table's defaults apply to them.
    std::vector<NamedValue> given;
    for (const NamedValue& v : values) {
      if (!v.value.is_null()) given.push_back(v);
    }
    ZORPA_ASSIGN_OR_RETURN(Bookmark added, store_.Insert(given));
    bookmarks_.Append(added);
    last_modified_ = added;
    return ShowRecordAt(bookmarks_.size() - 1);
  }
  if (state_ != State::kOnRecord) return NoCurrentRecord();
  const Bookmark current = bookmarks_[position_];
  ZORPA_ASSIGN_OR_RETURN(Bookmark rewritten, store_.Update(current, values, shown));
  bookmarks_.Replace(position_, rewritten);
  last_modified_ = std::move(rewritten);
  return ShowRecordAt(position_);
}

}  // namespace zorpa::platform
