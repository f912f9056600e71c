// Jet 4 text keys in the two "General" sort orders (version 0, the legacy one,
// and version 1, the one of Access 2010 and later), built from UTF-16 code
// units with the per-character tables of jet4_general_table.cc and
// ace_general_table.cc: the same procedure, other codes.
//
// A key has up to three parts, so that Jet compares texts in passes: the
// base letters first (case never matters), then the accents by position, and
// last the unprintable characters (apostrophe, hyphen, control characters)
// with their positions, plus the kana marks. A letter that sorts as several
// (œ, ß, ﬃ) takes one position per sort element under the rule of the Jet 4.0
// engine, one position per character under the rule of later engines.
#include <array>
#include <cstdio>
#include <string>

#include "platform/jet/base/quoted.h"
#include "platform/jet/index/jet4_general_table.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/index/text_key.h"

namespace zorpa::jet {
namespace {

struct GeneralTable {
  const Jet4Run* runs;
  size_t run_count;
  const uint8_t* details;
};

const GeneralTable& TableOf(GeneralOrder order) {
  static const GeneralTable legacy{kJet4GeneralRuns, kJet4GeneralRunCount, kJet4GeneralDetails};
  static const GeneralTable ace{kAceGeneralRuns, kAceGeneralRunCount, kAceGeneralDetails};
  return order == GeneralOrder::k2010 ? ace : legacy;
}

Jet4Char DecodeJet4Run(const GeneralTable& table, const Jet4Run& run, char16_t c) {
  Jet4Char out;
  out.kind = run.kind;
  const uint64_t k = uint64_t(c - run.first);
  const uint64_t value = run.start + uint64_t(int64_t(run.step) * int64_t(k));
  out.inline_length = run.layout & 0x0F;
  out.elements = (run.layout >> 4) & 0x07;
  for (int i = 0; i < out.inline_length; ++i) out.inline_bytes[i] = uint8_t(value >> (8 * (out.inline_length - 1 - i)));
  uint8_t a[3];
  if (run.layout & 0x80) {
    const uint8_t* d = table.details + run.detail + 4 * k;
    a[0] = d[0];
    a[1] = d[1];
    a[2] = d[2];
    out.kana_flag = d[3];
  } else {
    a[0] = uint8_t(run.detail >> 16);
    a[1] = uint8_t(run.detail >> 8);
    a[2] = uint8_t(run.detail);
    out.kana_flag = (run.layout >> 8) & 0x03;
  }
  for (uint8_t b : a)
    if (b) out.accent[out.accent_length++] = b;
  if (run.kind == Jet4CharClass::kUnprintable) out.unprintable = uint8_t(value);
  return out;
}

// The run holding `c` among the runs [lo, hi): the last one starting at or before it.
size_t RunOf(const GeneralTable& table, char16_t c, size_t lo, size_t hi) {
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (table.runs[mid].first <= c) lo = mid;
    else hi = mid;
  }
  return lo;
}

// Latin, Greek and Cyrillic decoded once, the rest found in the runs.
constexpr char16_t kDenseEnd = 0x0500;

// One order's table, with what makes its look-ups quick: for each block of
// 256 code units the run holding its first one (a look-up then searches only
// the few runs of one block), and the rows below kDenseEnd decoded.
class OrderRows {
 public:
  explicit OrderRows(GeneralOrder order) : table_(TableOf(order)) {
    for (uint32_t h = 0; h < 256; ++h) blocks_[h] = uint16_t(RunOf(table_, char16_t(h << 8), 0, table_.run_count));
    blocks_[256] = uint16_t(table_.run_count - 1);
    for (char16_t c = 0; c < kDenseEnd; ++c) dense_[c] = LookUp(c);
  }

  Jet4Char Row(char16_t c) const { return c < kDenseEnd ? dense_[c] : LookUp(c); }

 private:
  Jet4Char LookUp(char16_t c) const {
    const size_t h = c >> 8;
    return DecodeJet4Run(table_, table_.runs[RunOf(table_, c, blocks_[h], size_t(blocks_[h + 1]) + 1)], c);
  }

