// What each UTF-16 code unit adds to a Jet 4 text key in the General (legacy)
// sort order, stored as runs of code units that follow one rule. The runs are
// generated (jet4_general_table.cc, by tools/make_jet4_general_table.py);
// Jet4GeneralChar decodes the row of one code unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorpa::jet {

enum class Jet4CharClass : uint8_t {
  kIgnored,         // nothing at all
  kSimple,          // inline bytes only
  kWithAccent,      // inline bytes and an accent
  kUnprintable,     // no inline bytes; listed at the end of the key with its position
  kAccentModifier,  // no inline bytes; changes the accent of the letter before it
  kKana,            // inline bytes, an optional accent and a kana flag
  kSurrogate,       // one half of a surrogate pair, keyed like kWithAccent
};

// One run: the code units from `first` up to the next run's first.
struct Jet4Run {
  uint16_t first;
  Jet4CharClass kind;
  // Bits 0-2: inline length (0..4); bits 3-4: elements (0..3); bit 5: the
  // accent, modifier and kana flag of each code unit are in the details
  // table from `detail` on, three bytes per code unit; bits 6-7: the kana
  // flag of every code unit of the run otherwise.
  uint8_t layout;
  // Inline bytes of `first` as a big-endian number, or its unprintable code.
  uint32_t start;
  // Added to `start` for each code unit after `first`.
  int16_t step;
  // Without per-unit details: the accent (or modifier) bytes, first one in the
  // high byte, 00 for none.
  uint16_t detail;
};

extern const Jet4Run kJet4GeneralRuns[];
extern const size_t kJet4GeneralRunCount;
extern const uint8_t kJet4GeneralDetails[];

// The decoded row of one code unit.
struct Jet4Char {
  Jet4CharClass kind = Jet4CharClass::kIgnored;
  uint8_t inline_length = 0;  // 0..4
  uint8_t elements = 0;       // sort elements the inline bytes are made of
  uint8_t accent_length = 0;  // 0..2 (the modifier of an accent modifier is its one byte)
  uint8_t inline_bytes[4] = {0, 0, 0, 0};
  uint8_t accent[2] = {0, 0};
  uint8_t unprintable = 0;
  uint8_t kana_flag = 0;      // 0, 2 or 3
};

Jet4Char Jet4GeneralChar(char16_t c);

}  // namespace zorpa::jet
