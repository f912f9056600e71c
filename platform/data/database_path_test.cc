/*
 * Checks how names are rewritten outside Windows; on Windows the test body is empty and passes.
 */
#include "platform/data/database_path.h"

#include <gtest/gtest.h>

namespace zorpa::platform {
namespace {

TEST(DatabasePathTest, TheWindowsDesktopFolderIsTheUsersDesktop) {
#ifndef _WIN32
  EXPECT_EQ(ResolveDatabasePath(u"C:\\WINDOWS\\Bureau\\produits.mdb", "/home/anne/Bureau"),
            "/home/anne/Bureau/produits.mdb");
  EXPECT_EQ(ResolveDatabasePath(u"c:\\windows\\bureau\\produits.mdb", "/home/anne/Desktop"),
            "/home/anne/Desktop/produits.mdb");
  // Folders below the desktop are kept, their backslashes turned into slashes, and accented
  // letters come out as UTF-8.
  EXPECT_EQ(ResolveDatabasePath(u"C:\\WINDOWS\\Bureau\\données\\é.mdb", "/d"), "/d/données/é.mdb");
  EXPECT_EQ(ResolveDatabasePath(u"D:\\autre\\produits.mdb", "/d"), "D:/autre/produits.mdb")
      << "another folder is not the desktop";
#endif
}

}  // namespace
}  // namespace zorpa::platform
