// The in-memory store keeps the promises the engine's store must keep, so
// that the tests run over it say something about the program on real files.
#include "platform/data/testing/record_store_contract.h"

#include <unistd.h>

#include <filesystem>

#include "platform/data/testing/fake_record_store.h"

namespace zorpa::platform::testing {
namespace {

std::unique_ptr<RecordStore> FakeProducts() {
  FakeTable t = ProductsTable(/*extra_columns=*/true);
  t.rows = {ProductRow(u"Riz", u"Riz basmati", 2.5, 2.64), ProductRow(u"Aliment", u"Pâtes", 1, 1.06),
            ProductRow(u"Riz", u"Riz rond", 1.75, 1.85)};
  for (auto& row : t.rows) {
    row.push_back(Value::Integer(1));
    row.push_back(Value::Null());
  }
  return std::make_unique<FakeRecordStore>(std::move(t));
}

INSTANTIATE_TEST_SUITE_P(InMemory, RecordStoreContract, ::testing::Values(RecordStoreMaker{FakeProducts}));

// The store the program opens its file with, over a copy of a shared file;
// none (the tests skip) when the shared fixtures are absent.
std::unique_ptr<RecordStore> EngineOverCopyOf(const char* fixture) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(ZORPA_SHARED_DIR) / "fixtures" / fixture;
  if (!fs::exists(source)) return nullptr;
  static int copies = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("zorpa-contract-" + std::to_string(getpid()) + "-" + std::to_string(++copies));
  fs::create_directories(dir);
  const fs::path copy = dir / "produits.mdb";
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(copy.string());
  // A fixture there that the engine cannot open is a failure, not a skip.
  if (!store.ok()) {
    ADD_FAILURE() << store.status().message();
    return nullptr;
  }
  return std::move(store).value();
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RecordStoreContract,
    ::testing::Values(RecordStoreMaker{[] { return EngineOverCopyOf("jet4/produits2000.mdb"); }},
                      RecordStoreMaker{[] { return EngineOverCopyOf("jet4/produits2003_extra.mdb"); }}));

}  // namespace
}  // namespace zorpa::platform::testing
