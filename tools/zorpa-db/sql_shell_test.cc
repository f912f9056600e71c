// zorpa-db sql on a terminal, typed at as a user types: the program runs on
// a pseudo-terminal, keys go in, the screen's bytes come out. The statements
// change the file as they say, the arrows recall and edit what was typed
// (in this session and the one before), and the file checks clean after.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jet/testing/command_output.h"

namespace {

using zorpa::jet::testing::RunCommand;
using zorpa::jet::testing::ShellQuote;

std::string Tool(const std::string& args) {
  return RunCommand(ShellQuote(ZORPA_DB_BINARY) + " " + args + " 2>&1").output;
}

std::string Visible(std::string s) {
  for (size_t at = s.find('\x1b'); at != std::string::npos; at = s.find('\x1b', at)) s.replace(at, 1, "<ESC>");
  return s;
}

// The program on a pseudo-terminal, 80 columns wide unless told.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& args, const std::vector<std::string>& env, int columns = 80) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      std::vector<char*> argv, envp;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool started() const { return pid_ > 0; }

  void Type(const std::string& keys) { ASSERT_EQ(::write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Reads the screen's bytes until `text` comes after what was waited for
  // before; false when it has not come in 30 s.
  bool WaitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(int(left.count()))) return false;
    }
  }
  // Everything shown from the end of what was last waited for up to the next
  // prompt at the start of a line (the prompt redrawn as keys are typed is not one).
  std::string Next() {
    const size_t from = seen_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t at = std::min(screen_.find("\nsql> ", from), screen_.find("\n\rsql> ", from));
      if (at != std::string::npos) {
        seen_ = screen_.find("sql> ", at) + 5;
        return screen_.substr(from, seen_ - from);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(int(left.count()))) return Visible(screen_.substr(from)) + " [no prompt came]";
    }
  }
  const std::string& screen() const { return screen_; }

  // The exit code once the program has ended, -1 if it has not in 30 s.
  int Exit() {
    for (int i = 0; i < 3000; ++i) {
      ReadSome(0);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  bool ReadSome(int wait_ms) {
    struct pollfd p {fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the program has closed the terminal
    screen_.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string screen_;
  size_t seen_ = 0;
};

const std::string kUp = "\x1b[A", kHome = "\x1b[H", kRight = "\x1b[C";

class SqlShell : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "zorpa-shell-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RunCommand("rm -rf " + ShellQuote(dir_) + " && mkdir -p " + ShellQuote(dir_ + "/donnees"));
    path_ = dir_ + "/produits.mdb";
    ASSERT_EQ(Tool("demo " + ShellQuote(path_)), "");
  }
  void TearDown() override { RunCommand("rm -rf " + ShellQuote(dir_)); }

  std::vector<std::string> Env(const std::string& term = "xterm") const {
    return {"TERM=" + term, "HOME=" + dir_, "XDG_DATA_HOME=" + dir_ + "/donnees", "PATH=/usr/bin:/bin"};
  }
  std::vector<std::string> Args() const { return {ZORPA_DB_BINARY, "sql", path_}; }
  std::string HistoryFile() const { return dir_ + "/donnees/zorpa/historique-sql"; }
  std::string Rows(const std::string& select) const { return Tool("sql " + ShellQuote(path_) + " " + ShellQuote(select)); }

  std::string dir_, path_;
};

// Ctrl-C while a statement runs stops it, writes nothing of it, and brings the prompt back.
TEST_F(SqlShell, CtrlCStopsTheRunningStatement) {
  const std::string big = dir_ + "/gros.mdb";
  ASSERT_EQ(Tool("demo " + ShellQuote(big) + " --rows 100000"), "");
  std::ifstream was(big, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(was)), std::istreambuf_iterator<char>());
  Terminal t({ZORPA_DB_BINARY, "sql", big}, Env());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor("sql> ")) << Visible(t.screen());
  // Copying 100 000 rows takes far longer than the wait before the key.
  t.Type("INSERT INTO produits (Catégorie, Produit) SELECT Catégorie, Produit FROM produits;\r");
  ::usleep(300000);
  t.Type("\x03");
  const std::string stopped = t.Next();
  EXPECT_NE(stopped.find("instruction interrompue (Ctrl-C)"), std::string::npos) << Visible(stopped);
  EXPECT_NE(stopped.find("rien n'a été changé"), std::string::npos) << Visible(stopped);
  t.Type("SELECT COUNT(*) AS n FROM produits;\r");
  EXPECT_NE(t.Next().find("100000"), std::string::npos);
  t.Type(".quitter\r");
  EXPECT_EQ(t.Exit(), 0) << Visible(t.screen());
  std::ifstream after(big, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()) == before);
  struct stat st {};
  EXPECT_NE(::stat((big + "-journal").c_str(), &st), 0);
}

