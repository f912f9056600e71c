// zorpa-db compacter: the file's tables copied into a packed file of the same
// kind, which replaces it or goes to DESTINATION.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/jet/compact/compaction.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

// Digits in groups of three, as French writes them: 14 918.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// A size in megabytes with one decimal and a comma: 12,4 Mo.
std::string Megabytes(uint64_t bytes) {
  const uint64_t tenths = (bytes * 10 + 524288) / 1048576;
  return Grouped(tenths / 10) + "," + std::to_string(tenths % 10) + " Mo";
}

// « 12,4 Mo → 3,1 Mo, 4 773 lignes, 14 918 entrées d'index »
std::string Summary(const jet::CompactionReport& r) {
  return Megabytes(r.bytes_before) + " → " + Megabytes(r.bytes_after) + ", " + Grouped(r.rows) + " lignes, " +
         Grouped(r.index_entries) + " entrées d'index";
}

// On a terminal, a line kept up to date on standard error while the rows are copied.
class ProgressLine {
 public:
  ProgressLine() : shown_(::isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  void Show(uint64_t done, uint64_t announced) {
    if (!shown_) return;
    const uint64_t percent = announced == 0 ? 100 : std::min<uint64_t>(100, done * 100 / announced);
    std::fprintf(stderr, "\rcompactage : %s lignes copiées (%llu %%)\033[K", Grouped(done).c_str(),
                 static_cast<unsigned long long>(percent));
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

}  // namespace

int RunCompact(const Args& args) {
  if (args.empty() || args.size() > 2)
    return UsageError("usage : zorpa-db compacter FICHIER [DESTINATION] [--mot-de-passe-fichier F]");
  const bool in_place = args.size() == 1;
  auto db = jet::Database::Open(args[0], OpenOptionsFor(args[0], /*write=*/in_place));
  if (!db.ok()) {
    PrintError(db.status().message());
    return kExitCannotOpen;
  }
  CatchInterrupt catching;
  ProgressLine line;
  jet::CompactionOptions options;
  options.stop = &InterruptAsked();
  options.progress = [&](uint64_t done, uint64_t announced) { line.Show(done, announced); };
  auto report = in_place ? jet::CompactInPlace(**db, options) : jet::CompactInto(**db, args[1], options);
  if (!report.ok()) {
    PrintError(report.status().message());
    return report.status().code() == jet::Code::kInvalidArgument ? kExitCannotOpen : ExitCodeFor(report.status());
  }
  for (const std::string& left : report->leftovers) std::printf("%s\n", left.c_str());
  std::printf("%s\n", Summary(*report).c_str());
  return kExitOk;
}

}  // namespace zorpa::tool
