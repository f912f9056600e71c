// Damaged files must give statuses, never crashes or reads out of bounds:
// the Access-made files truncated, with pages zeroed and with bits flipped,
// read through everything the tool does with a file. Meant to run under the
// address and undefined-behaviour sanitizers.
#include <dirent.h>

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/format/data_page_writer.h"
#include "platform/jet/db/database.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {
namespace {

using testing::MemoryEnv;

// No fixtures folder gives an empty list, which the caller turns into a skip; a sub-folder that
// can't be opened is passed over. Names come back as full paths.
std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  std::string root = testing::FixturesDir();
  if (root.empty()) return files;
  for (const char* sub : {"/jet3", "/jet4"}) {
    std::string dir = root + sub;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The length test must come first: on a name shorter than four characters, size() - 4
        // would wrap round and substr would throw.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".mdb") files.push_back(dir + "/" + name);
      }
      closedir(d);
    }
  }
  // readdir promises no order. The damage test draws from one generator across all the files, so a
  // stable order is needed for a file to get the same damage on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Everything a reader does with a file; the outcome does not matter, only that it ends.
void ReadEverything(MemoryEnv& env, const std::string& path) {
  OpenOptions options;
  options.env = &env;
  auto db = Database::Open(path, options);
  // Refusing the file is a good outcome here, as long as the status says why.
  if (!db.ok()) {
    EXPECT_FALSE(db.status().message().empty());
    return;
  }
  auto names = (*db)->UserTableNames();
  if (names.ok()) {
    for (const std::u16string& name : *names) {
      auto t = (*db)->OpenTable(name);
      // One unreadable definition costs its own table alone; the tables after it are still read.
      if (!t.ok()) continue;
      TableScan scan((*db)->pager(), *t);
      std::vector<Value> values;
      // The cap of 100000 rows ends a scan that damage might send round in circles. A row that
      // fails to decode is ignored, so the rows after it are tried too.
      for (int rows = 0; scan.Next() && rows < 100000; ++rows) (void)DecodeRowValues((*db)->pager(), *t, scan.row(), &values);
    }
  }
  (void)CheckDatabase(**db);
}

// The damage test casts i % 3 to this type, so the values must stay 0, 1 and 2; a fourth kind
// needs that modulus changed as well.
enum class Damage { kTruncate, kZeroPage, kFlipBits };

// Returns a damaged copy and leaves the original as it is. The original must hold at least one
// whole page: with none, pages - 1 below would wrap round to a huge page number.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& original, Damage kind, std::mt19937& rng) {
  std::vector<uint8_t> bytes = original;
  // The version byte picks the page size: 0 means Jet 3, anything else is taken as Jet 4. The size
  // test keeps a short file from being read past its end.
  const size_t page = Format::For(bytes.size() > kHeaderVersionOffset && bytes[kHeaderVersionOffset] == 0
                                      ? JetVersion::kJet3 : JetVersion::kJet4).page_size;
  // The division drops a partial page at the end, so p * page + page stays within the bytes for
  // each p drawn below.
  const size_t pages = bytes.size() / page;
  std::uniform_int_distribution<size_t> any_page(0, pages - 1);
  switch (kind) {
    case Damage::kTruncate:
      // The new length runs from 0 to size - 1: at least one byte is lost, the file may end up
      // empty, and the cut can fall in the middle of a page.
      bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng));
      break;
    case Damage::kZeroPage: {
      size_t p = any_page(rng);
      std::fill(bytes.begin() + long(p * page), bytes.begin() + long((p + 1) * page), 0);
      break;
    }
    // Half the draws are limited to the first 16 pages and the other half may land there too: in a
    // file of 100 pages that gives 1/2 + 1/2 × 16/100, or 58%.
    case Damage::kFlipBits: {
      // Most damage goes to the first pages, where the catalog and its maps live.
      size_t p = rng() % 2 ? rng() % std::min<size_t>(pages, 16) : any_page(rng);
      // One to eight flips, all in the same page. The same bit can be drawn twice and so be put
      // back.
      int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        size_t at = p * page + rng() % page;
        bytes[at] ^= uint8_t(1u << (rng() % 8));
      }
      break;
    }
  }
  return bytes;
}

