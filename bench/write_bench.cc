// Durable row changes on a large file: the latency of one insert, one update
// and one delete, each its own commit, against the cost of one fsync of a
// page measured in this run on the same disk; then the same changes on a
// second copy whose syncs do nothing, which is the work a commit costs beyond
// its syncs. Each commit's two syncs are timed apart (the journal's, the
// file's), with the pages and bytes behind them, and set beside the same
// syncs asked of the disk directly. Figures in French, then as name=value lines.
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

// The disk's own cost of a sync, on a file written and synced beforehand (so
// that a sync writes no length and no new blocks): `bytes` written from the
// start in one call, or `pages` pages of 4 KB far apart, then one fdatasync.
class SyncProbe {
 public:
  explicit SyncProbe(const std::string& folder) : path_(folder + "/fsync-probe.tmp") {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 20, 'y');
    for (off_t at = 0; fd_ >= 0 && at < kSize; at += off_t(block.size()))
      if (::pwrite(fd_, block.data(), block.size(), at) < 0) break;
    if (fd_ >= 0) (void)::fsync(fd_);
  }
  ~SyncProbe() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  double Contiguous(size_t bytes, int count) { return Run(count, [&](int) { return Write(0, bytes); }); }
  double Scattered(int pages, int count) {
    return Run(count, [&](int i) {
      for (int p = 0; p < pages; ++p)
        if (!Write(off_t((p * 613 + i * 7) % (kSize / 4096)) * 4096, 4096)) return false;
      return true;
    });
  }

 private:
  static constexpr off_t kSize = 16 << 20;
  bool Write(off_t at, size_t bytes) {
    std::vector<char> data(bytes, 'z');
    return ::pwrite(fd_, data.data(), data.size(), at) == ssize_t(bytes);
  }
  template <typename F>
  double Run(int count, F&& write) {
    std::vector<double> times;
    for (int i = 0; fd_ >= 0 && i < count; ++i) {
      auto start = Clock::now();
      if (!write(i) || ::fdatasync(fd_) != 0) break;
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Median(times);
  }
  std::string path_;
  int fd_ = -1;
};

// What the commits of one run asked of the disk, file by file: how long each
// sync took, how many bytes and writes went out, and whether the file had
// changed size since its previous sync (a sync then also writes the inode).
struct FileTraffic {
  std::vector<double> sync_ms;       // each sync, in order
  std::vector<double> grown_sync_ms; // the syncs that came after a change of size
  uint64_t bytes_written = 0, writes = 0;
};

struct Traffic {
  FileTraffic journal, database;
  void Clear() { *this = Traffic(); }
};

// Every file as the default environment gives it; each sync is timed, or
// returns at once when `sync` is false (what is left of a commit is then its
// own work and its writes).
class MeasuredFile : public File {
 public:
  MeasuredFile(std::unique_ptr<File> base, FileTraffic* traffic, bool sync)
      : base_(std::move(base)), traffic_(traffic), sync_(sync) {
    Result<uint64_t> size = base_->Size();
    size_ = synced_size_ = size.ok() ? *size : 0;
  }
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out) override { return base_->ReadAt(offset, n, out); }
  Status ReadBlocksAt(uint64_t offset, size_t size, uint8_t* const* outs, size_t count) override {
    return base_->ReadBlocksAt(offset, size, outs, count);
  }
  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    if (traffic_) traffic_->bytes_written += n, ++traffic_->writes;
    size_ = std::max<uint64_t>(size_, offset + n);
    return base_->WriteAt(offset, data, n);
  }
  Status Sync() override {
    if (!sync_) return Status::Ok();
    // The length followed through the writes: a stat here would add to the time measured.
    const bool grown = size_ != synced_size_;
    auto start = Clock::now();
    Status s = base_->Sync();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (traffic_ && s.ok()) {
      traffic_->sync_ms.push_back(ms);
      if (grown) traffic_->grown_sync_ms.push_back(ms);
    }
    if (s.ok()) synced_size_ = size_;
    return s;
  }
  Result<uint64_t> Size() override { return base_->Size(); }
  Status Truncate(uint64_t size) override {
    size_ = size;
    return base_->Truncate(size);
  }
  Status TryLockShared(uint64_t offset, uint64_t length) override { return base_->TryLockShared(offset, length); }
  Status TryLockExclusive(uint64_t offset, uint64_t length) override { return base_->TryLockExclusive(offset, length); }
  Status Unlock(uint64_t offset, uint64_t length) override { return base_->Unlock(offset, length); }
  Result<FileIdentity> Identity() override { return base_->Identity(); }

 private:
  std::unique_ptr<File> base_;
  FileTraffic* traffic_;
  bool sync_;
  uint64_t size_ = 0, synced_size_ = 0;
};

