// How a SELECT that holds its rows (to group them, sort them or drop their
// doubles) keeps their values in little room, and what it compares: one
// string a row, each value a kind byte and its bytes (a text one byte a
// character when all its characters fit in one). The comparable form holds
// a text's collation key instead of its characters, made once a value
// instead of twice at every comparison, and compares exactly as
// CompareForSort compares the values themselves.
#pragma once

#include <compare>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/index/text_collator.h"

namespace zorpa::jet {

// Appends `values` to *out, in a form DecodeValues gives back exactly.
void EncodeValues(std::span<const Value> values, std::string* out);
// The values of one or more EncodeValues, in order, replacing *values'.
void DecodeValues(std::string_view encoded, std::vector<Value>* values);

class ComparableValues {
 public:
  explicit ComparableValues(const TextCollator& collator) : collator_(collator) {}

  // Appends `values` to *out, each text as its collation key.
  void Encode(std::span<const Value> values, std::string* out);
  // The order of two lists of values encoded alike, as ORDER BY has it
  // (NULL first, a descending term's order reversed); what CompareForSort
  // refuses (a text against a number) is kept in failure() and counts as equal.
  std::weak_ordering Compare(std::string_view a, std::string_view b,
                             const std::vector<bool>* descending = nullptr) const;
  const Status& failure() const { return failure_; }

 private:
  std::weak_ordering CompareOne(std::string_view* a, std::string_view* b) const;

  const TextCollator& collator_;
  // A text without a key: its comparison with another text fails with this.
  Status key_failure_;
  mutable Status failure_;
};

// The key under which values equal for Jet meet (a hash join, IN): a
// number's value as a Double, so that a Long meets an Integer or a Currency of
// the same value; a text's collation key (texts equal but for letter case are
// equal); any other value's comparable form. Replaces *key.
void EqualityKey(const Value& v, ComparableValues& comparable, std::string* key);

}  // namespace zorpa::jet
