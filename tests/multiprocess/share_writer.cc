// A program that saves into the products table of a file, over and over, as
// the window would (one commit per insert, update or delete; an update checks
// that the row still holds the values it was shown), while other copies of it
// do the same or while it is killed. It writes one line per step to its log:
//   T <stamp> <op> <name> <value>   about to try (the commit in flight)
//   A <stamp> <op> <name> <value>   acknowledged: the write returned Ok
//   C <stamp> U <name> <shown> <found>  conflict: the row held <found>, not <shown>
//   G <stamp> U <name> <shown>      the row was deleted by another program
//   B <op> <name> [<value>]         busy: another program held the file too long
// <stamp> is taken with the write lock held, so sorting by it gives the order
// of the commits across programs. <value> is the row's Prix HT in hundredths.
// Usage: share_writer FILE LOG ID SEED OPERATIONS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/db/database.h"
#include "platform/jet/query/query.h"
#include "platform/jet/db/table_writer.h"
#include "platform/jet/base/text_encoding.h"

namespace zj = zorpa::jet;

namespace {

int log_fd = -1;

// Straight to the file with one write(2) of the whole line on an O_APPEND
// descriptor: a line written is in the file even if the program is killed the
// next instant. A kill during the write itself can still leave the start of
// the line only (the kernel stops copying between two pages), so a line is a
// record only once it ends with its newline.
void Log(const std::string& line) {
  std::string l = line + "\n";
  (void)!::write(log_fd, l.data(), l.size());
}

// A writer killed in the middle of a line leaves it without its newline; the
// next writer on the same log ends it first, so that its own first record
// starts a line of its own instead of finishing the cut one.
void EndCutLine() {
  struct stat st;
  char last = '\n';
  if (::fstat(log_fd, &st) == 0 && st.st_size > 0 && ::pread(log_fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    (void)!::write(log_fd, "\n", 1);
}

long long Stamp() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Found {
  zj::RowLocation where;
  std::vector<zj::Value> values;
};

// The rows of the table by name (Produit), as they are now.
zj::Result<std::map<std::u16string, Found>> ReadRows(zj::Database& db) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<zj::Query> query, zj::Query::Open(db, u"produits"));
  std::map<std::u16string, Found> rows;
  const zj::TableDef& t = query->table();
  int name = t.ColumnPosition(u"Produit");
  while (query->Next()) rows[query->row()[size_t(name)].text()] = Found{query->location(), query->row()};
  ZORPA_RETURN_IF_ERROR(query->status());
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage : share_writer FICHIER JOURNAL NUMÉRO GRAINE OPÉRATIONS\n");
    return 2;
  }
  const std::string path = argv[1];
  log_fd = ::open(argv[2], O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::string id = argv[3];
  std::mt19937 random(uint32_t(std::stoul(argv[4])));
  const long operations = std::stol(argv[5]);
  if (log_fd < 0) return 3;
  EndCutLine();

  zj::OpenOptions options;
  options.read_only = false;
  zj::Result<std::unique_ptr<zj::Database>> opened = zj::Database::Open(path, options);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.status().message().c_str());
    return 3;
  }
  zj::Database& db = **opened;
  const int name_col = 2, price_col = 3;
  // Names never met before: the seed and a count (a writer killed and started
  // again gets another seed).
  long next_seq = 0;

  for (long step = 0; step < operations; ++step) {
    // What the window would have shown: a row read outside any write.
    std::map<std::u16string, Found> shown;
    zj::Status read = db.Read([&]() -> zj::Status {
      ZORPA_ASSIGN_OR_RETURN(shown, ReadRows(db));
      return zj::Status::Ok();
    });
    if (read.code() == zj::Code::kBusy) {
      Log("B\tR\t-");
      continue;
    }
    if (!read.ok()) {
      std::fprintf(stderr, "lecture : %s\n", read.message().c_str());
      return 4;
    }
    std::vector<std::u16string> own, all;
    const std::u16string prefix = zj::Utf8ToUtf16("p" + id + "-");
    const std::u16string own_prefix = prefix + zj::Utf8ToUtf16(std::string(argv[4]) + "-");
    for (const auto& [name, row] : shown) {
      all.push_back(name);
      if (name.rfind(prefix, 0) == 0) own.push_back(name);
    }
    int dice = int(random() % 10);
    char op = dice < 4 || own.empty() ? 'I' : dice < 8 ? 'U' : 'D';
    std::u16string name;
    if (op == 'I') name = own_prefix + zj::Utf8ToUtf16(std::to_string(++next_seq));
    else if (op == 'D') name = own[random() % own.size()];
    else name = all[random() % all.size()];  // anyone's row: conflicts come from here
    const std::string name8 = zj::Utf16ToUtf8(name);
    const int64_t value = int64_t(random() % 100000000) * 100 + std::stol(id);
    const int64_t shown_value = op == 'I' ? 0 : shown[name].values[price_col].integer() / 100;

    std::string stamp;
    const std::string what = std::string(1, op) + "\t" + name8 + "\t" + std::to_string(op == 'D' ? 0 : value);
    zj::Status s = db.Write(u"produits", [&](zj::TableDef& t) -> zj::Status {
      stamp = std::to_string(Stamp());
      zj::TableWriter writer(db, t);
      if (op == 'I') {
        std::vector<zj::Value> row(t.columns.size(), zj::Value::Null());
        row[1] = zj::Value::Text(zj::Utf8ToUtf16("W" + id));
        row[name_col] = zj::Value::Text(name);
        row[price_col] = zj::Value::Currency(value * 100);
        Log("T\t" + stamp + "\t" + what);
        return writer.Insert(row).status();
      }
      // The row where it was shown, holding what was shown, as the record store checks.
      zj::Result<std::vector<zj::Value>> current = writer.Read(shown[name].where);
      if (!current.ok() || (*current)[name_col].text() != name) {
        Log("G\t" + stamp + "\tU\t" + name8 + "\t" + std::to_string(shown_value));
        return zj::Status::NotFound("supprimé", zj::errors::kRecordDeleted);
      }
      int64_t found = (*current)[price_col].integer() / 100;
      if (found != shown_value) {
        Log("C\t" + stamp + "\tU\t" + name8 + "\t" + std::to_string(shown_value) + "\t" + std::to_string(found));
        return zj::Status::Conflict("modifié", zj::errors::kWriteConflict);
      }
      Log("T\t" + stamp + "\t" + what);
      if (op == 'D') return writer.Delete(shown[name].where);
      std::vector<zj::Value> row = *current;
      row[price_col] = zj::Value::Currency(value * 100);
      return writer.Update(shown[name].where, row);
    });
    if (s.code() == zj::Code::kConflict || s.code() == zj::Code::kNotFound) continue;
    if (s.code() == zj::Code::kBusy) {
      Log("B\t" + what);
      continue;
    }
    if (!s.ok()) {
      std::fprintf(stderr, "enregistrement : %s\n", s.message().c_str());
      return 4;
    }
    Log("A\t" + stamp + "\t" + what);
  }
  return 0;
}
