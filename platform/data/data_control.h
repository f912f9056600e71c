// The data control: owns the connection to the database, the record set built
// from RecordSource, and the binding of fields to its columns. It keeps each
// bound field showing the current record, and writes what was typed into them
// when asked to (SaveBoundFields) or before it leaves a record for another
// one. When that save on leaving is refused, the user is asked whether to drop
// the typed text: nothing typed is lost without asking.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/bound_field.h"
#include "platform/data/record_set.h"
#include "platform/data/record_store.h"

namespace zorpa::platform {

using StoreOpener = std::function<Result<std::unique_ptr<RecordStore>>(const std::string& path)>;

// Asked when the save made before leaving a record is refused, with the
// refusal: true drops the typed text and lets the move go on; false keeps the
// text and cancels the move.
using AbandonQuestion = std::function<bool(const Status& refused)>;

class DataControl : private RecordSetObserver {
 public:
  // `desktop` is where "C:\WINDOWS\Bureau" is on this system.
  DataControl(std::u16string database_name, std::u16string record_source, StoreOpener open_store,
              std::string desktop);
  ~DataControl() override;

  void Bind(BoundField* field, std::u16string data_field);
  bool IsBound(const BoundField* field) const;
  // Without a question, a refused save on leaving fails the move as it is.
  void SetAbandonQuestion(AbandonQuestion question) { abandon_question_ = std::move(question); }

  // Opens the database and builds the first record set; the window calls it
  // once, after its fields are bound. A failure leaves the fields empty.
  Status Open();
  // The file that Open looks for.
  const std::string& resolved_path() const { return resolved_path_; }
  // Where Open stopped, so that the window can say what it found there.
  enum class OpenFailure { kNone, kNoFile, kNotADatabase, kNoRecordSource };
  OpenFailure open_failure() const { return open_failure_; }
  // True when the database could be opened for reading only: nothing typed
  // can be saved, nothing deleted.
  bool ReadOnly() const { return store_ && store_->ReadOnly(); }
  // Ok when SUPPRIMER can delete the current record: there is one, and the
  // file may be written. Asked before the user is asked to confirm.
  Status CheckDeletable();
  // The bound columns' names, in binding order.
  std::vector<std::u16string> BoundColumns() const;

  const std::u16string& record_source() const { return record_source_; }
  Status SetRecordSource(std::u16string record_source);
  // Rebuilds the record set from RecordSource; the first record is current.
  // When the user keeps a refused edit, RecordSource goes back to the text
  // the record set was built from, and fails with Code::kCancelled.
  Status Refresh();
  // The record set held now; fails when the database could not be opened.
  Result<RecordSet*> Recordset();
  // Writes the bound fields' texts into the new or current record and saves it.
  Status SaveBoundFields();
  // Writes the typed text, if any, before the program ends; a refused save
  // asks the abandon question (kCancelled when the text is kept).
  Status FinishEditing();
  // Writes the typed text, if any; a refusal is returned as it is, and the
  // text stays.
  Status SaveTypedText();

  // Escape in `field`: when it holds typed text, puts back its stored value;
  // otherwise puts back all the fields, which also ends a new record never
  // saved. The stored values are read again from the table, so that a record
  // another program changed shows its new values.
  Status Undo(BoundField* field);

  // True when a bound field holds text other than what it was given.
  bool HasTypedChanges() const;

 private:
  struct Binding {
    BoundField* field;
    std::u16string data_field;
    std::u16string shown;  // the text the field was last given
  };

  Status BeforeLeavingRecord() override;
  void CurrentRecordChanged() override;
  Status CheckBoundColumns(const RecordSet& set) const;
  Binding* BindingOf(const BoundField* field);
  // The field with typed text whose value the engine refused, when it says.
  const Binding* FieldRefusedIn(const Status& refused) const;
  Status UndoField(Binding& binding);
  Status UndoRecord();

  std::u16string database_name_;
  std::u16string record_source_;
  std::u16string built_from_;  // the record source of the record set held now
  StoreOpener open_store_;
  std::string desktop_;
  std::string resolved_path_;
  Status open_status_;
  OpenFailure open_failure_ = OpenFailure::kNone;
  bool opened_ = false;
  std::unique_ptr<RecordStore> store_;
  std::unique_ptr<RecordSet> record_set_;
  std::vector<Binding> bindings_;
  AbandonQuestion abandon_question_;
};

}  // namespace zorpa::platform
