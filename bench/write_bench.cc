// Durable row changes on a large file: the latency of one insert, one update
// and one delete, each its own commit, against the cost of one fsync of a
// page measured in this run on the same disk.
//   write_bench FILE [TABLE] [COUNT]   (works on a copy: FILE is not changed)
#include <fcntl.h>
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

template <typename F>
std::vector<double> Time(int count, Database& db, F&& change) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    Status s = db.Write([&] { return change(i); });
    if (!s.ok()) {
      std::fprintf(stderr, "échec : %s\n", s.message().c_str());
      break;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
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
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);

  OpenOptions options;
  options.read_only = false;
  auto db = Database::Open(copy, options);
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.status().message().c_str());
    return 0;
  }
  auto table = (*db)->OpenTable(table_name);
  if (!table.ok()) {
    std::fprintf(stderr, "%s\n", table.status().message().c_str());
    return 0;
  }
  TableWriter writer(**db, *table);
  std::printf("Fichier : %s (%u lignes), %d changements de chaque sorte, un commit durable chacun\n", source.c_str(),
              table->row_count, count);
  const double fsync_ms = FsyncCost(folder, count);
  std::printf("  un fsync d'une page :      %8.3f ms (médiane)\n", fsync_ms);

  std::vector<Value> model;
  {
    TableScan scan((*db)->pager(), *table);
    if (scan.Next()) {
      auto read = writer.Read(scan.location());
      if (read.ok()) model = *read;
    }
  }
  std::vector<RowLocation> added;
  auto inserts = Time(count, **db, [&](int i) -> Status {
    std::vector<Value> row = model;
    for (size_t c = 0; c < row.size(); ++c)
      if (table->columns[c].autonumber()) row[c] = Value::Null();
      else if (row[c].kind() == Value::Kind::kText) row[c] = Value::Text(u"Banc d'essai " + Utf8ToUtf16(std::to_string(i)));
    auto where = writer.Insert(row);
    if (where.ok()) added.push_back(*where);
    return where.status();
  });
  auto updates = Time(int(added.size()), **db, [&](int i) -> Status {
    auto row = writer.Read(added[size_t(i)]);
    if (!row.ok()) return row.status();
    for (size_t c = 0; c < row->size(); ++c)
      if ((*row)[c].kind() == Value::Kind::kText && !table->columns[c].autonumber())
        (*row)[c] = Value::Text(u"Modifié " + Utf8ToUtf16(std::to_string(i)));
    return writer.Update(added[size_t(i)], *row);
  });
  auto deletes = Time(int(added.size()), **db, [&](int i) -> Status { return writer.Delete(added[size_t(i)]); });
  auto print = [&](const char* what, const std::vector<double>& t) {
    double m = Median(t);
    std::printf("  %-26s %8.3f ms (médiane), soit %.2f fsync\n", what, m, fsync_ms > 0 ? m / fsync_ms : 0);
  };
  print("ajout d'une ligne :", inserts);
  print("modification d'une ligne :", updates);
  print("suppression d'une ligne :", deletes);
  db->reset();
  std::filesystem::remove(copy);
  return 0;
}
