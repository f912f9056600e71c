#include "platform/data/data_control.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/data/database_path.h"
#include "platform/data/refusal_words.h"
#include "platform/data/value_text.h"
#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"

namespace zorpa::platform {

namespace {

using jet::Quoted;

}  // namespace

DataControl::DataControl(std::u16string database_name, std::u16string record_source,
                         StoreOpener open_store, std::string desktop)
    : database_name_(std::move(database_name)),
      record_source_(std::move(record_source)),
      open_store_(std::move(open_store)),
      desktop_(std::move(desktop)) {}

DataControl::~DataControl() = default;

void DataControl::Bind(BoundField* field, std::u16string data_field) {
  bindings_.push_back(Binding{field, std::move(data_field), field->Text()});
}

DataControl::Binding* DataControl::BindingOf(const BoundField* field) {
  for (Binding& b : bindings_) {
    if (b.field == field) return &b;
  }
  return nullptr;
}

bool DataControl::IsBound(const BoundField* field) const {
  return const_cast<DataControl*>(this)->BindingOf(field) != nullptr;
}

Status DataControl::Open() {
  opened_ = true;
  resolved_path_ = ResolveDatabasePath(database_name_, desktop_);
  std::error_code error;
  if (!std::filesystem::is_regular_file(resolved_path_, error)) {
    open_status_ =
        Status::NotFound("le fichier " + jet::QuotedPath(resolved_path_) + " est introuvable", jet::errors::kFileNotFound);
    open_failure_ = OpenFailure::kNoFile;
    return open_status_;
  }
  Result<std::unique_ptr<RecordStore>> store = open_store_(resolved_path_);
  if (!store.ok()) {
    open_status_ = store.status();
    open_failure_ = OpenFailure::kNotADatabase;
    return open_status_;
  }
  store_ = std::move(store).value();
  open_status_ = Status::Ok();
  const Status built = Refresh();
  open_failure_ = built.ok() ? OpenFailure::kNone : OpenFailure::kNoRecordSource;
  return built;
}

std::vector<std::u16string> DataControl::BoundColumns() const {
  std::vector<std::u16string> columns;
  for (const Binding& b : bindings_) columns.push_back(b.data_field);
  return columns;
}

Status DataControl::CheckDeletable() {
  ZORPA_ASSIGN_OR_RETURN(RecordSet * set, Recordset());
  if (!set->HasCurrentRecord()) return Status::NotFound("aucun enregistrement en cours", jet::errors::kNoCurrentRecord);
  if (ReadOnly()) {
    return Status::ReadOnly("la base " + jet::QuotedPath(resolved_path_) +
                            " est en lecture seule : rien ne peut y être supprimé");
  }
  return Status::Ok();
}

Status DataControl::SetRecordSource(std::u16string record_source) {
  record_source_ = std::move(record_source);
  return Status::Ok();
}

Status DataControl::CheckBoundColumns(const RecordSet& set) const {
  for (const Binding& b : bindings_) {
    if (set.ColumnIndex(b.data_field) < 0) {
      return Status::NotFound("la colonne " + Quoted(b.data_field) + " n'existe pas dans " + Quoted(record_source_),
                              jet::errors::kItemNotFound);
    }
  }
  return Status::Ok();
}

Status DataControl::Refresh() {
  if (record_set_) {
    const Status left = BeforeLeavingRecord();
    // The user kept the edit: the filter does not take place at all.
    if (left.code() == jet::Code::kCancelled) record_source_ = built_from_;
    ZORPA_RETURN_IF_ERROR(left);
  }
  if (!store_) return opened_ ? open_status_ : Status::NotFound("la base de données n'est pas ouverte");
  ZORPA_ASSIGN_OR_RETURN(Selection selection, store_->Select(record_source_));
  RecordSetObserver& observer = *this;
  auto rebuilt = std::make_unique<RecordSet>(*store_, std::move(selection), observer);
  ZORPA_RETURN_IF_ERROR(CheckBoundColumns(*rebuilt));
  record_set_ = std::move(rebuilt);
  built_from_ = record_source_;
  return record_set_->ShowFirst();
}

Result<RecordSet*> DataControl::Recordset() {
  if (record_set_) return record_set_.get();
  if (!store_) return opened_ ? open_status_ : Status::NotFound("la base de données n'est pas ouverte");
  return Status::NotFound("aucun jeu d'enregistrements n'a pu être construit depuis " +
                          Quoted(record_source_));
}

bool DataControl::HasTypedChanges() const {
  for (const Binding& b : bindings_) {
    if (b.field->Text() != b.shown) return true;
  }
  return false;
}

Status DataControl::SaveBoundFields() {
  ZORPA_ASSIGN_OR_RETURN(RecordSet * set, Recordset());
  if (!set->HasCurrentRecord() && !set->IsNewRecordPending()) {
    return Status::NotFound("aucun enregistrement en cours", jet::errors::kNoCurrentRecord);
  }
  std::vector<NamedValue> values, shown;
  for (const Binding& b : bindings_) {
    const ColumnInfo& column = set->columns()[static_cast<size_t>(set->ColumnIndex(b.data_field))];
    const Value& original = set->CurrentValues()[static_cast<size_t>(set->ColumnIndex(b.data_field))];
    const std::u16string text = b.field->Text();
    // Text left as it was shown keeps its value exactly (no round trip
    // through the French display of a real number).
    Value value = original;
    if (text != b.shown) {
      Result<Value> typed = TextToValue(text, column);
      if (!typed.ok()) return InPlainWords(typed.status(), column, text);
      value = std::move(typed).value();
    }
    values.push_back(NamedValue{column.name, std::move(value)});
    shown.push_back(NamedValue{column.name, original});
  }
  const Status written = set->Write(values, shown);
  if (written.ok()) return written;
  const Binding* field = FieldRefusedIn(written);
  if (!field) return written;
  const ColumnInfo& column = set->columns()[static_cast<size_t>(set->ColumnIndex(field->data_field))];
  return InPlainWords(written, column, field->field->Text());
}

const DataControl::Binding* DataControl::FieldRefusedIn(const Status& refused) const {
  for (const Binding& b : bindings_) {
    const std::u16string text = b.field->Text();
    if (text == b.shown) continue;
    // The engine's key refusal names the character, not the column.
    if (IsUnindexableCharacter(refused)) {
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) return &b;
      }
      continue;
    }
    if (refused.message().find(jet::Quoted(b.data_field)) != std::string::npos) return &b;
  }
  return nullptr;
}

