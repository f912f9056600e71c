#include "tools/zorpa-db/shell_input.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

using jet::Status;

namespace {

// Bounds both the editor's list and what is loaded, so the file is cut back once it passes 2000
// lines.
constexpr size_t kHistoryLimit = 1000;

std::string ErrnoText(int err) { return std::strerror(err); }

// The terminal's settings before raw mode, put back by a signal that ends
// the program while a line is typed, so that the shell it was started from
// is not left without echo.
struct termios g_saved_terminal;
volatile sig_atomic_t g_raw = 0;

// The default action is put back and the signal raised again, so the parent process sees a death
// by that signal and not an ordinary exit.
void RestoreAndDie(int sig) {
  if (g_raw) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_terminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Raw mode for as long as it lives: keys one by one, no echo, Ctrl-C and
// Ctrl-D as bytes, Enter as CR; output processing left on.
class RawMode {
 public:
  RawMode() { Enter(); }
  ~RawMode() { Leave(); }
  bool ok() const { return ok_; }

  void Enter() {
    // ok_ stays false on failure, which is how ReadEdited learns that it must read plain lines.
    if (::tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return;
    struct termios raw = g_saved_terminal;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
    // With these two, read() blocks until at least one byte is there and has no time limit.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Raised before the settings change: a signal landing between the two steps then restores
    // settings that are still in force, which does no harm, whereas the other order could leave
    // the terminal raw.
    g_raw = 1;
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
      g_raw = 0;
      return;
    }
    ok_ = true;
  }
  void Leave() {
    // May be called twice: ReadEdited leaves raw mode to suspend, and the destructor runs later
    // whether or not it was entered again.
    if (!ok_) return;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_terminal);
    g_raw = 0;
    ok_ = false;
  }

 private:
  bool ok_ = false;
};

// The terminal the line is drawn on: a copy of standard output taken at the
// start, so that results sent to a file (.output) leave the prompt where it was.
int g_screen = STDOUT_FILENO;

void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(g_screen, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

size_t TerminalColumns() {
  struct winsize size;
  if (::ioctl(g_screen, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// A line as the terminal is given it: a tab shown as one space, so that the
// columns counted are the columns drawn.
std::string Shown(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\t') c = ' ';
  return s;
}

size_t NextChar(std::string_view text, size_t at) {
  // The first byte is passed unconditionally, so each call advances and the loops in Draw end. For
  // "é" (C3 A9) at 0, A9 is a continuation byte and the result is 2.
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

Status MakeFolders(const std::string& folder) {
  if (folder.empty()) return Status::Ok();
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Ok();
    return Status::IoError("« " + folder + " » n'est pas un dossier");
  }
  // Parents are made first: for "/a/b", "/a" is handled by the inner call. A slash at position 0
  // is the root and ends the recursion.
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) ZORPA_RETURN_IF_ERROR(MakeFolders(folder.substr(0, slash)));
  // EEXIST is accepted because another process may make the folder between the stat and this call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::IoError("impossible de créer le dossier « " + folder + " » : " + ErrnoText(errno));
  return Status::Ok();
}

// The file rewritten with `entries` alone: a new file beside it, put in its place.
Status Rewrite(const std::string& path, const std::vector<std::string>& entries) {
  // In the same folder, hence on the same file system, so that rename can replace the old file in
  // one step.
  const std::string next = path + ".nouveau";
  int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Status::IoError("impossible d'écrire « " + next + " » : " + ErrnoText(errno));
  std::string bytes;
  for (const std::string& e : entries) bytes += e + '\n';
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before close and unlink, which may overwrite errno. A write of zero bytes sets no
      // errno, so it is reported as EIO.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(next.c_str());
      return Status::IoError("impossible d'écrire « " + next + " » : " + ErrnoText(err));
    }
    done += size_t(n);
  }
  if (::close(fd) != 0 || ::rename(next.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(next.c_str());
    return Status::IoError("impossible de remplacer « " + path + " » : " + ErrnoText(err));
  }
  return Status::Ok();
}

}  // namespace

std::string HistoryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as if it were not set.
  if (data && data[0] == '/') return std::string(data) + "/zorpa/historique-sql";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.local/share/zorpa/historique-sql";
  return "";
}

jet::Result<std::vector<std::string>> LoadHistory(const std::string& path, size_t limit) {
  std::vector<std::string> entries;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No file yet is the normal state before the first entry, not an error.
    if (errno == ENOENT) return entries;
    return Status::IoError("impossible de lire l'historique « " + path + " » : " + ErrnoText(errno));
  }
  std::string bytes;
  char buffer[1 << 14];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Status::IoError("impossible de lire l'historique « " + path + " » : " + ErrnoText(err));
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  ::close(fd);
  size_t lines = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    if (end > start) entries.emplace_back(bytes, start, end - start);
    // Empty lines count here though they give no entry, since they too lengthen the file.
    ++lines;
    start = end + 1;
  }
  // The oldest entries come first in the file: with 1500 entries and a limit of 1000, the first
  // 500 go.
  if (entries.size() > limit) entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(limit));
  // The file only grows as entries are typed: past twice the limit it is cut
  // back. A failure here costs nothing but a longer file, and is tried again
  // next time.
  if (lines > 2 * limit) (void)Rewrite(path, entries);
  return entries;
}

