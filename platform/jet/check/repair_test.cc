// What the mending sets right, and what it leaves as it found it.
#include "platform/jet/check/repair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/format/page_allocation.h"
#include "platform/jet/format/usage_map.h"
#include "platform/jet/index/index_writer.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/other_program.h"

namespace zorpa::jet {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<Value>> RowsOf(Database& db, std::u16string_view table) {
  std::vector<std::vector<Value>> rows;
  EXPECT_TRUE(db.Read([&]() -> Status {
                  ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(table));
                  TableScan scan(db.pager(), t);
                  while (scan.Next()) {
                    std::vector<Value> values;
                    ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), t, scan.row(), &values));
                    rows.push_back(std::move(values));
                  }
                  return scan.status();
                }).ok());
  return rows;
}

// produits: 300 rows with an index on Code and a memo long enough to take
// pages of its own in every tenth row.
std::unique_ptr<Database> Products(const std::string& path, JetVersion version) {
  auto db = testing::NewDatabase(path, version);
  if (!db) return db;
  testing::InOneCommit(*db, [&] {
    auto t = CreateTable(*db, NewTable{u"produits",
                                       {{u"Code", ColumnType::kLong}, {u"Notes", ColumnType::kMemo}},
                                       {{u"Code", {u"Code"}, IndexKind::kPlain}}});
    ASSERT_TRUE(t.ok()) << t.status().message();
    TableWriter writer(*db, *t);
    for (int i = 0; i < 300; ++i) {
      std::u16string notes = i % 10 == 0 ? std::u16string(3000, u'n') : u"court";
      ASSERT_TRUE(writer.Insert({Value::Integer(i), Value::Text(notes)}).ok());
    }
  });
  return db;
}

void MakeCountStale(Database& db, const char16_t* table, int by) {
  testing::InOneCommit(db, [&] {
    auto t = db.OpenTable(table);
    ASSERT_TRUE(t.ok());
    Pager& pager = db.pager();
    PutU32(pager.Modify(t->tdef_page).value()->data() + pager.format().tdef_row_count_offset,
           uint32_t(int64_t(t->row_count) + by));
  });
}

void LeavePagesUnowned(Database& db, int pages) {
  testing::InOneCommit(db, [&] {
    for (int i = 0; i < pages; ++i) ASSERT_TRUE(AllocatePage(db.pager()).ok());
  });
}

bool NoteMentions(const CheckReport& r, const std::string& what) {
  for (const std::string& n : r.notes)
    if (n.find(what) != std::string::npos) return true;
  return false;
}

// One fault family at a time, and both together: the mend is said, the file
// checks clean with no stale count or unowned page left, the rows are those
// of before, and the independent readers read them as we do.
TEST(Repair, MendsStaleCountsAndUnownedPages) {
  struct Case {
    const char* name;
    int stale_by;
    int unowned_pages;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"compte trop grand", +7, 0, {"table « produits » : nombre de lignes corrigé (307 → 300)"}},
      {"compte trop petit", -300, 0, {"table « produits » : nombre de lignes corrigé (0 → 300)"}},
      {"pages sans propriétaire", 0, 5, {"5 page(s) occupée(s) sans propriétaire rendue(s) à la carte globale"}},
      {"les deux", +1, 2,
       {"table « produits » : nombre de lignes corrigé (301 → 300)",
        "2 page(s) occupée(s) sans propriétaire rendue(s) à la carte globale"}},
  };
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (version == JetVersion::kJet3 ? " jet3" : " jet4"));
      const std::string folder = testing::MakeTempDir();
      auto db = Products(folder + "/abimee.mdb", version);
      ASSERT_TRUE(db);
      const auto before = RowsOf(*db, u"produits");
      if (c.stale_by) MakeCountStale(*db, u"produits", c.stale_by);
      if (c.unowned_pages) LeavePagesUnowned(*db, c.unowned_pages);

      auto report = RepairDatabase(*db);
      ASSERT_TRUE(report.ok()) << report.status().message();
      EXPECT_EQ(report->mended, c.said);
      EXPECT_TRUE(report->left_alone.empty());

      auto after = CheckDatabase(*db);
      ASSERT_TRUE(after.ok());
      EXPECT_TRUE(after->problems.empty()) << after->problems[0];
      EXPECT_FALSE(NoteMentions(*after, "sans propriétaire"));
      EXPECT_FALSE(NoteMentions(*after, "lignes trouvées"));
      EXPECT_EQ(RowsOf(*db, u"produits"), before);
      db.reset();
      auto again = testing::OpenForWriting(folder + "/abimee.mdb");
      ASSERT_TRUE(again);
      testing::ExpectCheckClean(*again);
      auto second = RepairDatabase(*again);
      ASSERT_TRUE(second.ok());
      EXPECT_TRUE(second->nothing_to_mend());
      again.reset();
      testing::OracleVerdict verdict = testing::CompareWithOracles(folder, "produits");
      if (verdict.ran) EXPECT_TRUE(verdict.agreed) << verdict.output;
    }
  }
}

