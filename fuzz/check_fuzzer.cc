// A hostile file given to the consistency checker (`zorpa-db check`), which
// walks more of the file than any reader: every page's owner, every row, every
// long-value chain and every index tree.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_database.h"
#include "platform/jet/check/checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorpa;
  auto opened = fuzz::OpenInMemory(data, size);
  if (!opened) return 0;
  (void)jet::CheckDatabase(*opened->db);
  return 0;
}
