// zorpa-db and passwords: taken from a file or the environment (never an
// argument), refused when wrong, and set, changed and removed by
// mot-de-passe while the other readers go on reading the file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <string>

#include "platform/jet/testing/command_output.h"
#include "platform/jet/testing/memory_env.h"
#include "platform/jet/testing/oracles.h"

namespace zorpa::tool {
namespace {

using jet::testing::CommandOutput;
using jet::testing::RunCommand;
using jet::testing::ShellQuote;

// Detached from any terminal, so that a question would fail instead of
// waiting for someone to type; ZORPA_MOT_DE_PASSE as given (unset when empty).
CommandOutput ZorpaDb(const std::string& arguments, const std::string& environment = "") {
  std::string env = environment.empty() ? "env -u ZORPA_MOT_DE_PASSE" : "env ZORPA_MOT_DE_PASSE=" + ShellQuote(environment);
  return RunCommand("setsid -w " + env + " " + std::string(ZORPA_DB_BINARY) + " " + arguments + " 2>&1 </dev/null");
}

std::string WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

class PasswordCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = jet::testing::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(PasswordCommand, PasswordComesFromItsFileOrTheEnvironmentAndAWrongOneIsRefused) {
  const std::string source = jet::testing::ProtectedFixturesDir();
  if (source.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  const std::string db = Path("p.mdb");
  ASSERT_TRUE(jet::testing::CopyFile(source + "/password2003.mdb", db));
  const std::string right = WriteFile(Path("bon"), "password\n");
  const std::string wrong = WriteFile(Path("faux"), "Password\n");
  struct Case {
    std::string arguments, environment;
    bool opens;
  };
  const std::string file_option = " --mot-de-passe-fichier ";
  for (const Case& c : std::vector<Case>{
           {"tables " + ShellQuote(db), "", false},
           {"tables " + ShellQuote(db) + file_option + ShellQuote(right), "", true},
           {"tables" + file_option + ShellQuote(right) + " " + ShellQuote(db), "", true},
           {"tables " + ShellQuote(db) + file_option + ShellQuote(wrong), "", false},
           {"tables " + ShellQuote(db), "password", true},
           {"tables " + ShellQuote(db), "Password", false},
           // The file named on the line goes before the environment.
           {"tables " + ShellQuote(db) + file_option + ShellQuote(wrong), "password", false},
           {"export " + ShellQuote(db) + " Table1" + file_option + ShellQuote(right), "Password", true},
       }) {
    SCOPED_TRACE(c.arguments + " / " + c.environment);
    CommandOutput r = ZorpaDb(c.arguments, c.environment);
    EXPECT_EQ(r.exit_code, c.opens ? 0 : 3) << r.output;
    EXPECT_EQ(r.output.find("Password"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("password"), std::string::npos) << r.output;
    if (!c.opens) {
      EXPECT_NE(r.output.find("mot de passe"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("Table1"), std::string::npos) << r.output;
    }
  }
  CommandOutput missing = ZorpaDb("tables " + ShellQuote(db) + file_option + ShellQuote(Path("absent")));
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_NE(missing.output.find("impossible de lire le fichier du mot de passe"), std::string::npos) << missing.output;
}

// What a program in a terminal of its own printed there until it ended, the
// answers typed one at each `prompt` it showed.
struct TerminalRun {
  std::string screen;
  int exit_code = -1;
};
TerminalRun RunInTerminal(const std::vector<std::string>& argv, const std::string& prompt,
                          const std::vector<std::string>& answers) {
  TerminalRun run;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::unsetenv("ZORPA_MOT_DE_PASSE");
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  size_t answered = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {terminal, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    ssize_t n = ::read(terminal, buffer, sizeof buffer);
    ended = n <= 0;  // the program ended: its side of the terminal is closed
    if (n > 0) run.screen.append(buffer, size_t(n));
    size_t prompts = 0;
    for (size_t at = run.screen.find(prompt); at != std::string::npos; at = run.screen.find(prompt, at + 1)) ++prompts;
    for (; answered < prompts && answered < answers.size(); ++answered)
      (void)!::write(terminal, answers[answered].data(), answers[answered].size());
  }
  // Still waiting for something typed: a failure, not a hang.
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status) && ended) run.exit_code = WEXITSTATUS(status);
  ::close(terminal);
  return run;
}

TEST_F(PasswordCommand, PasswordTypedOnTheTerminalIsNotShown) {
  const std::string source = jet::testing::ProtectedFixturesDir();
  if (source.empty()) GTEST_SKIP() << "skipped: the shared protected fixtures are absent";
  const std::string db = Path("p.mdb");
  ASSERT_TRUE(jet::testing::CopyFile(source + "/password2003.mdb", db));
  TerminalRun run = RunInTerminal({ZORPA_DB_BINARY, "tables", db}, "Mot de passe de la base « p.mdb » : ", {"password\n"});
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  EXPECT_NE(run.screen.find("Table1"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("password"), std::string::npos) << run.screen;

  // A wrong one is asked again, three times in all.
  TerminalRun wrong = RunInTerminal({ZORPA_DB_BINARY, "tables", db}, "Mot de passe de la base",
                                    {"Password\n", "Password\n", "Password\n"});
  EXPECT_EQ(wrong.exit_code, 3) << wrong.screen;
  EXPECT_NE(wrong.screen.find("Mot de passe incorrect. Mot de passe de la base"), std::string::npos) << wrong.screen;
  EXPECT_NE(wrong.screen.find("mot de passe incorrect"), std::string::npos) << wrong.screen;
  EXPECT_EQ(wrong.screen.find("Password"), std::string::npos) << wrong.screen;
}

// Each step read back by us with the password it should need, refused with
// the one before, and read by mdb-export, which needs none.
void ExpectOpensWithOnly(const std::string& db, const std::string& password_file, const std::string& old_file) {
  const std::string option = password_file.empty() ? "" : " --mot-de-passe-fichier " + ShellQuote(password_file);
  CommandOutput now = ZorpaDb("check " + ShellQuote(db) + option);
  EXPECT_EQ(now.exit_code, 0) << now.output;
  if (password_file.empty()) {
    EXPECT_EQ(ZorpaDb("tables " + ShellQuote(db)).exit_code, 0);
  } else {
    EXPECT_EQ(ZorpaDb("tables " + ShellQuote(db)).exit_code, 3);
    if (!old_file.empty()) EXPECT_EQ(ZorpaDb("tables " + ShellQuote(db) + " --mot-de-passe-fichier " + ShellQuote(old_file)).exit_code, 3);
  }
  std::vector<std::string> readers;
  if (jet::testing::HaveProgram("mdb-export")) readers.push_back("mdb-export " + ShellQuote(db) + " notes 2>&1");
  if (std::string script = jet::testing::MdbReaderScript(); !script.empty())
    readers.push_back("node " + ShellQuote(script) + " " + ShellQuote(db) + " notes 2>&1");
  for (const std::string& reader : readers) {
    CommandOutput other = RunCommand(reader);
    EXPECT_EQ(other.exit_code, 0) << reader << "\n" << other.output;
    EXPECT_NE(other.output.find("\"une\""), std::string::npos) << reader << "\n" << other.output;
  }
}

TEST_F(PasswordCommand, SetsChangesAndRemovesThePasswordOfBothVersions) {
  for (const char* version : {"--jet3", "--jet4"}) {
    SCOPED_TRACE(version);
    const std::string db = Path(std::string("base") + version + ".mdb");
    ASSERT_EQ(ZorpaDb("create " + ShellQuote(db) + " " + version).exit_code, 0);
    ASSERT_EQ(ZorpaDb("sql " + ShellQuote(db) + " \"CREATE TABLE notes (n TEXT(10))\"").exit_code, 0);
    ASSERT_EQ(ZorpaDb("sql " + ShellQuote(db) + " \"INSERT INTO notes VALUES ('une')\"").exit_code, 0);
    // Only the fixtures' public passwords appear in the tests.
    const std::string first = WriteFile(Path("premier"), "Test123\n");
    const std::string second = WriteFile(Path("second"), "password1234password");  // 20 characters, the most
    const std::string too_long = WriteFile(Path("long"), "password1234password1");
    const std::string none = WriteFile(Path("aucun"), "");
    const std::string change = " --nouveau-mot-de-passe-fichier ";

    CommandOutput set = ZorpaDb("mot-de-passe " + ShellQuote(db) + change + ShellQuote(first));
    ASSERT_EQ(set.exit_code, 0) << set.output;
    ExpectOpensWithOnly(db, first, "");

    CommandOutput refused = ZorpaDb("mot-de-passe " + ShellQuote(db) + " --mot-de-passe-fichier " + ShellQuote(first) +
                                    change + ShellQuote(too_long));
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.output.find("trop long"), std::string::npos) << refused.output;
    ExpectOpensWithOnly(db, first, "");

    // Changing needs the current one.
    EXPECT_EQ(ZorpaDb("mot-de-passe " + ShellQuote(db) + change + ShellQuote(second)).exit_code, 3);
    CommandOutput changed = ZorpaDb("mot-de-passe " + ShellQuote(db) + " --mot-de-passe-fichier " + ShellQuote(first) +
                                    change + ShellQuote(second));
    ASSERT_EQ(changed.exit_code, 0) << changed.output;
    ExpectOpensWithOnly(db, second, first);

    CommandOutput removed = ZorpaDb("mot-de-passe " + ShellQuote(db) + " --mot-de-passe-fichier " + ShellQuote(second) +
                                    change + ShellQuote(none));
    ASSERT_EQ(removed.exit_code, 0) << removed.output;
    ExpectOpensWithOnly(db, "", "");
    for (const CommandOutput& r : {set, refused, changed, removed}) {
      EXPECT_EQ(r.output.find("Test123"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("1234"), std::string::npos) << r.output;
    }
  }
  // Without a terminal the new password must come from a file.
  CommandOutput no_terminal = ZorpaDb("mot-de-passe " + ShellQuote(Path("base--jet4.mdb")));
  EXPECT_EQ(no_terminal.exit_code, 2) << no_terminal.output;
}

// An .accdb file's state after a step of mot-de-passe: what each reading of
// it gives, our export of every table and mdb-reader's, given the password.
struct AccdbReading {
  std::string ours, mdb_reader;
};

std::string PasswordOption(const std::string& password_file) {
  return password_file.empty() ? "" : " --mot-de-passe-fichier " + ShellQuote(password_file);
}

AccdbReading ReadAccdb(const std::string& db, const std::string& password_file, const std::string& password,
                       bool mdb_reader_reads) {
  AccdbReading reading;
  CommandOutput tables = ZorpaDb("tables " + ShellQuote(db) + PasswordOption(password_file));
  EXPECT_EQ(tables.exit_code, 0) << tables.output;
  std::istringstream names(tables.output);
  const std::string script = jet::testing::MdbReaderScript();
  for (std::string table; std::getline(names, table);) {
    CommandOutput ours = ZorpaDb("export " + ShellQuote(db) + " " + ShellQuote(table) + PasswordOption(password_file));
    EXPECT_EQ(ours.exit_code, 0) << table << "\n" << ours.output;
    reading.ours += table + "\n" + ours.output;
    if (script.empty() || !mdb_reader_reads) continue;
    const std::string env = password.empty() ? "env -u ZORPA_MOT_DE_PASSE " : "env ZORPA_MOT_DE_PASSE=" + ShellQuote(password) + " ";
    CommandOutput theirs = RunCommand(env + "node " + ShellQuote(script) + " " + ShellQuote(db) + " " + ShellQuote(table) + " 2>&1");
    EXPECT_EQ(theirs.exit_code, 0) << table << "\n" << theirs.output;
    reading.mdb_reader += table + "\n" + theirs.output;
  }
  return reading;
}

// The encoding key at 0x3E and the description of the encryption, as page 0 stores them.
std::string EncryptionBytes(const std::string& db) {
  std::vector<uint8_t> bytes = jet::testing::ReadWholeFile(db);
  if (bytes.size() < 4096) return "";
  return std::string(bytes.begin() + 0x18, bytes.begin() + 0x18 + 128) + std::string(bytes.begin() + 0x299, bytes.begin() + 0xE00);
}

bool AgileDescribed(const std::string& db) {
  std::vector<uint8_t> bytes = jet::testing::ReadWholeFile(db);
  return bytes.size() >= 4096 && bytes[0x29B] == 4 && bytes[0x29C] == 0 && bytes[0x29D] == 4 && bytes[0x29E] == 0;
}

// A sample, the password it comes with (the fixture's public one, or none),
// and whether mdb-reader reads it (not the 40-bit RC4 kind).
struct AccdbSample {
  const char* name;  // under ../shared: fixtures/ace/… or fixtures-protected/…
  const char* password;
  bool mdb_reader_reads = true;
};
void PrintTo(const AccdbSample& s, std::ostream* os) { *os << s.name; }

class AccdbPasswordCommand : public PasswordCommand, public ::testing::WithParamInterface<AccdbSample> {};

// Set (or changed from the sample's own), changed, removed: after each step
// the file opens with its new password only, checks clean, and reads as the
// sample did, for us and for mdb-reader; the old password no longer opens it.
// A new password is always agile encryption, with salts and keys of its own.
TEST_P(AccdbPasswordCommand, SetsChangesAndRemovesThePassword) {
  const AccdbSample& sample = GetParam();
  const bool in_protected = std::string(sample.name).starts_with("fixtures-protected/");
  const std::string dir = in_protected ? jet::testing::ProtectedFixturesDir() : jet::testing::FixturesDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  const std::string source = dir.substr(0, dir.rfind('/') + 1) + sample.name;
  const std::string change = " --nouveau-mot-de-passe-fichier ";
  const std::string none = WriteFile(Path("aucun"), "");
  const std::string folder = Path("base");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Named as the sample, whose known disagreements between the readers the comparison takes from its name.
  const std::string db = folder + source.substr(source.rfind('/'));
  ASSERT_TRUE(jet::testing::CopyFile(source, db));
  const std::string own = sample.password ? WriteFile(Path("propre"), sample.password) : "";
  const AccdbReading original = ReadAccdb(db, own, sample.password ? sample.password : "", sample.mdb_reader_reads);

  std::string current = own;
  std::string previous_encryption = EncryptionBytes(db);
  for (const char* next : {"Essai-1", "Essai-2"}) {
    SCOPED_TRACE(next);
    const std::string next_file = WriteFile(Path(next), next);
    CommandOutput step = ZorpaDb("mot-de-passe " + ShellQuote(db) + PasswordOption(current) + change + ShellQuote(next_file));
    ASSERT_EQ(step.exit_code, 0) << step.output;
    EXPECT_EQ(step.output.find("Essai"), std::string::npos) << step.output;
    EXPECT_TRUE(AgileDescribed(db));
    EXPECT_NE(EncryptionBytes(db), previous_encryption) << "a new key and salts at each step";
    previous_encryption = EncryptionBytes(db);
    EXPECT_EQ(ZorpaDb("tables " + ShellQuote(db)).exit_code, 3);
    if (!current.empty()) EXPECT_EQ(ZorpaDb("tables " + ShellQuote(db) + PasswordOption(current)).exit_code, 3);
    CommandOutput check = ZorpaDb("check " + ShellQuote(db) + PasswordOption(next_file));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    const AccdbReading now = ReadAccdb(db, next_file, next, sample.mdb_reader_reads);
    EXPECT_EQ(now.ours, original.ours);
    EXPECT_EQ(now.mdb_reader, original.mdb_reader);
    current = next_file;
  }
  CommandOutput removed = ZorpaDb("mot-de-passe " + ShellQuote(db) + PasswordOption(current) + change + ShellQuote(none));
  ASSERT_EQ(removed.exit_code, 0) << removed.output;
  EXPECT_EQ(ZorpaDb("check " + ShellQuote(db)).exit_code, 0);
  EXPECT_EQ(ReadAccdb(db, "", "", true).ours, original.ours);
  // A sample without a password comes back byte for byte; every one reads
  // as the other readers read it, mdbtools included now that it can.
  if (!sample.password) EXPECT_TRUE(jet::testing::ReadWholeFile(db) == jet::testing::ReadWholeFile(source));
  jet::testing::OracleVerdict verdict = jet::testing::CompareWithOracles(folder);
  if (verdict.ran) EXPECT_TRUE(verdict.agreed) << verdict.output;
  CommandOutput again = ZorpaDb("mot-de-passe " + ShellQuote(db) + change + ShellQuote(none));
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.output.find("n'a pas de mot de passe"), std::string::npos) << again.output;
}

INSTANTIATE_TEST_SUITE_P(Samples, AccdbPasswordCommand,
                         ::testing::Values(AccdbSample{"fixtures/ace/legacy_sort2007.accdb", nullptr},
                                           AccdbSample{"fixtures-protected/agile_aes2013.accdb", "1234"},
                                           AccdbSample{"fixtures-protected/rc4_cryptoapi128_2010.accdb", "password"},
                                           AccdbSample{"fixtures-protected/rc4_cryptoapi40_2007.accdb", "Test123", false}),
                         [](const ::testing::TestParamInfo<AccdbSample>& info) {
                           std::string name = std::string(info.param.name);
                           name = name.substr(name.rfind('/') + 1);
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace zorpa::tool
