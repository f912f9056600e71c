// The data control: owns the connection to the database, the record set built
// from RecordSource, and the binding of fields to its columns. It keeps each
// bound field showing the current record, and writes what was typed into them
// when asked to (SaveBoundFields) or before it leaves a record for another
// one, so that nothing typed is lost without a word.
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

class DataControl : private RecordSetObserver {
 public:
  // `desktop` is where "C:\WINDOWS\Bureau" is on this system.
  DataControl(std::u16string database_name, std::u16string record_source, StoreOpener open_store,
              std::string desktop);
  ~DataControl() override;

  void Bind(BoundField* field, std::u16string data_field);

  // Opens the database and builds the first record set; the window calls it
  // once, after its fields are bound. A failure leaves the fields empty.
  Status Open();
  // The file that Open looks for.
  const std::string& resolved_path() const { return resolved_path_; }

  const std::u16string& record_source() const { return record_source_; }
  Status SetRecordSource(std::u16string record_source);
  // Rebuilds the record set from RecordSource; the first record is current.
  Status Refresh();
  // The record set held now; fails when the database could not be opened.
  Result<RecordSet*> Recordset();
  // Writes the bound fields' texts into the new or current record and saves it.
  Status SaveBoundFields();
  // Writes the typed text, if any, before the program ends.
  Status FinishEditing();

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

  std::u16string database_name_;
  std::u16string record_source_;
  StoreOpener open_store_;
  std::string desktop_;
  std::string resolved_path_;
  Status open_status_;
  bool opened_ = false;
  std::unique_ptr<RecordStore> store_;
  std::unique_ptr<RecordSet> record_set_;
  std::vector<Binding> bindings_;
};

}  // namespace zorpa::platform