// Another writer's damage to the index on Code: the entry of one row taken
// out, an entry for a row that is not there, or both at once.
enum class IndexFault { kEntryRemoved, kEntryAdded, kBoth };

void DamageCodeIndex(Database& db, IndexFault fault) {
  testing::InOneCommit(db, [&] {
    auto t = db.OpenTable(u"produits");
    ASSERT_TRUE(t.ok());
    const RealIndexDef& index = t->real_indexes.at(0);
    auto entries = ReadAllEntries(db.pager(), *t, index);
    ASSERT_TRUE(entries.ok() && entries->size() == 300);
    const IndexEntry& some = (*entries)[123];
    if (fault != IndexFault::kEntryAdded)
      ASSERT_TRUE(DeleteIndexEntry(db.pager(), *t, index, some.key, some.row).ok());
    if (fault != IndexFault::kEntryRemoved)
      ASSERT_TRUE(InsertIndexEntry(db.pager(), *t, index, (*entries)[7].key, RowLocation{some.row.page, 200}).ok());
  });
}

// The index is filled again from the rows: every row found by its key, no
// entry left over, and the rows themselves untouched.
TEST(Repair, RebuildsAnIndexWithEntriesMissingOrExtra) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (IndexFault fault : {IndexFault::kEntryRemoved, IndexFault::kEntryAdded, IndexFault::kBoth}) {
      SCOPED_TRACE(std::to_string(int(fault)) + (version == JetVersion::kJet3 ? " jet3" : " jet4"));
      const std::string folder = testing::MakeTempDir();
      auto db = Products(folder + "/index.mdb", version);
      ASSERT_TRUE(db);
      const auto before = RowsOf(*db, u"produits");
      DamageCodeIndex(*db, fault);
      auto damaged = CheckDatabase(*db);
      ASSERT_TRUE(damaged.ok());
      ASSERT_FALSE(damaged->problems.empty());

      auto report = RepairDatabase(*db);
      ASSERT_TRUE(report.ok()) << report.status().message();
      EXPECT_TRUE(report->left_alone.empty()) << report->left_alone[0];
      ASSERT_EQ(report->mended.size(), 1u);
      EXPECT_EQ(report->mended[0].rfind("index « Code » de la table « produits » : reconstruit à partir des lignes", 0), 0u)
          << report->mended[0];
      db.reset();
      auto again = testing::OpenForWriting(folder + "/index.mdb");
      ASSERT_TRUE(again);
      testing::ExpectCheckClean(*again);
      EXPECT_EQ(RowsOf(*again, u"produits"), before);
      again.reset();
      testing::OracleVerdict verdict = testing::CompareWithOracles(folder, "produits");
      if (verdict.ran) EXPECT_TRUE(verdict.agreed) << verdict.output;
    }
  }
}

// What another writer may leave of the map of the pages with room: the
// map's row zeroed (no page listed), or a page listed that is not the
// table's. Check names it, the mend rebuilds the map from the pages.
enum class FreeMapFault { kZeroed, kForeignPage };

void DamageFreeMap(Database& db, FreeMapFault fault) {
  testing::InOneCommit(db, [&] {
    auto t = db.OpenTable(u"produits");
    ASSERT_TRUE(t.ok());
    Pager& pager = db.pager();
    if (fault == FreeMapFault::kForeignPage) {
      ASSERT_TRUE(SetPageInUsageMap(pager, t->free_map, t->tdef_page, true).ok());
      return;
    }
    Page* page = pager.Modify(t->free_map.page).value();
    auto slot = ReadSlot(pager.format(), *page, t->free_map.slot);
    ASSERT_TRUE(slot.ok());
    uint8_t* row = page->data() + (slot->row.data() - page->data());
    std::fill(row, row + slot->row.size(), uint8_t(0));
  });
}

std::vector<uint32_t> FreeMapPages(Database& db) {
  std::vector<uint32_t> pages;
  EXPECT_TRUE(db.Read([&]() -> Status {
                  ZORPA_ASSIGN_OR_RETURN(TableDef t, db.OpenTable(u"produits"));
                  ZORPA_ASSIGN_OR_RETURN(UsageMap map, ReadUsageMap(db.pager(), t.free_map));
                  pages = map.pages;
                  return Status::Ok();
                }).ok());
  return pages;
}

