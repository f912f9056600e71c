#include "platform/jet/postgresql/postgresql_copy.h"

#include <gtest/gtest.h>

namespace zorpa::jet::postgresql {
namespace {

using migrate::PlannedColumn;
using migrate::PlannedTable;

class RowsOf : public migrate::RowSource {
 public:
  explicit RowsOf(std::vector<std::vector<Value>> rows) : rows_(std::move(rows)) {}
  Result<bool> Next(std::vector<Value>* row) override {
    if (next_ == rows_.size()) return false;
    *row = rows_[next_++];
    return true;
  }

 private:
  std::vector<std::vector<Value>> rows_;
  size_t next_ = 0;
};

PlannedTable TextAndBytes() {
  PlannedTable table;
  table.source_name = u"Notes";
  PlannedColumn text;
  text.source_name = u"Texte";
  text.type = ColumnType::kMemo;
  PlannedColumn bytes;
  bytes.source_name = u"Objet";
  bytes.type = ColumnType::kOle;
  table.columns = {text, bytes};
  return table;
}

// What psql reads back must be what was sent: COPY's escapes both ways, the end mark \. of a
// script only ever as a whole line of its own.
TEST(PostgresqlCopy, TextsAndBytesAreEscapedSoThatTheyComeBackAsSent) {
  PlannedTable table = TextAndBytes();
  const std::u16string awkward = u"a\tb\\c\r\nd\\.\n\\N";
  RowsOf rows({{Value::Text(awkward), Value::Binary({0x00, 0x5C, 0xFF})},
               {Value::Text(u"\\."), Value::Null()},
               {Value::Text(u""), Value::Binary({})}});
  std::string sent;
  ASSERT_TRUE(EncodeCopyRows(table, rows, [&](std::string_view piece) {
                sent.append(piece);
                return Status::Ok();
              }).ok());
  EXPECT_EQ(sent, "a\\tb\\\\c\\r\\nd\\\\.\\n\\\\N\t\\\\x005cff\n\\\\.\t\\N\n\t\\\\x\n");

  std::vector<std::optional<std::string>> fields;
  SplitCopyLine(sent.substr(0, sent.find('\n')), &fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], std::optional<std::string>("a\tb\\c\r\nd\\.\n\\N"));
  EXPECT_EQ(fields[1], std::optional<std::string>("\\x005cff"));
  SplitCopyLine("\\N\t", &fields);
  EXPECT_EQ(fields, (std::vector<std::optional<std::string>>{std::nullopt, std::string()}));
}

TEST(PostgresqlCopy, ATextWithTheNulCharacterIsRefusedWithItsTableAndRow) {
  PlannedTable table = TextAndBytes();
  RowsOf rows({{Value::Text(u"bien"), Value::Null()}, {Value::Text(std::u16string(u"nul\0ici", 7)), Value::Null()}});
  Status sent = EncodeCopyRows(table, rows, [](std::string_view) { return Status::Ok(); });
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.message(),
            "table « Notes », ligne 2 : la colonne « Texte » a une valeur qui contient le caractère nul (U+0000), que "
            "PostgreSQL ne peut pas enregistrer dans un texte");
}

}  // namespace
}  // namespace zorpa::jet::postgresql
