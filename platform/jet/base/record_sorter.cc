#include "platform/jet/base/record_sorter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "platform/jet/base/length_prefix.h"

namespace zorpa::jet {
namespace {

// A record: its key's length, its key, its sequence number, its payload.
struct Parts {
  std::string_view key, payload;
  uint64_t sequence = 0;
};

Parts Split(std::string_view record) {
  Parts p;
  const size_t n = std::min(TakeLength(&record), record.size());
  p.key = record.substr(0, n);
  record.remove_prefix(n);
  if (record.size() >= sizeof(uint64_t)) {
    std::memcpy(&p.sequence, record.data(), sizeof(uint64_t));
    record.remove_prefix(sizeof(uint64_t));
  }
  p.payload = record;
  return p;
}

Status WriteFailed() {
  if (errno == ENOSPC) return Status::IoError("le disque est plein : le tri n'a pas pu écrire son fichier temporaire");
  return Status::IoError("écriture impossible dans le fichier temporaire du tri : " + std::string(std::strerror(errno)));
}

constexpr size_t kReadBytes = size_t(1) << 16;

}  // namespace

// One run of the temporary file, read a buffer at a time.
class RecordSorter::RunReader {
 public:
  RunReader(std::FILE* file, long offset, long length) : file_(file), offset_(offset), left_(length) {}

  // The next record of the run into record(); false at its end.
  Result<bool> Next() {
    position_ += used_;
    used_ = 0;
    if (position_ == buffer_.size() && left_ == 0) return false;
    ZORPA_RETURN_IF_ERROR(Fill(10));  // room for a length
    std::string_view rest = std::string_view(buffer_).substr(position_);
    const size_t before = rest.size();
    const size_t length = TakeLength(&rest);
    const size_t header = before - rest.size();
    ZORPA_RETURN_IF_ERROR(Fill(header + length));
    if (buffer_.size() - position_ < header + length) return Status::Corrupt("fichier temporaire du tri tronqué");
    record_ = std::string_view(buffer_).substr(position_ + header, length);
    used_ = header + length;
    return true;
  }
  std::string_view record() const { return record_; }

 private:
  // Reads on until the buffer holds `wanted` bytes from position_, or the run is over.
  Status Fill(size_t wanted) {
    while (buffer_.size() - position_ < wanted && left_ > 0) {
      if (position_ > 0) {  // the bytes already read go first
        buffer_.erase(0, position_);
        position_ = 0;
      }
      const size_t chunk = size_t(std::min<long>(left_, long(std::max(kReadBytes, wanted - buffer_.size()))));
      const size_t had = buffer_.size();
      buffer_.resize(had + chunk);
      if (std::fseek(file_, offset_, SEEK_SET) != 0 || std::fread(buffer_.data() + had, 1, chunk, file_) != chunk)
        return Status::IoError("lecture impossible du fichier temporaire du tri");
      offset_ += long(chunk);
      left_ -= long(chunk);
    }
    return Status::Ok();
  }

  std::FILE* file_;
  long offset_, left_;
  std::string buffer_;
  size_t position_ = 0, used_ = 0;  // where the record shown starts in buffer_, and its bytes
  std::string_view record_;
};

RecordSorter::RecordSorter(KeyOrder order, size_t memory, std::function<bool()> stopped)
    : order_(std::move(order)), memory_(memory), stopped_(std::move(stopped)) {}

RecordSorter::~RecordSorter() {
  if (file_) std::fclose(file_);
}

bool RecordSorter::Before(std::string_view a, std::string_view b) const {
  const Parts pa = Split(a), pb = Split(b);
  const std::weak_ordering c = order_(pa.key, pa.sequence, pb.key, pb.sequence);
  return c < 0 || (c == 0 && pa.sequence < pb.sequence);
}

Status RecordSorter::Add(std::string_view key, std::string_view payload, uint64_t sequence) {
  record_.clear();
  PutLength(key.size(), &record_);
  record_.append(key);
  record_.append(reinterpret_cast<const char*>(&sequence), sizeof sequence);
  record_.append(payload);
  records_.Append(record_);
  bytes_ += record_.size() + sizeof(uint64_t) + sizeof(uint32_t);
  if (bytes_ >= memory_) return Spill();
  return Status::Ok();
}

std::vector<uint32_t> RecordSorter::SortedInMemory() const {
  std::vector<uint32_t> order(records_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return !stopped_() && Before(records_[a], records_[b]); });
  return order;
}

Status RecordSorter::Spill() {
  if (records_.size() == 0) return Status::Ok();
  if (!file_) {
    file_ = std::tmpfile();
    if (!file_)
      return Status::IoError("impossible de créer le fichier temporaire du tri : " + std::string(std::strerror(errno)));
  }
  const std::vector<uint32_t> order = SortedInMemory();
  if (stopped_()) return Status::Ok();  // the caller finds out
  if (std::fseek(file_, file_length_, SEEK_SET) != 0) return WriteFailed();
  std::string out;
  const long start = file_length_;
  for (uint32_t i : order) {
    PutLength(records_[i].size(), &out);
    out.append(records_[i]);
    if (out.size() >= kReadBytes) {
      if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) return WriteFailed();
      file_length_ += long(out.size());
      out.clear();
    }
  }
  if (!out.empty()) {
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) return WriteFailed();
    file_length_ += long(out.size());
  }
  if (std::fflush(file_) != 0) return WriteFailed();
  runs_.push_back(Run{start, file_length_ - start});
  records_ = PackedRecords();
  bytes_ = 0;
  return Status::Ok();
}

Status RecordSorter::Sort() {
  if (runs_.empty()) {
    in_memory_ = SortedInMemory();
    return Status::Ok();
  }
  ZORPA_RETURN_IF_ERROR(Spill());
  for (const Run& run : runs_) {
    auto reader = std::make_unique<RunReader>(file_, run.offset, run.length);
    ZORPA_ASSIGN_OR_RETURN(bool any, reader->Next());
    if (any) {
      heap_.push_back(reader.get());
      readers_.push_back(std::move(reader));
    }
  }
  // The heap's front is the reader whose record comes first.
  auto after = [this](RunReader* a, RunReader* b) { return Before(b->record(), a->record()); };
  std::make_heap(heap_.begin(), heap_.end(), after);
  return Status::Ok();
}

void RecordSorter::Show(std::string_view record) {
  const Parts p = Split(record);
  key_ = p.key;
  payload_ = p.payload;
  sequence_ = p.sequence;
}

Result<bool> RecordSorter::Next() {
  if (runs_.empty()) {
    if (next_ >= in_memory_.size()) return false;
    Show(records_[in_memory_[next_++]]);
    return true;
  }
  auto after = [this](RunReader* a, RunReader* b) { return Before(b->record(), a->record()); };
  // The record shown last is left behind only now, its reader moved on.
  if (shown_reader_) {
    ZORPA_ASSIGN_OR_RETURN(bool more, shown_reader_->Next());
    if (more) {
      heap_.push_back(shown_reader_);
      std::push_heap(heap_.begin(), heap_.end(), after);
    }
    shown_reader_ = nullptr;
  }
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), after);
  shown_reader_ = heap_.back();
  heap_.pop_back();
  Show(shown_reader_->record());
  return true;
}

}  // namespace zorpa::jet
