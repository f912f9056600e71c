// export and query when their output cannot be written: they say so and
// fail, instead of ending as if every row had been written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/jet/testing/command_output.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

TEST(ExportOutput, AFullDiskIsReported) {
  // Every write to this Linux device fails with ENOSPC, which stands in for a full disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "skipped: no /dev/full";
  const std::string tool = ShellQuote(ZORPA_DB_BINARY);
  // With 0 rows the output is short enough to sit in a buffer until the final flush; 20000 rows
  // overflow it while rows are still being written.
  for (const char* rows : {"0", "20000"}) {
    SCOPED_TRACE(rows);
    const std::string path = ::testing::TempDir() + "zorpa-output-" + std::to_string(getpid()) + "-" + rows + ".mdb";
    // demo refuses a path that already exists, so a leftover file would fail the assertion below.
    std::remove(path.c_str());
    ASSERT_EQ(RunCommand(tool + " demo " + ShellQuote(path) + " --rows " + rows).exit_code, 0);
    for (const std::string& command :
         {" export " + ShellQuote(path) + " produits", " query " + ShellQuote(path) + " \"SELECT * FROM produits\"",
          " query " + ShellQuote(path) + " \"SELECT * FROM produits WHERE Catégorie='Riz'\""}) {
      SCOPED_TRACE(command);
      // Order matters: stderr joins the captured pipe before stdout moves to the full device;
      // reversed, the message would be lost too.
      CommandOutput full = RunCommand(tool + command + " 2>&1 >/dev/full");
      EXPECT_EQ(full.exit_code, 1);
      EXPECT_NE(full.output.find("le disque est plein"), std::string::npos) << full.output;
      // The same command succeeds once its output can be written, so the failure above comes from
      // the output alone.
      EXPECT_EQ(RunCommand(tool + command + " >/dev/null").exit_code, 0);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
