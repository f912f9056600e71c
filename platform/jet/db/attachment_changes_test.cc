/*
 * Checks attachment changes on a copy of a sample database, by reading the files back through the
 * table and, when mdb-reader is there, by decoding what it finds in the hidden table. The fixture
 * gives each test its own copy; Change wraps a test's calls in one write, and Files takes the
 * picture that is compared with what is expected. The tests cover changes that succeed, refusals
 * that must leave the files as they were, and a new row that needs a complex id before it can hold
 * a file.
 */
#include "platform/jet/db/attachment_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/table_attachments.h"
#include "platform/jet/rows/attachment_data.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

std::vector<uint8_t> BytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A copy of the sample Access made, whose Table1 has an attachment column
// « attach-data »: row2 holds test_data.txt and test_data2.txt, row4
// test_data2.txt, row1 and row3 nothing.
class AttachmentChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = testing::FixturesDir();
    // A skip here leaves path_ empty and db_ null, and TearDown still runs, hence its test of
    // path_.
    if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
    path_ = testing::MakeTempDir() + "/complexe.accdb";
    ASSERT_TRUE(testing::CopyFile(dir + "/ace/complex2010.accdb", path_));
    db_ = testing::OpenForWriting(path_);
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    db_.reset();
    if (!path_.empty()) std::filesystem::remove_all(std::filesystem::path(path_).parent_path());
  }

  // The row whose id is `key`.
  RowLocation RowOf(const TableDef& table, std::u16string_view key) {
    // Walks the table and compares the first column, which holds the row's name in Table1. A
    // missing row marks the test failed without stopping it, and a default location is returned.
    TableScan scan(db_->pager(), table);
    std::vector<Value> values;
    while (scan.Next()) {
      EXPECT_TRUE(DecodeRowValues(db_->pager(), table, scan.row(), &values).ok());
      if (values[0] == Value::Text(std::u16string(key))) return scan.location();
    }
    ADD_FAILURE() << "no row " << Utf16ToUtf8(key);
    return {};
  }

  // Runs `change` on Table1 in one write, committed when it succeeds.
  Status Change(const std::function<Status(RowChanges&, TableDef&)>& change) {
    return db_->Write([&]() -> Status {
      // RowChanges is built inside the write, and the first failing status is what Write gets from
      // the lambda, so several calls in one change stand or fall together.
      RowChanges changes(*db_);
      ZORPA_ASSIGN_OR_RETURN(TableDef * table, changes.Table(u"Table1"));
      return change(changes, *table);
    });
  }

  // Each row's files as we read them back: "row2/test_data.txt" → content.
  std::map<std::string, std::vector<uint8_t>> Files() {
    std::map<std::string, std::vector<uint8_t>> files;
    Result<TableDef> table = db_->OpenTable(u"Table1");
    EXPECT_TRUE(table.ok());
    Status walked = ForEachAttachment(*db_, *table, [&](const TableAttachment& a) {
      EXPECT_TRUE(a.problem.ok()) << a.problem.message();
      // The key joins row and file name since one name may occur in several rows, as
      // test_data2.txt does in row2 and row4.
      files[Utf16ToUtf8(a.primary_key[0].text()) + "/" + Utf16ToUtf8(a.file_name)] = a.content;
      return Status::Ok();
    });
    EXPECT_TRUE(walked.ok()) << walked.message();
    return files;
  }

  std::string path_;
  std::unique_ptr<Database> db_;
};

// The FileData of the attachment column's hidden table as mdb-reader reads
// it, by file name, in hexadecimal.
std::multimap<std::string, std::string> StoredByMdbReader(const std::string& file) {
  const std::string script = std::filesystem::path(testing::MdbReaderScript()).replace_filename("mdb_reader_attachments.mjs");
  testing::CommandOutput out = testing::RunCommand("node " + testing::ShellQuote(script) + " " + testing::ShellQuote(file));
  EXPECT_EQ(out.exit_code, 0) << out.output;
  // A multimap, because the entries are kept by file name without the row, and two rows may hold
  // the same name.
  std::multimap<std::string, std::string> found;
  std::istringstream lines(out.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    // Only lines of four tab-separated fields count: the word stored, a field containing
    // attach-data, the file name and its bytes in hexadecimal.
    if (fields.size() == 4 && fields[0] == "stored" && fields[1].find("attach-data") != std::string::npos)
      found.emplace(fields[2], fields[3]);
  }
  return found;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // High half first, in lower case: 255 gives ff and 10 gives 0a.
  for (uint8_t b : bytes) hex += {digits[b >> 4], digits[b & 15]};
  return hex;
}

