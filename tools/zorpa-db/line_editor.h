// The line editor of the sql shell, without the terminal: the bytes of the
// keys go in one at a time, and out come the line being typed, where the
// cursor is, and whether the line is done. The text is UTF-8 and always
// valid; the cursor moves by character (an accented letter is several bytes,
// and a letter followed by combining accents is one character). Drawing the
// line and reading the keys is shell_input's work.
//
// Keys: left/right (Ctrl-B/Ctrl-F), home/end (Ctrl-A/Ctrl-E), Ctrl-left and
// Ctrl-right or Alt-B/Alt-F by word, backspace, delete, Ctrl-K and Ctrl-U
// (erase to the end or to the start), Ctrl-W (the word before the cursor),
// up/down (Ctrl-P/Ctrl-N) through the history, Enter, Ctrl-C (the line is
// abandoned), Ctrl-D (end of input on an empty line, delete otherwise),
// Ctrl-Z (the program set aside) and Ctrl-L (the screen cleared).
//
// Ctrl-R searches the history backwards as the text sought is typed: each
// key narrows it, Ctrl-R again goes to an older entry holding the text,
// backspace takes back a character, Enter runs the entry found, Ctrl-G puts
// back the line as it was, and any other key keeps the entry to edit it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorpa::tool {

class LineEditor {
 public:
  enum class Outcome {
    kEditing,      // the line is still being typed
    kLine,         // Enter: line() holds the line
    kInterrupted,  // Ctrl-C: the line was abandoned
    kEndOfInput,   // Ctrl-D on an empty line
    kSuspend,      // Ctrl-Z: the line stays as it is, to be taken up again
    kClearScreen,  // Ctrl-L: the line stays as it is, drawn again on a clear screen
  };

  // Starts the next line: empty, cursor at 0, history browsing from the newest entry.
  void Start();

  // Takes one byte of input. Bytes of an escape sequence or of a character
  // are kept until it is whole; an invalid UTF-8 byte is dropped.
  Outcome Key(unsigned char byte);
  // Every byte of `keys` in turn, stopping at the first that ends the line;
  // `*used` (if given) says how many were taken.
  Outcome Keys(std::string_view keys, size_t* used = nullptr);

  const std::string& line() const { return text_; }
  // The cursor as a byte offset into line(), always at the start of a character.
  size_t cursor() const { return cursor_; }

  // History, oldest first. An entry equal to the newest one, blank, or that
  // no keys could type (not UTF-8, a control character) is not added (false).
  bool AddHistory(std::string entry);
  const std::vector<std::string>& history() const { return history_; }
  // Keeps the newest `limit` entries.
  void set_history_limit(size_t limit);

  // While Ctrl-R searches: what is sought, and whether no entry holds it.
  bool searching() const { return searching_; }
  const std::string& sought() const { return sought_; }
  bool search_failed() const { return search_failed_; }

 private:
  // A key while searching; false when it ends the search and is to be taken as usual.
  bool SearchKey(unsigned char byte, Outcome* outcome);
  // The newest entry from `from` down that holds what is sought.
  void Search(size_t from);
  void Insert(std::string_view bytes);
  void Escape(std::string_view sequence);
  void Control(unsigned char byte);
  void Recall(int step);
  size_t CharBefore(size_t at) const;
  size_t CharAfter(size_t at) const;
  size_t WordBefore(size_t at) const;
  size_t WordAfter(size_t at) const;
  void Erase(size_t from, size_t to);

  std::string text_;
  size_t cursor_ = 0;
  std::vector<std::string> history_;
  size_t history_limit_ = 1000;
  // While browsing: the history with this line's edits, the line being typed last.
  std::vector<std::string> browse_;
  size_t browse_at_ = 0;
  std::string pending_;  // an unfinished escape sequence or character
  bool after_cr_ = false;
  bool searching_ = false;
  std::string sought_;
  bool search_failed_ = false;
  size_t found_at_ = 0;  // the history entry shown while searching
  std::string line_before_search_;
  size_t cursor_before_search_ = 0;
};

// The number of terminal columns `text` (UTF-8) takes: combining marks none,
// wide East Asian characters two, a tab shown as one space.
size_t TextColumns(std::string_view text);

}  // namespace zorpa::tool
