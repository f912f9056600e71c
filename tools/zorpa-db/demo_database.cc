#include "tools/zorpa-db/demo_database.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"

namespace zorpa::tool {
namespace {

// Rows per commit of the rows; the indexes are built once, at the end.
constexpr int kRowsPerCommit = 250000;

struct Sample {
  const char16_t* category;
  const char16_t* product;
  int cents;  // price before tax
};

// Every fourth sample is rice, as every fourth generated row.
constexpr Sample kSamples[] = {
    {u"Riz", u"Riz basmati", 289},          {u"Aliment", u"Pâtes complètes", 145},
    {u"Aliment", u"Farine de blé", 99},     {u"Épicerie", u"Sel de Guérande", 210},
    {u"Riz", u"Riz thaï parfumé", 315},     {u"Aliment", u"Lentilles vertes", 238},
    {u"Boisson", u"Jus d'orange", 189},     {u"Aliment", u"Huile d'olive", 695},
    {u"Riz", u"Riz de Camargue", 342},      {u"Épicerie", u"Café moulu", 412},
    {u"Aliment", u"Sucre en morceaux", 129}, {u"Conserve", u"Haricots verts", 156},
    {u"Riz", u"Riz complet", 264},          {u"Boisson", u"Eau gazeuse", 65},
    {u"Aliment", u"Semoule fine", 118},     {u"Aliment", u"Flocons d'avoine", 174},
};
constexpr int kSampleCount = int(sizeof kSamples / sizeof kSamples[0]);

jet::NewTable ProductsTable() {
  jet::NewTable t;
  t.name = u"produits";
  t.columns = {
      {u"N°", jet::ColumnType::kLong, 0, true},
      {u"Catégorie", jet::ColumnType::kText, 50},
      {u"Produit", jet::ColumnType::kText, 50},
      {u"Prix HT", jet::ColumnType::kCurrency},
      {u"Prix TTC", jet::ColumnType::kCurrency},
  };
  t.indexes = {
      {u"PrimaryKey", {u"N°"}, jet::IndexKind::kPrimaryKey},
      {u"Catégorie", {u"Catégorie"}, jet::IndexKind::kPlain},
  };
  return t;
}

// Row i (from 0): the samples in turn; past the first round, a lot number
// tells the products apart and the price moves a little.
std::vector<jet::Value> ProductRow(int64_t i) {
  const Sample& s = kSamples[i % kSampleCount];
  int64_t round = i / kSampleCount;
  std::u16string product = s.product;
  if (round > 0) product += jet::Utf8ToUtf16(" (lot " + std::to_string(round + 1) + ")");
  int64_t ht_cents = s.cents + (round * 7) % 50;
  // 5.5 % tax, rounded to the cent (half up: prices are positive).
  int64_t ttc_cents = (ht_cents * 1055 + 500) / 1000;
  return {jet::Value::Null(), jet::Value::Text(s.category), jet::Value::Text(product),
          jet::Value::Currency(ht_cents * 100), jet::Value::Currency(ttc_cents * 100)};
}

// Fills a new file at `path`: the rows in commits of kRowsPerCommit, which
// bounds what a commit holds in memory, and each index built once, from every
// row's key, in the last commit.
jet::Status FillNewFile(const std::string& path, const jet::CreateOptions& create, int64_t rows) {
  ZORPA_RETURN_IF_ERROR(jet::CreateDatabase(path, create));
  jet::OpenOptions open;
  open.read_only = false;
  ZORPA_ASSIGN_OR_RETURN(auto db, jet::Database::Open(path, open));
  jet::TableDef table;
  ZORPA_RETURN_IF_ERROR(db->Write([&]() -> jet::Status {
    ZORPA_ASSIGN_OR_RETURN(table, jet::CreateTable(*db, ProductsTable()));
    return jet::Status::Ok();
  }));
  jet::TableWriter writer(*db, table);
  writer.BeginBulkLoad();
  for (int64_t done = 0;;) {
    const int64_t end = std::min<int64_t>(rows, done + kRowsPerCommit);
    ZORPA_RETURN_IF_ERROR(db->Write([&]() -> jet::Status {
      for (int64_t i = done; i < end; ++i) ZORPA_RETURN_IF_ERROR(writer.Insert(ProductRow(i)).status());
      return end == rows ? writer.FinishBulkLoad() : jet::Status::Ok();
    }));
    done = end;
    if (done == rows) break;
  }
  return jet::Status::Ok();
}

}  // namespace

// Until it has its name its indexes are empty.
jet::Status CreateDemoDatabase(const std::string& path, const jet::CreateOptions& create, int64_t rows) {
  jet::Env* env = jet::Env::Default();
  const std::string part = path + ".en-cours-" + std::to_string(::getpid());
  jet::Status filled = FillNewFile(part, create, rows);
  if (filled.ok()) filled = env->RenameNoReplace(part, path);
  if (filled.ok()) return env->SyncDirectoryOf(path);
  (void)env->Remove(part);
  (void)env->Remove(part + "-journal");
  return filled;
}

}  // namespace zorpa::tool