TEST_F(AttachmentChanges, AddReplaceAndRemoveReadBackByteForByteAndForMdbReader) {
  // 304 bytes, nearly all the same letter, so that deflating clearly shortens them.
  const std::vector<uint8_t> text = BytesOf(std::string(300, 'a') + "fin\n");
  const std::vector<uint8_t> picture = BytesOf("\xFF\xD8\xFF\xE0 pas vraiment une image");
  const std::vector<uint8_t> again = BytesOf("remplacé\n");
  Status done = Change([&](RowChanges& changes, TableDef& table) -> Status {
    ZORPA_RETURN_IF_ERROR(AddAttachment(*db_, changes, table, RowOf(table, u"row1"), u"attach-data",
                                        {u"notes.txt", text}));
    ZORPA_RETURN_IF_ERROR(AddAttachment(*db_, changes, table, RowOf(table, u"row1"), u"attach-data",
                                        {u"Photo.JPG", picture}));
    ZORPA_RETURN_IF_ERROR(ReplaceAttachment(*db_, changes, table, RowOf(table, u"row4"), u"attach-data",
                                            {u"test_data2.txt", again}));
    // Written in another letter case than the stored test_data.txt, to check that removal ignores
    // case.
    return RemoveAttachment(*db_, changes, table, RowOf(table, u"row2"), u"attach-data", u"TEST_DATA.txt");
  });
  ASSERT_TRUE(done.ok()) << done.message();
  testing::ExpectCheckClean(*db_);

  std::map<std::string, std::vector<uint8_t>> files = Files();
  // Three files at the start, two added, one removed; the replacement changes no count.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files["row1/notes.txt"], text);
  EXPECT_EQ(files["row1/Photo.JPG"], picture);
  EXPECT_EQ(files["row4/test_data2.txt"], again);
  EXPECT_EQ(files.count("row2/test_data2.txt"), 1u);
  EXPECT_EQ(files.count("row2/test_data.txt"), 0u);
  // Closed before another process reads the file from disk.
  db_.reset();

  if (testing::MdbReaderScript().empty()) GTEST_SKIP() << "skipped: node or mdb-reader missing";
  // mdb-reader does not give out this table's cells, but reads its hidden
  // table: each FileData there, decoded, is the file; text is deflated and a
  // picture kept as it is, as Access stores them.
  std::multimap<std::string, std::string> stored = StoredByMdbReader(path_);
  std::multiset<std::pair<std::string, std::string>> decoded;
  for (const auto& [name, hex] : stored) {
    std::vector<uint8_t> data;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) data.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    Result<AttachmentContent> content = DecodeAttachmentData(data);
    ASSERT_TRUE(content.ok()) << name << ": " << content.status().message();
    decoded.emplace(name, HexOf(content->file));
  }
  // test_data2.txt appears twice, for row4's new bytes and row2's untouched ones. Multisets keep
  // such repeats and make the order of the lines irrelevant.
  std::multiset<std::pair<std::string, std::string>> expected = {{"notes.txt", HexOf(text)},
                                                                 {"Photo.JPG", HexOf(picture)},
                                                                 {"test_data2.txt", HexOf(again)},
                                                                 {"test_data2.txt", HexOf(files["row2/test_data2.txt"])}};
  EXPECT_EQ(decoded, expected);
  ASSERT_EQ(stored.count("notes.txt"), 1u);
  // Eight digits are the first four bytes: 01000000 goes with the deflated text here, 00000000
  // with the picture kept as it is.
  EXPECT_EQ(stored.find("notes.txt")->second.substr(0, 8), "01000000");
  // With two digits a byte, the stored form must take fewer than 608 digits for the 304 bytes of
  // text.
  EXPECT_LT(stored.find("notes.txt")->second.size(), 2 * text.size());
  ASSERT_EQ(stored.count("Photo.JPG"), 1u);
  EXPECT_EQ(stored.find("Photo.JPG")->second.substr(0, 8), "00000000");
}