Status DataControl::SaveTypedText() {
  if (!HasTypedChanges()) return Status::Ok();
  if (record_set_ && !record_set_->HasCurrentRecord() && !record_set_->IsNewRecordPending()) {
    // Text typed into empty fields belongs to no record: say so rather than
    // drop it, and let the user clear it.
    return Status::NotFound("aucun enregistrement en cours ne peut recevoir le texte saisi : effacez-le pour continuer",
                            jet::errors::kNoCurrentRecord);
  }
  return SaveBoundFields().WithContext("le texte saisi n'a pas pu être enregistré");
}

Status DataControl::BeforeLeavingRecord() {
  const Status saved = SaveTypedText();
  if (saved.ok() || !abandon_question_) return saved;
  if (!abandon_question_(saved)) return Status::Cancelled("le texte saisi est gardé");
  // Dropped: the stored values come back, and the move goes on from there.
  for (Binding& b : bindings_) b.field->SetText(b.shown);
  if (!record_set_) return Status::Ok();
  if (record_set_->IsNewRecordPending()) return record_set_->CancelNew();
  // As the table holds them now; when they cannot be read, the move that
  // follows reads the table itself and says what is wrong.
  (void)record_set_->Reread();
  return Status::Ok();
}

Status DataControl::FinishEditing() { return BeforeLeavingRecord(); }

Status DataControl::Undo(BoundField* field) {
  Binding* binding = BindingOf(field);
  if (!binding) return Status::Ok();
  if (binding->field->Text() != binding->shown) return UndoField(*binding);
  return UndoRecord();
}

Status DataControl::UndoField(Binding& undone) {
  // The other fields keep what was typed into them.
  std::vector<std::optional<std::u16string>> typed;
  for (const Binding& b : bindings_) {
    if (&b != &undone && b.field->Text() != b.shown) {
      typed.emplace_back(b.field->Text());
    } else {
      typed.emplace_back();
    }
  }
  undone.field->SetText(undone.shown);
  if (!record_set_ || !record_set_->HasCurrentRecord()) return Status::Ok();
  // When the table cannot be read now, the value shown last stays back in
  // the field, and the next save or move says what is wrong.
  if (!record_set_->Reread().ok()) return Status::Ok();
  for (size_t i = 0; i < bindings_.size(); ++i) {
    if (typed[i]) bindings_[i].field->SetText(*typed[i]);
  }
  return Status::Ok();
}

Status DataControl::UndoRecord() {
  for (Binding& b : bindings_) b.field->SetText(b.shown);
  if (!record_set_) return Status::Ok();
  if (record_set_->IsNewRecordPending()) return record_set_->CancelNew();
  return record_set_->Reread();
}

void DataControl::CurrentRecordChanged() {
  const std::vector<Value>& values = record_set_->CurrentValues();
  for (Binding& b : bindings_) {
    const int column = record_set_->ColumnIndex(b.data_field);
    b.shown = values.empty() || column < 0 ? u"" : ValueToText(values[static_cast<size_t>(column)]);
    b.field->SetText(b.shown);
  }
}

}  // namespace zorpa::platform