Status AppendHistory(const std::string& path, const std::string& entry) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) ZORPA_RETURN_IF_ERROR(MakeFolders(path.substr(0, slash)));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Status::IoError("impossible d'écrire l'historique « " + path + " » : " + ErrnoText(errno));
  // Entry and line end go out in one write on an O_APPEND descriptor, so two shells sharing the
  // file each add at its current end.
  const std::string line = entry + '\n';
  ssize_t n;
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  // Also the reason given when the write was short or only the close failed.
  const int err = n < 0 ? errno : EIO;
  const bool closed = ::close(fd) == 0;
  if (n != ssize_t(line.size()) || !closed)
    return Status::IoError("impossible d'écrire l'historique « " + path + " » : " + ErrnoText(err));
  return Status::Ok();
}

ShellInput::ShellInput() {
  const char* term = std::getenv("TERM");
  editing_ = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
  chatter_ = stderr;
  if (::isatty(STDOUT_FILENO)) {
    const int screen = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (FILE* f = screen >= 0 ? ::fdopen(screen, "w") : nullptr) {
      g_screen = screen;
      chatter_ = f;
    }
  }
  editor_.set_history_limit(kHistoryLimit);
  if (editing_) {
    struct sigaction action {};
    action.sa_handler = RestoreAndDie;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
  }
  history_path_ = HistoryPath();
  if (history_path_.empty()) return;
  jet::Result<std::vector<std::string>> entries = LoadHistory(history_path_, kHistoryLimit);
  if (!entries.ok()) {
    Warn(entries.status().message());
    return;
  }
  for (std::string& e : *entries) editor_.AddHistory(std::move(e));
}

ShellInput::~ShellInput() {
  if (chatter_ != stderr) {
    std::fclose(chatter_);
    g_screen = STDOUT_FILENO;
  }
}

void ShellInput::Warn(const std::string& message) {
  if (warned_) return;
  warned_ = true;
  std::fflush(stdout);
  std::fprintf(stderr, "zorpa-db : avertissement : %s ; l'historique ne sera pas gardé\n", message.c_str());
}

void ShellInput::Remember(const std::string& entry) {
  // An entry the editor turns down is not written to the file either.
  if (!editor_.AddHistory(entry)) return;
  if (history_path_.empty()) {
    Warn("ni XDG_DATA_HOME ni HOME ne disent où garder l'historique");
    return;
  }
  if (warned_) return;
  Status saved = AppendHistory(history_path_, entry);
  if (!saved.ok()) Warn(saved.message());
}

ShellInput::Got ShellInput::ReadLine(const std::string& prompt, std::string* line) {
  if (editing_) return ReadEdited(prompt, line);
  return ReadPlain(prompt, line);
}

