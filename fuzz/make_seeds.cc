// Writes small files made by our own writer into a folder, for the fuzz
// targets to start from beside the Access-made samples: each shape the
// samples lack or have only once (related tables with cascades, long memos
// and OLE values over several pages, a file whose rows were mostly deleted,
// one whose tables were created and dropped, the hidden tables of complex
// columns whole and broken), in Jet 3, in Jet 4 and in the .accdb format of
// Access 2010 (whose new files have complex columns of their own).
//   make_seeds FOLDER
// A file already there is made again. Exits non-zero when one cannot be made.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/testing/complex_columns_file.h"

namespace zorpa::fuzz {
namespace {

using jet::ColumnType;
using jet::IndexKind;
using jet::Value;

std::u16string Text(const std::string& s) { return jet::Utf8ToUtf16(s); }

// Creates the file and runs `fill` in one write on it.
jet::Status MakeFile(const std::string& path, jet::CreateOptions create,
                     const std::function<jet::Status(jet::Database&)>& fill) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  create.creation_date = 45000;
  ZORPA_RETURN_IF_ERROR(jet::CreateDatabase(path, create));
  jet::OpenOptions open;
  open.read_only = false;
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Database> db, jet::Database::Open(path, open));
  return db->Write([&] { return fill(*db); });
}

jet::Status RunSql(jet::Database& db, const std::string& sql) {
  ZORPA_ASSIGN_OR_RETURN(jet::ParsedStatement parsed, jet::ParseStatement(Text(sql)));
  return jet::RunDefinition(db, parsed.statement).status();
}

// Customers, their orders and the orders' lines, each child tied to its
// parent by an enforced relationship (cascades on the orders' lines).
jet::Status Orders(jet::Database& db) {
  jet::NewTable clients{u"Clients",
                        {{u"N°", ColumnType::kLong, 0, true},
                         {u"Nom", ColumnType::kText, 60},
                         {u"Ville", ColumnType::kText, 40},
                         {u"Notes", ColumnType::kMemo}},
                        {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
                         {u"Nom", {u"Nom", u"Ville"}, IndexKind::kUnique, {u"Ville"}}}};
  jet::NewTable orders{u"Commandes",
                       {{u"N°", ColumnType::kLong, 0, true},
                        {u"Client", ColumnType::kLong},
                        {u"Date", ColumnType::kDateTime},
                        {u"Montant", ColumnType::kCurrency}},
                       {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey},
                        {u"Client", {u"Client"}, IndexKind::kPlain},
                        {u"Date", {u"Date"}, IndexKind::kPlain, {u"Date"}, /*ignore_nulls=*/true}}};
  jet::NewTable lines{u"Lignes",
                      {{u"Commande", ColumnType::kLong},
                       {u"Rang", ColumnType::kInteger},
                       {u"Article", ColumnType::kText, 255},
                       {u"Quantité", ColumnType::kDouble},
                       {u"Livré", ColumnType::kBoolean}},
                      {{u"PrimaryKey", {u"Commande", u"Rang"}, IndexKind::kPrimaryKey}}};
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef clients_def, jet::CreateTable(db, clients));
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef orders_def, jet::CreateTable(db, orders));
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef lines_def, jet::CreateTable(db, lines));
  jet::TableWriter to_clients(db, clients_def), to_orders(db, orders_def), to_lines(db, lines_def);
  for (int c = 1; c <= 40; ++c) {
    std::u16string notes = c % 7 ? std::u16string() : std::u16string(size_t(600 * c), u"àb€"[c % 3]);
    ZORPA_RETURN_IF_ERROR(to_clients
                              .Insert({Value::Null(), Value::Text(u"Client " + Text(std::to_string(c))),
                                       Value::Text(c % 3 ? u"Lyon" : u"Saint-Étienne"),
                                       notes.empty() ? Value::Null() : Value::Text(notes)})
                              .status());
  }
  for (int o = 1; o <= 120; ++o) {
    ZORPA_RETURN_IF_ERROR(to_orders
                              .Insert({Value::Null(), Value::Integer(1 + o % 40),
                                       o % 9 ? Value::DateTime(45000 + o) : Value::Null(), Value::Currency(o * 12345)})
                              .status());
    for (int r = 1; r <= o % 4; ++r)
      ZORPA_RETURN_IF_ERROR(to_lines
                                .Insert({Value::Integer(o), Value::Integer(r),
                                         Value::Text(std::u16string(size_t(r * 40), u'x')), Value::Double(r / 3.0),
                                         Value::Boolean(r % 2)})
                                .status());
  }
  ZORPA_RETURN_IF_ERROR(jet::AddRelationship(
      db, {u"ClientsCommandes", u"Commandes", {u"Client"}, u"Clients", {u"N°"}, jet::kRelationCascadeUpdates}));
  return jet::AddRelationship(db, {u"CommandesLignes", u"Lignes", {u"Commande"}, u"Commandes", {u"N°"},
                                   jet::kRelationCascadeUpdates | jet::kRelationCascadeDeletes});
}

// Long values over several pages, OLE ones too, beside short ones.
jet::Status LongValues(jet::Database& db) {
  jet::NewTable t{u"Documents",
                  {{u"Id", ColumnType::kLong, 0, true},
                   {u"Titre", ColumnType::kText, 100},
                   {u"Corps", ColumnType::kMemo},
                   {u"Pièce", ColumnType::kOle},
                   {u"Code", ColumnType::kGuid}},
                  {{u"PrimaryKey", {u"Id"}, IndexKind::kPrimaryKey}, {u"Titre", {u"Titre"}, IndexKind::kPlain}}};
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef def, jet::CreateTable(db, t));
  jet::TableWriter writer(db, def);
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> blob(size_t(i * 997 % 9000), uint8_t(i));
    std::array<uint8_t, 16> guid{};
    guid[0] = uint8_t(i);
    ZORPA_RETURN_IF_ERROR(writer
                              .Insert({Value::Null(), Value::Text(u"Document " + Text(std::to_string(i))),
                                       Value::Text(std::u16string(size_t(i * 431 % 7000), u"eé"[i % 2])),
                                       blob.empty() ? Value::Null() : Value::Binary(blob), Value::Guid(guid)})
                              .status());
  }
  return jet::Status::Ok();
}

