#include "platform/jet/index/index_page.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <string>

namespace zorpa::jet {
namespace {

constexpr size_t kRowPointerSize = kIndexRowPointerSize;
constexpr size_t kChildPointerSize = kIndexChildPointerSize;

Status Bad(uint32_t page_number, const std::string& what) {
  return Status::Corrupt("page d'index " + std::to_string(page_number) + " : " + what);
}

// The offsets (from the start of the entries area) where the bitmap says an
// entry ends, in increasing order.
Status EntryEnds(const Format& format, uint32_t page_number, Bytes page, std::vector<uint32_t>* ends_out) {
  std::vector<uint32_t>& ends = *ends_out;
  ends.clear();
  const uint32_t bitmap_bytes = format.index_entries_offset - format.index_bitmap_offset;
  for (uint32_t byte = 0; byte < bitmap_bytes; ++byte) {
    uint8_t bits = page[format.index_bitmap_offset + byte];
    for (uint32_t bit = 0; bits != 0; ++bit, bits >>= 1) {
      if ((bits & 1) == 0) continue;
      uint32_t end = byte * 8 + bit;
      if (end > format.index_usable_area)
        return Bad(page_number, "une entrée se termine au-delà de la zone des entrées (octet " + std::to_string(end) + ")");
      ends.push_back(end);
    }
  }
  return Status::Ok();
}

// Byte `i` of an entry's key ‖ row pointer, as the page stores them.
uint8_t SortByte(const IndexEntry& e, size_t i) {
  if (i < e.key.size()) return e.key[i];
  switch (i - e.key.size()) {
    case 0: return uint8_t(e.row.page >> 16);
    case 1: return uint8_t(e.row.page >> 8);
    case 2: return uint8_t(e.row.page);
    default: return uint8_t(e.row.slot);
  }
}

}  // namespace

bool IsIndexPage(const Format& f, Bytes page) {
  return page.size() == f.page_size && (PageType(page) == kPageIndexLeaf || PageType(page) == kPageIndexNode);
}

IndexPageHead ReadIndexPageHead(const Format& f, Bytes page) {
  IndexPageHead h;
  h.leaf = PageType(page) == kPageIndexLeaf;
  h.free_space = PageFreeSpace(page);
  h.owner_tdef = PageOwner(page);
  h.prev = U32(page, f.index_prev_offset);
  h.next = U32(page, f.index_next_offset);
  h.tail = U32(page, f.index_tail_offset);
  // Jet 3 keeps the prefix length in one byte; the byte after it is the level mark.
  h.prefix_length = f.index_prefix_size == 1 ? U8(page, f.index_prefix_offset) : U16(page, f.index_prefix_offset);
  return h;
}

Status WriteIndexPageHead(const Format& f, const IndexPageHead& h, std::span<uint8_t> page) {
  if (page.size() != f.page_size || f.index_entries_offset + f.index_usable_area > f.page_size)
    return Status::InvalidArgument("page d'index : tampon de page de taille inattendue");
  if (h.prefix_length > MaxIndexPrefix(f))
    return Status::InvalidArgument("page d'index : préfixe commun de " + std::to_string(h.prefix_length) +
                                   " octets, le champ en tient " + std::to_string(MaxIndexPrefix(f)));
  uint8_t* b = page.data();
  StartPage(b, h.leaf ? kPageIndexLeaf : kPageIndexNode);
  SetPageFreeSpace(b, h.free_space);
  SetPageOwner(b, h.owner_tdef);
  PutU32(b + f.index_prev_offset, h.prev);
  PutU32(b + f.index_next_offset, h.next);
  PutU32(b + f.index_tail_offset, h.tail);
  if (f.index_prefix_size == 1) b[f.index_prefix_offset] = uint8_t(h.prefix_length);
  else PutU16(b + f.index_prefix_offset, uint16_t(h.prefix_length));
  b[f.index_level_offset] = h.leaf ? 0 : 1;
  return Status::Ok();
}

size_t IndexEntrySize(const IndexEntry& entry, bool leaf) {
  return entry.key.size() + kRowPointerSize + (leaf ? 0 : kChildPointerSize);
}

uint32_t SharedPrefixLength(const Format& format, std::span<const IndexEntry> entries) {
  if (entries.size() < 2) return 0;
  const IndexEntry& first = entries.front();
  const IndexEntry& last = entries.back();
  const size_t limit = std::min({first.key.size() + kRowPointerSize, last.key.size() + kRowPointerSize,
                                 size_t(MaxIndexPrefix(format))});
  size_t n = std::min(first.key.size(), last.key.size());
  n = std::min(n, limit);
  size_t common = 0;
  while (common < n && first.key[common] == last.key[common]) ++common;
  if (common == n && n < limit)
    while (common < limit && SortByte(first, common) == SortByte(last, common)) ++common;
  return uint32_t(common);
}

size_t EncodedEntriesSize(const Format& format, std::span<const IndexEntry> entries, bool leaf, IndexPrefix prefix) {
  size_t total = 0;
  for (const IndexEntry& e : entries) total += IndexEntrySize(e, leaf);
  if (entries.size() > 1 && prefix == IndexPrefix::kShared)
    total -= (entries.size() - 1) * SharedPrefixLength(format, entries);
  return total;
}

Status CheckIndexKeyLength(const Format& f, size_t length) {
  if (length <= MaxIndexKeyLength(f)) return Status::Ok();
  return Status::InvalidArgument("la clé compterait " + std::to_string(length) + " octets, plus que les " +
                                 std::to_string(MaxIndexKeyLength(f)) + " qu'une entrée d'index peut tenir");
}

bool IndexEntriesFit(const Format& format, std::span<const IndexEntry> entries, bool leaf) {
  return EncodedEntriesSize(format, entries, leaf) <= format.index_usable_area;
}

Status EncodeIndexPage(const Format& f, uint32_t tdef_page, const IndexPage& p, std::vector<uint8_t>* out,
                       IndexPrefix mode) {
  if (out->size() != f.page_size || f.index_entries_offset + f.index_usable_area > f.page_size)
    return Status::InvalidArgument("page d'index " + std::to_string(p.number) + " : tampon de page de taille inattendue");
  const uint32_t prefix = mode == IndexPrefix::kShared ? SharedPrefixLength(f, p.entries) : 0;
  const size_t size = EncodedEntriesSize(f, p.entries, p.leaf, mode);
  if (size > f.index_usable_area)
    return Status::InvalidArgument("page d'index " + std::to_string(p.number) + " : ses " +
                                   std::to_string(p.entries.size()) + " entrées demandent " + std::to_string(size) +
                                   " octets, la page n'en a que " + std::to_string(f.index_usable_area));
  // The entries must come in order: the shared prefix and every reader count on it.
  for (size_t i = 1; i < p.entries.size(); ++i)
    if (CompareEntries(p.entries[i - 1], p.entries[i]) >= 0)
      return Status::InvalidArgument("page d'index " + std::to_string(p.number) + " : les entrées " +
                                     std::to_string(i) + " et " + std::to_string(i + 1) + " ne sont pas dans l'ordre");

  IndexPageHead head;
  head.leaf = p.leaf;
  head.owner_tdef = tdef_page;
  head.prev = p.prev;
  head.next = p.next;
  head.tail = p.leaf ? 0 : p.tail;
  head.prefix_length = prefix;
  uint8_t* b = out->data();
  std::fill(b, b + f.page_size, 0);
  ZORPA_RETURN_IF_ERROR(WriteIndexPageHead(f, head, *out));
  uint8_t* area = IndexEntryArea(f, b);
  size_t at = 0;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const IndexEntry& e = p.entries[i];
    uint8_t whole[kRowPointerSize + kChildPointerSize];
    EncodeIndexRowPointer(whole, e.row);
    if (!p.leaf) EncodeIndexChild(whole + kRowPointerSize, e.child);
    const size_t tail_size = kRowPointerSize + (p.leaf ? 0 : kChildPointerSize);
    // Bytes of the key ‖ pointers left out: the prefix, on every entry but the first.
    size_t skip = i == 0 ? 0 : prefix;
    if (skip < e.key.size()) {
      std::memcpy(area + at, e.key.data() + skip, e.key.size() - skip);
      at += e.key.size() - skip;
      skip = 0;
    } else {
      skip -= e.key.size();
    }
    std::memcpy(area + at, whole + skip, tail_size - skip);
    at += tail_size - skip;
    MarkIndexEntryEnd(f, b, at);
  }
  SetPageFreeSpace(b, IndexPageFreeSpace(f, at));
  return Status::Ok();
}

