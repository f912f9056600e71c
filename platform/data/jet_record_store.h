// The record store of the data control, on our Jet engine: a record set is
// the list of rows a query returns, a bookmark names one row by its place in
// the file and its identity (row_identity.h), and every write is one commit
// of the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/data/record_store.h"
#include "platform/jet/db/database.h"

namespace zorpa::platform {

class JetRecordStore : public RecordStore {
 public:
  explicit JetRecordStore(std::unique_ptr<jet::Database> db) : db_(std::move(db)) {}

  Result<Selection> Select(const std::u16string& record_source) override;
  Result<Row> Fetch(const Bookmark& bookmark) override;
  Result<Bookmark> Insert(const std::vector<NamedValue>& values) override;
  Result<Bookmark> Update(const Bookmark& bookmark, const std::vector<NamedValue>& values,
                const std::vector<NamedValue>& shown) override;
  Status Delete(const Bookmark& bookmark, const std::vector<NamedValue>& shown) override;
  bool ReadOnly() const override { return !db_->pager().writable(); }

 private:
  // The table the last record set came from, read afresh.
  Result<jet::TableDef> CurrentTable();
  // Runs `change` on the table as it is now, as one commit; nothing reaches
  // the file when it fails.
  template <typename Change>
  Status InOneCommit(Change&& change);

  std::unique_ptr<jet::Database> db_;
  std::u16string table_name_;
};

}  // namespace zorpa::platform
