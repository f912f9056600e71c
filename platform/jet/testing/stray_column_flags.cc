#include "platform/jet/testing/stray_column_flags.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/jet/db/property_writer.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/db/row_changes.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/testing/database_checks.h"

namespace zorpa::jet::testing {

Status SetStoredColumnFlags(Database& db, std::u16string_view table, std::u16string_view column, uint8_t flags,
                            std::optional<uint8_t> extra) {
  ZORPA_ASSIGN_OR_RETURN(TableDef def, db.OpenTable(table));
  const ColumnDef* c = def.FindColumn(column);
  if (!c) return Status::NotFound("no such column");
  const Format& f = db.pager().format();
  const TdefLayout& l = TdefLayout::For(f.version);
  // The descriptors of a small table all lie on its definition's first page,
  // where the logical buffer's offsets are the page's own.
  const size_t at = c->descriptor_offset;
  if (at + f.column_descriptor_size > f.page_size) return Status::InvalidArgument("descriptor past the first page");
  ZORPA_ASSIGN_OR_RETURN(Page * page, db.pager().Modify(def.tdef_page));
  page->data()[at + l.column_flags] = flags;
  if (extra && f.jet4()) page->data()[at + l.column_extra_flags] = *extra;
  return Status::Ok();
}

namespace {

Value Guid(uint8_t last) {
  std::array<uint8_t, 16> g{0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
  g[15] = last;
  return Value::Guid(g);
}

Status CreateTables(Database& db) {
  NewTable suppliers{u"Fournisseurs",
                     {{u"N°", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 30}},
                     {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}};
  NewTable products{u"Produits",
                    {{u"N°", ColumnType::kLong, 0, true},
                     {u"Nom", ColumnType::kText, 20},
                     {u"Stock", ColumnType::kInteger},
                     {u"Arrivée", ColumnType::kDateTime},
                     {u"Prix", ColumnType::kCurrency},
                     {u"Fournisseur", ColumnType::kLong},
                     {u"Lot", ColumnType::kInteger},
                     {u"Code", ColumnType::kGuid}},
                    {{u"PrimaryKey", {u"N°"}, IndexKind::kPrimaryKey}}};
  for (const NewTable* t : {&suppliers, &products}) ZORPA_RETURN_IF_ERROR(CreateTable(db, *t).status());
  ZORPA_RETURN_IF_ERROR(SetColumnProperties(db, u"Produits", u"Stock", {{u"ValidationRule", 0, Value::Text(u">=0")}}));
  return AddRelationship(db, {u"FournisseursProduits", u"Produits", {u"Fournisseur"}, u"Fournisseurs", {u"N°"}, 0});
}

Status FillTables(Database& db) {
  RowChanges changes(db);
  ZORPA_ASSIGN_OR_RETURN(TableDef suppliers, db.OpenTable(u"Fournisseurs"));
  for (const char16_t* name : {u"Rizerie", u"Moulin"})
    ZORPA_RETURN_IF_ERROR(changes.Insert(suppliers, {Value::Null(), Value::Text(name)}).status());
  ZORPA_ASSIGN_OR_RETURN(TableDef products, db.OpenTable(u"Produits"));
  struct Product {
    const char16_t* name;
    int64_t stock;
    double arrival;
    int64_t price;
    int64_t supplier, lot;
  };
  const Product rows[] = {{u"Riz long", 10, 45296, 25000, 1, 100},
                          {u"Pâtes", 0, 45332, 12000, 2, 200},
                          {u"Thé vert", 4, 45366, 39000, 1, 300}};
  uint8_t code = 1;
  for (const Product& p : rows)
    ZORPA_RETURN_IF_ERROR(changes
                              .Insert(products, {Value::Null(), Value::Text(p.name), Value::Integer(p.stock),
                                                 Value::DateTime(p.arrival), Value::Currency(p.price),
                                                 Value::Integer(p.supplier), Value::Integer(p.lot), Guid(code++)})
                              .status());
  return Status::Ok();
}

// What the converted files carry: each column's own bits, plus one that
// belongs to another type.
Status SetStrayFlags(Database& db) {
  constexpr uint8_t kFixed = 0x03, kVariable = 0x02, kLongAuto = 0x04, kGuidAuto = 0x40;
  ZORPA_RETURN_IF_ERROR(SetStoredColumnFlags(db, u"Produits", u"Nom", kVariable | kGuidAuto));
  for (const char16_t* column : {u"Stock", u"Arrivée", u"Fournisseur"})
    ZORPA_RETURN_IF_ERROR(SetStoredColumnFlags(db, u"Produits", column, kFixed | kGuidAuto));
  ZORPA_RETURN_IF_ERROR(SetStoredColumnFlags(db, u"Produits", u"Prix", kFixed | kGuidAuto, 0x01));
  ZORPA_RETURN_IF_ERROR(SetStoredColumnFlags(db, u"Produits", u"Lot", kFixed | kLongAuto));
  return SetStoredColumnFlags(db, u"Produits", u"Code", kFixed | kGuidAuto);
}

}  // namespace

bool MakeFileWithStrayFlags(const std::string& path, JetVersion version) {
  auto db = NewDatabase(path, version);
  if (!db) return false;
  Status made = db->Write([&] { return CreateTables(*db); });
  if (made.ok()) made = db->Write([&] { return FillTables(*db); });
  if (made.ok()) made = db->Write([&] { return SetStrayFlags(*db); });
  EXPECT_TRUE(made.ok()) << made.message();
  return made.ok();
}

}  // namespace zorpa::jet::testing
