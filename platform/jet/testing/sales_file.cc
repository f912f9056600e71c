#include "platform/jet/testing/sales_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/saved_query_rows.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/database_checks.h"

namespace zorpa::jet::testing {
namespace {

constexpr const char16_t* kSales[] = {
    u"CREATE TABLE clients (id LONG PRIMARY KEY, nom TEXT(20), ville TEXT(20))",
    u"CREATE TABLE commandes (n LONG PRIMARY KEY, client LONG, montant CURRENCY)",
    u"CREATE INDEX commandes_client ON commandes (client)",
    u"INSERT INTO clients VALUES (1, 'Ana', 'Lyon')",
    u"INSERT INTO clients VALUES (2, 'Bob', 'Paris')",
    u"INSERT INTO clients VALUES (3, 'Cy', 'Lyon')",
    u"INSERT INTO clients VALUES (4, 'Dé', NULL)",
    u"INSERT INTO clients VALUES (5, 'Ana', 'Nice')",
    u"INSERT INTO commandes VALUES (10, 1, 5)",
    u"INSERT INTO commandes VALUES (11, 1, 7)",
    u"INSERT INTO commandes VALUES (12, 2, 3)",
    u"INSERT INTO commandes VALUES (13, NULL, 1)",
    u"INSERT INTO commandes VALUES (14, 2, 4)",
    u"INSERT INTO commandes VALUES (15, 5, 2)",
};

std::string Show(const Value& v) {
  if (v.is_null()) return "Null";
  if (v.kind() == Value::Kind::kText) return Utf16ToUtf8(v.text());
  return DescribeValue(v);
}

std::string Joined(const std::vector<std::string>& fields, const char* separator) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : separator) + f;
  return line;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t bar = line.find(" | ", start);
    fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 3;
  }
}

bool IsNumber(const std::string& field) {
  char* end = nullptr;
  std::strtod(field.c_str(), &end);
  return !field.empty() && *end == 0;
}

// The two tables as SQLite's SQL, from our own reading of them.
Result<std::string> SqliteScript(Database& db) {
  std::string script;
  for (const char16_t* table : {u"clients", u"commandes"}) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::string> rows, SelectRows(db, u"SELECT * FROM " + std::u16string(table)));
    script += "CREATE TABLE " + Utf16ToUtf8(table) + " (" + Joined(Fields(rows[0]), ", ") + ");\n";
    for (size_t i = 1; i < rows.size(); ++i) {
      std::vector<std::string> values;
      for (const std::string& field : Fields(Normalized(rows[i])))
        values.push_back(field == "Null" ? "NULL" : IsNumber(field) ? field : "'" + field + "'");
      script += "INSERT INTO " + Utf16ToUtf8(table) + " VALUES (" + Joined(values, ", ") + ");\n";
    }
  }
  return script;
}

}  // namespace

std::string FileKindName(FileKind kind) {
  return kind == FileKind::kJet3 ? "Jet3" : kind == FileKind::kJet4 ? "Jet4" : "Accdb";
}

std::unique_ptr<Database> NewSalesFile(FileKind kind, Env* env) {
  std::unique_ptr<Database> db;
  if (kind == FileKind::kAccdb) {
    CreateOptions accdb = AccdbOptions(kAce2010);
    accdb.env = env;
    const Status made = CreateDatabase("/ventes", accdb);
    EXPECT_TRUE(made.ok()) << made.message();
    if (made.ok()) db = OpenForWriting("/ventes", env);
  } else {
    db = NewDatabase("/ventes", kind == FileKind::kJet3 ? JetVersion::kJet3 : JetVersion::kJet4, env);
  }
  if (!db) return nullptr;
  Status filled = db->Write([&]() -> Status {
    for (const char16_t* text : kSales) {
      ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(text));
      if (std::holds_alternative<InsertStatement>(parsed.statement)) {
        ZORPA_RETURN_IF_ERROR(RunChange(*db, parsed.statement, ChangeContext{}).status());
      } else {
        ZORPA_RETURN_IF_ERROR(RunDefinition(*db, parsed.statement).status());
      }
    }
    return Status::Ok();
  });
  EXPECT_TRUE(filled.ok()) << filled.message();
  return filled.ok() ? std::move(db) : nullptr;
}

