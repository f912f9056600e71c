// Form1 over a real .mdb file on the desktop, read and written by the engine:
// a copy of an Access-made sample, a file made by `zorpa-db demo`, or one
// made here through the engine. After a command the tests read the file back
// three ways: through the engine, through the installed mdb-export when there
// is one, and through `zorpa-db check`.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QRegularExpression>

#include "app/form1_test_fixture.h"
#include "platform/data/value_text.h"
#include "platform/jet/check/checker.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/query/query.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/testing/command_output.h"

namespace zorpa::app::testing {

namespace fs = std::filesystem;
using jet::testing::ShellQuote;

// Where a test's produits.mdb comes from.
struct FileSource {
  // kDemoAsAce: the Jet 4 demo file under the header of an Access 2007 file
  // (whose pages are Jet 4's), still named produits.mdb.
  enum Kind { kFixture, kDemo, kKeyedOnProduct, kDemoAsAce };
  const char* label;  // a test name suffix
  Kind kind;
  const char* fixture = "";  // kFixture: under ../shared/fixtures
  jet::JetVersion version = jet::JetVersion::kJet4;
  int rows = 12;  // kDemo: the rows the demo is asked for
};

// Shown by GoogleTest in a test's name and parameter.
inline void PrintTo(const FileSource& source, std::ostream* os) { *os << source.label; }

inline std::string PrintSource(const ::testing::TestParamInfo<FileSource>& info) {
  return info.param.label;
}

// One row of `produits` as the engine reads it, every column.
using EngineRow = std::vector<jet::Value>;

inline std::string ZorpaDb() { return std::string(ZORPA_BINARY_DIR) + "/tools/zorpa-db/zorpa-db"; }

inline bool HaveMdbExport() { return jet::testing::HaveProgram("mdb-export"); }

// The table as mdb-export prints it, one CSV line a row, the header left out.
inline std::vector<std::string> MdbExportRows(const std::string& file) {
  const std::string shown =
      jet::testing::RunCommand("mdb-export " + ShellQuote(file) + " produits 2>/dev/null").output;
  std::vector<std::string> rows;
  for (size_t start = 0; start < shown.size();) {
    size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    std::string row = shown.substr(start, end - start);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    rows.push_back(std::move(row));
    start = end + 1;
  }
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

inline std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The table of products as this file's developer wants it for a unique key
// the window can run into: Produit is the primary key.
inline jet::Status MakeKeyedFile(const std::string& path, jet::JetVersion version) {
  jet::CreateOptions create;
  create.version = version;
  ZORPA_RETURN_IF_ERROR(jet::CreateDatabase(path, create));
  jet::OpenOptions open;
  open.read_only = false;
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Database> db, jet::Database::Open(path, open));
  jet::NewTable t;
  t.name = u"produits";
  t.columns = {{u"Catégorie", jet::ColumnType::kText, 50},
               {u"Produit", jet::ColumnType::kText, 50},
               {u"Prix HT", jet::ColumnType::kCurrency},
               {u"Prix TTC", jet::ColumnType::kCurrency}};
  t.indexes = {{u"PrimaryKey", {u"Produit"}, jet::IndexKind::kPrimaryKey}};
  return db->Write([&]() -> jet::Status {
    ZORPA_ASSIGN_OR_RETURN(jet::TableDef table, jet::CreateTable(*db, t));
    jet::TableWriter writer(*db, table);
    const struct {
      const char16_t* category;
      const char16_t* product;
      int64_t ht, ttc;  // ten-thousandths
    } rows[] = {{u"Riz", u"Riz basmati", 25000, 26400},
                {u"Aliment", u"Farine de blé", 12000, 12700},
                {u"Riz", u"Riz rond", 17500, 18500}};
    for (const auto& r : rows)
      ZORPA_RETURN_IF_ERROR(writer
                                .Insert({jet::Value::Text(r.category), jet::Value::Text(r.product),
                                         jet::Value::Currency(r.ht), jet::Value::Currency(r.ttc)})
                                .status());
    return jet::Status::Ok();
  });
}

class Form1OnRealFileTest : public Form1Test {
 protected:
  // Puts produits.mdb on the test's desktop, made as `source` says. Skips the
  // test when what it needs (the shared samples, the zorpa-db binary) is absent.
  void PlaceFile(const FileSource& source) {
    ASSERT_TRUE(desktop_.isValid());
    file_ = desktop_.path().toStdString() + "/produits.mdb";
    switch (source.kind) {
      case FileSource::kFixture: {
        const fs::path from = fs::path(ZORPA_SHARED_DIR) / "fixtures" / source.fixture;
        if (!fs::exists(from)) GTEST_SKIP() << "skipped: " << from << " is absent";
        fs::copy_file(from, file_, fs::copy_options::overwrite_existing);
        fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
        break;
      }
      case FileSource::kDemo:
      case FileSource::kDemoAsAce: {
        if (!fs::exists(ZorpaDb())) GTEST_SKIP() << "skipped: " << ZorpaDb() << " is not built";
        const std::string command = ShellQuote(ZorpaDb()) + " demo " + ShellQuote(file_) + " --rows " +
                                    std::to_string(source.rows) +
                                    (source.version == jet::JetVersion::kJet3 ? " --jet3" : " --jet4");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        if (source.kind == FileSource::kDemoAsAce) {
          std::fstream file(file_, std::ios::in | std::ios::out | std::ios::binary);
          file.seekp(jet::kHeaderMagicOffset);
          file.write("Standard ACE DB", jet::kHeaderMagicSize);
          file.seekp(jet::kHeaderVersionOffset);
          file.put(char(2));
          ASSERT_TRUE(file.good());
        }
        break;
      }
      case FileSource::kKeyedOnProduct: {
        const jet::Status made = MakeKeyedFile(file_, source.version);
        ASSERT_TRUE(made.ok()) << made.message();
        break;
      }
    }
  }

