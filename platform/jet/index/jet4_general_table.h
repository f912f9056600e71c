// What each UTF-16 code unit adds to a Jet 4 text key in the two General sort
// orders, the legacy one of Access 2000-2003 and the one of Access 2010 and
// later, stored as runs of code units that follow one rule. The runs are
// generated (jet4_general_table.cc and ace_general_table.cc, by
// tools/make_jet4_general_table.py); GeneralChar decodes the row of one code
// unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/jet/index/index_key.h"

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
  // Bits 0-3: inline length (0..8); bits 4-6: elements (0..4); bit 7: the
  // accent, modifier and kana flag of each code unit are in the details
  // table from `detail` on, four bytes per code unit (three accent bytes,
  // then the flag); bits 8-9: the kana flag of every code unit of the run
  // otherwise.
  uint16_t layout;
  // Inline bytes of `first` as a big-endian number, or its unprintable code.
  uint64_t start;
  // Added to `start` for each code unit after `first`.
  int16_t step;
  // Without per-unit details: the accent (or modifier) bytes, first one in
  // bits 16-23, 00 for none.
  uint32_t detail;
};

extern const Jet4Run kJet4GeneralRuns[];
extern const size_t kJet4GeneralRunCount;
extern const uint8_t kJet4GeneralDetails[];

extern const Jet4Run kAceGeneralRuns[];
extern const size_t kAceGeneralRunCount;
extern const uint8_t kAceGeneralDetails[];

// The decoded row of one code unit.
struct Jet4Char {
  Jet4CharClass kind = Jet4CharClass::kIgnored;
  uint8_t inline_length = 0;  // 0..8
  uint8_t elements = 0;       // sort elements the inline bytes are made of (0..4)
  uint8_t accent_length = 0;  // 0..3 (the modifier of an accent modifier is its one byte)
  uint8_t inline_bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t accent[3] = {0, 0, 0};
  uint8_t unprintable = 0;
  uint8_t kana_flag = 0;      // 0, 2 or 3
};

Jet4Char GeneralChar(GeneralOrder order, char16_t c);
inline Jet4Char Jet4GeneralChar(char16_t c) { return GeneralChar(GeneralOrder::kLegacy, c); }

}  // namespace zorpa::jet
