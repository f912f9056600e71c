#include "platform/jet/index/sort_order.h"

#include <gtest/gtest.h>

namespace zorpa::jet {
namespace {

TEST(SortOrder, GeneralLanguagesAreKeyedAsGeneralByTheirVersion) {
  struct Case {
    uint16_t lcid;
    uint8_t version;
    SortKeys keys;
  } cases[] = {
      {0x0409, 0, SortKeys::kGeneralLegacy},  // English (United States)
      {0x0809, 0, SortKeys::kGeneralLegacy},  // English (United Kingdom)
      {0x040C, 0, SortKeys::kGeneralLegacy},  // French (France)
      {0x0C0C, 0, SortKeys::kGeneralLegacy},  // French (Canada)
      {0x100C, 0, SortKeys::kGeneralLegacy},  // French (Switzerland)
      {0x0407, 0, SortKeys::kGeneralLegacy},  // German
      {0x0410, 0, SortKeys::kGeneralLegacy},  // Italian
      {0x0416, 0, SortKeys::kGeneralLegacy},  // Portuguese (Brazil)
      {0x0816, 0, SortKeys::kGeneralLegacy},  // Portuguese (Portugal)
      {0x0C0A, 0, SortKeys::kGeneralLegacy},  // Spanish, modern sort
      {0x040C, 1, SortKeys::kGeneral2010},
      {0x0409, 1, SortKeys::kGeneral2010},
      {0x0409, 2, SortKeys::kOther},          // a version never seen
      {0x040A, 0, SortKeys::kOther},          // Spanish, traditional sort: « ch » and « ll » are letters
      {0x0804, 0, SortKeys::kOther},          // Chinese (PRC)
      {0x041D, 0, SortKeys::kOther},          // Swedish
      {0x0405, 0, SortKeys::kOther},          // Czech
      {0x0413, 0, SortKeys::kOther},          // Dutch
      {0x0419, 0, SortKeys::kOther},          // Russian
      {0x0000, 0, SortKeys::kOther},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeysOf(SortOrder{c.lcid, c.version}), c.keys) << DescribeSortOrder(SortOrder{c.lcid, c.version});
}

TEST(SortOrder, AColumnLeftAtZeroTakesTheFilesOrder) {
  HeaderPage header;
  header.sort_order = 0x040C;
  header.sort_version = 1;
  ColumnDef column;
  column.sort_order = 0;
  EXPECT_EQ(ColumnSortOrder(header, column).lcid, 0x040C);
  EXPECT_EQ(ColumnSortOrder(header, column).version, 1);
  column.sort_order = 0x0804;
  column.sort_version = 0;
  EXPECT_EQ(ColumnSortOrder(header, column).lcid, 0x0804);
  EXPECT_EQ(ColumnSortOrder(header, column).version, 0);
  EXPECT_EQ(DescribeSortOrder(SortOrder{0x0804, 0}), "langue 2052 (0x0804), version 0");
}

}  // namespace
}  // namespace zorpa::jet