  // Opens Form1 over the file; the start must report nothing.
  void OpenForm() {
    OpenWith(platform::FormServices{});
    ASSERT_TRUE(reporter_->reports.empty()) << reporter_->reports[0].message();
  }

  void CloseWindow() {
    if (!form_) return;
    form_->FinishEditing();
    form_.reset();
  }

  // Every row of produits, through a handle of its own, in the table's order.
  std::vector<EngineRow> EngineRows() const {
    std::vector<EngineRow> rows;
    jet::Result<std::unique_ptr<jet::Database>> db = jet::Database::Open(file_);
    EXPECT_TRUE(db.ok()) << db.status().message();
    if (!db.ok()) return rows;
    jet::Result<std::unique_ptr<jet::Query>> query = jet::Query::Open(**db, u"produits");
    EXPECT_TRUE(query.ok()) << query.status().message();
    if (!query.ok()) return rows;
    while ((*query)->Next()) rows.push_back((*query)->row());
    EXPECT_TRUE((*query)->status().ok()) << (*query)->status().message();
    return rows;
  }

  // Position of a column of produits in the engine's rows.
  int Column(std::u16string_view name) const {
    jet::Result<std::unique_ptr<jet::Database>> db = jet::Database::Open(file_);
    if (!db.ok()) return -1;
    jet::Result<jet::TableDef> t = (*db)->OpenTable(u"produits");
    return t.ok() ? t->ColumnPosition(name) : -1;
  }

  // The products (the Produit column) of the rows whose Catégorie is
  // `category`, or of every row when it is null; in the table's order.
  QStringList ProductsInFile(const char16_t* category = nullptr) const {
    const int cat = Column(u"Catégorie"), product = Column(u"Produit");
    QStringList names;
    for (const EngineRow& r : EngineRows()) {
      if (category && !(r[size_t(cat)] == jet::Value::Text(category))) continue;
      names << QString::fromStdU16String(r[size_t(product)].text());
    }
    return names;
  }

