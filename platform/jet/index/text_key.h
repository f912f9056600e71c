// The text part of index keys, private to index_key.cc: Jet 4 keys are built
// from UTF-16 characters, Jet 3 keys from the cp1252 bytes of the text. Both
// append the bytes that follow the column's flag byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/jet/index/index_key.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

// Jet sorts and indexes at most this many characters of a text or memo.
inline constexpr size_t kMaxIndexedTextChars = 255;

// The characters that take part in a key: the first 255, trailing spaces removed.
std::u16string_view IndexedPartOfText(std::u16string_view text);

// `rules_may_differ` (optional) is set when the text holds a letter that
// sorts as several followed by an accent or an unprintable character: only
// then can the key under the other position rule be different.
Status AppendJet4TextKey(std::u16string_view text, bool ascending, const TextKeyOptions& options,
                         std::vector<uint8_t>* key, bool* rules_may_differ = nullptr);
Status CheckJet4TextIndexable(std::u16string_view text, GeneralOrder order);

Status AppendJet3TextKey(std::u16string_view text, bool ascending, std::vector<uint8_t>* key);
Status CheckJet3TextIndexable(std::u16string_view text);

}  // namespace zorpa::jet
