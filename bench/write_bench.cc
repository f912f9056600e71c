// Durable row changes on a large file: the latency of one insert, one update
// and one delete, each its own commit, against the cost of one fsync of a
// page measured in this run on the same disk; then the same changes on a
// second copy whose syncs do nothing, which is the work a commit costs beyond
// its syncs. Figures in French, then as name=value lines.
//   write_bench FILE [TABLE] [COUNT]   (works on copies: FILE is not changed)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/db/database.h"
#include "platform/jet/rows/table_scan.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"

using namespace zorpa::jet;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double FsyncCost(const std::string& folder, int count) {
  std::string path = folder + "/fsync-probe.tmp";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<char> page(4096, 'z');
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    if (::pwrite(fd, page.data(), page.size(), off_t(i % 16) * 4096) < 0 || ::fdatasync(fd) != 0) break;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ::close(fd);
  ::unlink(path.c_str());
  return Median(times);
}

// Every file as the default environment gives it, except that a sync returns
// at once: what is left of a commit is its own work and its writes.
class NoSyncFile : public File {
 public:
  explicit NoSyncFile(std::unique_ptr<File> base) : base_(std::move(base)) {}
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out) override { return base_->ReadAt(offset, n, out); }
  Status ReadBlocksAt(uint64_t offset, size_t size, uint8_t* const* outs, size_t count) override {
    return base_->ReadBlocksAt(offset, size, outs, count);
  }
  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override { return base_->WriteAt(offset, data, n); }
  Status Sync() override { return Status::Ok(); }
  Result<uint64_t> Size() override { return base_->Size(); }
  Status Truncate(uint64_t size) override { return base_->Truncate(size); }
  Status TryLockShared(uint64_t offset, uint64_t length) override { return base_->TryLockShared(offset, length); }
  Status TryLockExclusive(uint64_t offset, uint64_t length) override { return base_->TryLockExclusive(offset, length); }
  Status Unlock(uint64_t offset, uint64_t length) override { return base_->Unlock(offset, length); }
  Result<FileIdentity> Identity() override { return base_->Identity(); }

 private:
  std::unique_ptr<File> base_;
};

class NoSyncEnv : public Env {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> file, base_->Open(path, mode));
    return std::unique_ptr<File>(new NoSyncFile(std::move(file)));
  }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  Status Remove(const std::string& path) override { return base_->Remove(path); }
  Status SyncDirectoryOf(const std::string&) override { return Status::Ok(); }
  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    return base_->RenameNoReplace(from, to);
  }
  Result<FileIdentity> IdentityOf(const std::string& path) override { return base_->IdentityOf(path); }

 private:
  Env* base_ = Env::Default();
};

template <typename F>
std::vector<double> Time(int count, Database& db, std::u16string_view table, F&& change) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    Status s = db.Write(table, [&](TableDef& def) { return change(def, i); });
    if (!s.ok()) {
      std::fprintf(stderr, "échec : %s\n", s.message().c_str());
      break;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
}

struct Medians {
  double insert = 0, update = 0, remove = 0;
  // The processor time this process spent on all the changes, per change:
  // unlike a median of wall times, not lengthened by other programs' load.
  double cpu_per_change = 0;
};

double CpuMilliseconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One insert, update and delete per commit, `count` of each, on a copy of
// `source` opened through `env`.
bool RunChanges(const std::string& source, const std::string& copy, const std::u16string& table_name, int count,
                Env* env, Medians* medians, uint32_t* rows) {
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  OpenOptions options;
  options.read_only = false;
  options.env = env;
  auto db = Database::Open(copy, options);
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.status().message().c_str());
    return false;
  }
  auto table = (*db)->OpenTable(table_name);
  if (!table.ok()) {
    std::fprintf(stderr, "%s\n", table.status().message().c_str());
    return false;
  }
  *rows = table->row_count;
  std::vector<Value> model;
  {
    TableWriter writer(**db, *table);
    TableScan scan((*db)->pager(), *table);
    if (scan.Next()) {
      auto read = writer.Read(scan.location());
      if (read.ok()) model = *read;
    }
  }
  // Each change as a program makes it: the table's definition read in the write.
  std::vector<RowLocation> added;
  const double cpu_before = CpuMilliseconds();
  auto inserts = Time(count, **db, table_name, [&](TableDef& def, int i) -> Status {
    std::vector<Value> row = model;
    for (size_t c = 0; c < row.size(); ++c)
      if (def.columns[c].autonumber()) row[c] = Value::Null();
      else if (row[c].kind() == Value::Kind::kText) row[c] = Value::Text(u"Banc d'essai " + Utf8ToUtf16(std::to_string(i)));
    auto where = TableWriter(**db, def).Insert(row);
    if (where.ok()) added.push_back(*where);
    return where.status();
  });
  auto updates = Time(int(added.size()), **db, table_name, [&](TableDef& def, int i) -> Status {
    TableWriter writer(**db, def);
    auto row = writer.Read(added[size_t(i)]);
    if (!row.ok()) return row.status();
    for (size_t c = 0; c < row->size(); ++c)
      if ((*row)[c].kind() == Value::Kind::kText && !def.columns[c].autonumber())
        (*row)[c] = Value::Text(u"Modifié " + Utf8ToUtf16(std::to_string(i)));
    return writer.Update(added[size_t(i)], *row);
  });
  auto deletes = Time(int(added.size()), **db, table_name,
                      [&](TableDef& def, int i) -> Status { return TableWriter(**db, def).Delete(added[size_t(i)]); });
  const size_t changes = inserts.size() + updates.size() + deletes.size();
  medians->cpu_per_change = changes ? (CpuMilliseconds() - cpu_before) / double(changes) : 0;
  medians->insert = Median(inserts);
  medians->update = Median(updates);
  medians->remove = Median(deletes);
  db->reset();
  std::filesystem::remove(copy);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : write_bench FICHIER [TABLE] [NOMBRE]\n");
    return 0;
  }
  const std::string source = argv[1];
  const std::u16string table_name = Utf8ToUtf16(argc > 2 ? argv[2] : "produits");
  const int count = argc > 3 ? std::atoi(argv[3]) : 200;
  const std::string folder = std::filesystem::path(source).parent_path().string();
  const std::string copy = folder + "/write-bench-copy.mdb";

  const double fsync_ms = FsyncCost(folder, count);
  Medians durable, unsynced;
  uint32_t rows = 0;
  if (!RunChanges(source, copy, table_name, count, Env::Default(), &durable, &rows)) return 0;
  NoSyncEnv no_sync;
  if (!RunChanges(source, copy, table_name, count, &no_sync, &unsynced, &rows)) return 0;

  std::printf("Fichier : %s (%u lignes), %d changements de chaque sorte, un commit durable chacun\n", source.c_str(),
              rows, count);
  std::printf("  un fsync d'une page :      %8.3f ms (médiane)\n", fsync_ms);
  auto print = [&](const char* what, double durable_ms, double unsynced_ms) {
    std::printf("  %-26s %8.3f ms (médiane), soit %.2f fsync ; sans les synchronisations %8.3f ms\n", what,
                durable_ms, fsync_ms > 0 ? durable_ms / fsync_ms : 0, unsynced_ms);
  };
  print("ajout d'une ligne :", durable.insert, unsynced.insert);
  print("modification d'une ligne :", durable.update, unsynced.update);
  print("suppression d'une ligne :", durable.remove, unsynced.remove);
  std::printf("  temps de processeur par changement : %.3f ms avec les synchronisations, %.3f ms sans\n",
              durable.cpu_per_change, unsynced.cpu_per_change);
  std::printf("insert_ms=%.4f\nupdate_ms=%.4f\ndelete_ms=%.4f\nfsync_ms=%.4f\n", durable.insert, durable.update,
              durable.remove, fsync_ms);
  std::printf("insert_nosync_ms=%.4f\nupdate_nosync_ms=%.4f\ndelete_nosync_ms=%.4f\n", unsynced.insert,
              unsynced.update, unsynced.remove);
  std::printf("cpu_per_change_ms=%.4f\ncpu_per_change_nosync_ms=%.4f\n", durable.cpu_per_change,
              unsynced.cpu_per_change);
  return 0;
}
