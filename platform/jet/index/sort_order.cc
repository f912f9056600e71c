#include "platform/jet/index/sort_order.h"

#include <cstdio>

namespace zorpa::jet {

namespace {

// Primary languages (the LCID's low ten bits) whose every country Jet keys
// with the General table.
constexpr uint16_t kEnglish = 0x09, kFrench = 0x0C, kGerman = 0x07, kItalian = 0x10, kPortuguese = 0x16;
// Spanish has two orders: the modern one (Spain, international sort) is
// General, the traditional one (0x040A, where « ch » and « ll » are letters)
// is not. The other Spanish countries are left out until a file shows them.
constexpr uint16_t kModernSpanish = 0x0C0A;

constexpr uint8_t kLegacyVersion = 0, k2010Version = 1;

}  // namespace

SortOrder ColumnSortOrder(const HeaderPage& header, const ColumnDef& column) {
  if (column.sort_order == 0) return SortOrder{header.sort_order, header.sort_version};
  return SortOrder{column.sort_order, column.sort_version};
}

bool KeyedAsGeneral(uint16_t lcid) {
  if (lcid == kModernSpanish) return true;
  switch (lcid & 0x03FF) {
    case kEnglish: case kFrench: case kGerman: case kItalian: case kPortuguese:
      return true;
    default:
      return false;
  }
}

SortKeys KeysOf(SortOrder order) {
  if (!KeyedAsGeneral(order.lcid)) return SortKeys::kOther;
  if (order.version == kLegacyVersion) return SortKeys::kGeneralLegacy;
  if (order.version == k2010Version) return SortKeys::kGeneral2010;
  return SortKeys::kOther;
}

std::string DescribeSortOrder(SortOrder order) {
  char text[64];
  std::snprintf(text, sizeof text, "langue %u (0x%04X), version %u", unsigned(order.lcid), unsigned(order.lcid),
                unsigned(order.version));
  return text;
}

}  // namespace zorpa::jet
