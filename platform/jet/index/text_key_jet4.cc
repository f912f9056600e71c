// Jet 4 text keys ("General" sort order, LCID 1033, version 0), built from
// UTF-16 code units with the per-character table of jet4_general_table.cc.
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

Jet4Char DecodeJet4Run(const Jet4Run& run, char16_t c) {
  Jet4Char out;
  out.kind = run.kind;
  const uint32_t k = uint32_t(c - run.first);
  const uint32_t value = uint32_t(int64_t(run.start) + int64_t(run.step) * int64_t(k));
  out.inline_length = run.layout & 0x07;
  out.elements = (run.layout >> 3) & 0x03;
  for (int i = 0; i < out.inline_length; ++i) out.inline_bytes[i] = uint8_t(value >> (8 * (out.inline_length - 1 - i)));
  uint8_t a0, a1;
  if (run.layout & 0x20) {
    const uint8_t* d = kJet4GeneralDetails + run.detail + 3 * k;
    a0 = d[0];
    a1 = d[1];
    out.kana_flag = d[2];
  } else {
    a0 = uint8_t(run.detail >> 8);
    a1 = uint8_t(run.detail);
    out.kana_flag = run.layout >> 6;
  }
  if (a0) out.accent[out.accent_length++] = a0;
  if (a1) out.accent[out.accent_length++] = a1;
  if (run.kind == Jet4CharClass::kUnprintable) out.unprintable = uint8_t(value);
  return out;
}

// The run holding `c` among the runs [lo, hi): the last one starting at or before it.
size_t RunOf(char16_t c, size_t lo, size_t hi) {
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (kJet4GeneralRuns[mid].first <= c) lo = mid;
    else hi = mid;
  }
  return lo;
}

// For each block of 256 code units, the run holding its first one: a look-up
// then searches only the few runs of one block.
const std::array<uint16_t, 257>& BlockRuns() {
  static const std::array<uint16_t, 257> blocks = [] {
    std::array<uint16_t, 257> b;
    for (uint32_t h = 0; h < 256; ++h) b[h] = uint16_t(RunOf(char16_t(h << 8), 0, kJet4GeneralRunCount));
    b[256] = uint16_t(kJet4GeneralRunCount - 1);
    return b;
  }();
  return blocks;
}

Jet4Char LookUp(char16_t c) {
  const std::array<uint16_t, 257>& blocks = BlockRuns();
  const size_t h = c >> 8;
  return DecodeJet4Run(kJet4GeneralRuns[RunOf(c, blocks[h], size_t(blocks[h + 1]) + 1)], c);
}

// Latin, Greek and Cyrillic decoded once, the rest found in the runs.
constexpr char16_t kDenseEnd = 0x0500;

const std::array<Jet4Char, kDenseEnd>& DenseRows() {
  static const std::array<Jet4Char, kDenseEnd> rows = [] {
    std::array<Jet4Char, kDenseEnd> t;
    for (char16_t c = 0; c < kDenseEnd; ++c) t[c] = LookUp(c);
    return t;
  }();
  return rows;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

Status AstralCharacter(std::u16string_view text, size_t i) {
  char code[24];
  std::string shown;
  char16_t c = text[i];
  if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
    std::snprintf(code, sizeof code, "U+%04X", unsigned(cp));
    shown = " " + Quoted(text.substr(i, 2));
  } else {
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  }
  return Status::InvalidArgument("le caractère " + std::string(code) + shown +
                                 " (hors du plan multilingue de base, comme les émojis) n'a pas de clé d'index "
                                 "vérifiée : ce texte ne peut pas être enregistré dans une colonne indexée");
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

Jet4Char Jet4GeneralChar(char16_t c) { return c < kDenseEnd ? DenseRows()[c] : LookUp(c); }

Status CheckJet4TextIndexable(std::u16string_view text) {
  text = IndexedPartOfText(text);
  for (size_t i = 0; i < text.size(); ++i)
    if (IsSurrogate(text[i])) return AstralCharacter(text, i);
  return Status::Ok();
}

Status AppendJet4TextKey(std::u16string_view text, bool ascending, const TextKeyOptions& options,
                         std::vector<uint8_t>* key, bool* rules_may_differ) {
  const std::u16string_view indexed = IndexedPartOfText(text);
  const bool by_elements = options.rule == TextPositionRule::kElements;
  const std::array<Jet4Char, kDenseEnd>& dense = DenseRows();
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
    if (IsSurrogate(c) && !options.astral_allowed) return AstralCharacter(indexed, i);
    const Jet4Char ch = c < kDenseEnd ? dense[c] : LookUp(c);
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