Result<std::vector<std::string>> SelectRows(Database& db, std::u16string_view sql) {
  ZORPA_ASSIGN_OR_RETURN(ParsedStatement parsed, ParseStatement(sql));
  if (auto* plain = std::get_if<SelectStatement>(&parsed.statement)) parsed.statement = AsQueryStatement(std::move(*plain));
  auto* query = std::get_if<QueryStatement>(&parsed.statement);
  if (!query) return Status::InvalidArgument("not a SELECT");
  std::vector<std::string> rows;
  QueryOutput output;
  output.columns = [&](const std::vector<std::u16string>& names) {
    std::vector<std::string> texts;
    for (const std::u16string& n : names) texts.push_back(Utf16ToUtf8(n));
    rows.push_back(Joined(texts, " | "));
    return Status::Ok();
  };
  output.row = [&](const std::vector<Value>& r) {
    std::vector<std::string> texts;
    for (const Value& v : r) texts.push_back(Show(v));
    rows.push_back(Joined(texts, " | "));
    return Status::Ok();
  };
  ZORPA_RETURN_IF_ERROR(RunQuery(db, *query, {}, 0, output));
  return rows;
}

std::string Normalized(const std::string& row) {
  std::vector<std::string> fields;
  for (std::string field : Fields(row)) {
    std::string dotted = field;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (IsNumber(dotted)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", std::strtod(dotted.c_str(), nullptr));
      field = text;
    }
    fields.push_back(field);
  }
  return Joined(fields, " | ");
}

Result<std::vector<std::string>> SqliteRows(Database& db, const std::string& sql) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("zorpa-ventes-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string database = folder + "/ventes.sqlite";
  ZORPA_ASSIGN_OR_RETURN(std::string script, SqliteScript(db));
  CommandOutput made = RunCommand("printf '%s' " + ShellQuote(script) + " | sqlite3 " + ShellQuote(database));
  CommandOutput ran = RunCommand("sqlite3 -header -separator ' | ' -nullvalue Null " + ShellQuote(database) + " " +
                                 ShellQuote(sql) + " 2>&1");
  std::filesystem::remove_all(folder);
  if (made.exit_code != 0 || ran.exit_code != 0) return Status::InvalidArgument("sqlite3: " + ran.output);
  std::vector<std::string> rows;
  std::istringstream lines(ran.output);
  for (std::string line; std::getline(lines, line);) rows.push_back(Normalized(line));
  if (rows.empty()) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::string> ours, SelectRows(db, Utf8ToUtf16(sql)));
    rows.push_back(Normalized(ours.front()));
  }
  return rows;
}

void SalesFileTest::SetUp() {
  db_ = NewSalesFile(GetParam(), &env_);
  ASSERT_TRUE(db_);
}

void SalesFileTest::ExpectRows(std::span<const SelectCase> cases) {
  for (const SelectCase& c : cases) {
    Result<std::vector<std::string>> got = SelectRows(*db_, c.sql);
    ASSERT_TRUE(got.ok()) << Utf16ToUtf8(c.sql) << ": " << got.status().message();
    EXPECT_EQ(*got, c.rows) << Utf16ToUtf8(c.sql);
  }
}

void SalesFileTest::ExpectSqliteAgrees(std::span<const SelectCase> cases) {
  if (GetParam() != FileKind::kJet4) GTEST_SKIP() << "one format is enough for the oracle";
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "skipped: sqlite3 is not installed";
  for (const SelectCase& c : cases) {
    const std::string sql = Utf16ToUtf8(c.sql);
    Result<std::vector<std::string>> theirs = SqliteRows(*db_, sql);
    ASSERT_TRUE(theirs.ok()) << sql << ": " << theirs.status().message();
    Result<std::vector<std::string>> ours = SelectRows(*db_, c.sql);
    ASSERT_TRUE(ours.ok()) << sql << ": " << ours.status().message();
    std::vector<std::string> normalized;
    for (const std::string& row : *ours) normalized.push_back(Normalized(row));
    EXPECT_EQ(normalized, *theirs) << sql;
  }
}

}  // namespace zorpa::jet::testing