TEST_F(AttachmentChanges, RefusalsChangeNothing) {
  // Taken before the first case; as each case must be refused, one comparison at the end covers
  // them all.
  const std::map<std::string, std::vector<uint8_t>> before = Files();
  struct Case {
    const char* what;
    std::function<Status(RowChanges&, TableDef&)> change;
    Code code;
  };
  const std::vector<uint8_t> bytes = BytesOf("x");
  std::vector<Case> cases = {
      {"a name the row has already, letter case aside",
       [&](RowChanges& c, TableDef& t) {
         return AddAttachment(*db_, c, t, RowOf(t, u"row4"), u"attach-data", {u"Test_Data2.TXT", bytes});
       },
       Code::kConstraint},
      {"no name", [&](RowChanges& c, TableDef& t) {
         return AddAttachment(*db_, c, t, RowOf(t, u"row4"), u"attach-data", {u"", bytes});
       },
       Code::kInvalidArgument},
      {"replacing a file the row does not have",
       [&](RowChanges& c, TableDef& t) {
         // row2 has a file of this name but row4 has not, so the search must stay within the one
         // cell.
         return ReplaceAttachment(*db_, c, t, RowOf(t, u"row4"), u"attach-data", {u"test_data.txt", bytes});
       },
       Code::kNotFound},
      {"removing a file the row does not have",
       [&](RowChanges& c, TableDef& t) {
         return RemoveAttachment(*db_, c, t, RowOf(t, u"row3"), u"attach-data", u"test_data2.txt");
       },
       Code::kNotFound},
      {"a column of multiple values",
       [&](RowChanges& c, TableDef& t) {
         // This column is complex too but of another kind, so the lookup of an attachment cell
         // must turn it down.
         return AddAttachment(*db_, c, t, RowOf(t, u"row3"), u"multi-value-data", {u"a.txt", bytes});
       },
       Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    Status refused = Change(c.change);
    EXPECT_EQ(refused.code(), c.code) << c.what << ": " << refused.message();
  }
  EXPECT_EQ(Files(), before);
  testing::ExpectCheckClean(*db_);
}

// A new row gets the table's next complex id in each of its complex cells,
// and the counter Access keeps in the table's definition moves with it.
TEST_F(AttachmentChanges, ANewRowTakesTheNextComplexIdAndCanHoldFiles) {
  Result<TableDef> before = db_->OpenTable(u"Table1");
  ASSERT_TRUE(before.ok());
  // The 9 expected further down rests on this starting value: the last id given out is 8, so the
  // new row takes the next.
  ASSERT_EQ(before->last_complex_id, 8u);
  Status done = Change([&](RowChanges& changes, TableDef& table) -> Status {
    // Only the key is given; the complex cells are left for Insert to fill.
    std::vector<Value> values(table.columns.size());
    values[0] = Value::Text(u"row5");
    ZORPA_ASSIGN_OR_RETURN(RowLocation where, changes.Insert(table, values));
    // The location comes from the insert in the same write, so the file is attached to a row not
    // yet committed.
    return AddAttachment(*db_, changes, table, where, u"attach-data", {u"a.txt", BytesOf("un")});
  });
  ASSERT_TRUE(done.ok()) << done.message();
  Result<TableDef> after = db_->OpenTable(u"Table1");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->last_complex_id, 9u);
  const RowLocation row5 = RowOf(*after, u"row5");
  PageRef holder;
  Result<Bytes> row = ResolveRow(db_->pager(), *after, row5, &holder);
  ASSERT_TRUE(row.ok());
  std::vector<Value> values;
  ASSERT_TRUE(DecodeRowValues(db_->pager(), *after, *row, &values).ok());
  // The id belongs to the row and not to one column, so each complex cell must hold 9, whether or
  // not it was given a file.
  for (size_t i = 0; i < after->columns.size(); ++i)
    if (after->columns[i].type == ColumnType::kComplex) EXPECT_EQ(values[i], Value::Integer(9)) << i;
  EXPECT_EQ(Files()["row5/a.txt"], BytesOf("un"));
  testing::ExpectCheckClean(*db_);
}

}  // namespace
}  // namespace zorpa::jet
