/*
 * Takes index pages from a described layout to bytes and back, for Jet 3 and Jet 4 alike. Decoding
 * is tested on pages that BuildIndexPage lays out from an IndexPageSpec; encoding is tested by
 * parsing what EncodeIndexPage wrote, so the two sides check one another. Damaged or random bytes
 * may end in no failure but Corrupt, and a refused write to a full-size page must leave it as it
 * was. The order of entries is tested apart, without a version, since CompareEntries takes no
 * format.
 */
#include "platform/jet/index/index_page.h"

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/jet/testing/index_pages.h"

namespace zorpa::jet {
namespace {

using testing::BuildIndexPage;
using testing::IndexPageSpec;
using testing::LeafEntry;
using testing::NodeEntry;

constexpr uint32_t kPage = 9;

std::vector<uint8_t> Key(std::initializer_list<uint8_t> bytes) { return bytes; }

// Runs its tests once per Jet version. Offsets and sizes differ between the two, so a test takes
// them from format() and does not write them as numbers.
class IndexPageTest : public ::testing::TestWithParam<JetVersion> {
 protected:
  const Format& format() const { return Format::For(GetParam()); }
};

TEST_P(IndexPageTest, LeafEntriesGetTheirPrefixBack) {
  IndexPageSpec design;
  design.owner = 42;
  design.prev = 7;
  design.next = 8;
  design.prefix_length = 2;
  // Slots 0, 7 and 255 reach both ends of a one-byte slot, and page 0x123456 has three different
  // bytes, so bytes read in the wrong order would show.
  design.entries = {LeafEntry(Key({0x7F, 'A', 'B', 'C'}), {0x123456, 7}),
                  LeafEntry(Key({0x7F, 'A', 'B', 'D'}), {0x000102, 0}),
                  LeafEntry(Key({0x7F, 'A', 'C'}), {0x000102, 255})};
  std::vector<uint8_t> bytes = BuildIndexPage(format(), design);

  Result<IndexPage> page = ParseIndexPage(format(), kPage, bytes);
  ASSERT_TRUE(page.ok()) << page.status().message();
  EXPECT_TRUE(page->leaf);
  EXPECT_EQ(page->number, kPage);
  EXPECT_EQ(page->owner_tdef, 42u);
  EXPECT_EQ(page->prev, 7u);
  EXPECT_EQ(page->next, 8u);
  EXPECT_EQ(page->prefix_length, 2u);
  ASSERT_EQ(page->entries.size(), 3u);
  EXPECT_EQ(page->entries[0].key, Key({0x7F, 'A', 'B', 'C'}));
  EXPECT_EQ(page->entries[1].key, Key({0x7F, 'A', 'B', 'D'}));
  EXPECT_EQ(page->entries[2].key, Key({0x7F, 'A', 'C'}));
  EXPECT_EQ(page->entries[0].row, (RowLocation{0x123456, 7}));
  EXPECT_EQ(page->entries[2].row, (RowLocation{0x000102, 255}));
  // 8 bytes in full, then 6 and 5 without the shared two.
  const uint32_t stored = 8 + 6 + 5;
  // entries_end counts from the start of the page, not of the entry area. The three entries take
  // 19 bytes, and free_space is what remains from there to the page's end.
  EXPECT_EQ(page->entries_end, format().index_entries_offset + stored);
  EXPECT_EQ(page->free_space, format().page_size - format().index_entries_offset - stored);
}

TEST_P(IndexPageTest, NodeEntriesCarryTheirChildAndTheTail) {
  // The byte after a Jet 3 one-byte prefix length is 1 on node pages: read as
  // two bytes it would give a prefix of 256 and garble every entry but the first.
  IndexPageSpec design;
  design.leaf = false;
  design.owner = 42;
  design.tail = 77;
  // The first child number has four different bytes, which shows the order they are read in; the
  // second fits in one byte, so its upper bytes must read as zero.
  design.entries = {NodeEntry(Key({0x7F, 0x10}), {300, 1}, 0x01020304), NodeEntry(Key({0x7F, 0x20}), {301, 2}, 65)};
  Result<IndexPage> page = ParseIndexPage(format(), kPage, BuildIndexPage(format(), design));
  ASSERT_TRUE(page.ok()) << page.status().message();
  EXPECT_FALSE(page->leaf);
  EXPECT_EQ(page->prefix_length, 0u);
  EXPECT_EQ(page->tail, 77u);
  ASSERT_EQ(page->entries.size(), 2u);
  EXPECT_EQ(page->entries[0].key, Key({0x7F, 0x10}));
  EXPECT_EQ(page->entries[0].row, (RowLocation{300, 1}));
  EXPECT_EQ(page->entries[0].child, 0x01020304u);
  EXPECT_EQ(page->entries[1].key, Key({0x7F, 0x20}));
  EXPECT_EQ(page->entries[1].child, 65u);
}

// A page parsed into the buffers of one parsed before reads as parsed
// afresh: nothing of the earlier page's entries (more of them, longer keys,
// children) is left over, nor of a page that failed half-way.
TEST_P(IndexPageTest, ParsingIntoAnEarlierPageLeavesNothingOfIt) {
  IndexPageSpec node;
  node.leaf = false;
  node.owner = 42;
  node.tail = 77;
  node.entries = {NodeEntry(Key({0x7F, 1, 2, 3, 4, 5, 6}), {300, 1}, 11), NodeEntry(Key({0x7F, 1, 2, 3, 4, 5, 7}), {301, 2}, 12),
                  NodeEntry(Key({0x7F, 9}), {302, 3}, 13)};
  IndexPageSpec leaf;
  leaf.owner = 42;
  leaf.prefix_length = 1;
  leaf.entries = {LeafEntry(Key({0x7F, 'A'}), {5, 1}), LeafEntry(Key({0x7F, 'B'}), {5, 2})};
  IndexPageSpec out_of_order = leaf;
  std::swap(out_of_order.entries[0], out_of_order.entries[1]);

  IndexPage reused;
  ASSERT_TRUE(ParseIndexPageInto(format(), kPage, BuildIndexPage(format(), node), &reused).ok());
  EXPECT_FALSE(ParseIndexPageInto(format(), kPage, BuildIndexPage(format(), out_of_order), &reused).ok());
  ASSERT_TRUE(ParseIndexPageInto(format(), kPage, BuildIndexPage(format(), leaf), &reused).ok());
  Result<IndexPage> fresh = ParseIndexPage(format(), kPage, BuildIndexPage(format(), leaf));
  ASSERT_TRUE(fresh.ok()) << fresh.status().message();
  EXPECT_TRUE(reused.leaf);
  EXPECT_EQ(reused.tail, 0u);
  EXPECT_EQ(reused.entries_end, fresh->entries_end);
  ASSERT_EQ(reused.entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(reused.entries[i].key, fresh->entries[i].key);
    EXPECT_EQ(reused.entries[i].row, fresh->entries[i].row);
    // These two slots held children 11 and 12 in the node page; entries of a leaf must report 0.
    EXPECT_EQ(reused.entries[i].child, 0u);
  }
}

TEST_P(IndexPageTest, EmptyLeafHasNoEntries) {
  Result<IndexPage> page = ParseIndexPage(format(), kPage, BuildIndexPage(format(), IndexPageSpec{}));
  ASSERT_TRUE(page.ok()) << page.status().message();
  EXPECT_TRUE(page->entries.empty());
  EXPECT_EQ(page->free_space, format().index_usable_area);
}

// Eight entries whose keys share `shared` bytes, the first one long enough
// that, written with their shared prefix, they take exactly `stored` bytes.
IndexPage EntriesTaking(const Format& f, bool leaf, size_t shared, size_t stored) {
  // Worked example for a leaf with shared = 3, stored = 300 and a row pointer of 4 bytes: the
  // other keys have 3 + 1 + 20 = 24 bytes and take 24 - 3 + 4 = 25 each, 175 for the seven, which
  // leaves 300 - 4 - 175 = 121 bytes for the first key.
  const size_t pointers = kIndexRowPointerSize + (leaf ? 0 : kIndexChildPointerSize);
  // Shared bytes beyond the longest prefix the format allows are stored again with each entry, so
  // the sizes are worked out with the capped length.
  const size_t prefix = std::min<size_t>(shared, MaxIndexPrefix(f));
  IndexPage p;
  p.leaf = leaf;
  p.tail = leaf ? 0 : 99;
  const size_t others = 7, other_key = shared + 1 + 20;
  // Unsigned arithmetic: `stored` must exceed the pointers and the seven other entries, or this
  // wraps round to a huge length. The first key must also come out longer than `shared`, or the
  // resize below cuts off the byte that sets it apart.
  const size_t first_key = stored - pointers - others * (other_key - prefix + pointers);
  for (size_t i = 0; i <= others; ++i) {
    IndexEntry e;
    e.key.assign(shared, 0x41);
    // This byte runs from 0x10 to 0x17 right after the shared part, so the keys ascend whatever
    // their lengths and have exactly `shared` bytes in common.
    e.key.push_back(uint8_t(0x10 + i));
    e.key.resize(i == 0 ? first_key : other_key, uint8_t(0x60 + i));
    e.row = {uint32_t(0x010203 + i), uint8_t(i)};
    e.child = leaf ? 0 : uint32_t(1000 + i);
    p.entries.push_back(std::move(e));
  }
  return p;
}

// The encoder fills the entry area to its last byte, with or without a
// shared prefix, on leaf and node pages, and refuses one byte more without
// touching the page.
TEST_P(IndexPageTest, EncoderFillsTheEntryAreaExactlyAndRefusesOneByteMore) {
  const Format& f = format();
  struct Case {
    const char* name;
    bool leaf;
    size_t shared;
  };
  const Case cases[] = {
      {"leaf, nothing shared", true, 0},
      {"leaf, 200 bytes shared", true, 200},
      {"leaf, more shared than a Jet 3 prefix length holds", true, 300},
      {"node, 40 bytes shared", false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexPage full = EntriesTaking(f, c.leaf, c.shared, f.index_usable_area);
    ASSERT_EQ(EncodedEntriesSize(f, full.entries, c.leaf), f.index_usable_area);
    EXPECT_TRUE(IndexEntriesFit(f, full.entries, c.leaf));
    // The buffer does not start as zeros, so a byte the encoder relied on without writing it would
    // upset the parse below.
    std::vector<uint8_t> bytes(f.page_size, 0xAB);
    Status s = EncodeIndexPage(f, 42, full, &bytes);
    ASSERT_TRUE(s.ok()) << s.message();
    Result<IndexPage> back = ParseIndexPage(f, kPage, bytes);
    ASSERT_TRUE(back.ok()) << back.status().message();
    EXPECT_EQ(back->free_space, 0u);
    EXPECT_EQ(back->owner_tdef, 42u);
    EXPECT_EQ(back->tail, full.tail);
    // With 300 shared bytes the one-byte length of Jet 3 caps the prefix; the shared bytes beyond
    // it must then come back from the entries themselves.
    EXPECT_EQ(back->prefix_length, std::min<size_t>(c.shared, MaxIndexPrefix(f)));
    ASSERT_EQ(back->entries.size(), full.entries.size());
    for (size_t i = 0; i < full.entries.size(); ++i) {
      EXPECT_EQ(back->entries[i].key, full.entries[i].key) << i;
      EXPECT_EQ(back->entries[i].row, full.entries[i].row) << i;
      EXPECT_EQ(back->entries[i].child, full.entries[i].child) << i;
    }

    IndexPage over = EntriesTaking(f, c.leaf, c.shared, f.index_usable_area + 1);
    EXPECT_FALSE(IndexEntriesFit(f, over.entries, c.leaf));
    std::vector<uint8_t> untouched(f.page_size, 0xAB);
    s = EncodeIndexPage(f, 42, over, &untouched);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find("la page n'en a que"), std::string::npos) << s.message();
    EXPECT_EQ(untouched, std::vector<uint8_t>(f.page_size, 0xAB));
  }
}

// Entries the page would store wrongly are refused before a byte is written:
// out of order (the shared prefix would not hold), or a buffer not a page.
TEST_P(IndexPageTest, EncoderRefusesWhatItCannotLayOut) {
  const Format& f = format();
  // The swap below keeps the total size, so the refusal can be put down to the order alone.
  IndexPage p = EntriesTaking(f, true, 3, 300);
  std::swap(p.entries[2], p.entries[3]);
  std::vector<uint8_t> bytes(f.page_size, 0xAB);
  EXPECT_FALSE(EncodeIndexPage(f, 42, p, &bytes).ok());
  EXPECT_EQ(bytes, std::vector<uint8_t>(f.page_size, 0xAB));
  std::vector<uint8_t> short_buffer(f.page_size - 1, 0);
  EXPECT_FALSE(EncodeIndexPage(f, 42, EntriesTaking(f, true, 3, 300), &short_buffer).ok());
}

// Without the shared prefix, as a new database's roots are laid out, the same
// entries take their whole size, and decode the same.
TEST_P(IndexPageTest, EncoderCanStoreEveryEntryWhole) {
  const Format& f = format();
  IndexPage p = EntriesTaking(f, true, 30, 600);
  std::vector<uint8_t> bytes(f.page_size, 0);
  ASSERT_TRUE(EncodeIndexPage(f, 42, p, &bytes, IndexPrefix::kNone).ok());
  Result<IndexPage> back = ParseIndexPage(f, kPage, bytes);
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_EQ(back->prefix_length, 0u);
  // The 600 counts the 30 shared bytes once. Stored whole, the seven later entries repeat them,
  // which adds 7 * 30 = 210 and makes 810.
  EXPECT_EQ(back->entries_end - f.index_entries_offset, 600u + 7 * 30);
  ASSERT_EQ(back->entries.size(), p.entries.size());
  EXPECT_EQ(back->entries.back().key, p.entries.back().key);
}

// One way to break a page. change_spec edits the description before the page is built,
// change_bytes the finished bytes. The loop calls both, so a case that needs one passes a function
// that does nothing for the other; neither may be left empty.
struct DamageCase {
  const char* name;
  std::function<void(const Format&, IndexPageSpec*)> change_spec;
  std::function<void(const Format&, std::vector<uint8_t>*)> change_bytes;
};

// `end` counts from the start of the entry area, not of the page: index_usable_area + 1 lies just
// past the area, and 2 ends the first entry after two bytes, fewer than its four-byte row pointer.
void SetBit(const Format& f, std::vector<uint8_t>* page, uint32_t end) { MarkIndexEntryEnd(f, page->data(), end); }

TEST_P(IndexPageTest, DamagedPagesAreCorruptAndNamed) {
  auto none_spec = [](const Format&, IndexPageSpec*) {};
  auto none_bytes = [](const Format&, std::vector<uint8_t>*) {};
  const DamageCase cases[] = {
      {"not an index page", none_spec, [](const Format&, std::vector<uint8_t>* p) { (*p)[0] = kPageData; }},
      {"entry running past the area", none_spec,
       [](const Format& f, std::vector<uint8_t>* p) { SetBit(f, p, f.index_usable_area + 1); }},
      {"bitmap cutting an entry shorter than its row pointer", none_spec,
       [](const Format& f, std::vector<uint8_t>* p) { SetBit(f, p, 2); }},
      {"prefix longer than the first entry", none_spec,
       [](const Format& f, std::vector<uint8_t>* p) {
         // The first key has two bytes, far fewer than the 200 claimed. Reading the head first
         // keeps its other fields as they were.
         IndexPageHead head = ReadIndexPageHead(f, *p);
         head.prefix_length = 200;
         ASSERT_TRUE(WriteIndexPageHead(f, head, *p).ok());
       }},
      {"node entry without room for its child", none_spec,
       [](const Format&, std::vector<uint8_t>* p) { (*p)[0] = kPageIndexNode; }},
      {"entries out of order",
       [](const Format&, IndexPageSpec* s) { std::swap(s->entries[0], s->entries[1]); }, none_bytes},
      {"same key and row twice",
       [](const Format&, IndexPageSpec* s) { s->entries[1] = s->entries[0]; }, none_bytes},
      {"same key, rows out of order",
       [](const Format&, IndexPageSpec* s) { s->entries[1] = LeafEntry(Key({0x7F, 1}), {5, 0}); }, none_bytes},
      {"page cut short", none_spec, [](const Format&, std::vector<uint8_t>* p) { p->resize(p->size() / 2); }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    IndexPageSpec design;
    design.entries = {LeafEntry(Key({0x7F, 1}), {5, 1}), LeafEntry(Key({0x7F, 2}), {5, 0})};
    c.change_spec(format(), &design);
    std::vector<uint8_t> bytes = BuildIndexPage(format(), design);
    c.change_bytes(format(), &bytes);
    Result<IndexPage> page = ParseIndexPage(format(), kPage, bytes);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.status().code(), Code::kCorrupt);
    EXPECT_NE(page.status().message().find("page d'index 9"), std::string::npos) << page.status().message();
  }
}

TEST_P(IndexPageTest, RandomPagesNeverCrash) {
  // With a fixed seed mt19937 gives the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(1234);
  IndexPageSpec design;
  design.prefix_length = 1;
  for (uint8_t k = 1; k < 40; ++k) design.entries.push_back(LeafEntry(Key({0x7F, k, uint8_t(k * 3)}), {k, k}));
  const std::vector<uint8_t> good = BuildIndexPage(format(), design);
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> page = good;
    // One byte of the header, or a few anywhere in the header, bitmap and first entries.
    if (round % 3 == 0) {
      // Starting at byte 4 leaves the page type at byte 0 alone, so the damage is not hidden
      // behind a refusal of the type.
      page[4 + random() % (format().index_bitmap_offset - 4)] = uint8_t(random());
    } else {
      for (int n = 0; n < 4; ++n) page[random() % (format().index_entries_offset + 64)] = uint8_t(random());
      if (round % 2 == 0) page[0] = uint8_t(kPageIndexNode + random() % 2);
    }
    Result<IndexPage> parsed = ParseIndexPage(format(), kPage, page);
    if (parsed.ok()) {
      ++accepted;
      // A page may be accepted with wrong contents; what must hold is that lengths read from
      // random bytes do not yield a key longer than the entry area.
      for (const IndexEntry& e : parsed->entries) EXPECT_LE(e.key.size(), format().index_usable_area);
    } else {
      EXPECT_EQ(parsed.status().code(), Code::kCorrupt);
    }
  }
  EXPECT_GT(accepted, 0);
}

// The prefix field is one byte in Jet 3, two in Jet 4: a longer prefix is
// refused before any byte of the page changes.
TEST_P(IndexPageTest, APrefixItsFieldCannotHoldIsRefusedBeforeAnyByteIsWritten) {
  const Format& f = format();
  IndexPageSpec design;
  design.entries = {LeafEntry(Key({0x7F, 1}), {5, 1})};
  std::vector<uint8_t> page = BuildIndexPage(f, design);
  const std::vector<uint8_t> before = page;
  IndexPageHead head = ReadIndexPageHead(f, page);
  // A length must be refused here and not cast to the width of the field: 256 cut to one byte
  // would become 0, and the page would read as having no prefix.
  head.prefix_length = MaxIndexPrefix(f) + 1;
  EXPECT_FALSE(WriteIndexPageHead(f, head, page).ok());
  EXPECT_EQ(page, before);
  head.prefix_length = MaxIndexPrefix(f);
  ASSERT_TRUE(WriteIndexPageHead(f, head, page).ok());
  EXPECT_EQ(ReadIndexPageHead(f, page).prefix_length, MaxIndexPrefix(f)) << "the largest that fits reads back whole";
}

INSTANTIATE_TEST_SUITE_P(BothVersions, IndexPageTest, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4),
                         [](const auto& info) { return info.param == JetVersion::kJet3 ? "Jet3" : "Jet4"; });

