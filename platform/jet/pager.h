// The pager: every page of the file is read through here, decoded when the
// database is encoded, checked against the file's size, and kept in a small
// cache so that memory stays bounded whatever the file's size.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/jet/env.h"
#include "platform/jet/format.h"
#include "platform/jet/header_page.h"
#include "platform/jet/status.h"

namespace zorpa::jet {

using Page = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const Page>;

class Pager {
 public:
  // Opens the file and reads its header. Password-protected files are refused.
  static Result<std::unique_ptr<Pager>> Open(Env* env, const std::string& path, OpenMode mode);

  const Format& format() const { return *format_; }
  const HeaderPage& header() const { return header_; }
  const std::string& path() const { return path_; }
  uint32_t page_size() const { return format_->page_size; }
  // Whole pages in the file.
  uint32_t page_count() const { return page_count_; }

  // A page's bytes (decoded). Fails for page numbers outside the file.
  Result<PageRef> Read(uint32_t page_number);

  // Drops every cached page (after another process may have changed the file).
  void ForgetCache();

 private:
  Pager(std::unique_ptr<File> file, std::string path, HeaderPage header, uint32_t page_count);
  Result<PageRef> ReadFromFile(uint32_t page_number);
  void Remember(uint32_t page_number, PageRef page);

  std::unique_ptr<File> file_;
  std::string path_;
  HeaderPage header_;
  const Format* format_;
  uint32_t page_count_;

  static constexpr size_t kCachePages = 2048;
  std::list<uint32_t> lru_;  // most recently used first
  struct CacheEntry {
    PageRef page;
    std::list<uint32_t>::iterator position;
  };
  std::unordered_map<uint32_t, CacheEntry> cache_;
};

}  // namespace zorpa::jet
