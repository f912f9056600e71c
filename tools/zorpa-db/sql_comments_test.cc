#include "tools/zorpa-db/sql_comments.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::tool {
namespace {

TEST(SqlComments, BlankedOutsideLiteralsOnly) {
  struct Case {
    const char* sql;
    const char* blanked;
  } cases[] = {
      {"-- tout\nSELECT 1;", "       \nSELECT 1;"},
      {"SELECT 1; -- fin", "SELECT 1;       "},
      {"SELECT 'a--b', [c--d], \"e--f\" FROM t", "SELECT 'a--b', [c--d], \"e--f\" FROM t"},
      {"SELECT 'l''--x' -- y\r\n;", "SELECT 'l''--x'     \r\n;"},
      {"WHERE d = #2024-01-02# --x", "WHERE d = #2024-01-02#    "},
      {"SELECT 5 - -3", "SELECT 5 - -3"},
      {"SELECT 'ouverte\n-- dedans'", "SELECT 'ouverte\n-- dedans'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jet::Utf16ToUtf8(WithoutComments(jet::Utf8ToUtf16(c.sql))), c.blanked) << c.sql;
  EXPECT_TRUE(OnlyComments(u"  -- a\n\t-- b\n"));
  EXPECT_FALSE(OnlyComments(u"-- a\n;"));
}

}  // namespace
}  // namespace zorpa::tool
