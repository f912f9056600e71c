// zorpa-db compacter: its summary, into a new file and in place, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/oracles.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

TEST(CompactCommand, SaysWhatItGaveBackAndNeverReplacesADestination) {
  const std::string folder = zorpa::jet::testing::MakeTempDir();
  const std::string base = ShellQuote(folder + "/base.mdb"), copy = ShellQuote(folder + "/copie.mdb");
  ASSERT_EQ(Tool("demo " + base + " --rows 5000").exit_code, 0);
  ASSERT_EQ(Tool("sql " + base + " 'DELETE FROM produits WHERE [N°] <= 2500'").exit_code, 0);
  // The rows and entries of the system tables count too.
  const std::string summary = "0,5 Mo → 0,3 Mo, 2 528 lignes, 5 037 entrées d'index\n";
  const CommandOutput into = Tool("compacter " + base + " " + copy);
  EXPECT_EQ(into.exit_code, 0);
  EXPECT_EQ(into.output, summary);

  const CommandOutput again = Tool("compacter " + base + " " + copy);
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.output, "zorpa-db : le fichier « " + folder + "/copie.mdb » existe déjà : il n'est pas remplacé\n");

  const CommandOutput in_place = Tool("compacter " + base);
  EXPECT_EQ(in_place.exit_code, 0);
  EXPECT_EQ(in_place.output, summary);
  EXPECT_EQ(Tool("export " + base + " produits").output, Tool("export " + copy + " produits").output);
  EXPECT_EQ(Tool("check " + base).exit_code, 0);
  EXPECT_EQ(Tool("compacter").exit_code, 2);
}

}  // namespace
