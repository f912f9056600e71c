#include "tools/zorpa-db/line_editor.h"

#include <algorithm>

namespace zorpa::tool {
namespace {

constexpr unsigned char kEscape = 0x1b;

// The code point that starts at `at` (text is valid UTF-8), and its length.
char32_t DecodeAt(std::string_view text, size_t at, size_t* length) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  n = std::min(n, text.size() - at);
  char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  *length = n;
  return cp;
}

// Marks drawn over the character before them: accents typed or pasted as
// separate code points (e followed by U+0301), variation selectors, joiners.
bool IsCombining(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
         (cp >= 0x200B && cp <= 0x200F);
}

bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// A whole character's bytes in `pending`: is it a well-formed UTF-8 sequence
// (no overlong form, no surrogate, nothing past U+10FFFF)?
bool IsWellFormed(std::string_view bytes) {
  size_t n;
  char32_t cp = DecodeAt(bytes, 0, &n);
  if (n != bytes.size()) return false;
  if (n == 2) return cp >= 0x80;
  if (n == 3) return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

size_t SequenceLength(unsigned char lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Letters, digits and underscore, accented letters included: what Ctrl-W and
// the word moves take as a word.
bool IsWordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

}  // namespace

void LineEditor::Start() {
  text_.clear();
  cursor_ = 0;
  browse_.clear();
  browse_at_ = 0;
  pending_.clear();
  searching_ = false;
}

LineEditor::Outcome LineEditor::Keys(std::string_view keys, size_t* used) {
  for (size_t i = 0; i < keys.size(); ++i) {
    Outcome outcome = Key(static_cast<unsigned char>(keys[i]));
    if (outcome != Outcome::kEditing) {
      if (used) *used = i + 1;
      return outcome;
    }
  }
  if (used) *used = keys.size();
  return Outcome::kEditing;
}

LineEditor::Outcome LineEditor::Key(unsigned char byte) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  if (searching_) {
    Outcome outcome = Outcome::kEditing;
    if (SearchKey(byte, &outcome)) return outcome;
  }
  if (!pending_.empty()) {
    if (static_cast<unsigned char>(pending_[0]) == kEscape) {
      if (pending_.size() == 1) {
        if (byte == '[' || byte == 'O') {
          pending_.push_back(char(byte));
          return Outcome::kEditing;
        }
        if (byte == kEscape) return Outcome::kEditing;
        // Alt and a key: ESC, then the key.
        std::string sequence = pending_ + char(byte);
        pending_.clear();
        Escape(sequence);
        return Outcome::kEditing;
      }
      const bool csi = pending_[1] == '[';
      if (byte >= 0x40 && byte <= 0x7E) {  // the final byte
        std::string sequence = pending_ + char(byte);
        pending_.clear();
        Escape(sequence);
        return Outcome::kEditing;
      }
      if (csi && byte >= 0x20 && byte <= 0x3F && pending_.size() < 16) {  // parameters
        pending_.push_back(char(byte));
        return Outcome::kEditing;
      }
      pending_.clear();  // not a sequence we can read: dropped, the byte taken afresh
    } else if ((byte & 0xC0) == 0x80) {
      pending_.push_back(char(byte));
      if (pending_.size() < SequenceLength(static_cast<unsigned char>(pending_[0]))) return Outcome::kEditing;
      std::string character;
      character.swap(pending_);
      if (IsWellFormed(character)) Insert(character);
      return Outcome::kEditing;
    } else {
      pending_.clear();  // a character cut short: dropped
    }
  }
  if (byte == kEscape) {
    pending_.assign(1, char(kEscape));
    return Outcome::kEditing;
  }
  if (byte == '\n' && after_cr) return Outcome::kEditing;  // CR LF is one Enter
  if (byte == '\r' || byte == '\n') {
    after_cr_ = byte == '\r';
    return Outcome::kLine;
  }
  if (byte == 0x03) {
    text_.clear();
    cursor_ = 0;
    return Outcome::kInterrupted;
  }
  if (byte == 0x04 && text_.empty()) return Outcome::kEndOfInput;
  if (byte == 0x1A) return Outcome::kSuspend;
  if (byte == 0x0C) return Outcome::kClearScreen;
  if (byte == '\t') {
    Insert("\t");
  } else if (byte < 0x20 || byte == 0x7F) {
    Control(byte);
  } else if (byte < 0x80) {
    Insert(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    pending_.assign(1, char(byte));
  }
  return Outcome::kEditing;
}

void LineEditor::Insert(std::string_view bytes) {
  text_.insert(cursor_, bytes);
  cursor_ += bytes.size();
}

void LineEditor::Erase(size_t from, size_t to) {
  text_.erase(from, to - from);
  cursor_ = from;
}

void LineEditor::Control(unsigned char byte) {
  switch (byte) {
    case 0x01: cursor_ = 0; break;                                              // Ctrl-A
    case 0x02: cursor_ = CharBefore(cursor_); break;                            // Ctrl-B
    case 0x04: if (cursor_ < text_.size()) Erase(cursor_, CharAfter(cursor_)); break;  // Ctrl-D
    case 0x05: cursor_ = text_.size(); break;                                   // Ctrl-E
    case 0x06: cursor_ = CharAfter(cursor_); break;                             // Ctrl-F
    case 0x08:                                                                  // Ctrl-H
    case 0x7F: if (cursor_ > 0) Erase(CharBefore(cursor_), cursor_); break;     // backspace
    case 0x0B: text_.erase(cursor_); break;                                     // Ctrl-K
    case 0x0E: Recall(+1); break;                                               // Ctrl-N
    case 0x10: Recall(-1); break;                                               // Ctrl-P
    case 0x12:                                                                  // Ctrl-R
      searching_ = true;
      sought_.clear();
      search_failed_ = false;
      found_at_ = history_.size();
      line_before_search_ = text_;
      cursor_before_search_ = cursor_;
      break;
    case 0x15: Erase(0, cursor_); break;                                        // Ctrl-U
    case 0x17: Erase(WordBefore(cursor_), cursor_); break;                      // Ctrl-W
    default: break;
  }
}

void LineEditor::Escape(std::string_view s) {
  if (s.size() == 2) {  // Alt and a key
    switch (s[1]) {
      case 'b': case 'B': cursor_ = WordBefore(cursor_); break;
      case 'f': case 'F': cursor_ = WordAfter(cursor_); break;
      case 'd': case 'D': Erase(cursor_, WordAfter(cursor_)); break;
      case 0x7F: case 0x08: Erase(WordBefore(cursor_), cursor_); break;
      default: break;
    }
    return;
  }
  const char final_byte = s.back();
  const std::string_view parameters = s.substr(2, s.size() - 3);
  // A modifier (";5" Ctrl, ";3" Alt) turns a move by character into one by word.
  const bool by_word = parameters.find(';') != std::string_view::npos || parameters == "5";
  switch (final_byte) {
    case 'A': Recall(-1); break;
    case 'B': Recall(+1); break;
    case 'C': cursor_ = by_word ? WordAfter(cursor_) : CharAfter(cursor_); break;
    case 'D': cursor_ = by_word ? WordBefore(cursor_) : CharBefore(cursor_); break;
    case 'H': cursor_ = 0; break;
    case 'F': cursor_ = text_.size(); break;
    case '~':
      if (parameters == "1" || parameters == "7") cursor_ = 0;
      else if (parameters == "4" || parameters == "8") cursor_ = text_.size();
      else if (parameters == "3" && cursor_ < text_.size()) Erase(cursor_, CharAfter(cursor_));
      break;
    default: break;
  }
}

bool LineEditor::SearchKey(unsigned char byte, Outcome* outcome) {
  switch (byte) {
    case 0x12:  // Ctrl-R: an older entry
      if (found_at_ > 0 && !sought_.empty()) Search(found_at_ - 1);
      return true;
    case 0x07:  // Ctrl-G: the line as it was
      searching_ = false;
      text_ = line_before_search_;
      cursor_ = cursor_before_search_;
      return true;
    case 0x08:
    case 0x7F:  // backspace: a character of the text sought taken back
      while (!sought_.empty() && (static_cast<unsigned char>(sought_.back()) & 0xC0) == 0x80) sought_.pop_back();
      if (!sought_.empty()) sought_.pop_back();
      Search(history_.size());
      return true;
    case '\r':
    case '\n':
      searching_ = false;
      after_cr_ = byte == '\r';
      *outcome = Outcome::kLine;
      return true;
    default: break;
  }
  if (byte >= 0x20 && byte != 0x7F && !(byte >= 0xF5) && !(byte == 0xC0 || byte == 0xC1)) {
    sought_.push_back(char(byte));
    // The entry found so far still holds it, or an older one is looked for.
    Search(std::min(found_at_, history_.size()));
    return true;
  }
  // Any other key keeps the entry found, to be edited, and is taken as usual.
  searching_ = false;
  browse_.clear();
  return false;
}

void LineEditor::Search(size_t from) {
  // Only a whole character is looked for.
  size_t whole = sought_.size();
  while (whole > 0 && (static_cast<unsigned char>(sought_[whole - 1]) & 0xC0) == 0x80) --whole;
  if (whole > 0 && static_cast<unsigned char>(sought_[whole - 1]) >= 0xC0 &&
      sought_.size() - (whole - 1) < SequenceLength(static_cast<unsigned char>(sought_[whole - 1])))
    return;
  if (sought_.empty()) {
    search_failed_ = false;
    found_at_ = history_.size();
    text_ = line_before_search_;
    cursor_ = cursor_before_search_;
    return;
  }
  for (size_t i = std::min(from + 1, history_.size()); i-- > 0;) {
    const size_t at = history_[i].find(sought_);
    if (at == std::string::npos) continue;
    found_at_ = i;
    text_ = history_[i];
    cursor_ = at;
    search_failed_ = false;
    return;
  }
  search_failed_ = true;
}

void LineEditor::Recall(int step) {
  if (browse_.empty()) {
    browse_ = history_;
    browse_.push_back(text_);
    browse_at_ = history_.size();
  }
  if ((step < 0 && browse_at_ == 0) || (step > 0 && browse_at_ + 1 >= browse_.size())) return;
  browse_[browse_at_] = text_;  // an edited entry stays edited while this line is typed
  browse_at_ = step < 0 ? browse_at_ - 1 : browse_at_ + 1;
  text_ = browse_[browse_at_];
  cursor_ = text_.size();
}

size_t LineEditor::CharBefore(size_t at) const {
  while (at > 0) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    size_t n;
    if (!IsCombining(DecodeAt(text_, at, &n))) break;
  }
  return at;
}

size_t LineEditor::CharAfter(size_t at) const {
  if (at >= text_.size()) return text_.size();
  size_t n;
  DecodeAt(text_, at, &n);
  at += n;
  while (at < text_.size() && IsCombining(DecodeAt(text_, at, &n))) at += n;
  return at;
}

size_t LineEditor::WordBefore(size_t at) const {
  while (at > 0 && !IsWordByte(text_[at - 1])) --at;
  while (at > 0 && IsWordByte(text_[at - 1])) --at;
  return at;
}

size_t LineEditor::WordAfter(size_t at) const {
  while (at < text_.size() && !IsWordByte(text_[at])) ++at;
  while (at < text_.size() && IsWordByte(text_[at])) ++at;
  return at;
}

namespace {

// A line the keys could have typed: valid UTF-8, no control character but tab.
bool IsTypable(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    if (c < 0xC2 || c > 0xF4) return false;
    const size_t n = SequenceLength(c);
    if (i + n > line.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
    if (!IsWellFormed(line.substr(i, n))) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool LineEditor::AddHistory(std::string entry) {
  if (entry.find_first_not_of(" \t") == std::string::npos || !IsTypable(entry)) return false;
  if (!history_.empty() && history_.back() == entry) return false;
  history_.push_back(std::move(entry));
  if (history_.size() > history_limit_)
    history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(history_.size() - history_limit_));
  return true;
}

void LineEditor::set_history_limit(size_t limit) {
  history_limit_ = std::max<size_t>(limit, 1);
  if (history_.size() > history_limit_)
    history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(history_.size() - history_limit_));
}

size_t TextColumns(std::string_view text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n;
    char32_t cp = DecodeAt(text, i, &n);
    i += n;
    if (IsCombining(cp)) continue;
    columns += IsWide(cp) ? 2 : 1;
  }
  return columns;
}

}  // namespace zorpa::tool