Status SetIndexPageLinks(const Format& f, std::vector<uint8_t>* bytes, uint32_t prev, uint32_t next) {
  if (!IsIndexPage(f, Bytes(*bytes)))
    return Status::InvalidArgument("les liens d'une page d'index ne peuvent être posés que sur une page d'index");
  IndexPageHead head = ReadIndexPageHead(f, Bytes(*bytes));
  head.prev = prev;
  head.next = next;
  return WriteIndexPageHead(f, head, *bytes);
}

int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareEntries(const IndexEntry& a, const IndexEntry& b) {
  // Compared as the bytes the entries store: key, then page (big-endian), then
  // slot, without building the concatenations.
  const size_t size_a = a.key.size() + kRowPointerSize, size_b = b.key.size() + kRowPointerSize;
  const size_t n = std::min(size_a, size_b);
  // The common part of the keys first, in one go; the pointers byte by byte after.
  const size_t keys = std::min(a.key.size(), b.key.size());
  if (keys > 0) {
    int c = std::memcmp(a.key.data(), b.key.data(), keys);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  for (size_t i = keys; i < n; ++i) {
    uint8_t x = SortByte(a, i), y = SortByte(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  if (size_a == size_b) return 0;
  return size_a < size_b ? -1 : 1;
}

Result<IndexPage> ParseIndexPage(const Format& format, uint32_t page_number, Bytes page) {
  IndexPage p;
  ZORPA_RETURN_IF_ERROR(ParseIndexPageInto(format, page_number, page, &p));
  return p;
}

Status ParseIndexPageInto(const Format& format, uint32_t page_number, Bytes page, IndexPage* out) {
  if (page.size() != format.page_size || format.index_entries_offset + format.index_usable_area > page.size())
    return Bad(page_number, "taille de page inattendue");
  IndexPage& p = *out;
  p.number = page_number;
  if (!IsIndexPage(format, page)) return Bad(page_number, "une page d'index était attendue");
  const IndexPageHead head = ReadIndexPageHead(format, page);
  p.leaf = head.leaf;
  p.free_space = head.free_space;
  p.owner_tdef = head.owner_tdef;
  p.prev = head.prev;
  p.next = head.next;
  p.tail = p.leaf ? 0 : head.tail;
  p.prefix_length = head.prefix_length;
  p.entries_end = 0;

  thread_local std::vector<uint32_t> ends;
  ZORPA_RETURN_IF_ERROR(EntryEnds(format, page_number, page, &ends));
  const size_t min_entry = kRowPointerSize + (p.leaf ? 0 : kChildPointerSize);
  const uint8_t* area = IndexEntryArea(format, page.data());
  // Each entry whole (the first entry's first bytes put back in front), in a
  // buffer kept from entry to entry; the entries' own buffers are those of
  // the page parsed into `out` before, when there was one.
  thread_local std::vector<uint8_t> whole;
  size_t count = 0;
  uint32_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const uint32_t end = ends[i];
    if (i == 0) {
      if (p.prefix_length > end)
        return Bad(page_number, "préfixe commun (" + std::to_string(p.prefix_length) +
                                    " octets) plus long que la première entrée (" + std::to_string(end) + " octets)");
      whole.assign(area, area + end);
    } else {
      whole.assign(area, area + p.prefix_length);
      whole.insert(whole.end(), area + start, area + end);
    }
    if (whole.size() < min_entry)
      return Bad(page_number, "l'entrée " + std::to_string(i + 1) + " est trop courte (" + std::to_string(whole.size()) + " octets)");
    if (count == p.entries.size()) p.entries.emplace_back();
    IndexEntry& e = p.entries[count++];
    const Bytes b(whole);
    const size_t key_size = whole.size() - min_entry;
    e.key.assign(whole.begin(), whole.begin() + std::ptrdiff_t(key_size));
    e.row = DecodeIndexRowPointer(b, key_size);
    e.child = p.leaf ? 0 : DecodeIndexChild(b, key_size + kRowPointerSize);
    if (i > 0 && CompareEntries(p.entries[i - 1], e) >= 0) {
      p.entries.resize(count);
      return Bad(page_number, "les entrées " + std::to_string(i) + " et " + std::to_string(i + 1) + " ne sont pas dans l'ordre");
    }
    start = end;
  }
  p.entries.resize(count);
  p.entries_end = format.index_entries_offset + start;
  return Status::Ok();
}

}  // namespace zorpa::jet
