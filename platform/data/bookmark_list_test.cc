// The record set's bookmarks are kept end to end; removing or replacing one
// in the middle must leave every other one whole, whatever their lengths.
#include <gtest/gtest.h>

#include "platform/data/record_store.h"

namespace zorpa::platform {
namespace {

std::vector<Bookmark> Contents(const BookmarkList& list) {
  std::vector<Bookmark> out;
  for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i]);
  return out;
}

TEST(BookmarkList, ErasingAnyOneKeepsTheOthersWholeAndFindable) {
  const std::vector<Bookmark> marks = {{1, 2, 3}, {}, {4}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {4, 0}};
  for (size_t erased = 0; erased < marks.size(); ++erased) {
    SCOPED_TRACE(erased);
    BookmarkList list;
    for (const Bookmark& b : marks) list.Append(b);
    list.Erase(erased);
    std::vector<Bookmark> expected = marks;
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(erased));
    EXPECT_EQ(Contents(list), expected);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list.Find(expected[i]), i);
    EXPECT_EQ(list.Find(marks[erased]), list.size());
    list.Append(marks[erased]);  // appended again after an erase, it comes last
    EXPECT_EQ(list[list.size() - 1], marks[erased]);
  }
}

TEST(BookmarkList, ReplacingAnyOneByAShorterOrLongerOneKeepsTheOthersWhole) {
  const std::vector<Bookmark> marks = {{1, 2, 3}, {}, {4}, {5, 6, 7, 8}};
  for (size_t replaced = 0; replaced < marks.size(); ++replaced) {
    for (const Bookmark& by : {Bookmark{}, Bookmark{9}, Bookmark{9, 9, 9, 9, 9, 9}}) {
      SCOPED_TRACE(std::to_string(replaced) + " by " + std::to_string(by.size()) + " bytes");
      BookmarkList list;
      for (const Bookmark& b : marks) list.Append(b);
      list.Replace(replaced, by);
      std::vector<Bookmark> expected = marks;
      expected[replaced] = by;
      EXPECT_EQ(Contents(list), expected);
    }
  }
}

TEST(BookmarkList, GrowAddsFixedWidthBookmarksAfterTheOthers) {
  BookmarkList list;
  list.Append(Bookmark{9});
  uint8_t* room = list.Grow(2, 3);
  for (uint8_t i = 0; i < 6; ++i) room[i] = i;
  EXPECT_EQ(Contents(list), (std::vector<Bookmark>{{9}, {0, 1, 2}, {3, 4, 5}}));
  EXPECT_TRUE(list.Holds(2, Bookmark{3, 4, 5}));
  EXPECT_FALSE(list.Holds(2, Bookmark{3, 4}));
}

}  // namespace
}  // namespace zorpa::platform
