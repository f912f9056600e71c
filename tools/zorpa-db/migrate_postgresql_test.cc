// zorpa-db migrer to PostgreSQL from the command line, on a throwaway server of the test's own:
// the demo file migrated and checked, its --sql script loaded by psql into the same rows, and a
// password of the URI that no message shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/oracles.h"
#include "platform/jet/testing/throwaway_postgres.h"

namespace {

using zorpa::jet::testing::CommandOutput;
using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;
using zorpa::jet::testing::ThrowawayPostgres;

CommandOutput Tool(const std::string& args) { return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1"); }

ThrowawayPostgres& Cluster() {
  static ThrowawayPostgres cluster;
  return cluster;
}

// The cluster's URI for another of its databases.
std::string UriOf(const std::string& database) {
  std::string uri = Cluster().uri();
  return uri.replace(uri.find("/postgres?"), 10, "/" + database + "?");
}

class MigratePostgresql : public ::testing::Test {
 protected:
  void SetUp() override {
#if !ZORPA_WITH_POSTGRESQL
    GTEST_SKIP() << "skipped: zorpa-db is built without PostgreSQL";
#endif
    if (zorpa::jet::testing::PostgresBinDir().empty()) GTEST_SKIP() << "skipped: the PostgreSQL server is not installed";
    ASSERT_TRUE(Cluster().running()) << Cluster().why_not();
    folder_ = zorpa::jet::testing::MakeTempDir();
    source_ = folder_ + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(source_) + " --rows 3000").exit_code, 0);
  }

  std::string folder_, source_;
};

TEST_F(MigratePostgresql, TheDemoFileMigratesCheckedAndItsScriptLoadsIntoTheSameRows) {
  CommandOutput migrated = Tool("migrer " + ShellQuote(source_) + " --vers " + ShellQuote(Cluster().uri()) +
                                " --schema boutique");
  ASSERT_EQ(migrated.exit_code, 0) << migrated.output;
  EXPECT_NE(migrated.output.find("3000 ligne(s) copiée(s), 3000 relue(s)"), std::string::npos) << migrated.output;
  EXPECT_NE(migrated.output.find("vérifié"), std::string::npos) << migrated.output;

  const std::string script = folder_ + "/produits.sql";
  CommandOutput written = RunCommand(ShellQuote(ZORPA_DB_BINARY) + " migrer " + ShellQuote(source_) +
                                     " --sql postgresql > " + ShellQuote(script));
  ASSERT_EQ(written.exit_code, 0) << written.output;
  ASSERT_EQ(Cluster().Query("CREATE DATABASE par_script"), "");
  const std::string psql = "psql -X -q -v ON_ERROR_STOP=1 -d " + ShellQuote(UriOf("par_script"));
  CommandOutput loaded = RunCommand(psql + " -f " + ShellQuote(script) + " 2>&1");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.output;

  std::string direct = Cluster().Query("COPY (SELECT * FROM boutique.produits ORDER BY 1) TO STDOUT");
  std::string scripted = RunCommand(psql + " -c " + ShellQuote("COPY (SELECT * FROM produits ORDER BY 1) TO STDOUT")).output;
  EXPECT_EQ(direct.size(), scripted.size());
  EXPECT_TRUE(direct == scripted) << "the script's rows differ from those migrated to the server";
  // Both number the next product alike, after the file's last.
  EXPECT_EQ(Cluster().Query("INSERT INTO boutique.produits (\"Produit\") VALUES ('Riz rond') RETURNING \"N°\""),
            "3001\n");
  EXPECT_EQ(RunCommand(psql + " -At -c " +
                       ShellQuote("INSERT INTO produits (\"Produit\") VALUES ('Riz rond') RETURNING \"N°\""))
                .output,
            "3001\n");
}

TEST_F(MigratePostgresql, NoMessageShowsThePasswordOfTheUri) {
  // A user the server does not know: refused, the URI named without its password.
  const std::string uri = "postgresql://caisse:s3cr3t@/boutique?host=" + Cluster().folder();
  CommandOutput refused = Tool("migrer " + ShellQuote(source_) + " --vers " + ShellQuote(uri));
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.output.find("postgresql://caisse@/boutique?host="), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("s3cr3t"), std::string::npos) << refused.output;
}

}  // namespace
