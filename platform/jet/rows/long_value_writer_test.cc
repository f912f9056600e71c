// Long values at the limits of their layouts, both versions: inside the row up
// to 64 bytes, one long-value row up to what an empty page takes, then chains
// of rows as long as Access writes them; every row read back, the file clean.
#include "platform/jet/rows/long_value_writer.h"

#include <gtest/gtest.h>

#include "platform/jet/check/checker.h"
#include "platform/jet/db/database_creator.h"
#include "platform/jet/rows/long_value.h"
#include "platform/jet/db/table_creator.h"
#include "platform/jet/testing/database_checks.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

// The 12-byte header of each kind reads back as written; a length past its
// 30 bits is refused rather than cut into the kind's bits.
TEST(LongValueHeader, EachKindReadsBackAndALengthPastThirtyBitsIsRefused) {
  struct Case {
    LongValueKind kind;
    uint32_t length;
    RowLocation first;
  };
  const Case cases[] = {
      {LongValueKind::kInline, 64, {}},
      {LongValueKind::kSingleRow, 3000, {0x0A0B0C, 7}},
      {LongValueKind::kChain, 200000, {0x123456, 254}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    auto field = EncodeLongValueHeader(LongValueHeader{c.length, c.kind, c.first});
    ASSERT_TRUE(field.ok()) << field.status().message();
    ASSERT_EQ(field->size(), kLongValueHeaderSize);
    EXPECT_EQ((*field)[3] & 0xC0, int(c.kind)) << "the kind in the top bits of the length";
    auto back = ParseLongValueHeader(*field);
    ASSERT_TRUE(back.ok()) << back.status().message();
    EXPECT_EQ(back->length, c.length);
    EXPECT_EQ(back->kind, c.kind);
    if (c.kind != LongValueKind::kInline) EXPECT_EQ(back->first, c.first);
  }
  EXPECT_FALSE(EncodeLongValueHeader(LongValueHeader{kMaxLongValueLength + 1, LongValueKind::kChain, {}}).ok());
}

TEST(LongValueWriter, EachLayoutUpToItsLimitAndOneBytePast) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    SCOPED_TRACE(version == JetVersion::kJet3 ? "Jet 3" : "Jet 4");
    testing::MemoryEnv env;
    auto db = testing::NewDatabase("/n.mdb", version, &env);
    ASSERT_TRUE(db);
    Pager& pager = db->pager();
    const Format& f = pager.format();
    ASSERT_TRUE(pager.BeginWrite().ok());
    auto table = CreateTable(*db, NewTable{u"n", {{u"Image", ColumnType::kOle}}, {}});
    ASSERT_TRUE(table.ok()) << table.status().message();
    const ColumnDef& column = table->columns[0];

    const size_t one_row = f.page_size - SlotTableEnd(f, 1);  // an empty page with one slot
    const size_t chunk = f.lval_chunk_data;
    ASSERT_LE(chunk + 4, one_row) << "a chain row fits an empty page";
    struct Case {
      size_t size;
      uint8_t kind;      // byte 3 of the field
      size_t rows;       // long-value rows written
    } cases[] = {{64, 0x80, 0},        {65, 0x40, 1},
                 {one_row, 0x40, 1},   {one_row + 1, 0x00, 2},
                 {2 * chunk, 0x00, 2}, {2 * chunk + 1, 0x00, 3}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes");
      std::vector<uint8_t> data(c.size);
      for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + c.size);
      auto field = WriteLongValue(pager, column, Value::Binary(data));
      ASSERT_TRUE(field.ok()) << field.status().message();
      EXPECT_EQ((*field)[3], c.kind);
      std::vector<RowLocation> rows;
      auto back = ReadLongValueBytes(pager, *field, &rows);
      ASSERT_TRUE(back.ok()) << back.status().message();
      EXPECT_EQ(*back, data);
      EXPECT_EQ(rows.size(), c.rows);
    }
    ASSERT_TRUE(pager.Commit().ok());
    testing::ExpectCheckClean(*db);
  }
}

}  // namespace
}  // namespace zorpa::jet
