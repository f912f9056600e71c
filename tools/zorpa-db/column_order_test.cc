// A table whose column descriptors are stored in name order, as Access
// stores some: schema, export and SELECT * list its columns by column number,
// each value under its own column, and the independent readers agree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/jet/db/database.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/tdef_writer.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"

namespace zorpa::jet {
namespace {

using testing::HaveProgram;
using testing::RunCommand;
using testing::ShellQuote;

// What `command` prints, without its carriage returns.
std::string Output(const std::string& command) {
  std::string out = RunCommand(command).output;
  std::erase(out, '\r');
  return out;
}

std::string Tool(const std::string& args) { return Output(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Columns Zone, Article, Montant (numbers 0, 1, 2), then the descriptors and
// their names rewritten in name order: Article, Montant, Zone.
void MakeNameOrderedTable(const std::string& path, JetVersion version) {
  std::remove(path.c_str());
  auto db = testing::NewDatabase(path, version);
  ASSERT_TRUE(db);
  Pager& pager = db->pager();
  NewTable design{u"stock",
                  {{u"Zone", ColumnType::kLong}, {u"Article", ColumnType::kText, 40}, {u"Montant", ColumnType::kCurrency}},
                  {{u"Article", {u"Article"}, IndexKind::kPlain}}};
  Status written = db->Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(TableDef table, CreateTable(*db, design));
    TableWriter writer(*db, table);
    ZORPA_RETURN_IF_ERROR(writer.Insert({Value::Integer(7), Value::Text(u"vis"), Value::Currency(12500)}).status());
    ZORPA_RETURN_IF_ERROR(writer.Insert({Value::Integer(3), Value::Text(u"écrou"), Value::Currency(4000)}).status());
    std::stable_sort(table.columns.begin(), table.columns.end(),
                     [](const ColumnDef& a, const ColumnDef& b) { return a.name < b.name; });
    if (table.columns.front().name != u"Article") return Status::InvalidArgument("Article n'est pas la première");
    ZORPA_ASSIGN_OR_RETURN(auto buffer, EncodeTableDef(pager.format(), table));
    ZORPA_ASSIGN_OR_RETURN(std::vector<Page> images, SplitTdefIntoPages(pager.format(), buffer, table.pages));
    for (size_t i = 0; i < images.size(); ++i) {
      ZORPA_ASSIGN_OR_RETURN(Page * page, pager.Modify(table.pages[i]));
      *page = images[i];
    }
    return Status::Ok();
  });
  ASSERT_TRUE(written.ok()) << written.message();

  auto read = db->OpenTable(u"stock");
  ASSERT_TRUE(read.ok()) << read.status().message();
  ASSERT_EQ(read->columns.size(), 3u);
  EXPECT_EQ(read->columns[0].name, u"Zone");
  EXPECT_EQ(read->columns[2].name, u"Montant");
  EXPECT_EQ(U16(Bytes(read->buffer), read->columns[1].descriptor_offset + TdefLayout::For(version).column_number), 1)
      << "Article's descriptor is still stored first";
  EXPECT_LT(read->columns[1].descriptor_offset, read->columns[0].descriptor_offset);
}

class NameOrderedColumns : public ::testing::TestWithParam<JetVersion> {};

TEST_P(NameOrderedColumns, AreListedByColumnNumberEverywhere) {
  const std::string path = ::testing::TempDir() + "zorpa-order-" + std::to_string(::getpid()) + ".mdb";
  MakeNameOrderedTable(path, GetParam());
  if (::testing::Test::HasFatalFailure()) return;

  const std::string schema = Tool("schema " + ShellQuote(path) + " stock");
  size_t zone = schema.find("« Zone »"), article = schema.find("« Article »"), montant = schema.find("« Montant »");
  ASSERT_NE(zone, std::string::npos) << schema;
  EXPECT_LT(zone, article) << schema;
  EXPECT_LT(article, montant) << schema;

  const std::string want = "\"Zone\",\"Article\",\"Montant\"\n7,\"vis\",1.2500\n3,\"écrou\",0.4000\n";
  EXPECT_EQ(Tool("export " + ShellQuote(path) + " stock"), want);
  EXPECT_EQ(Tool("query " + ShellQuote(path) + " " + ShellQuote("SELECT * FROM stock")), want);
  EXPECT_EQ(Tool("query " + ShellQuote(path) + " " + ShellQuote("SELECT * FROM stock WHERE Article='vis'")),
            "\"Zone\",\"Article\",\"Montant\"\n7,\"vis\",1.2500\n");
  EXPECT_NE(Tool("check " + ShellQuote(path)).find("aucun problème"), std::string::npos);

  if (HaveProgram("mdb-export")) {
    EXPECT_EQ(FirstLine(Output("mdb-export " + ShellQuote(path) + " stock")), "Zone,Article,Montant");
  }
  std::string script = std::string(ZORPA_SOURCE_DIR) + "/tests/oracle/mdb_reader_export.mjs";
  if (HaveProgram("node") && ::access(script.c_str(), R_OK) == 0) {
    std::string theirs = Output("node " + ShellQuote(script) + " " + ShellQuote(path) + " stock");
    EXPECT_EQ(FirstLine(theirs), "Zone,Article,Montant");
    EXPECT_EQ(theirs.substr(theirs.find('\n')), want.substr(want.find('\n'))) << "the same values under each column";
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(BothVersions, NameOrderedColumns, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

}  // namespace
}  // namespace zorpa::jet