TEST(Repair, RebuildsABrokenMapOfThePagesWithRoom) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    for (FreeMapFault fault : {FreeMapFault::kZeroed, FreeMapFault::kForeignPage}) {
      SCOPED_TRACE(std::to_string(int(fault)) + (version == JetVersion::kJet3 ? " jet3" : " jet4"));
      const std::string folder = testing::MakeTempDir();
      auto db = Products(folder + "/carte.mdb", version);
      ASSERT_TRUE(db);
      // Rows deleted all through the table: every page of its rows has room.
      ASSERT_TRUE(db->Write(u"produits", [&](TableDef& t) -> Status {
                      std::vector<RowLocation> rows;
                      TableScan scan(db->pager(), t);
                      while (scan.Next()) rows.push_back(scan.location());
                      TableWriter writer(*db, t);
                      for (size_t i = 0; i < rows.size(); i += 3) ZORPA_RETURN_IF_ERROR(writer.Delete(rows[i]));
                      for (size_t i = 1; i < rows.size(); i += 3) ZORPA_RETURN_IF_ERROR(writer.Delete(rows[i]));
                      return scan.status();
                    }).ok());
      const auto before = RowsOf(*db, u"produits");
      const auto listed = FreeMapPages(*db);
      ASSERT_GT(listed.size(), 1u);
      DamageFreeMap(*db, fault);
      auto damaged = CheckDatabase(*db);
      ASSERT_TRUE(damaged.ok());
      if (fault == FreeMapFault::kZeroed) {
        EXPECT_TRUE(damaged->problems.empty());
        EXPECT_TRUE(NoteMentions(*damaged, "manquent à la carte de l'espace libre"));
      } else {
        ASSERT_EQ(damaged->problems.size(), 1u);
        EXPECT_NE(damaged->problems[0].find("est dans la carte de l'espace libre mais pas dans celle des pages"),
                  std::string::npos);
      }

      auto report = RepairDatabase(*db);
      ASSERT_TRUE(report.ok()) << report.status().message();
      EXPECT_TRUE(report->left_alone.empty()) << report->left_alone[0];
      ASSERT_EQ(report->mended.size(), 1u);
      EXPECT_EQ(report->mended[0].rfind("table « produits » : carte de l'espace libre refaite", 0), 0u)
          << report->mended[0];
      EXPECT_EQ(FreeMapPages(*db), listed);
      db.reset();
      auto again = testing::OpenForWriting(folder + "/carte.mdb");
      ASSERT_TRUE(again);
      testing::ExpectCheckClean(*again);
      auto after = CheckDatabase(*again);
      ASSERT_TRUE(after.ok());
      EXPECT_FALSE(NoteMentions(*after, "carte de l'espace libre"));
      EXPECT_EQ(RowsOf(*again, u"produits"), before);
      again.reset();
      testing::OracleVerdict verdict = testing::CompareWithOracles(folder, "produits");
      if (verdict.ran) {
        EXPECT_TRUE(verdict.agreed) << verdict.output;
      }
    }
  }
}

// A sound file, and one with damage the rows cannot rebuild (besides a stale
// count it could mend): neither gets a byte written.
TEST(Repair, WritesNothingToASoundFileNorToOneItCannotMend) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = folder + "/base.mdb";
  auto db = Products(path, JetVersion::kJet4);
  ASSERT_TRUE(db);
  const std::string sound = FileBytes(path);
  auto clean = RepairDatabase(*db);
  ASSERT_TRUE(clean.ok()) << clean.status().message();
  EXPECT_TRUE(clean->nothing_to_mend());
  EXPECT_EQ(FileBytes(path), sound);

  MakeCountStale(*db, u"produits", +3);
  DamageCodeIndex(*db, IndexFault::kEntryRemoved);
  testing::InOneCommit(*db, [&] {
    // The first row's memo points at a long value that is not there.
    auto t = db->OpenTable(u"produits");
    ASSERT_TRUE(t.ok());
    TableScan scan(db->pager(), *t);
    ASSERT_TRUE(scan.Next());
    PageRef holder;
    auto stored = ResolveRow(db->pager(), *t, scan.location(), &holder);
    ASSERT_TRUE(stored.ok());
    uint8_t* page = db->pager().Modify(scan.location().page).value()->data();
    uint8_t* row = page + (stored->data() - holder->data());
    std::fill(row + 2, row + stored->size(), uint8_t(0xEE));
  });
  const std::string damaged = FileBytes(path);
  auto refused = RepairDatabase(*db);
  ASSERT_TRUE(refused.ok()) << refused.status().message();
  EXPECT_TRUE(refused->mended.empty());
  ASSERT_FALSE(refused->left_alone.empty());
  EXPECT_NE(refused->left_alone[0].find("ligne"), std::string::npos) << refused->left_alone[0];
  EXPECT_EQ(FileBytes(path), damaged);
}

// Another program with the file open (its entry in the lock file): refused,
// and nothing written.
TEST(Repair, RefusesAFileAnotherProgramHasOpen) {
  const std::string folder = testing::MakeTempDir();
  const std::string path = folder + "/partagee.mdb";
  {
    auto db = Products(path, JetVersion::kJet4);
    ASSERT_TRUE(db);
    MakeCountStale(*db, u"produits", +1);
  }
  testing::OtherProgramHolding other(path);
  ASSERT_TRUE(other.holding());
  const std::string before = FileBytes(path);
  auto db = testing::OpenForWriting(path);
  ASSERT_TRUE(db);
  auto report = RepairDatabase(*db);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.status().code(), Code::kBusy);
  EXPECT_NE(report.status().message().find("un autre programme a la base ouverte"), std::string::npos);
  EXPECT_EQ(FileBytes(path), before);
}

}  // namespace
}  // namespace zorpa::jet