class MeasuredEnv : public Env {
 public:
  MeasuredEnv(Traffic* traffic, bool sync) : traffic_(traffic), sync_(sync) {}
  Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override {
    ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> file, base_->Open(path, mode));
    auto ends = [&](std::string_view tail) { return path.size() >= tail.size() && path.ends_with(tail); };
    FileTraffic* traffic = ends("-journal") ? &traffic_->journal : ends(".mdb") ? &traffic_->database : nullptr;
    return std::unique_ptr<File>(new MeasuredFile(std::move(file), traffic, sync_));
  }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  Status Remove(const std::string& path) override { return base_->Remove(path); }
  Status SyncDirectoryOf(const std::string& path) override {
    return sync_ ? base_->SyncDirectoryOf(path) : Status::Ok();
  }
  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    return base_->RenameNoReplace(from, to);
  }
  Result<FileIdentity> IdentityOf(const std::string& path) override { return base_->IdentityOf(path); }

 private:
  Env* base_ = Env::Default();
  Traffic* traffic_;
  bool sync_;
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

// What one kind of change asked of the disk, per change.
struct Split {
  double journal_sync_ms = 0, file_sync_ms = 0;  // medians of the syncs
  double pages = 0, writes = 0;                  // pages and write calls into the file
  double journal_kb = 0;                         // bytes into the journal, in KB
  double journal_grown = 0, file_grown = 0;      // share of the syncs after a change of size
  double file_grown_sync_ms = 0;                 // median of those syncs of the file
};

Split SplitOf(const Traffic& t, size_t changes, uint32_t page_size) {
  Split s;
  if (changes == 0) return s;
  const double n = double(changes);
  s.journal_sync_ms = Median(t.journal.sync_ms);
  s.file_sync_ms = Median(t.database.sync_ms);
  s.pages = double(t.database.bytes_written) / page_size / n;
  s.writes = double(t.database.writes) / n;
  s.journal_kb = double(t.journal.bytes_written) / 1024.0 / n;
  s.journal_grown = t.journal.sync_ms.empty() ? 0 : double(t.journal.grown_sync_ms.size()) / double(t.journal.sync_ms.size());
  s.file_grown = t.database.sync_ms.empty() ? 0 : double(t.database.grown_sync_ms.size()) / double(t.database.sync_ms.size());
  s.file_grown_sync_ms = Median(t.database.grown_sync_ms);
  return s;
}