  const GeneralTable& table_;
  std::array<uint16_t, 257> blocks_;
  std::array<Jet4Char, kDenseEnd> dense_;
};

const OrderRows& RowsOf(GeneralOrder order) {
  static const OrderRows legacy(GeneralOrder::kLegacy);
  static const OrderRows ace(GeneralOrder::k2010);
  return order == GeneralOrder::k2010 ? ace : legacy;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string CodeOf(std::u16string_view text, size_t i, size_t* units) {
  char code[24];
  const char16_t c = text[i];
  *units = 1;
  if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
    std::snprintf(code, sizeof code, "U+%04X", unsigned(cp));
    *units = 2;
  } else {
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  }
  return code;
}

Status AstralCharacter(std::u16string_view text, size_t i) {
  size_t units;
  const std::string code = CodeOf(text, i, &units);
  const std::string shown = units == 2 ? " " + Quoted(text.substr(i, 2)) : "";
  return Status::InvalidArgument("le caractère " + code + shown +
                                 " (hors du plan multilingue de base, comme les émojis) n'a pas de clé d'index "
                                 "vérifiée : ce texte ne peut pas être enregistré dans une colonne indexée");
}

Status Unconfirmed2010Character(std::u16string_view text, size_t i) {
  size_t units;
  const std::string code = CodeOf(text, i, &units);
  return Status::InvalidArgument("le caractère " + code + " " + Quoted(text.substr(i, units)) +
                                 " n'a pas de clé d'index vérifiée dans l'ordre Général d'Access 2010 : ce texte ne "
                                 "peut pas être enregistré dans une colonne indexée");
}

// The one high half whose key Access output confirms in the 2010 order:
// U+1F400..U+1F7FF, the emoji block among them. The low halves follow one
// formula, confirmed on eighty of them in a row, gaps included.
constexpr char16_t kConfirmedHighHalf = 0xD83D;

// A row of the 2010 order that no key stored by Access confirms and whose
// bytes look wrong: a lone byte of inline code (one ends the inline part,
// another is half a code), or fewer accent bytes than sort elements (the
// accent part would count positions it has no bytes for).
bool Doubtful2010Row(const Jet4Char& ch) {
  return (ch.inline_length % 2) != 0 || (ch.accent_length > 0 && ch.accent_length < ch.elements &&
                                         ch.kind != Jet4CharClass::kAccentModifier);
}

// Where `text` first holds a character whose key a writer may not store, or npos.
size_t FirstUnkeyable(GeneralOrder order, std::u16string_view text) {
  const OrderRows& rows = RowsOf(order);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsSurrogate(c)) {
      if (order == GeneralOrder::kLegacy) return i;
      if (c != kConfirmedHighHalf || i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return i;
      ++i;
      continue;
    }
    if (order == GeneralOrder::k2010 && Doubtful2010Row(rows.Row(c))) return i;
  }
  return std::u16string_view::npos;
}

Status Unkeyable(GeneralOrder order, std::u16string_view text, size_t i) {
  return order == GeneralOrder::k2010 ? Unconfirmed2010Character(text, i) : AstralCharacter(text, i);
}

// Markers between the parts of a key.
constexpr uint8_t kEndOfInline = 0x01;
constexpr uint8_t kNoAccent = 0x02;
constexpr uint8_t kUnprintableMarker = 0x06;
constexpr uint8_t kEndOfKey = 0x00;
constexpr uint8_t kKanaTrailer[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};

struct Scratch {
  std::vector<uint8_t> accents;
  std::vector<uint8_t> unprintables;
  std::vector<uint8_t> kana_flags;
};

}  // namespace

Jet4Char GeneralChar(GeneralOrder order, char16_t c) { return RowsOf(order).Row(c); }

Status CheckJet4TextIndexable(std::u16string_view text, GeneralOrder order) {
  text = IndexedPartOfText(text);
  const size_t at = FirstUnkeyable(order, text);
  return at == std::u16string_view::npos ? Status::Ok() : Unkeyable(order, text, at);
}

