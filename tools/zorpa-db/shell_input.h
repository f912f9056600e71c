// The lines the sql shell reads. When standard input and output are both
// terminals (and TERM is not "dumb"), through LineEditor with the terminal in
// raw mode while a line is typed, the line redrawn after each key (scrolled
// sideways when it is wider than the terminal); otherwise plain lines, the
// prompt on standard error when standard output is not a terminal, so that
// redirected results hold only results.
//
// The history is the file historique-sql in the user's data folder
// ($XDG_DATA_HOME/zorpa, or ~/.local/share/zorpa), one entry a line, made
// readable by its owner only; each entry is added to it as soon as it is typed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/jet/base/status.h"
#include "tools/zorpa-db/line_editor.h"

namespace zorpa::tool {

// Where the history is kept; empty when neither XDG_DATA_HOME nor HOME says.
std::string HistoryPath();
// The newest `limit` entries of the file (none when it does not exist yet).
// A file holding more than twice `limit` lines is rewritten with those alone.
jet::Result<std::vector<std::string>> LoadHistory(const std::string& path, size_t limit);
// Adds one entry at the end of the file, making the file (0600) and its
// folder (0700) when they do not exist.
jet::Status AppendHistory(const std::string& path, const std::string& entry);

class ShellInput {
 public:
  enum class Got { kLine, kInterrupted, kEnd };

  // Loads the history; a history that cannot be read is said once, as a
  // warning, and the shell goes on without it.
  ShellInput();
  ~ShellInput();
  ShellInput(const ShellInput&) = delete;
  ShellInput& operator=(const ShellInput&) = delete;

  // Shows `prompt` and reads one line (without its end).
  Got ReadLine(const std::string& prompt, std::string* line);
  // Adds an entry to the history and to its file; a failure to save is a
  // warning, given once.
  void Remember(const std::string& entry);

  // Where the banner and prompts go.
  FILE* chatter() const { return chatter_; }
  bool editing() const { return editing_; }

 private:
  Got ReadPlain(const std::string& prompt, std::string* line);
  Got ReadEdited(const std::string& prompt, std::string* line);
  void Draw(const std::string& prompt);
  void Warn(const std::string& message);

  bool editing_ = false;
  FILE* chatter_ = stdout;
  LineEditor editor_;
  std::string history_path_;
  bool warned_ = false;
  std::string unread_;  // keys typed after the end of the last line
  size_t scroll_ = 0;   // the byte of the line shown first
};

}  // namespace zorpa::tool
