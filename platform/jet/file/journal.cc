#include "platform/jet/file/journal.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/base/byte_reader.h"

namespace zorpa::jet {
namespace {

constexpr char kMagic[8] = {'Z', 'O', 'R', 'P', 'A', 'J', 'N', 'L'};
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

uint64_t RotateLeft(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t Avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime1;
  h ^= h >> 32;
  return h;
}

uint64_t RecordChecksum(uint32_t salt, uint32_t page_number, const uint8_t* bytes, size_t page_size) {
  uint8_t number[4];
  PutU32(number, page_number);
  return Checksum64(bytes, page_size, Checksum64(number, 4, salt));
}

void EncodeHeader(const JournalHeader& h, uint8_t* out) {
  std::memset(out, 0, kJournalHeaderSize);
  std::memcpy(out, kMagic, 8);
  PutU32(out + 8, kJournalVersion);
  PutU32(out + 12, h.page_size);
  PutU64(out + 16, h.size_before);
  PutU64(out + 24, h.size_after);
  PutU32(out + 32, h.record_count);
  PutU32(out + 36, h.salt);
  PutU64(out + 40, h.digest_after);
  PutU64(out + 56, Checksum64(out, 56, 0));
}

// Whether the bytes are a whole, untorn header.
bool DecodeHeader(Bytes b, JournalHeader* h) {
  if (b.size() < kJournalHeaderSize || std::memcmp(b.data(), kMagic, 8) != 0) return false;
  if (U64(b, 56) != Checksum64(b.data(), 56, 0)) return false;
  h->page_size = U32(b, 12);
  h->size_before = U64(b, 16);
  h->size_after = U64(b, 24);
  h->record_count = U32(b, 32);
  h->salt = U32(b, 36);
  h->digest_after = U64(b, 40);
  return true;
}

std::string JournalProblem(const std::string& what) { return "journal de reprise inutilisable : " + what; }

}  // namespace

uint64_t Checksum64(const uint8_t* data, size_t n, uint64_t seed) {
  uint64_t h = seed ^ (uint64_t(n) * kPrime1);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Read as little-endian so a journal checks out on any machine.
    uint64_t word = U64(Bytes(data + i, 8), 0);
    h = RotateLeft(h ^ (word * kPrime2), 31) * kPrime1;
  }
  for (; i < n; ++i) h = RotateLeft(h ^ (uint64_t(data[i]) * kPrime1), 11) * kPrime2;
  return Avalanche(h);
}

AfterDigest::AfterDigest(uint64_t size_after) {
  uint8_t size[8];
  PutU64(size, size_after);
  value_ = Checksum64(size, 8, 0);
}

void AfterDigest::AddPage(uint32_t page_number, const uint8_t* bytes, size_t page_size) {
  value_ = Checksum64(bytes, page_size, value_ ^ (uint64_t(page_number) * kPrime2));
}

std::vector<uint8_t> EncodeJournal(const JournalHeader& header, const std::vector<JournalPage>& pages) {
  const size_t record_size = kJournalRecordHeaderSize + header.page_size;
  std::vector<uint8_t> out(kJournalHeaderSize + pages.size() * record_size);
  JournalHeader h = header;
  h.record_count = uint32_t(pages.size());
  EncodeHeader(h, out.data());
  uint8_t* record = out.data() + kJournalHeaderSize;
  for (const JournalPage& page : pages) {
    PutU32(record, page.page_number);
    PutU64(record + 8, RecordChecksum(h.salt, page.page_number, page.original, h.page_size));
    std::memcpy(record + kJournalRecordHeaderSize, page.original, h.page_size);
    record += record_size;
  }
  return out;
}

uint64_t JournalSizeFor(uint64_t needed, uint64_t size) {
  if (needed <= size) return size;
  constexpr uint64_t kStep = 64 * 1024, kMostAhead = 16 * 1024 * 1024;
  uint64_t grown = std::max(needed, std::min(size * 2, needed + kMostAhead));
  return (grown + kStep - 1) / kStep * kStep;
}

Status WriteJournal(File* journal, const JournalHeader& header, const std::vector<JournalPage>& pages,
                    uint64_t* journal_size) {
  std::vector<uint8_t> bytes = EncodeJournal(header, pages);
  const size_t needed = bytes.size();
  if (journal_size) {
    // Zeros up to the new length, in the same write: the blocks are then the
    // file's for good and the commits that fit only overwrite them.
    const uint64_t size = JournalSizeFor(needed, *journal_size);
    if (size > *journal_size) bytes.resize(size_t(size), 0);
  }
  Status written = journal->WriteAt(0, bytes.data(), bytes.size());
  if (!written.ok() && bytes.size() > needed) {
    // Growing ahead only saves later syncs some work: on a disk too full for
    // it, the journal itself may still fit. The blocks a refused write took
    // go back first, for the database's own new pages.
    (void)journal->Truncate(*journal_size);
    written = journal->WriteAt(0, bytes.data(), needed);
    bytes.resize(needed);
  }
  ZORPA_RETURN_IF_ERROR(written);
  if (journal_size) *journal_size = std::max<uint64_t>(*journal_size, bytes.size());
  return journal->Sync();
}

