#include "platform/jet/file/page_rewrite.h"

#include <random>
#include <vector>

namespace zorpa::jet {
namespace {

// Pages copied at a time: large reads and writes, a bounded buffer.
constexpr uint32_t kPagesAtATime = 256;

std::string RandomHex() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  uint64_t bits = generator();
  std::string hex(8, '0');
  for (char& c : hex) c = kDigits[(bits >>= 4) & 15];
  return hex;
}

Status CopyPages(Pager& source, File* out, const PageRewrite& rewrite) {
  const uint32_t size = source.page_size();
  if (rewrite.page0.size() != size) return Status::InvalidArgument("page d'en-tête de la nouvelle base incomplète");
  ZORPA_RETURN_IF_ERROR(out->WriteAt(0, rewrite.page0.data(), size));
  std::vector<uint8_t> run(size_t(kPagesAtATime) * size);
  for (uint32_t first = 1; first < source.page_count(); first += kPagesAtATime) {
    const uint32_t count = std::min(kPagesAtATime, source.page_count() - first);
    ZORPA_RETURN_IF_ERROR(source.ReadPagesInto(first, count, run.data()));
    if (rewrite.codec)
      for (uint32_t i = 0; i < count; ++i)
        ZORPA_RETURN_IF_ERROR(rewrite.codec->Encode(first + i, std::span<uint8_t>(run.data() + size_t(i) * size, size)));
    ZORPA_RETURN_IF_ERROR(out->WriteAt(uint64_t(first) * size, run.data(), size_t(count) * size));
  }
  return out->Sync();
}

// The new file read as any opening would read it, every page the same as the source's.
Status CompareWithSource(Pager& source, Env* env, const std::string& new_path, const PageRewrite& rewrite) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<Pager> copy, Pager::Open(env, new_path, OpenMode::kReadOnly, rewrite.reopen));
  if (copy->page_count() != source.page_count())
    return Status::IoError("la nouvelle copie n'a pas le nombre de pages de la base");
  const uint32_t size = source.page_size();
  std::vector<uint8_t> expected(size_t(kPagesAtATime) * size), got(expected.size());
  ReadScope reading(*copy);
  ZORPA_RETURN_IF_ERROR(reading.status());
  for (uint32_t first = 1; first < source.page_count(); first += kPagesAtATime) {
    const uint32_t count = std::min(kPagesAtATime, source.page_count() - first);
    ZORPA_RETURN_IF_ERROR(source.ReadPagesInto(first, count, expected.data()));
    ZORPA_RETURN_IF_ERROR(copy->ReadPagesInto(first, count, got.data()));
    if (!std::equal(expected.begin(), expected.begin() + size_t(count) * size, got.begin()))
      return Status::IoError("la nouvelle copie ne se relit pas comme la base (pages " + std::to_string(first) + " et suivantes)");
  }
  return Status::Ok();
}

}  // namespace

Result<std::string> RewritePathFor(Env* env, const std::string& path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = path + "." + RandomHex() + ".reecriture";
    if (!env->Exists(candidate)) return candidate;
  }
  return Status::IoError("aucun nom libre pour la nouvelle copie de « " + path + " »");
}

Status WritePagesThrough(Pager& source, Env* env, const std::string& new_path, const PageRewrite& rewrite) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> out, env->Open(new_path, OpenMode::kCreateNew));
  Status s = env->CopyPermissions(source.path(), new_path);
  if (s.ok()) s = CopyPages(source, out.get(), rewrite);
  out.reset();
  if (s.ok()) s = env->SyncDirectoryOf(new_path);
  if (s.ok()) s = CompareWithSource(source, env, new_path, rewrite);
  if (!s.ok()) {
    (void)env->Remove(new_path);
    return s.WithContext("la nouvelle copie de « " + source.path() + " » n'a pas pu être écrite, la base est restée telle quelle");
  }
  return s;
}

Status ReplaceWithRewrite(Env* env, const std::string& new_path, const std::string& path, bool* replaced) {
  *replaced = false;
  ZORPA_RETURN_IF_ERROR(env->RenameOver(new_path, path));
  *replaced = true;
  Status synced = env->SyncDirectoryOf(path);
  if (!synced.ok())
    return synced.WithContext("« " + path + " » est remplacée par sa nouvelle copie, mais une coupure de courant "
                              "pourrait encore ramener l'ancienne");
  return synced;
}

}  // namespace zorpa::jet