  std::optional<EngineRow> RowOf(const QString& product) const {
    const int p = Column(u"Produit");
    for (const EngineRow& r : EngineRows()) {
      if (r[size_t(p)] == jet::Value::Text(product.toStdU16String())) return r;
    }
    return std::nullopt;
  }

  // The products the navigation bar ranges over, from the first to the last.
  QStringList ProductsInView() {
    QStringList seen;
    Navigate(platform::NavigationMove::kFirst);
    QString last;
    while (!Field("Text2").isEmpty() && Field("Text2") != last && seen.size() < 10000) {
      last = Field("Text2");
      seen << last;
      Navigate(platform::NavigationMove::kNext);
    }
    return seen;
  }

  // The file is sound by our checker, by `zorpa-db check`, and mdb-export
  // reads the same rows the engine does.
  void ExpectFileSound() {
    {
      jet::Result<std::unique_ptr<jet::Database>> db = jet::Database::Open(file_);
      ASSERT_TRUE(db.ok()) << db.status().message();
      jet::Result<jet::CheckReport> report = jet::CheckDatabase(**db);
      ASSERT_TRUE(report.ok()) << report.status().message();
      EXPECT_TRUE(report->clean()) << report->problems.front();
    }
    if (fs::exists(ZorpaDb())) {
      const std::string command = ShellQuote(ZorpaDb()) + " check " + ShellQuote(file_) + " >/dev/null";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    ExpectMdbExportAgrees();
  }

  // mdb-export lists as many rows as the engine, each product of the engine's
  // rows in the same place.
  void ExpectMdbExportAgrees() {
    if (!HaveMdbExport()) {
      std::printf("mdb-export is missing: the file is not read back by it\n");
      return;
    }
    const std::vector<std::string> exported = MdbExportRows(file_);
    const QStringList products = ProductsInFile();
    ASSERT_EQ(exported.size(), size_t(products.size()));
    for (size_t i = 0; i < exported.size(); ++i) {
      const std::string quoted = "\"" + products[int(i)].toStdString() + "\"";
      EXPECT_NE(exported[i].find(quoted), std::string::npos) << exported[i] << " lacks " << quoted;
    }
  }

  // The one line of mdb-export's output that holds `text`, or "" when mdb-export is missing.
  std::string ExportedLineWith(const std::string& text) {
    if (!HaveMdbExport()) return "";
    std::string found;
    int count = 0;
    for (const std::string& r : MdbExportRows(file_)) {
      if (r.find(text) != std::string::npos) {
        found = r;
        ++count;
      }
    }
    EXPECT_EQ(count, 1) << text;
    return found;
  }

  QString LastReport() const {
    return reporter_->reports.empty() ? QString() : platform::FailureText(reporter_->reports.back());
  }

  std::string file_;
};

// A refusal as the user reads it: the field by name, what to do instead, the
// Jet number last, and none of the engine's words for what lies under a field.
inline void ExpectPlainWords(const QString& message, const char* field) {
  SCOPED_TRACE(message.toStdString());
  EXPECT_TRUE(message.contains(QString::fromUtf8("champ ") + platform::testing::Quoted(QString::fromUtf8(field))));
  EXPECT_TRUE(message.contains("tapez") || message.contains("raccourcissez"));
  EXPECT_TRUE(message.contains(QRegularExpression(" \\(erreur [0-9]{4}\\)($|\n)")));
  for (const char* jargon : {"colonne", "index", "clé", "plan multilingue", "Monétaire"}) {
    EXPECT_FALSE(message.contains(QString::fromUtf8(jargon))) << jargon;
  }
}

// A skip or a fatal failure inside a helper leaves only the helper; this
// leaves the test too.
#define ZORPA_OR_RETURN(step)                     \
  do {                                            \
    step;                                         \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (0)

}  // namespace zorpa::app::testing