TEST(CompareEntriesTest, OrdersTheStoredBytesKeyThenPageThenSlot) {
  struct Case {
    IndexEntry a, b;
    int expected;
  };
  // The third case in bytes: page 0x10000 is 01 00 00 and page 0xFFFF is 00 FF FF, so the first is
  // greater, where little-endian bytes would say the opposite. The last case: 7F 02 00 00 00
  // against 7F 01 00 00 00 00, decided at the second byte.
  const Case cases[] = {
      {{{0x7F, 1}, {9, 9}}, {{0x7F, 2}, {1, 1}}, -1},        // the key decides first
      {{{0x7F, 1}, {1, 2}}, {{0x7F, 1}, {2, 1}}, -1},        // then the page
      {{{0x7F, 1}, {0x10000, 0}}, {{0x7F, 1}, {0xFFFF, 9}}, 1},  // page bytes are big-endian
      {{{0x7F, 1}, {3, 4}}, {{0x7F, 1}, {3, 4}}, 0},
      // A shorter key is followed by its page's first byte, not compared as "smaller".
      {{{0x7F}, {0x020000, 0}}, {{0x7F, 0x01}, {0, 0}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareEntries(c.a, c.b), c.expected);
    EXPECT_EQ(CompareEntries(c.b, c.a), -c.expected);
  }
}

}  // namespace
}  // namespace zorpa::jet