TEST_F(SqlShell, RunsWhatIsTypedAndRecallsItWithTheArrows) {
  Terminal t(Args(), Env());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor("sql> ")) << Visible(t.screen());

  t.Type(".tables\r");
  EXPECT_NE(t.Next().find("produits\r\n"), std::string::npos);
  t.Type(".schema produits\r");
  EXPECT_NE(t.Next().find("CONSTRAINT [PrimaryKey] PRIMARY KEY ([N°])"), std::string::npos);

  // A statement over two lines, with accents.
  t.Type("INSERT INTO produits (Catégorie, Produit, [Prix HT])\r");
  ASSERT_TRUE(t.WaitFor(" ..> ")) << Visible(t.screen());
  t.Type("VALUES ('Riz', 'Riz rond d''été', 2.5);\r");
  EXPECT_NE(t.Next().find("1 ligne ajoutée"), std::string::npos);

  // A syntax error names the place; the line recalled, mended in the middle, runs.
  t.Type("SELEC Produit FROM produits WHERE Catégorie = 'Riz';\r");
  std::string error = t.Next();
  EXPECT_NE(error.find("erreur de syntaxe SQL près de « SELEC » (caractère 1)"), std::string::npos) << Visible(error);
  t.Type(kUp);
  ASSERT_TRUE(t.WaitFor("sql> SELEC Produit FROM produits WHERE Catégorie = 'Riz';")) << Visible(t.screen());
  t.Type(kHome + kRight + kRight + kRight + kRight + kRight + "T\r");
  const std::string rows = t.Next();
  EXPECT_NE(rows.find("\"Riz basmati\""), std::string::npos) << Visible(rows);
  EXPECT_NE(rows.find("\"Riz rond d'été\""), std::string::npos) << Visible(rows);

  // The two-line INSERT comes back as one line, and runs again.
  t.Type(kUp + kUp + kUp);
  ASSERT_TRUE(t.WaitFor("Riz rond d''été', 2.5);")) << Visible(t.screen());
  t.Type("\r");
  EXPECT_NE(t.Next().find("1 ligne ajoutée"), std::string::npos);

  // Ctrl-C abandons a statement begun; Ctrl-D on an empty line quits.
  t.Type("DELETE FROM produits\r");
  ASSERT_TRUE(t.WaitFor(" ..> "));
  t.Type("WHERE Catégorie = 'Riz'\x03");
  EXPECT_NE(t.Next().find("^C"), std::string::npos);
  t.Type("\x04");
  EXPECT_EQ(t.Exit(), 0) << Visible(t.screen());

  EXPECT_EQ(Rows("SELECT Produit FROM produits WHERE Catégorie = 'Riz' ORDER BY Produit"),
            "\"Produit\"\r\n\"Riz basmati\"\r\n\"Riz de Camargue\"\r\n\"Riz rond d'été\"\r\n"
            "\"Riz rond d'été\"\r\n\"Riz thaï parfumé\"\r\n");
  EXPECT_EQ(Tool("check " + ShellQuote(path_)).rfind("aucun problème", 0), 0u);

  // The history: statements as one line each, the abandoned one left out, for its owner alone.
  std::ifstream in(HistoryFile());
  std::string history((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(history,
            ".tables\n"
            ".schema produits\n"
            "INSERT INTO produits (Catégorie, Produit, [Prix HT]) VALUES ('Riz', 'Riz rond d''été', 2.5);\n"
            "SELEC Produit FROM produits WHERE Catégorie = 'Riz';\n"
            "SELECT Produit FROM produits WHERE Catégorie = 'Riz';\n"
            "INSERT INTO produits (Catégorie, Produit, [Prix HT]) VALUES ('Riz', 'Riz rond d''été', 2.5);\n");
  struct stat st;
  ASSERT_EQ(::stat(HistoryFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next session starts with that history.
  Terminal again(Args(), Env());
  ASSERT_TRUE(again.WaitFor("sql> "));
  again.Type(kUp + kUp);
  ASSERT_TRUE(again.WaitFor("sql> SELECT Produit FROM produits WHERE Catégorie = 'Riz';")) << Visible(again.screen());
  again.Type("\r");
  EXPECT_NE(again.Next().find("\"Riz rond d'été\""), std::string::npos);
  again.Type(".quitter\r");
  EXPECT_EQ(again.Exit(), 0);
}

// A line wider than the terminal scrolls sideways: the part around the
// cursor is drawn, accents counted as one column each.
TEST_F(SqlShell, ALongLineScrollsToKeepTheCursorInSight) {
  Terminal t(Args(), Env(), 30);  // 24 columns for the line after "sql> "
  ASSERT_TRUE(t.WaitFor("sql> "));
  const std::string statement = "SELECT Produit FROM produits WHERE Catégorie = 'Épicerie';";
  t.Type(statement);
  EXPECT_TRUE(t.WaitFor("\rsql>  Catégorie = 'Épicerie';\x1b[K\r\x1b[29C")) << Visible(t.screen());
  t.Type(kHome);
  EXPECT_TRUE(t.WaitFor("\rsql> SELECT Produit FROM prod\x1b[K\r\x1b[5C")) << Visible(t.screen());
  t.Type("\x1b[1;5C\x1b[1;5C\x1b[1;5C\x1b[1;5C");  // four words on, past the right edge
  EXPECT_TRUE(t.WaitFor("\rsql> CT Produit FROM produits\x1b[K\r\x1b[29C")) << Visible(t.screen());
  t.Type("\r");
  const std::string rows = t.Next();
  EXPECT_NE(rows.find("sql> " + statement), std::string::npos) << "the whole line is left on the screen";
  EXPECT_NE(rows.find("\"Café moulu\""), std::string::npos) << Visible(rows);
  t.Type(".quitter\r");
  EXPECT_EQ(t.Exit(), 0);
}

TEST_F(SqlShell, ADumbTerminalGetsPlainLines) {
  Terminal t(Args(), Env("dumb"));
  ASSERT_TRUE(t.WaitFor("sql> ")) << Visible(t.screen());
  t.Type("UPDATE produits SET [Prix HT] = [Prix HT] * 2 WHERE Catégorie = 'Riz';\n");
  EXPECT_NE(t.Next().find("3 lignes modifiées"), std::string::npos);
  t.Type("\x04");
  EXPECT_EQ(t.Exit(), 0);
  EXPECT_EQ(t.screen().find('\x1b'), std::string::npos) << Visible(t.screen());
  EXPECT_EQ(Rows("SELECT [Prix HT] FROM produits WHERE N° = 1"), "\"Prix HT\"\r\n5.7800\r\n");
}

// A history that cannot be kept does not stop the shell: it says so once,
// and the arrows still recall what this session typed.
TEST_F(SqlShell, AHistoryThatCannotBeKeptIsAWarning) {
  ASSERT_TRUE(std::ofstream(dir_ + "/donnees/zorpa").good()) << "a file where the folder should be";
  Terminal t(Args(), Env());
  ASSERT_TRUE(t.WaitFor("sql> "));
  t.Type("SELECT COUNT(*) FROM produits;\r");
  EXPECT_NE(t.Next().find("12"), std::string::npos);
  t.Type("SELECT COUNT(*) AS n FROM produits;\r");
  EXPECT_NE(t.Next().find("12"), std::string::npos);
  t.Type(kUp);
  EXPECT_TRUE(t.WaitFor("sql> SELECT COUNT(*) AS n FROM produits;")) << Visible(t.screen());
  t.Type("\x03\x04");
  EXPECT_EQ(t.Exit(), 0);
  const std::string& screen = t.screen();
  const size_t warning = screen.find("zorpa-db : avertissement : ");
  ASSERT_NE(warning, std::string::npos) << Visible(screen);
  EXPECT_NE(screen.find("l'historique ne sera pas gardé", warning), std::string::npos) << Visible(screen);
  EXPECT_EQ(screen.find("avertissement", warning + 20), std::string::npos) << "said once: " << Visible(screen);
}

// BEGIN … COMMIT typed at the shell is one write of the file: another
// program reads the file as it was until COMMIT, and a writer meanwhile is
// told the file is busy; ROLLBACK leaves it untouched.
TEST_F(SqlShell, ATransactionIsSeenByOthersOnlyOnceCommitted) {
  const std::string before = Rows("SELECT COUNT(*) AS n FROM produits");
  ASSERT_EQ(before, "\"n\"\r\n12\r\n");
  Terminal t(Args(), Env());
  ASSERT_TRUE(t.WaitFor("sql> "));
  t.Type("BEGIN;\r");
  EXPECT_NE(t.Next().find("transaction commencée"), std::string::npos);
  t.Type("DELETE FROM produits WHERE N° > 2;\r");
  EXPECT_NE(t.Next().find("10 lignes supprimées"), std::string::npos);
  t.Type("SELECT COUNT(*) AS n FROM produits;\r");
  std::string count = t.Next();
  count.erase(std::remove(count.begin(), count.end(), '\r'), count.end());
  EXPECT_NE(count.find("\"n\"\n2\n"), std::string::npos) << "the transaction sees its own changes: " << Visible(count);
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM produits"), before);
  const std::string busy = Tool("sql " + ShellQuote(path_) + " 'DELETE FROM produits WHERE N° = 1'");
  EXPECT_NE(busy.find("zorpa-db : "), std::string::npos) << busy;
  EXPECT_EQ(busy.find("1 ligne supprimée"), std::string::npos) << busy;
  t.Type("COMMIT;\r");
  EXPECT_NE(t.Next().find("transaction enregistrée"), std::string::npos);
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM produits"), "\"n\"\r\n2\r\n");

  t.Type("BEGIN; DELETE FROM produits;\r");
  EXPECT_NE(t.Next().find("2 lignes supprimées"), std::string::npos);
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM produits"), "\"n\"\r\n2\r\n");
  t.Type("ROLLBACK;\r");
  EXPECT_NE(t.Next().find("transaction annulée"), std::string::npos);
  t.Type(".exit\r");
  EXPECT_EQ(t.Exit(), 0) << Visible(t.screen());
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM produits"), "\"n\"\r\n2\r\n");
  EXPECT_EQ(Tool("check " + ShellQuote(path_)).rfind("aucun problème", 0), 0u);
}