Status ClearJournal(File* journal, uint64_t known_size) {
  uint64_t size = known_size;
  if (size < kJournalHeaderSize) {
    ZORPA_ASSIGN_OR_RETURN(size, journal->Size());
  }
  if (size == 0) return Status::Ok();
  const uint8_t zeros[kJournalHeaderSize] = {};
  return journal->WriteAt(0, zeros, size_t(std::min<uint64_t>(size, kJournalHeaderSize)));
}

namespace {

// Checks every record and, when the database has its after-commit size, whether
// its pages are those of the finished commit.
Result<bool> CheckRecordsAndDigest(File* journal, File* database, const JournalHeader& h, bool* all_valid) {
  const size_t record_size = kJournalRecordHeaderSize + h.page_size;
  ZORPA_ASSIGN_OR_RETURN(uint64_t database_size, database->Size());
  bool may_be_finished = database_size == h.size_after;
  AfterDigest digest(h.size_after);
  std::vector<uint8_t> record(record_size), page(h.page_size);
  *all_valid = true;
  for (uint32_t i = 0; i < h.record_count; ++i) {
    ZORPA_RETURN_IF_ERROR(journal->ReadAt(kJournalHeaderSize + uint64_t(i) * record_size, record_size, record.data()));
    uint32_t number = U32(record, 0);
    if (U64(record, 8) != RecordChecksum(h.salt, number, record.data() + kJournalRecordHeaderSize, h.page_size)) {
      *all_valid = false;
      return false;
    }
    // (The last record may be a page the file held only part of.)
    if (uint64_t(number) * h.page_size >= h.size_before)
      return Status::Corrupt(JournalProblem("la page " + std::to_string(number) + " est au-delà de la taille d'origine"));
    if (may_be_finished) {
      ZORPA_RETURN_IF_ERROR(database->ReadAt(uint64_t(number) * h.page_size, h.page_size, page.data()));
      digest.AddPage(number, page.data(), h.page_size);
    }
  }
  if (!may_be_finished) return false;
  for (uint64_t number = h.size_before / h.page_size; number < h.size_after / h.page_size; ++number) {
    ZORPA_RETURN_IF_ERROR(database->ReadAt(number * h.page_size, h.page_size, page.data()));
    digest.AddPage(uint32_t(number), page.data(), h.page_size);
  }
  return digest.value() == h.digest_after;
}

Status PlayBack(File* journal, File* database, const JournalHeader& h) {
  const size_t record_size = kJournalRecordHeaderSize + h.page_size;
  std::vector<uint8_t> record(record_size);
  for (uint32_t i = 0; i < h.record_count; ++i) {
    ZORPA_RETURN_IF_ERROR(journal->ReadAt(kJournalHeaderSize + uint64_t(i) * record_size, record_size, record.data()));
    uint32_t number = U32(record, 0);
    ZORPA_RETURN_IF_ERROR(
        database->WriteAt(uint64_t(number) * h.page_size, record.data() + kJournalRecordHeaderSize, h.page_size));
  }
  ZORPA_RETURN_IF_ERROR(database->Truncate(h.size_before));
  return database->Sync();
}

}  // namespace

Result<JournalState> RecoverFromJournal(File* journal, File* database, bool dry_run) {
  ZORPA_ASSIGN_OR_RETURN(uint64_t size, journal->Size());
  if (size == 0) return JournalState::kEmpty;
  uint8_t raw[kJournalHeaderSize];
  JournalHeader h;
  if (size < kJournalHeaderSize) return JournalState::kIncomplete;
  ZORPA_RETURN_IF_ERROR(journal->ReadAt(0, kJournalHeaderSize, raw));
  static constexpr uint8_t kCleared[8] = {};
  if (std::memcmp(raw, kCleared, 8) == 0) return JournalState::kEmpty;
  if (!DecodeHeader(Bytes(raw, kJournalHeaderSize), &h)) return JournalState::kIncomplete;
  if (U32(Bytes(raw, kJournalHeaderSize), 8) != kJournalVersion)
    return Status::NotSupported(JournalProblem("il a été écrit par une version plus récente du programme"));
  if (h.page_size != 2048 && h.page_size != 4096)
    return Status::Corrupt(JournalProblem("taille de page " + std::to_string(h.page_size) + " inconnue"));
  if (size < kJournalHeaderSize + uint64_t(h.record_count) * (kJournalRecordHeaderSize + h.page_size))
    return JournalState::kIncomplete;

  bool all_valid = true;
  ZORPA_ASSIGN_OR_RETURN(bool finished, CheckRecordsAndDigest(journal, database, h, &all_valid));
  if (!all_valid) return JournalState::kIncomplete;
  if (finished) {
    // The commit's pages may still sit in the system's cache only (the crash
    // came between writing and syncing): make them durable before the journal goes.
    if (!dry_run) ZORPA_RETURN_IF_ERROR(database->Sync());
    return JournalState::kFinished;
  }
  if (!dry_run) ZORPA_RETURN_IF_ERROR(PlayBack(journal, database, h));
  return JournalState::kPlayedBack;
}

}  // namespace zorpa::jet
