// Damaged files must give statuses, never crashes or reads out of bounds:
// the Access-made files truncated, with pages zeroed and with bits flipped,
// read through everything the tool does with a file. Meant to run under the
// address and undefined-behaviour sanitizers.
#include <dirent.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/jet/checker.h"
#include "platform/jet/database.h"
#include "platform/jet/row_values.h"
#include "platform/jet/table_scan.h"
#include "platform/jet/testing/memory_env.h"

namespace zorpa::jet {
namespace {

using testing::MemoryEnv;

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  std::string root = testing::FixturesDir();
  if (root.empty()) return files;
  for (const char* sub : {"/jet3", "/jet4"}) {
    std::string dir = root + sub;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".mdb") files.push_back(dir + "/" + name);
      }
      closedir(d);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Everything a reader does with a file; the outcome does not matter, only that it ends.
void ReadEverything(MemoryEnv& env, const std::string& path) {
  OpenOptions options;
  options.env = &env;
  auto db = Database::Open(path, options);
  if (!db.ok()) {
    EXPECT_FALSE(db.status().message().empty());
    return;
  }
  auto names = (*db)->UserTableNames();
  if (names.ok()) {
    for (const std::u16string& name : *names) {
      auto t = (*db)->OpenTable(name);
      if (!t.ok()) continue;
      TableScan scan((*db)->pager(), *t);
      std::vector<Value> values;
      for (int rows = 0; scan.Next() && rows < 100000; ++rows) (void)DecodeRowValues((*db)->pager(), *t, scan.row(), &values);
    }
  }
  (void)CheckDatabase(**db);
}

enum class Damage { kTruncate, kZeroPage, kFlipBits };

std::vector<uint8_t> Damaged(const std::vector<uint8_t>& original, Damage kind, std::mt19937& rng) {
  std::vector<uint8_t> bytes = original;
  const size_t page = (bytes.size() > 0x14 && bytes[0x14] == 0) ? 2048 : 4096;
  const size_t pages = bytes.size() / page;
  std::uniform_int_distribution<size_t> any_page(0, pages - 1);
  switch (kind) {
    case Damage::kTruncate:
      bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng));
      break;
    case Damage::kZeroPage: {
      size_t p = any_page(rng);
      std::fill(bytes.begin() + long(p * page), bytes.begin() + long((p + 1) * page), 0);
      break;
    }
    case Damage::kFlipBits: {
      // Most damage goes to the first pages, where the catalog and its maps live.
      size_t p = rng() % 2 ? rng() % std::min<size_t>(pages, 16) : any_page(rng);
      int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        size_t at = p * page + rng() % page;
        bytes[at] ^= uint8_t(1u << (rng() % 8));
      }
      break;
    }
  }
  return bytes;
}

TEST(HostileFiles, DamagedFixturesNeverCrashAnyReader) {
  std::vector<std::string> files = FixtureFiles();
  if (files.empty()) GTEST_SKIP() << "skipped: the shared fixtures are absent";
  std::mt19937 rng(20261222);
  int mutations = 0;
  for (const std::string& file : files) {
    std::vector<uint8_t> original = testing::ReadWholeFile(file);
    ASSERT_FALSE(original.empty()) << file;
    for (int i = 0; i < 24; ++i) {
      MemoryEnv env;
      env.SetContents("/damaged.mdb", Damaged(original, Damage(i % 3), rng));
      SCOPED_TRACE(file + " mutation " + std::to_string(i));
      ReadEverything(env, "/damaged.mdb");
      ++mutations;
    }
  }
  EXPECT_GE(mutations, 300);
}

TEST(HostileFiles, ForeignAndTinyFilesAreRefusedWithAReason) {
  struct Case { std::vector<uint8_t> bytes; const char* expected; };
  std::vector<uint8_t> zeros(8192, 0);
  std::vector<uint8_t> text(8192, 'x');
  const Case cases[] = {
      {{}, "trop court"},
      {{0, 1, 0, 0}, "trop court"},
      {zeros, "n'est pas une base"},
      {text, "n'est pas une base"},
  };
  for (const Case& c : cases) {
    MemoryEnv env;
    env.SetContents("/f.mdb", c.bytes);
    OpenOptions options;
    options.env = &env;
    auto db = Database::Open("/f.mdb", options);
    ASSERT_FALSE(db.ok());
    EXPECT_NE(db.status().message().find(c.expected), std::string::npos) << db.status().message();
  }
}

}  // namespace
}  // namespace zorpa::jet
