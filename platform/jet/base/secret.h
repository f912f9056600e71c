// A password (or other key material) in memory: its bytes are wiped when it
// goes, so that a copy does not linger in freed memory for a core file or the
// next allocation to show. It is never printed; nothing gives it a text form
// but bytes().
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/jet/base/status.h"

namespace zorpa::jet {

class Secret {
 public:
  Secret() = default;
  // Takes the bytes (UTF-8 for a password) and wipes the source.
  static Secret Take(std::string& bytes);
  static Secret Take(std::string&& bytes) { return Take(bytes); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { Wipe(); }

  std::string_view bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  size_t size() const { return bytes_.size(); }

 private:
  void Wipe();
  std::string bytes_;
};

// Wipes `bytes` (which may hold key material) so that the compiler cannot drop it.
void WipeBytes(void* bytes, size_t size);
void WipeString(std::string& text);

// Whether two byte strings of one length are equal, in a time that does not
// depend on where they differ.
bool EqualInConstantTime(const void* a, const void* b, size_t size);

// How an opening gets the password of a file that has one. `ask` is called
// with the number of wrong passwords given so far, at most `tries` times; it
// fails (Cancelled when the user gives up) to stop there. No `ask`: a file
// with a password is refused.
struct PasswordPrompt {
  std::function<Result<Secret>(int wrong_so_far)> ask;
  int tries = 1;
};

}  // namespace zorpa::jet
