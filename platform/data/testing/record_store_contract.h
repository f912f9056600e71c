// What the data control relies on from any RecordStore, as tests that each
// store runs over its own product table: include this header in one test
// file and instantiate it, e.g.
//
//   INSTANTIATE_TEST_SUITE_P(Engine, RecordStoreContract,
//                            ::testing::Values(RecordStoreMaker{OpenCopyOfProduits}));
//
// The maker returns a store over a fresh table `produits` that holds the four
// columns, with at least two products, one of them of the category "Riz" and
// one of another category.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/data/record_store.h"
#include "platform/jet/base/jet_errors.h"

namespace zorpa::platform::testing {

struct RecordStoreMaker {
  std::function<std::unique_ptr<RecordStore>()> make;
};

inline void PrintTo(const RecordStoreMaker&, std::ostream* os) { *os << "store"; }

class RecordStoreContract : public ::testing::TestWithParam<RecordStoreMaker> {
 protected:
  void SetUp() override {
    store_ = GetParam().make();
    if (!store_) GTEST_SKIP() << "skipped: no store to test";
  }

  std::vector<Bookmark> All(const std::u16string& source) {
    Result<Selection> s = store_->Select(source);
    EXPECT_TRUE(s.ok()) << s.status().message();
    if (!s.ok()) return {};
    std::vector<Bookmark> out;
    for (;;) {
      Result<std::vector<Bookmark>> batch = s->rows->Next(3);
      EXPECT_TRUE(batch.ok()) << batch.status().message();
      if (!batch.ok() || batch->empty()) break;
      out.insert(out.end(), batch->begin(), batch->end());
    }
    return out;
  }

  Value Get(const Bookmark& b, std::u16string_view column) {
    Result<Row> row = store_->Fetch(b);
    EXPECT_TRUE(row.ok()) << row.status().message();
    if (!row.ok()) return Value::Null();
    for (NamedValue& v : *row) {
      if (v.column == column) return v.value;
    }
    ADD_FAILURE() << "no such column in the row";
    return Value::Null();
  }

  std::vector<NamedValue> Shown(const Bookmark& b) {
    std::vector<NamedValue> shown;
    for (const char16_t* c : {u"Catégorie", u"Produit", u"Prix HT", u"Prix TTC"}) shown.push_back({c, Get(b, c)});
    return shown;
  }

  std::unique_ptr<RecordStore> store_;
};

TEST_P(RecordStoreContract, SelectsTheTableAndItsFilteredRowsInTheSameOrder) {
  Result<Selection> s = store_->Select(u"produits");
  ASSERT_TRUE(s.ok()) << s.status().message();
  for (const char16_t* c : {u"Catégorie", u"Produit", u"Prix HT", u"Prix TTC"}) {
    EXPECT_TRUE(std::any_of(s->columns.begin(), s->columns.end(),
                            [c](const ColumnInfo& i) { return i.name == c; }));
  }
  const std::vector<Bookmark> all = All(u"produits");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(All(u"SELECT * FROM produits "), all);
  const std::vector<Bookmark> rice = All(u"SELECT * FROM produits WHERE Catégorie='Riz'; ");
  ASSERT_FALSE(rice.empty());
  ASSERT_LT(rice.size(), all.size());
  auto next = all.begin();
  for (const Bookmark& b : rice) {
    EXPECT_EQ(Get(b, u"Catégorie"), Value::Text(u"Riz"));
    next = std::find(next, all.end(), b);
    EXPECT_NE(next, all.end()) << "the filter keeps the table's order";
  }
  EXPECT_TRUE(All(u"SELECT * FROM produits WHERE Catégorie='Aucune';").empty());
  EXPECT_FALSE(store_->Select(u"SELECT * FROM absente").ok());
}

TEST_P(RecordStoreContract, InsertUpdateDeleteAndTheirBookmarks) {
  const std::vector<Bookmark> before = All(u"produits");
  ASSERT_GE(before.size(), 2u);
  Result<Bookmark> added = store_->Insert({{u"Catégorie", Value::Text(u"Aliment")},
                                           {u"Produit", Value::Text(u"Lentilles")},
                                           {u"Prix HT", Value::Currency(21000)}});
  ASSERT_TRUE(added.ok()) << added.status().message();
  EXPECT_EQ(Get(*added, u"Produit"), Value::Text(u"Lentilles"));
  EXPECT_TRUE(Get(*added, u"Prix TTC").is_null());
  const std::vector<Bookmark> after = All(u"produits");
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), *added), after.end());

  const std::vector<NamedValue> shown = Shown(before[0]);
  std::vector<NamedValue> changed = shown;
  changed[3].value = Value::Currency(99900);
  ASSERT_TRUE(store_->Update(before[0], changed, shown).ok());
  EXPECT_EQ(Get(before[0], u"Prix TTC"), Value::Currency(99900));
  const Status stale = store_->Update(before[0], shown, shown).status();
  EXPECT_EQ(stale.code(), jet::Code::kConflict) << "the row changed since `shown` was read";
  EXPECT_EQ(Get(before[0], u"Prix TTC"), Value::Currency(99900));

  EXPECT_EQ(store_->Delete(before[0], shown).code(), jet::Code::kConflict) << "not the row the user sees";
  EXPECT_EQ(Get(before[0], u"Prix TTC"), Value::Currency(99900));

  const std::vector<NamedValue> shown_deleted = Shown(before[1]);
  ASSERT_TRUE(store_->Delete(before[1], shown_deleted).ok());
  const Result<Row> gone = store_->Fetch(before[1]);
  EXPECT_EQ(gone.status().code(), jet::Code::kNotFound);
  EXPECT_FALSE(store_->Delete(before[1], {}).ok());
  EXPECT_EQ(Get(*added, u"Produit"), Value::Text(u"Lentilles")) << "other bookmarks stay valid";
  EXPECT_EQ(All(u"produits").size(), before.size());
  // A row added next may take the deleted row's place in the file: the old
  // bookmark does not reach it, and deleting through it, with what it
  // showed, leaves the new row alone.
  ASSERT_TRUE(store_->Insert({{u"Catégorie", Value::Text(u"Aliment")}, {u"Produit", Value::Text(u"Pois")}}).ok());
  EXPECT_EQ(store_->Fetch(before[1]).status().jet_error(), jet::errors::kRecordDeleted);
  EXPECT_EQ(store_->Delete(before[1], shown_deleted).jet_error(), jet::errors::kRecordDeleted);
  EXPECT_EQ(All(u"produits").size(), before.size() + 1);
}

}  // namespace zorpa::platform::testing