TEST(HostileFiles, DamagedFixturesNeverCrashAnyReader) {
  std::vector<std::string> files = FixtureFiles();
  if (files.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  // The fixed seed repeats the same damage on each run with one standard library and one set of
  // fixtures. Each mutation depends on the draws before it, so running one file alone gives it
  // other damage.
  std::mt19937 rng(20261222);
  int mutations = 0;
  for (const std::string& file : files) {
    std::vector<uint8_t> original = testing::ReadWholeFile(file);
    ASSERT_FALSE(original.empty()) << file;
    for (int i = 0; i < 24; ++i) {
      MemoryEnv env;
      env.SetContents("/damaged.mdb", Damaged(original, Damage(i % 3), rng));
      SCOPED_TRACE(file + " mutation " + std::to_string(i));
      ReadEverything(env, "/damaged.mdb");
      ++mutations;
    }
  }
  // At 24 mutations a file, this asks for at least 13 fixtures (13 × 24 = 312, while 12 give 288),
  // so a folder that has lost most of its files fails instead of passing quietly.
  EXPECT_GE(mutations, 300);
}

TEST(HostileFiles, ForeignAndTinyFilesAreRefusedWithAReason) {
  struct Case { std::vector<uint8_t> bytes; const char* expected; };
  // 8192 bytes is long enough to get past the "trop court" refusal, so these two files are judged
  // on their content.
  std::vector<uint8_t> zeros(8192, 0);
  std::vector<uint8_t> text(8192, 'x');
  const Case cases[] = {
      {{}, "trop court"},
      {{0, 1, 0, 0}, "trop court"},
      {zeros, "n'est pas une base"},
      {text, "n'est pas une base"},
  };
  for (const Case& c : cases) {
    MemoryEnv env;
    env.SetContents("/f.mdb", c.bytes);
    OpenOptions options;
    options.env = &env;
    auto db = Database::Open("/f.mdb", options);
    ASSERT_FALSE(db.ok());
    EXPECT_NE(db.status().message().find(c.expected), std::string::npos) << db.status().message();
  }
}

// ---- Pages that contradict each other, met while writing.

// A file with two tables: « t » (AutoNumber key, indexed text, memo) over
// several data pages, one of its rows moved to another page after it grew,
// one memo in a long-value page; « u », a few rows.
struct WriteTarget {
  std::vector<uint8_t> bytes;
  uint32_t page_size = 0;
  // Read again after the commit, so their page numbers and offsets match the bytes above.
  TableDef t, u;
  RowLocation moved;       // a row whose header points to its moved copy
  RowLocation with_memo;   // a row whose memo lives in a long-value page
  uint32_t last_page = 0;  // t's page with room left
};

// Builds the file in memory, in a single write, and hands back its bytes with the places the tests
// damage. The checks here are EXPECTs, which don't stop the function, so a caller must look at
// HasFailure before using the result.
WriteTarget MakeWriteTarget(JetVersion version) {
  WriteTarget w;
  MemoryEnv env;
  CreateOptions create;
  create.version = version;
  create.env = &env;
  EXPECT_TRUE(CreateDatabase("/w.mdb", create).ok());
  auto db = Database::Open("/w.mdb", OpenOptions{&env, false});
  EXPECT_TRUE(db.ok());
  Pager& pager = (*db)->pager();
  EXPECT_TRUE(pager.BeginWrite().ok());
  auto t = CreateTable(**db, NewTable{u"t",
                                      {{u"N", ColumnType::kLong, 0, true}, {u"Nom", ColumnType::kText, 40}, {u"Note", ColumnType::kMemo}},
                                      {{u"PrimaryKey", {u"N"}, IndexKind::kPrimaryKey}, {u"Nom", {u"Nom"}, IndexKind::kPlain}}});
  auto u = CreateTable(**db, NewTable{u"u", {{u"Nom", ColumnType::kText, 20}}, {}});
  EXPECT_TRUE(t.ok() && u.ok());
  TableWriter tw(**db, *t), uw(**db, *u);
  std::vector<RowLocation> rows;
  // The names repeat every 26 rows (rows 0 and 26 are both « na »), which the plain index on Nom
  // accepts. The null N is filled in by the AutoNumber.
  for (int i = 0; i < 300; ++i) rows.push_back(tw.Insert({Value::Null(), Value::Text(u"n" + std::u16string(1, char16_t(u'a' + i % 26))), Value::Null()}).value());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(uw.Insert({Value::Text(u"u")}).ok());
  // The first row sits among rows inserted after it, so growing it to 40 characters of text and a
  // 60-character memo pushes it to another page. The slot flag read further down confirms it.
  w.moved = rows[0];
  EXPECT_TRUE(tw.Update(w.moved, {Value::Null(), Value::Text(std::u16string(40, u'x')), Value::Text(std::u16string(60, u'y'))}).ok());
  w.with_memo = rows.back();
  w.last_page = rows.back().page;
  EXPECT_TRUE(tw.Update(w.with_memo, {Value::Null(), Value::Text(u"memo"), Value::Text(std::u16string(500, u'z'))}).ok());
  EXPECT_TRUE(pager.Commit().ok());
  w.t = (*db)->OpenTable(u"t").value();
  w.u = (*db)->OpenTable(u"u").value();
  w.page_size = pager.page_size();
  auto page = pager.Read(w.moved.page).value();
  EXPECT_TRUE(ReadSlot(pager.format(), *page, w.moved.slot).value().flags & kSlotMovedAway) << "the row has moved";
  // This destroys the pager too, so the reference to it must not be used from here on.
  db->reset();
  w.bytes = env.Contents("/w.mdb");
  return w;
}

// Where a row's bytes start in the file.
size_t RowOffset(const WriteTarget& w, const Format& f, RowLocation r) {
  const uint8_t* page = w.bytes.data() + size_t(r.page) * w.page_size;
  return size_t(r.page) * w.page_size + ReadSlotEntry(f, Bytes(page, w.page_size), r.slot).start;
}

// The offset counts from the start of the file, not of the page: callers add page number × page
// size themselves.
void PutPointer(std::vector<uint8_t>& b, size_t at, RowLocation to) { EncodeRowPointer(b.data() + at, to); }

enum class Change { kInsert, kUpdate, kDelete };

// Each case damages its own copy of the file, opens it, tries one change on « t » and expects a
// refusal that names the contradiction. After the rollback the file must equal the damaged copy
// byte for byte, and the same open database must still be able to write to « u ».
TEST(HostileFiles, PagesThatContradictEachOtherStopTheWriteAndLeaveTheFileAsItWas) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    const WriteTarget w = MakeWriteTarget(version);
    if (::testing::Test::HasFailure()) return;
    const Format& f = Format::For(version);
    const uint32_t ps = w.page_size;
    const size_t tdef = size_t(w.t.tdef_page) * ps;
    struct Case {
      const char* what;
      const char* expected;  // in the message
      Change change;
      RowLocation row;
      // Null when the place to damage has to be found by reading the file. The loop below then
      // goes by the row: w.moved gets its pointer redirected, and any other row is handled as the
      // one with the memo.
      std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"the table's map pointers lead to an index page", "une page de données était attendue", Change::kInsert, {},
         [&](std::vector<uint8_t>& b) {
           // Both maps, owned and free, are redirected, so the insert meets the index page
           // whichever of them it follows first.
           PutPointer(b, tdef + f.tdef_owned_map_offset, {w.t.real_indexes[0].root_page, 0});
           PutPointer(b, tdef + f.tdef_free_map_offset, {w.t.real_indexes[0].root_page, 0});
         }},
        {"a moved row's pointer leads to the other table's page", "n'appartient pas à la table", Change::kUpdate, w.moved, nullptr},
        {"a moved row's pointer leads to the other table's page", "n'appartient pas à la table", Change::kDelete, w.moved, nullptr},
        {"a memo's pointer leads to an ordinary data page", "pas une page de valeurs longues", Change::kDelete, w.with_memo, nullptr},
        {"the rows of the page with room overlap", "non contiguës", Change::kInsert, {},
         [&](std::vector<uint8_t>& b) {
           uint8_t* page = b.data() + size_t(w.last_page) * ps;
           // The last slot is made to start 8 bytes before the end of the page (4088 in a page of
           // 4096), on bytes that belong to another row.
           const uint16_t last = uint16_t(SlotCount(f, Bytes(page, ps)) - 1);
           WriteSlotEntry(f, page, last, SlotEntry{0, uint16_t(ps - 8)});
         }},
        {"an index's root is a data page", "une page d'index était attendue", Change::kInsert, {},
         [&](std::vector<uint8_t>& b) {
           // The descriptor's offset counts from the start of the definition, hence the tdef added
           // to it. The first index keeps its true root.
           const size_t at = tdef + w.t.real_indexes[1].descriptor_offset + TdefLayout::For(f.version).real_root;
           PutU32(b.data() + at, w.last_page);
         }},
        {"the definition gives a variable column no place in the row", "n'a pas de place à elle", Change::kInsert, {},
         [&](std::vector<uint8_t>& b) { PutU16(b.data() + tdef + f.tdef_num_var_cols_offset, uint16_t(w.t.num_var_cols - 1)); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (c.change == Change::kInsert ? ", insert" : c.change == Change::kUpdate ? ", update" : ", delete"));
      std::vector<uint8_t> bytes = w.bytes;
      if (c.damage) {
        c.damage(bytes);
      } else if (c.row == w.moved) {
        // The moved copy is looked up in « u »'s first data page.
        MemoryEnv probe;
        // The probe opens the undamaged image, where the pointers can still be followed; the
        // damage goes into bytes, which has the same layout.
        probe.SetContents("/p.mdb", w.bytes);
        auto db = Database::Open("/p.mdb", OpenOptions{&probe, true});
        ASSERT_TRUE(db.ok());
        TableScan scan((*db)->pager(), w.u);
        ASSERT_TRUE(scan.Next());
        // What a moved row leaves in its old place is a pointer, and that is what gets
        // overwritten. It now leads to a real, readable row, so nothing but the owner of the page
        // gives it away.
        PutPointer(bytes, RowOffset(w, f, w.moved), scan.location());
      } else {
        // The memo's 12-byte header: its row pointer at bytes 4..7.
        MemoryEnv probe;
        probe.SetContents("/p.mdb", w.bytes);
        auto db = Database::Open("/p.mdb", OpenOptions{&probe, true});
        ASSERT_TRUE(db.ok());
        // Holds the page that row and fields point into, so it must outlive them.
        PageRef holder;
        Bytes row = ResolveRow((*db)->pager(), w.t, w.with_memo, &holder).value();
        auto fields = SplitRow(f, w.t, row).value();
        // The position within the page, plus where that page starts in the file. This is right
        // only while the row is still in its own page: had it moved, holder would be a different
        // page from with_memo.page.
        const size_t at = size_t(fields[2].bytes.data() - holder->data()) + size_t(w.with_memo.page) * ps;
        // Without this check, a memo stored another way would have four bytes of something else
        // overwritten below.
        ASSERT_EQ(bytes[at + 3] & 0xC0, 0x40) << "one long-value row";
        PutPointer(bytes, at + 4, RowLocation{w.last_page, 0});
      }
      MemoryEnv env;
      env.SetContents("/w.mdb", bytes);
      auto db = Database::Open("/w.mdb", OpenOptions{&env, false});
      ASSERT_TRUE(db.ok()) << db.status().message();
      Pager& pager = (*db)->pager();
      auto t = (*db)->OpenTable(u"t");
      // The definition must still open despite the damage, so that the refusal comes from the
      // change itself.
      ASSERT_TRUE(t.ok()) << t.status().message();
      ASSERT_TRUE(pager.BeginWrite().ok());
      TableWriter writer(**db, *t);
      Status s;
      if (c.change == Change::kInsert) s = writer.Insert({Value::Null(), Value::Text(u"nouveau"), Value::Text(u"note")}).status();
      else if (c.change == Change::kUpdate) s = writer.Update(c.row, {Value::Null(), Value::Text(u"changé"), Value::Null()});
      else s = writer.Delete(c.row);
      EXPECT_FALSE(s.ok()) << "the change went through";
      EXPECT_FALSE(s.message().empty());
      EXPECT_NE(s.message().find(c.expected), std::string::npos) << s.message();
      // The refused change leaves the write open; it has to be ended here before « u » can begin
      // its own.
      pager.Rollback();
      EXPECT_EQ(env.Contents("/w.mdb"), bytes) << "nothing written";
      // And the program goes on: the file still reads, the other table writes.
      ReadEverything(env, "/w.mdb");
      auto u = (*db)->OpenTable(u"u");
      ASSERT_TRUE(u.ok());
      ASSERT_TRUE(pager.BeginWrite().ok());
      TableWriter other(**db, *u);
      EXPECT_TRUE(other.Insert({Value::Text(u"encore")}).ok());
      EXPECT_TRUE(pager.Commit().ok());
    }
  }
}

