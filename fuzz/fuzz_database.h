// What the fuzz targets share: a fuzz input becomes a database file that lives
// only in memory, so no input ever touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::fuzz {

// Bigger inputs only slow the run down: the Access-made files are all smaller.
inline constexpr size_t kMaxFileBytes = 4 << 20;

struct InMemoryDatabase {
  jet::testing::MemoryEnv env;
  std::unique_ptr<jet::Database> db;
};

// Opens the bytes read-only, as the window opens a file it was handed; null
// when the engine refuses the file (a status, which is what we want).
inline std::unique_ptr<InMemoryDatabase> OpenInMemory(const uint8_t* data, size_t size) {
  if (size > kMaxFileBytes) return nullptr;
  auto holder = std::make_unique<InMemoryDatabase>();
  const std::string path = "/fuzz/produits.mdb";
  holder->env.SetContents(path, std::vector<uint8_t>(data, data + size));
  jet::OpenOptions options;
  options.env = &holder->env;
  options.read_only = true;
  auto db = jet::Database::Open(path, options);
  if (!db.ok()) return nullptr;
  holder->db = std::move(*db);
  return holder;
}

}  // namespace zorpa::fuzz