Status AppendJet4TextKey(std::u16string_view text, bool ascending, const TextKeyOptions& options,
                         std::vector<uint8_t>* key, bool* rules_may_differ) {
  const std::u16string_view indexed = IndexedPartOfText(text);
  const bool by_elements = options.rule == TextPositionRule::kElements;
  if (!options.unconfirmed_allowed) {
    const size_t at = FirstUnkeyable(options.order, indexed);
    if (at != std::u16string_view::npos) return Unkeyable(options.order, indexed, at);
  }
  const OrderRows& rows = RowsOf(options.order);
  thread_local Scratch scratch;
  std::vector<uint8_t>& acc = scratch.accents;
  std::vector<uint8_t>& unp = scratch.unprintables;
  std::vector<uint8_t>& flags = scratch.kana_flags;
  acc.clear();
  unp.clear();
  flags.clear();

  const size_t start = key->size();
  size_t pos = 0;        // positions taken by the characters with inline bytes so far
  size_t n = 0;          // positions the accent bytes account for
  size_t lead = 0;       // 1 when a modifier came before any letter
  bool expanded = false;  // an expanding character was met
  bool differ = false;
  for (size_t i = 0; i < indexed.size(); ++i) {
    const char16_t c = indexed[i];
    const Jet4Char ch = rows.Row(c);
    const size_t cur = pos;
    if (ch.inline_length) {
      key->insert(key->end(), ch.inline_bytes, ch.inline_bytes + ch.inline_length);
      pos += by_elements ? ch.elements : 1;
    }
    const bool modifier = ch.kind == Jet4CharClass::kAccentModifier;
    if (ch.accent_length) {
      differ |= expanded;
      if (n < cur) {
        acc.insert(acc.end(), cur - n, kNoAccent);
        n = cur;
      }
      if (modifier) {
        if (acc.empty()) {
          acc.push_back(ch.accent[0]);
          lead = 1;
        } else {
          acc.back() = uint8_t(acc.back() + ch.accent[0]);
        }
      } else {
        acc.insert(acc.end(), ch.accent, ch.accent + ch.accent_length);
        n += by_elements ? ch.elements : 1;
      }
    }
    if (ch.kana_flag) flags.push_back(ch.kana_flag);
    if (ch.kind == Jet4CharClass::kUnprintable) {
      differ |= expanded;
      size_t p = acc.empty() ? cur : acc.size() + (cur - n) - lead;
      uint16_t position = uint16_t(0x8000 | ((7 + 4 * p) & 0x7FFF));
      unp.push_back(uint8_t(position >> 8));
      unp.push_back(uint8_t(position));
      unp.push_back(kUnprintableMarker);
      unp.push_back(ch.unprintable);
    }
    expanded |= ch.elements >= 2;
  }

  key->push_back(kEndOfInline);
  size_t acc_end = acc.size();
  while (acc_end > 0 && acc[acc_end - 1] <= kNoAccent) --acc_end;
  key->insert(key->end(), acc.begin(), acc.begin() + ptrdiff_t(acc_end));
  if (!unp.empty() || !flags.empty()) {
    key->push_back(0x01);
    key->push_back(0x01);
    if (!flags.empty()) {
      size_t kept = flags.size();
      while (kept > 0 && flags[kept - 1] == 3) --kept;
      for (size_t i = 0; i < kept; i += 3) {
        uint8_t f1 = flags[i], f2 = i + 1 < kept ? flags[i + 1] : 0, f3 = i + 2 < kept ? flags[i + 2] : 0;
        key->push_back(uint8_t(0x80 | f1 << 4 | f2 << 2 | f3));
      }
      key->insert(key->end(), std::begin(kKanaTrailer), std::end(kKanaTrailer));
      if (!unp.empty()) key->push_back(0xFF);
    }
    if (!unp.empty()) {
      key->push_back(0x01);
      key->insert(key->end(), unp.begin(), unp.end());
    }
  }
  key->push_back(kEndOfKey);
  if (!ascending) {
    // A descending key is the inverted ascending one, closed by its own 00.
    for (size_t i = start; i < key->size(); ++i) (*key)[i] = uint8_t(~(*key)[i]);
    key->push_back(kEndOfKey);
  }
  if (rules_may_differ) *rules_may_differ = differ;
  return Status::Ok();
}

}  // namespace zorpa::jet