// A page the global map calls free while a table still holds rows there (a
// page freed by another program keeps its old bytes too): a new page is
// never taken from a page that still looks like one in use.
TEST(HostileFiles, APageInUseThatTheGlobalMapCallsFreeIsNeverTaken) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    const WriteTarget w = MakeWriteTarget(version);
    if (::testing::Test::HasFailure()) return;
    std::vector<uint8_t> bytes = w.bytes;
    MemoryEnv env;
    env.SetContents("/w.mdb", bytes);
    auto db = Database::Open("/w.mdb", OpenOptions{&env, false});
    ASSERT_TRUE(db.ok());
    Pager& pager = (*db)->pager();
    auto global = ReadGlobalMap(pager);
    ASSERT_TRUE(global.ok());
    // The bits are set straight in the map's row below, which works only if the map is stored
    // inline.
    ASSERT_EQ(global->kind, UsageMap::Kind::kInline);
    const size_t map_row = RowOffset(w, pager.format(), RowLocation{1, 0});
    // One page of each kind: a definition, a data page and an index root.
    const uint32_t live[] = {w.t.tdef_page, w.moved.page, w.t.real_indexes[0].root_page};
    // Closed before its file is replaced, so that no page read from the old bytes is used again.
    // This ends pager as well, hence the second reference after reopening.
    db->reset();
    // Bit 0 stands for the map's start page, so page p is bit p - start_page; a set bit means
    // free.
    for (uint32_t p : live) SetMapBit(InlineMapBits(bytes.data() + map_row), p - global->start_page, true);
    env.SetContents("/w.mdb", bytes);
    db = Database::Open("/w.mdb", OpenOptions{&env, false});
    ASSERT_TRUE(db.ok());
    Pager& again = (*db)->pager();
    ASSERT_TRUE(again.BeginWrite().ok());
    auto v = CreateTable(**db, NewTable{u"v", {{u"Nom", ColumnType::kText, 20}}, {{u"Nom", {u"Nom"}, IndexKind::kPlain}}});
    ASSERT_TRUE(v.ok()) << v.status().message();
    TableWriter writer(**db, *v);
    // Filling « v » and its index makes the program ask for new pages, which is when it meets the
    // false free bits.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(writer.Insert({Value::Text(u"ligne de la table v")}).ok());
    ASSERT_TRUE(again.Commit().ok());
    auto t = (*db)->OpenTable(u"t");
    ASSERT_TRUE(t.ok()) << t.status().message();
    TableScan scan(again, *t);
    size_t rows = 0;
    while (scan.Next()) ++rows;
    // Next() returns false on an error as well as at the end, so the status is what shows that the
    // count below covers the whole table.
    EXPECT_TRUE(scan.status().ok()) << scan.status().message();
    EXPECT_EQ(rows, 300u);
    auto report = CheckDatabase(**db);
    ASSERT_TRUE(report.ok());
    // The false bits may still be reported, so the list needn't be empty; a problem of any other
    // kind means a page of « t » was overwritten or the new table was badly written.
    for (const std::string& problem : report->problems)
      EXPECT_NE(problem.find("marquée libre"), std::string::npos) << "only the damage itself: " << problem;
  }
}

}  // namespace
}  // namespace zorpa::jet