// .output sends the rows to the file while the prompt and the line editing stay on the terminal.
TEST_F(SqlShell, OutputToAFileKeepsThePromptOnTheTerminal) {
  Terminal t(Args(), Env());
  ASSERT_TRUE(t.WaitFor("sql> "));
  t.Type(".output " + dir_ + "/lignes.csv\r");
  t.Next();
  t.Type("SELECT N° FROM produits WHERE N° = 1;\r");
  std::string shown = t.Next();
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  EXPECT_NE(shown.find("WHERE N° = 1;\x1b[K\nsql> "), std::string::npos) << Visible(shown);
  t.Type(".quitter\r");
  EXPECT_EQ(t.Exit(), 0);
  std::ifstream in(dir_ + "/lignes.csv", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "\"N°\"\r\n1\r\n");
}

// Ctrl-R finds an earlier statement by a piece of it, the prompt saying what is sought.
TEST_F(SqlShell, CtrlRFindsAnEarlierStatement) {
  Terminal t(Args(), Env());
  ASSERT_TRUE(t.WaitFor("sql> "));
  t.Type("SELECT COUNT(*) AS combien FROM produits;\r");
  EXPECT_NE(t.Next().find("12"), std::string::npos);
  t.Type("SELECT N° FROM produits WHERE N° = 1;\r");
  t.Next();
  t.Type("\x12" "comb");
  EXPECT_TRUE(t.WaitFor("(recherche « comb ») : SELECT COUNT(*) AS ")) << Visible(t.screen());
  t.Type("\r");
  const std::string rows = t.Next();
  EXPECT_NE(rows.find("sql> SELECT COUNT(*) AS combien FROM produits;"), std::string::npos) << Visible(rows);
  EXPECT_NE(rows.find("\"combien\""), std::string::npos) << Visible(rows);
  t.Type("\x04");
  EXPECT_EQ(t.Exit(), 0);
}

}  // namespace
