// The shell's line editor without a terminal: key bytes in, the line and its
// cursor out (written "text|rest", the bar where the cursor is), and the
// history file it is given and saves to.
#include "tools/zorpa-db/line_editor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tools/zorpa-db/shell_input.h"

namespace zorpa::tool {
namespace {

using Outcome = LineEditor::Outcome;

std::string Shown(const LineEditor& editor) {
  std::string s = editor.line();
  s.insert(editor.cursor(), "|");
  return s;
}

std::string Typed(const std::string& keys, std::vector<std::string> history = {}) {
  LineEditor editor;
  for (std::string& h : history) editor.AddHistory(std::move(h));
  editor.Start();
  EXPECT_EQ(editor.Keys(keys), Outcome::kEditing) << "keys: " << keys;
  return Shown(editor);
}

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A", kDown = "\x1b[B";

TEST(LineEditor, KeysEditTheLineByCharacter) {
  const struct {
    std::string keys, line;
  } cases[] = {
      {"abc", "abc|"},
      {"abc" + kLeft + kLeft, "a|bc"},
      {"abc\x02\x02X", "aX|bc"},                         // Ctrl-B, then typing in the middle
      {kLeft + "ab" + kRight + kRight, "ab|"},          // no move past either end
      {"abc\x1bOD\x06", "abc|"},                        // left as the keypad sends it, Ctrl-F
      // An accented letter is one character of two bytes; an accent typed
      // apart (e then U+0301) goes with its letter.
      {"été" + kLeft, "ét|é"},
      {"été" + kLeft + kLeft + "\x7f", "|té"},
      {"e\xcc\x81t" + kLeft + kLeft, "|e\xcc\x81t"},
      {"ae\xcc\x81\x7f", "a|"},
      {"N°\x08", "N|"},                                 // Ctrl-H erases as backspace does
      {"\x7f" "a", "a|"},
      // Home and end, as terminals send them.
      {"abc\x1b[H", "|abc"}, {"abc\x1bOH", "|abc"}, {"abc\x1b[1~", "|abc"}, {"abc\x1b[7~", "|abc"}, {"abc\x01", "|abc"},
      {"abc\x01\x1b[F", "abc|"}, {"abc\x01\x1bOF", "abc|"}, {"abc\x01\x1b[4~", "abc|"}, {"abc\x01\x05", "abc|"},
      // Delete, Ctrl-D on a line that is not empty, Ctrl-K, Ctrl-U, Ctrl-W.
      {"éab\x01\x1b[3~", "|ab"}, {"abc\x01\x04", "|bc"}, {"abc\x1b[3~", "abc|"},
      {"abcd" + kLeft + kLeft + "\x0b", "ab|"},
      {"abcd" + kLeft + "\x15", "|d"},
      {"SELECT [Prix HT]\x17", "SELECT [Prix |"},
      {"Catégorie = 'Été'\x17", "Catégorie = '|"},
      // By word: Ctrl-arrows, Alt-B and Alt-F, Alt-D and Alt-backspace.
      {"UPDATE produits SET\x1b[1;5D", "UPDATE produits |SET"},
      {"UPDATE produits SET\x1b" "b\x1b" "b", "UPDATE |produits SET"},
      {"UPDATE produits SET\x01\x1b[1;5C", "UPDATE| produits SET"},
      {"UPDATE produits SET\x01\x1b" "f\x1b" "f", "UPDATE produits| SET"},
      {"a bc de\x01\x1b" "d", "| bc de"},
      {"a bc de\x1b\x7f", "a bc |"},
      // Keys it has no use for change nothing: Insert, F5, Ctrl-G, Escape twice.
      {"a\x1b[2~b\x1b[15~c\x07\x1b\x1b[Dd", "abd|c"},
      // Bytes that are not UTF-8 are dropped: Latin-1 é, a character cut
      // short, an overlong form, a surrogate.
      {"a\xe9" "b", "ab|"}, {"a\xc3" "b", "ab|"}, {"a\xc0\xaf" "b", "ab|"}, {"a\xed\xa0\x80" "b", "ab|"},
      {"a\xf0\x9f\x98\x80" + kLeft, "a|\xf0\x9f\x98\x80"},
      {"a\tb", "a\tb|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Typed(c.keys), c.line) << "keys: " << c.keys;
}

TEST(LineEditor, EnterCtrlCAndCtrlDEndTheLine) {
  LineEditor editor;
  editor.Start();
  size_t used = 0;
  EXPECT_EQ(editor.Keys("SELECT 1;\rnext", &used), Outcome::kLine);
  EXPECT_EQ(editor.line(), "SELECT 1;");
  EXPECT_EQ(used, 10u) << "the keys after Enter are for the next line";

  editor.Start();
  EXPECT_EQ(editor.Keys("\nab"), Outcome::kEditing) << "the LF of a CR LF is not a second Enter";
  EXPECT_EQ(Shown(editor), "ab|");
  EXPECT_EQ(editor.Keys("\n"), Outcome::kLine);

  editor.Start();
  EXPECT_EQ(editor.Keys("DELETE FROM t\x03"), Outcome::kInterrupted);
  EXPECT_EQ(editor.line(), "");

  editor.Start();
  EXPECT_EQ(editor.Keys("\x04"), Outcome::kEndOfInput);
  editor.Start();
  EXPECT_EQ(editor.Keys("x\x7f\x04"), Outcome::kEndOfInput) << "the line is empty again";

  // Ctrl-Z and Ctrl-L leave the line as it was, for the terminal's part to be done.
  editor.Start();
  EXPECT_EQ(editor.Keys("ab\x02\x1a"), Outcome::kSuspend);
  EXPECT_EQ(editor.Keys("\x0c"), Outcome::kClearScreen);
  EXPECT_EQ(editor.Keys("c"), Outcome::kEditing);
  EXPECT_EQ(Shown(editor), "ac|b");
}

TEST(LineEditor, UpAndDownBrowseTheHistory) {
  const std::vector<std::string> history = {".tables", "SELECT * FROM produits;"};
  const struct {
    std::string keys, line;
  } cases[] = {
      {kUp, "SELECT * FROM produits;|"},
      {kUp + kUp, ".tables|"},
      {kUp + kUp + kUp, ".tables|"},                              // the oldest stays
      {"\x10\x10\x0e", "SELECT * FROM produits;|"},               // Ctrl-P, Ctrl-N
      {"DELETE" + kUp + kDown, "DELETE|"},                        // the line being typed comes back
      {"DELETE" + kDown, "DELETE|"},
      {kUp + "\x7f WHERE N° = 1;" + kUp + kDown, "SELECT * FROM produits WHERE N° = 1;|"},  // an edit stays while browsing
      {kUp + "\x1b[1;5A", ".tables|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Typed(c.keys, history), c.line) << "keys: " << c.keys;

  LineEditor editor;
  for (const std::string& h : history) editor.AddHistory(h);
  editor.Start();
  editor.Keys(kUp + "\x15.schema\r");
  EXPECT_EQ(editor.line(), ".schema");
  EXPECT_TRUE(editor.AddHistory(editor.line()));
  EXPECT_EQ(editor.history(), (std::vector<std::string>{".tables", "SELECT * FROM produits;", ".schema"}))
      << "an entry edited and sent is added; the old one is as it was";
  EXPECT_FALSE(editor.AddHistory(".schema")) << "the same as the newest";
  EXPECT_FALSE(editor.AddHistory("  \t"));
  // A history file edited by hand may hold what no key types.
  for (const char* odd : {"SELECT '\xe9';", "SELECT '\xc3';", "SELECT 1;\x1b[A", "a\rb"})
    EXPECT_FALSE(editor.AddHistory(odd)) << odd;

  editor.set_history_limit(2);
  editor.AddHistory("SELECT 1;");
  EXPECT_EQ(editor.history(), (std::vector<std::string>{".schema", "SELECT 1;"}));
}

TEST(LineEditor, CtrlRSearchesTheHistoryBackwards) {
  const std::vector<std::string> history = {"SELECT * FROM clients;", "DELETE FROM produits;", "SELECT Produit FROM produits;",
                                            "UPDATE été SET x = 1;"};
  const struct {
    std::string keys, line;
  } cases[] = {
      {"\x12prod", "SELECT Produit FROM |produits;"},  // the newest holding it, the cursor on it
      {"\x12SEL", "|SELECT Produit FROM produits;"},
      {"\x12SEL\x12", "|SELECT * FROM clients;"},
      {"\x12SEL\x12\x12", "|SELECT * FROM clients;"},  // no older one: stays
      {"\x12SELx\x7F", "|SELECT Produit FROM produits;"},
      {"\x12\xc3\xa9t\xc3\xa9", "UPDATE |été SET x = 1;"},
      {"avant\x12zzz", "avant|"},  // found nowhere: the line stays
      {"avant\x12SEL\x07", "avant|"},  // Ctrl-G puts it back
      {"\x12" "clients\x1b[F WHERE 1", "SELECT * FROM clients; WHERE 1|"},  // another key edits the entry
  };
  for (const auto& c : cases) EXPECT_EQ(Typed(c.keys, history), c.line) << c.keys;
  LineEditor editor;
  for (const std::string& h : history) editor.AddHistory(h);
  editor.Start();
  EXPECT_EQ(editor.Keys("\x12" "clie"), Outcome::kEditing);
  EXPECT_TRUE(editor.searching());
  EXPECT_EQ(editor.sought(), "clie");
  EXPECT_EQ(editor.Keys("\r"), Outcome::kLine);
  EXPECT_EQ(editor.line(), "SELECT * FROM clients;");
  EXPECT_FALSE(editor.searching());
}

TEST(LineEditor, ColumnsAreThoseATerminalDraws) {
  EXPECT_EQ(TextColumns("Catégorie"), 9u);
  EXPECT_EQ(TextColumns("e\xcc\x81t"), 2u);
  EXPECT_EQ(TextColumns("\xe6\x97\xa5\xe6\x9c\xac"), 4u);
  EXPECT_EQ(TextColumns("a\tb"), 3u);
}

// Sets an environment variable for the life of the object.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(ShellHistory, IsKeptInTheUsersDataFolder) {
  {
    Env data("XDG_DATA_HOME", "/tmp/donnees"), home("HOME", "/home/marie");
    EXPECT_EQ(HistoryPath(), "/tmp/donnees/zorpa/historique-sql");
  }
  {
    Env data("XDG_DATA_HOME", "relatif"), home("HOME", "/home/marie");
    EXPECT_EQ(HistoryPath(), "/home/marie/.local/share/zorpa/historique-sql");
  }
  {
    Env data("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
    EXPECT_EQ(HistoryPath(), "");
  }
}

TEST(ShellHistory, FileIsMadeForItsOwnerAndCutBackWhenLong) {
  const std::string dir = ::testing::TempDir() + "zorpa-history-" + std::to_string(::getpid());
  const std::string path = dir + "/a/zorpa/historique-sql";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);

  auto none = LoadHistory(path, 10);
  ASSERT_TRUE(none.ok()) << none.status().message();
  EXPECT_TRUE(none->empty()) << "no file yet is no history";

  for (int i = 1; i <= 25; ++i) ASSERT_TRUE(AppendHistory(path, "SELECT " + std::to_string(i) + ";").ok());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir + "/a/zorpa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto newest = LoadHistory(path, 10);
  ASSERT_TRUE(newest.ok());
  ASSERT_EQ(newest->size(), 10u);
  EXPECT_EQ(newest->front(), "SELECT 16;");
  EXPECT_EQ(newest->back(), "SELECT 25;");
  // Past twice the limit, the file was rewritten with the entries kept.
  auto again = LoadHistory(path, 20);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->size(), 10u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder where the file should be: a French message naming it.
  const std::string blocked = dir + "/b/historique-sql";
  ASSERT_EQ(std::system(("mkdir -p '" + blocked + "'").c_str()), 0);
  jet::Status refused = AppendHistory(blocked, "SELECT 1;");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("impossible d'écrire l'historique « " + blocked + " »"), std::string::npos)
      << refused.message();
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace zorpa::tool
