#include "platform/jet/pager.h"

#include "platform/jet/byte_reader.h"
#include "platform/jet/rc4.h"

namespace zorpa::jet {

Result<std::unique_ptr<Pager>> Pager::Open(Env* env, const std::string& path, OpenMode mode) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<File> file, env->Open(path, mode));
  ZORPA_ASSIGN_OR_RETURN(uint64_t size, file->Size());
  if (size < kHeaderProbeSize)
    return Status::Corrupt("le fichier « " + path + " » est trop court pour être une base de données Access");
  std::vector<uint8_t> probe(kHeaderProbeSize);
  ZORPA_RETURN_IF_ERROR(file->ReadAt(0, probe.size(), probe.data()));
  Result<HeaderPage> header = ParseHeaderPage(probe);
  if (!header.ok()) return header.status().WithContext("« " + path + " »");
  if (header->has_password)
    return Status::NotSupported("la base « " + path + " » est protégée par un mot de passe, ce qui n'est pas pris en charge");
  uint32_t page_size = Format::For(header->version).page_size;
  uint64_t pages = size / page_size;
  uint64_t max_pages = header->version == JetVersion::kJet3 ? (1u << 30) / 2048 : (1u << 31) / 4096;
  if (pages < 3) return Status::Corrupt("le fichier « " + path + " » est tronqué : il ne contient pas le catalogue");
  if (pages > max_pages) pages = max_pages;
  return std::unique_ptr<Pager>(new Pager(std::move(file), path, *header, uint32_t(pages)));
}

Pager::Pager(std::unique_ptr<File> file, std::string path, HeaderPage header, uint32_t page_count)
    : file_(std::move(file)),
      path_(std::move(path)),
      header_(header),
      format_(&Format::For(header.version)),
      page_count_(page_count) {}

Result<PageRef> Pager::Read(uint32_t page_number) {
  auto it = cache_.find(page_number);
  if (it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second.position);
    return it->second.page;
  }
  ZORPA_ASSIGN_OR_RETURN(PageRef page, ReadFromFile(page_number));
  Remember(page_number, page);
  return page;
}

Result<PageRef> Pager::ReadFromFile(uint32_t page_number) {
  if (page_number >= page_count_)
    return Status::Corrupt("la page " + std::to_string(page_number) + " est au-delà de la fin du fichier (" +
                           std::to_string(page_count_) + " pages)");
  auto page = std::make_shared<Page>(page_size());
  ZORPA_RETURN_IF_ERROR(file_->ReadAt(uint64_t(page_number) * page_size(), page_size(), page->data()));
  if (header_.encoding_key != 0 && page_number != 0) {
    uint8_t key[4];
    PutU32(key, header_.encoding_key ^ page_number);
    Rc4Xor(key, *page);
  }
  return PageRef(std::move(page));
}

void Pager::Remember(uint32_t page_number, PageRef page) {
  if (cache_.size() >= kCachePages) {
    cache_.erase(lru_.back());
    lru_.pop_back();
  }
  lru_.push_front(page_number);
  cache_[page_number] = CacheEntry{std::move(page), lru_.begin()};
}

void Pager::ForgetCache() {
  cache_.clear();
  lru_.clear();
}

}  // namespace zorpa::jet