// Most rows deleted: pages with holes, index pages with few entries.
jet::Status MostlyDeleted(jet::Database& db) {
  jet::NewTable t{u"Stock",
                  {{u"Ref", ColumnType::kText, 20}, {u"Qté", ColumnType::kInteger}, {u"Prix", ColumnType::kSingle}},
                  {{u"PrimaryKey", {u"Ref"}, IndexKind::kPrimaryKey}, {u"Qté", {u"Qté"}, IndexKind::kPlain}}};
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef def, jet::CreateTable(db, t));
  jet::TableWriter writer(db, def);
  std::vector<jet::RowLocation> rows;
  for (int i = 0; i < 600; ++i) {
    ZORPA_ASSIGN_OR_RETURN(jet::RowLocation at,
                           writer.Insert({Value::Text(u"R" + Text(std::to_string(100000 + i * 7919 % 100000))),
                                          Value::Integer(i % 50), Value::Single(float(i) / 8)}));
    rows.push_back(at);
  }
  for (size_t i = 0; i < rows.size(); ++i)
    if (i % 5 != 0) ZORPA_RETURN_IF_ERROR(writer.Delete(rows[i]));
  return jet::Status::Ok();
}

// Tables created and dropped, with one left between them.
jet::Status CreatedAndDropped(jet::Database& db) {
  ZORPA_RETURN_IF_ERROR(RunSql(db, "CREATE TABLE Brouillon (Id COUNTER PRIMARY KEY, Nom TEXT(30), Note MEMO)"));
  ZORPA_RETURN_IF_ERROR(RunSql(db, "CREATE TABLE Reste (Id LONG PRIMARY KEY, Nom TEXT(30))"));
  ZORPA_RETURN_IF_ERROR(RunSql(db, "CREATE INDEX Nom ON Reste (Nom)"));
  ZORPA_RETURN_IF_ERROR(RunSql(db, "DROP TABLE Brouillon"));
  ZORPA_RETURN_IF_ERROR(RunSql(db, "CREATE TABLE Autre (Code TEXT(10), Valeur DOUBLE)"));
  return RunSql(db, "DROP TABLE Autre");
}

// The tables of attachment and multiple-values columns, as .accdb files keep them.
jet::Status ComplexColumns(jet::Database& db) { return jet::testing::AddComplexColumnTables(db); }

// The same with broken links and data: values whose id no row holds, an entry
// naming a table that is not there, an attachment whose zlib stream is cut.
jet::Status BrokenComplexColumns(jet::Database& db) {
  ZORPA_RETURN_IF_ERROR(jet::testing::AddComplexColumnTables(db));
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef words, db.OpenTable(jet::testing::kWordsFlatTable));
  ZORPA_RETURN_IF_ERROR(jet::TableWriter(db, words).Insert({Value::Integer(99), Value::Null(), Value::Text(u"seul")}).status());
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef links, db.OpenTable(u"MSysComplexColumns"));
  ZORPA_RETURN_IF_ERROR(jet::TableWriter(db, links)
                            .Insert({Value::Text(u"perdu"), Value::Integer(0), Value::Integer(424242),
                                     Value::Integer(int32_t(words.tdef_page)), Value::Null()})
                            .status());
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef files, db.OpenTable(jet::testing::kAttachmentsFlatTable));
  const std::vector<uint8_t> cut = {1, 0, 0, 0, 40, 0, 0, 0, 0x78, 0x5e, 0x13, 0x61};
  return jet::TableWriter(db, files)
      .Insert({Value::Integer(12), Value::Binary(cut), Value::Null(), Value::Text(u"coupé.txt"), Value::Null(),
               Value::Text(u"txt"), Value::Null(), Value::Null()})
      .status();
}

}  // namespace
}  // namespace zorpa::fuzz

int main(int argc, char** argv) {
  using namespace zorpa;
  if (argc != 2) {
    std::fprintf(stderr, "usage : make_seeds DOSSIER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  struct Seed {
    const char* name;
    jet::Status (*fill)(jet::Database&);
  } seeds[] = {{"commandes", fuzz::Orders},
               {"documents", fuzz::LongValues},
               {"supprimees", fuzz::MostlyDeleted},
               {"tables_supprimees", fuzz::CreatedAndDropped},
               {"complexes", fuzz::ComplexColumns},
               {"complexes_casses", fuzz::BrokenComplexColumns}};
  struct Format {
    const char* suffix;
    jet::CreateOptions create;
  };
  jet::CreateOptions jet3, jet4;
  jet3.version = jet::JetVersion::kJet3;
  jet4.version = jet::JetVersion::kJet4;
  const Format formats[] = {{"_jet3.mdb", jet3}, {"_jet4.mdb", jet4}, {"_2010.accdb", jet::AccdbOptions(jet::kAce2010)}};
  int failed = 0;
  for (const Seed& seed : seeds)
    for (const Format& format : formats) {
      std::string path = folder + "/" + seed.name + format.suffix;
      jet::Status made = fuzz::MakeFile(path, format.create, seed.fill);
      if (!made.ok()) {
        std::fprintf(stderr, "make_seeds : %s : %s\n", path.c_str(), made.message().c_str());
        failed = 1;
      }
    }
  return failed;
}
