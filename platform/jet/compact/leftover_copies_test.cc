// Which files beside a database a compaction takes for the leftovers of a
// killed one, and that it removes those alone.
#include "platform/jet/compact/leftover_copies.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/jet/testing/oracles.h"

namespace zorpa::jet {
namespace {

// The id of a process that has ended.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void Touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(LeftoverCopies, OnlyTheCopiesOfTheFileWhoseProcessIsGoneAreRemoved) {
  namespace fs = std::filesystem;
  const fs::path folder = testing::MakeTempDir();
  const fs::path elsewhere = testing::MakeTempDir();
  const std::string gone = std::to_string(GonePid());
  const std::string alive = std::to_string(::getppid());
  const std::string database = (folder / "base.mdb").string();
  Touch(database);
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"base.mdb.compactage-" + gone, true},
      {"base.mdb.compactage-" + gone + "-journal", true},
      {"base.mdb.compactage-" + alive, false},          // a compaction still running
      {"base.mdb.compactage-" + std::to_string(::getpid()), false},  // this one's own
      {"autre.mdb.compactage-" + gone, false},          // another file's
      {"xbase.mdb.compactage-" + gone, false},
      {"base.mdb.compactage-" + gone + ".bak", false},
      {"base.mdb.compactage-0" + gone, false},
      {"base.mdb.compactage-", false},
  };
  for (const Case& c : cases) Touch(folder / c.name);
  // Of the right name but a link, or a folder: neither it nor what it points at is touched.
  const std::string linked = "base.mdb.compactage-" + std::to_string(GonePid());
  Touch(elsewhere / "cible");
  fs::create_symlink(elsewhere / "cible", folder / linked);
  const std::string folder_named = "base.mdb.compactage-" + std::to_string(GonePid());
  fs::create_directory(folder / folder_named);

  const std::vector<std::string> said = RemoveLeftoverCopies(database);
  ASSERT_EQ(said.size(), 2u);
  for (const std::string& line : said) {
    EXPECT_NE(line.find("laissé par un compactage interrompu (processus " + gone + " arrêté), est effacé"),
              std::string::npos)
        << line;
  }
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(folder / linked));
  EXPECT_TRUE(fs::exists(elsewhere / "cible"));
  EXPECT_TRUE(fs::is_directory(folder / folder_named));
  EXPECT_TRUE(fs::exists(database));
  if (!HasFailure()) {
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
  }
}

}  // namespace
}  // namespace zorpa::jet