struct Medians {
  double insert = 0, update = 0, remove = 0;
  Split insert_split, update_split, remove_split;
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
                bool sync, Medians* medians, uint32_t* rows) {
  Traffic traffic;
  MeasuredEnv measured(&traffic, sync);
  Env* env = &measured;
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
  const uint32_t page_size = (*db)->pager().page_size();
  const double cpu_before = CpuMilliseconds();
  traffic.Clear();
  auto inserts = Time(count, **db, table_name, [&](TableDef& def, int i) -> Status {
    std::vector<Value> row = model;
    for (size_t c = 0; c < row.size(); ++c)
      if (def.columns[c].autonumber()) row[c] = Value::Null();
      else if (row[c].kind() == Value::Kind::kText) row[c] = Value::Text(u"Banc d'essai " + Utf8ToUtf16(std::to_string(i)));
    auto where = TableWriter(**db, def).Insert(row);
    if (where.ok()) added.push_back(*where);
    return where.status();
  });
  medians->insert_split = SplitOf(traffic, inserts.size(), page_size);
  traffic.Clear();
  auto updates = Time(int(added.size()), **db, table_name, [&](TableDef& def, int i) -> Status {
    TableWriter writer(**db, def);
    auto row = writer.Read(added[size_t(i)]);
    if (!row.ok()) return row.status();
    for (size_t c = 0; c < row->size(); ++c)
      if ((*row)[c].kind() == Value::Kind::kText && !def.columns[c].autonumber())
        (*row)[c] = Value::Text(u"Modifié " + Utf8ToUtf16(std::to_string(i)));
    return writer.Update(added[size_t(i)], *row);
  });
  medians->update_split = SplitOf(traffic, updates.size(), page_size);
  traffic.Clear();
  auto deletes = Time(int(added.size()), **db, table_name,
                      [&](TableDef& def, int i) -> Status { return TableWriter(**db, def).Delete(added[size_t(i)]); });
  medians->remove_split = SplitOf(traffic, deletes.size(), page_size);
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

  SyncProbe probe(folder);
  const double fsync_ms = probe.Contiguous(4096, count);
  Medians durable, unsynced;
  uint32_t rows = 0;
  if (!RunChanges(source, copy, table_name, count, /*sync=*/true, &durable, &rows)) return 0;
  if (!RunChanges(source, copy, table_name, count, /*sync=*/false, &unsynced, &rows)) return 0;
  // The same syncs as an update's, asked of the disk directly: the journal's
  // bytes in one piece, the file's pages scattered.
  const Split& u = durable.update_split;
  const double journal_probe_ms = probe.Contiguous(size_t(u.journal_kb * 1024), count);
  const double file_probe_ms = probe.Scattered(std::max(1, int(u.pages + 0.5)), count);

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
  std::printf("  Par changement (médianes des synchronisations) :\n");
  auto print_split = [&](const char* what, const Split& s) {
    std::printf("  %-15s journal %.3f ms (%.1f Ko), fichier %.3f ms (%.2f pages en %.2f écritures) ; "
                "taille changée avant la synchronisation : journal %.0f %%, fichier %.0f %% (%.3f ms ces fois-là)\n",
                what, s.journal_sync_ms, s.journal_kb, s.file_sync_ms, s.pages, s.writes, 100 * s.journal_grown,
                100 * s.file_grown, s.file_grown_sync_ms);
  };
  print_split("ajout :", durable.insert_split);
  print_split("modification :", durable.update_split);
  print_split("suppression :", durable.remove_split);
  const double floor_ms = durable.update_split.journal_sync_ms + durable.update_split.file_sync_ms + unsynced.update;
  const double disk_floor_ms = journal_probe_ms + file_probe_ms + unsynced.update;
  std::printf("  plancher d'une modification avec journal : deux synchronisations de ces tailles et le reste, "
              "%.3f ms\n", floor_ms);
  std::printf("  les mêmes synchronisations demandées directement au disque : %.1f Ko d'un seul tenant %.3f ms, "
              "%d pages éparses %.3f ms ; plancher du disque %.3f ms\n",
              u.journal_kb, journal_probe_ms, std::max(1, int(u.pages + 0.5)), file_probe_ms, disk_floor_ms);
  std::printf("insert_ms=%.4f\nupdate_ms=%.4f\ndelete_ms=%.4f\nfsync_ms=%.4f\n", durable.insert, durable.update,
              durable.remove, fsync_ms);
  std::printf("insert_nosync_ms=%.4f\nupdate_nosync_ms=%.4f\ndelete_nosync_ms=%.4f\n", unsynced.insert,
              unsynced.update, unsynced.remove);
  std::printf("cpu_per_change_ms=%.4f\ncpu_per_change_nosync_ms=%.4f\n", durable.cpu_per_change,
              unsynced.cpu_per_change);
  auto print_values = [&](const char* kind, const Split& s) {
    std::printf("%s_journal_sync_ms=%.4f\n%s_file_sync_ms=%.4f\n%s_pages_per_change=%.2f\n%s_writes_per_change=%.2f\n"
                "%s_journal_kb_per_change=%.2f\n%s_journal_grown_share=%.3f\n%s_file_grown_share=%.3f\n"
                "%s_file_grown_sync_ms=%.4f\n",
                kind, s.journal_sync_ms, kind, s.file_sync_ms, kind, s.pages, kind, s.writes, kind, s.journal_kb, kind,
                s.journal_grown, kind, s.file_grown, kind, s.file_grown_sync_ms);
  };
  print_values("insert", durable.insert_split);
  print_values("update", durable.update_split);
  print_values("delete", durable.remove_split);
  std::printf("update_floor_ms=%.4f\njournal_probe_ms=%.4f\nfile_probe_ms=%.4f\nupdate_disk_floor_ms=%.4f\n",
              floor_ms, journal_probe_ms, file_probe_ms, disk_floor_ms);
  return 0;
}