ShellInput::Got ShellInput::ReadPlain(const std::string& prompt, std::string* line) {
  std::fflush(stdout);
  std::fputs(prompt.c_str(), chatter_);
  std::fflush(chatter_);
  if (!std::getline(std::cin, *line)) {
    std::fputs("\n", chatter_);
    return Got::kEnd;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return Got::kLine;
}

void ShellInput::Draw(const std::string& typing_prompt) {
  // While Ctrl-R searches, the prompt says what is sought.
  const std::string prompt = !editor_.searching() ? typing_prompt
                             : "(recherche « " + Shown(editor_.sought()) + " »" +
                                   (editor_.search_failed() ? " : introuvable" : "") + ") : ";
  const std::string& text = editor_.line();
  const size_t cursor = editor_.cursor();
  const size_t prompt_columns = TextColumns(prompt);
  const size_t columns = TerminalColumns();
  const size_t room = columns > prompt_columns + 1 ? columns - prompt_columns - 1 : 1;
  // The part of the line shown: from scroll_, moved so that the cursor is in it.
  if (scroll_ > text.size() || cursor < scroll_) scroll_ = cursor;
  size_t before_cursor = TextColumns(std::string_view(text).substr(scroll_, cursor - scroll_));
  while (scroll_ < cursor && before_cursor > room) {
    const size_t next = NextChar(text, scroll_);
    before_cursor -= TextColumns(std::string_view(text).substr(scroll_, next - scroll_));
    scroll_ = next;
  }
  size_t end = cursor, shown_columns = before_cursor;
  while (end < text.size()) {
    const size_t next = NextChar(text, end);
    const size_t width = TextColumns(std::string_view(text).substr(end, next - end));
    if (shown_columns + width > room) break;
    shown_columns += width;
    end = next;
  }
  const std::string_view shown = std::string_view(text).substr(scroll_, end - scroll_);
  const size_t at = prompt_columns + before_cursor;
  std::string out = "\r" + prompt + Shown(shown) + "\x1b[K\r";
  if (at > 0) out += "\x1b[" + std::to_string(at) + "C";
  WriteAll(out);
}

ShellInput::Got ShellInput::ReadEdited(const std::string& prompt, std::string* line) {
  // WriteAll bypasses stdio, so results still buffered must go out first or they would appear
  // after the prompt.
  std::fflush(stdout);
  RawMode raw;
  if (!raw.ok()) {
    editing_ = false;
    return ReadPlain(prompt, line);
  }
  editor_.Start();
  scroll_ = 0;
  Draw(prompt);
  LineEditor::Outcome outcome = LineEditor::Outcome::kEditing;
  while (outcome == LineEditor::Outcome::kEditing) {
    // Keys left from an earlier read are used before the terminal is asked for more: of two lines
    // pasted together, the second waits here for the next ReadLine.
    if (unread_.empty()) {
      char buffer[512];
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the terminal is gone
        WriteAll("\r\n");
        return Got::kEnd;
      }
      unread_.assign(buffer, size_t(n));
    }
    size_t used = 0;
    outcome = editor_.Keys(unread_, &used);
    unread_.erase(0, used);
    if (outcome == LineEditor::Outcome::kSuspend) {
      // Set aside as any program is, the terminal as it was; drawn again on coming back.
      WriteAll("\r\n");
      raw.Leave();
      ::raise(SIGTSTP);
      // Reads the terminal's settings afresh, so changes made while the program was stopped are
      // the ones restored later.
      raw.Enter();
      if (!raw.ok()) {
        editing_ = false;
        return ReadPlain(prompt, line);
      }
      outcome = LineEditor::Outcome::kEditing;
    } else if (outcome == LineEditor::Outcome::kClearScreen) {
      WriteAll("\x1b[H\x1b[2J");
      outcome = LineEditor::Outcome::kEditing;
    }
    if (outcome == LineEditor::Outcome::kEditing) Draw(prompt);
  }
  switch (outcome) {
    case LineEditor::Outcome::kLine:
      *line = editor_.line();
      // The whole line is left on the screen, wrapped by the terminal if need be.
      WriteAll("\r" + prompt + Shown(*line) + "\x1b[K\r\n");
      return Got::kLine;
    case LineEditor::Outcome::kInterrupted:
      WriteAll("^C\r\n");
      return Got::kInterrupted;
    default:
      WriteAll("\r\n");
      return Got::kEnd;
  }
}

}  // namespace zorpa::tool
