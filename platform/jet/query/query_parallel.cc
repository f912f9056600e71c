// Query::RunInParallel: the calling thread reads the pages of the table (or
// the index's entries) a batch at a time, worker threads read the batch's
// pages straight from the file and decode, filter and format its rows, and
// the calling thread hands the batches' bytes on in their order. The pager is
// not made for threads: every other call into it (the calling thread's walk,
// a worker's read of a long value or of a moved row) holds `pager_mutex_`.
// The first reads of the run go through the pager, which puts back a cut
// commit of ours, if any, before a worker reads directly.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <optional>
#include <sched.h>
#include <thread>
#include <unordered_set>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/index/index_tree.h"
#include "platform/jet/rows/long_value.h"
#include "platform/jet/query/query.h"
#include "platform/jet/rows/row_codec.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/format/usage_map.h"

namespace zorpa::jet {

namespace {

// About this many bytes of pages in one read of the file, and in one batch.
constexpr size_t kBatchBytes = 256 * 1024;
// Leaves of an index in one batch of an index seek.
constexpr size_t kLeavesPerBatch = 1;
// Batches read ahead of the one being handed on, per worker.
constexpr size_t kBatchesAheadPerWorker = 4;
// A sorted or begun query hands on its bytes in pieces of about this size.
constexpr size_t kPieceBytes = 1 << 16;

// The processors this process may run on: those the scheduler lets it use
// (a container or `taskset` may give it fewer than the machine has).
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The number of the last ParallelRun started in the process.
std::atomic<uint64_t> last_run_id{0};

struct Batch {
  // A scan: its pages, in increasing order, every live row of which it takes.
  // An index seek: its leaves in the chain's order (the first one from
  // `first_position` when it is where the seek landed), each with the leaf
  // before it in the chain (0 for the seek's own). The worker finds the rows,
  // then their pages.
  std::vector<uint32_t> pages;
  std::vector<uint32_t> leaves, leaf_before;
  size_t first_position = 0;
  // A failure of the calling thread's walk along the chain, after the leaves above.
  Status reading;
  // Made by the worker for an index seek: the rows in the index's order, how
  // many leaves it read whole, whether it met the first entry past the seek,
  // and the entries at either end (for the order across two batches).
  std::vector<RowLocation> rows;
  size_t leaves_read = 0;
  bool ended = false;
  std::optional<IndexEntry> first_entry, last_entry;
  // Made by a worker: the pages read (null: to be read through the pager), the rows' bytes.
  std::vector<PageRef> made;
  std::vector<const uint8_t*> in_place;  // a scan's pages in its worker's buffer
  std::string out;
  Status status;
  bool done = false;
};

}  // namespace

class ParallelRun {
  using Pool = std::vector<std::shared_ptr<Page>>;
  // A worker's page buffers, used again from batch to batch and made by the
  // worker itself: a scan batch's pages one after the other in one buffer
  // (one allocation, which the system maps apart, rather than a page at a
  // time from a fresh malloc arena, each step of which stops every other
  // thread's page faults), an index seek's pages one by one.
  struct WorkerPages {
    std::vector<uint8_t> scan;
    Pool pool;
  };

 public:
  ParallelRun(Query& q, const RowSink& sink) : q_(q), sink_(sink), format_(q.db_.pager().format()) {
    const std::vector<bool> tested = q.ConditionColumns();
    for (size_t i = 0; i < tested.size(); ++i)
      if (tested[i]) tested_columns_.push_back(i);
    for (int i : q.select_.columns)
      if (IsLongValue(q.table_.columns[size_t(i)].type) && !(Tests() && tested[size_t(i)]))
        long_columns_.push_back(size_t(i));
  }

  Status Run(unsigned threads) {
    ZORPA_RETURN_IF_ERROR(StartReading());
    workers_pages_.resize(std::max(1u, threads));
    // The first batches are ready before the workers: each starts on one the
    // moment it is made, while the others are still being made.
    if (threads > 1) ReadAhead(size_t(threads) * kBatchesAheadPerWorker);
    std::vector<std::thread> workers;
    try {
      for (unsigned i = 0; threads > 1 && i < threads; ++i) workers.emplace_back([this, i] { WorkerLoop(&workers_pages_[i]); });
    } catch (const std::system_error&) {
      // No more threads to be had: those started do the work.
    }
    if (workers.empty()) return RunInTurn();
    Status result = Drive(unsigned(workers.size()));
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers) t.join();
    return result;
  }

 private:
  // ---- The calling thread

  // Without workers: each batch made and handed on in turn.
  Status RunInTurn() {
    std::string out;  // one buffer for every batch
    for (;;) {
      // The batches queued for workers that could not be started come first.
      std::unique_ptr<Batch> batch;
      if (!queue_.empty()) {
        batch = std::move(queue_.front());
        queue_.pop_front();
      } else {
        batch = NextBatch();
      }
      if (!batch) return Status::Ok();
      batch->out = std::move(out);
      Work(*batch, &workers_pages_[0]);
      ZORPA_RETURN_IF_ERROR(HandOn(*batch));
      if (over_) return Status::Ok();
      out = std::move(batch->out);
      out.clear();
    }
  }

  Status StartReading() {
    if (q_.index_) {
      q_.cursor_started_ = true;
      std::lock_guard<std::mutex> lock(pager_mutex_);
      ZORPA_RETURN_IF_ERROR(q_.cursor_->Seek(q_.seek_keys_.front()));
      if (!q_.cursor_->Valid()) {
        finished_reading_ = true;
        return Status::Ok();
      }
      // The leaves from the one the seek landed on are read by the workers.
      next_leaf_ = q_.cursor_->leaf().number;
      first_position_ = q_.cursor_->position();
      leaves_seen_.insert(next_leaf_);
      return Status::Ok();
    }
    Result<UsageMap> map = ReadUsageMap(q_.db_.pager(), q_.table_.owned_map);
    if (!map.ok()) return map.status().WithContext("table « " + Utf16ToUtf8(q_.table_.name) + " »");
    scan_pages_ = std::move(map->pages);
    return Status::Ok();
  }

  // Reads the next batch; null when there is nothing more to read.
  std::unique_ptr<Batch> NextBatch() {
    if (finished_reading_) return nullptr;
    auto batch = std::make_unique<Batch>();
    if (q_.index_) {
      FillFromIndex(batch.get());
    } else {
      const size_t per_batch = std::max<size_t>(1, kBatchBytes / format_.page_size);
      const size_t end = std::min(scan_pages_.size(), next_scan_page_ + per_batch);
      batch->pages.assign(scan_pages_.begin() + std::ptrdiff_t(next_scan_page_), scan_pages_.begin() + std::ptrdiff_t(end));
      next_scan_page_ = end;
      finished_reading_ = next_scan_page_ >= scan_pages_.size();
    }
    return batch;
  }

  // The next leaves of the chain. Only their `next` field is read here (the
  // workers check and decode the pages); a chain that comes back on itself
  // stops after the leaf that points back, as the cursor does.
  void FillFromIndex(Batch* batch) {
    std::lock_guard<std::mutex> lock(pager_mutex_);
    while (batch->leaves.size() < kLeavesPerBatch) {
      const uint32_t leaf = next_leaf_;
      if (batch->leaves.empty() && leaf == q_.cursor_->leaf().number && previous_leaf_ == 0)
        batch->first_position = first_position_;
      batch->leaves.push_back(leaf);
      batch->leaf_before.push_back(previous_leaf_);
      previous_leaf_ = leaf;
      Result<PageRef> page = q_.db_.pager().Read(leaf);
      // A leaf that cannot be read stops the chain; its worker reads it again and says why.
      if (!page.ok()) {
        finished_reading_ = true;
        return;
      }
      const uint32_t next = IndexPageNext(format_, Bytes(**page));
      if (next == 0) {
        finished_reading_ = true;
        return;
      }
      if (!leaves_seen_.insert(next).second) {
        batch->reading = Status::Corrupt("page d'index " + std::to_string(leaf) +
                                         " : la chaîne des feuilles revient sur la page " + std::to_string(next));
        finished_reading_ = true;
        return;
      }
      next_leaf_ = next;
    }
  }

  // Hands on a batch's bytes; after the batch where an index seek met its
  // last entry, the run is over (`over_`), whatever came after it.
  Status HandOn(Batch& batch) {
    // A stop asked ends the run between two batches, the rows before them written.
    ZORPA_RETURN_IF_ERROR(q_.db_.Going());
    if (q_.index_) {
      // What the cursor checks on moving from one leaf to the next, across two batches.
      if (batch.leaves_read == 0 && !batch.status.ok()) return batch.status;
      if (handed_any_ && last_entry_ && batch.first_entry && CompareEntries(*last_entry_, *batch.first_entry) >= 0)
        return Status::Corrupt("page d'index " + std::to_string(batch.leaves.front()) +
                               " : sa première entrée ne suit pas la dernière de la page d'index " +
                               std::to_string(batch.leaf_before.front()));
      handed_any_ = true;
      if (batch.leaves_read == batch.leaves.size()) last_entry_ = batch.last_entry;
    }
    if (!batch.out.empty()) ZORPA_RETURN_IF_ERROR(sink_.hand_on(batch.out));
    ZORPA_RETURN_IF_ERROR(batch.status);
    if (batch.ended) {
      over_ = true;
      return Status::Ok();
    }
    return batch.reading;
  }

  // Queues batches until `ahead` wait or are being made.
  void ReadAhead(size_t ahead) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        if (queue_.size() >= ahead) return;
      }
      std::unique_ptr<Batch> batch = NextBatch();
      if (!batch) return;
      const bool last = finished_reading_;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.push_back(std::move(batch));
      }
      work_ready_.notify_one();
      if (last) return;
    }
  }

  // Keeps the workers busy and hands the batches on in order.
  Status Drive(unsigned threads) {
    const size_t ahead = size_t(threads) * kBatchesAheadPerWorker;
    for (;;) {
      ReadAhead(ahead);
      std::unique_ptr<Batch> front;
      {
        std::unique_lock<std::mutex> lock(queue_mutex_);
        if (queue_.empty()) return Status::Ok();
        batch_done_.wait(lock, [&] { return queue_.front()->done; });
        front = std::move(queue_.front());
        queue_.pop_front();
        --handed_out_;
      }
      const Status handed = HandOn(*front);
      ZORPA_RETURN_IF_ERROR(handed);
      if (over_) return Status::Ok();
      // Its bytes' buffer goes to a later batch: a worker then writes into
      // memory already mapped instead of growing a new buffer page by page.
      front->out.clear();
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        spare_outs_.push_back(std::move(front->out));
      }
    }
  }

  // ---- The workers

  void WorkerLoop(WorkerPages* pages) {
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(queue_mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || handed_out_ < queue_.size(); });
        if (stopping_) return;
        batch = queue_[handed_out_++].get();
        if (!spare_outs_.empty()) {
          batch->out = std::move(spare_outs_.back());
          spare_outs_.pop_back();
        }
      }
      // About a batch's bytes of pages at once, rather than by doublings.
      if (batch->out.capacity() < kBatchBytes) batch->out.reserve(kBatchBytes);
      Work(*batch, pages);
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        batch->done = true;
      }
      batch_done_.notify_all();
    }
  }

  // Reads the batch's pages straight from the file, consecutive ones in one
  // read, on this worker's thread. A page that cannot be read this way is
  // left for the pager: its failure then comes at its row, as with Next.
  // The pages of `pool` that nothing holds any more are used again, so that
  // a worker does not allocate a page for every page it reads.
  void ReadPages(Batch& batch, Pool* pool) {
    const uint32_t size = format_.page_size;
    const Pager& pager = q_.db_.pager();
    batch.made.assign(batch.pages.size(), nullptr);
    size_t pooled = 0;
    auto page_from_pool = [&]() -> std::shared_ptr<Page> {
      while (pooled < pool->size() && (*pool)[pooled].use_count() != 1) ++pooled;
      if (pooled == pool->size()) pool->push_back(std::make_shared<Page>(size));
      return (*pool)[pooled++];
    };
    std::vector<uint8_t*> outs;
    std::vector<std::shared_ptr<Page>> pages;
    for (size_t i = 0; i < batch.pages.size();) {
      size_t run = 1;
      while (i + run < batch.pages.size() && batch.pages[i + run] == batch.pages[i] + run) ++run;
      // Each page of the run read straight into its own buffer, in one read.
      pages.clear();
      outs.clear();
      for (size_t k = 0; k < run; ++k) {
        pages.push_back(page_from_pool());
        outs.push_back(pages.back()->data());
      }
      if (pager.ReadPagesDirect(batch.pages[i], uint32_t(run), outs.data()).ok())
        for (size_t k = 0; k < run; ++k) batch.made[i + k] = std::move(pages[k]);
      i += run;
    }
  }

  // A scan batch's pages straight from the file into `buffer`, one after
  // the other, consecutive ones in one read. A page that cannot be read this
  // way is left for the pager (null in `in_place`).
  void ReadScanPages(Batch& batch, std::vector<uint8_t>* buffer) {
    const size_t size = format_.page_size;
    if (buffer->size() < batch.pages.size() * size) buffer->resize(batch.pages.size() * size);
    batch.in_place.assign(batch.pages.size(), nullptr);
    for (size_t i = 0; i < batch.pages.size();) {
      size_t run = 1;
      while (i + run < batch.pages.size() && batch.pages[i + run] == batch.pages[i] + run) ++run;
      uint8_t* at = buffer->data() + i * size;
      if (q_.db_.pager().ReadPagesDirect(batch.pages[i], uint32_t(run), at).ok())
        for (size_t k = 0; k < run; ++k) batch.in_place[i + k] = at + k * size;
      i += run;
    }
  }

  // Page `i` of the batch.
  Result<PageRef> BatchPage(Batch& batch, size_t i) {
    if (batch.made[i]) return batch.made[i];
    return PageThroughPager(batch.pages[i]);
  }

  Result<PageRef> PageOf(Batch& batch, uint32_t number) {
    auto it = std::lower_bound(batch.pages.begin(), batch.pages.end(), number);
    if (it != batch.pages.end() && *it == number) return BatchPage(batch, size_t(it - batch.pages.begin()));
    return PageThroughPager(number);
  }

  Result<PageRef> PageThroughPager(uint32_t number) {
    std::lock_guard<std::mutex> lock(pager_mutex_);
    return q_.db_.pager().Read(number);
  }

  // A long value's page: straight from the file on this thread when it can
  // be (the last one read kept, since a table's long values are often
  // written one after the other on the same pages), else through the pager.
  Result<PageRef> LongValuePage(uint32_t number) {
    thread_local std::shared_ptr<Page> last;
    thread_local uint32_t last_number = 0;
    thread_local uint64_t last_run = 0;
    if (last && last_run == run_id_ && last_number == number) return PageRef(last);
    auto page = std::make_shared<Page>(format_.page_size);
    if (!q_.db_.pager().ReadPagesDirect(number, 1, page->data()).ok()) return PageThroughPager(number);
    last = page;
    last_number = number;
    last_run = run_id_;
    return PageRef(std::move(page));
  }

  // The value of column `i` of a split row.
  Status DecodeField(size_t i, const std::vector<RawField>& fields, Value* value) {
    const ColumnDef& c = q_.table_.columns[i];
    if (!IsLongValue(c.type)) return DecodeInlineFieldInto(format_, c, fields[i], value);
    Result<Value> v = ReadLongValueWith(format_, c, fields[i], [this](uint32_t n) { return LongValuePage(n); });
    if (!v.ok()) return v.status();
    *value = std::move(v).value();
    return Status::Ok();
  }

  // What DecodeRowValues does.
  Status Decode(Bytes row, std::vector<RawField>* fields, std::vector<Value>* values) {
    const TableDef& table = q_.table_;
    values->resize(table.columns.size());
    if (q_.decode_nothing_) {
      for (Value& v : *values) v.SetNull();
      return Status::Ok();
    }
    ZORPA_RETURN_IF_ERROR(SplitRowInto(format_, table, row, fields));
    const std::vector<bool>* wanted = q_.wanted_ ? &*q_.wanted_ : nullptr;
    for (size_t i = 0; i < fields->size(); ++i) {
      if (wanted && !(*wanted)[i]) {
        (*values)[i].SetNull();
        continue;
      }
      ZORPA_RETURN_IF_ERROR(DecodeField(i, *fields, &(*values)[i]));
    }
    return Status::Ok();
  }

  // Whether the rows found need the WHERE's test: not those of an index
  // seek on the whole WHERE.
  bool Tests() const { return q_.select_.where && !(q_.index_ && q_.seek_is_whole_where_); }

  // The row for `format_stored`: split, the WHERE's columns decoded for its
  // test, then the long values of the result.
  Status TakeStored(RowLocation where, Bytes row, std::vector<RawField>* fields, std::vector<Value>* values,
                    std::string* out) {
    ZORPA_RETURN_IF_ERROR(SplitRowInto(format_, q_.table_, row, fields));
    values->resize(q_.table_.columns.size());
    if (Tests()) {
      for (size_t i : tested_columns_) ZORPA_RETURN_IF_ERROR(DecodeField(i, *fields, &(*values)[i]));
      ZORPA_ASSIGN_OR_RETURN(bool keep, KeepsRow(q_.select_, DecodedRowView(*values), q_.collator_));
      if (!keep) return Status::Ok();
    }
    for (size_t i : long_columns_) ZORPA_RETURN_IF_ERROR(DecodeField(i, *fields, &(*values)[i]));
    return sink_.format_stored(where, *fields, *values, out);
  }

  // Decodes, filters and formats one row found by the batch's walk.
  Status Take(RowLocation where, Bytes row, std::vector<RawField>* fields, std::vector<Value>* values,
              std::string* out) {
    if (sink_.format_stored) return TakeStored(where, row, fields, values, out);
    ZORPA_RETURN_IF_ERROR(Decode(row, fields, values));
    if (Tests()) {
      ZORPA_ASSIGN_OR_RETURN(bool keep, KeepsRow(q_.select_, DecodedRowView(*values), q_.collator_));
      if (!keep) return Status::Ok();
    }
    sink_.format(where, *values, out);
    return Status::Ok();
  }

  void Work(Batch& batch, WorkerPages* pages) {
    std::vector<RawField> fields;
    std::vector<Value> values;
    if (q_.index_) {
      batch.status = WorkFromIndex(batch, &fields, &values, &pages->pool);
    } else {
      ReadScanPages(batch, &pages->scan);
      batch.status = WorkScan(batch, &fields, &values);
    }
    batch.made.clear();
    batch.in_place.clear();
  }

  // A leaf of the chain, checked as the cursor checks it, parsed into
  // `page` (whose buffers a worker keeps from leaf to leaf).
  Status ReadLeaf(const Batch& batch, size_t k, IndexPage* page) {
    const uint32_t number = batch.leaves[k], before = batch.leaf_before[k];
    thread_local std::vector<uint8_t> bytes;
    bytes.resize(format_.page_size);
    Status read;
    if (q_.db_.pager().ReadPagesDirect(number, 1, bytes.data()).ok()) {
      read = ParseIndexPageInto(format_, number, Bytes(bytes), page);
      if (read.ok() && page->owner_tdef != q_.table_.tdef_page)
        read = Status::Corrupt("page d'index " + std::to_string(number) + " : elle appartient à la table définie en page " +
                               std::to_string(page->owner_tdef) + ", pas à celle de la page " +
                               std::to_string(q_.table_.tdef_page));
    } else {
      std::lock_guard<std::mutex> lock(pager_mutex_);
      Result<IndexPage> through_pager = ReadIndexPage(q_.db_.pager(), q_.table_.tdef_page, number);
      if (through_pager.ok()) *page = std::move(through_pager).value();
      else read = through_pager.status();
    }
    if (before == 0) return read;  // the seek's own leaf, already found a leaf by the seek
    if (!read.ok()) return read.WithContext("feuille suivant la page d'index " + std::to_string(before));
    if (!page->leaf)
      return Status::Corrupt("page d'index " + std::to_string(number) + " : une feuille était attendue après la page d'index " +
                             std::to_string(before));
    return Status::Ok();
  }

  // The rows of the batch's leaves that the seek takes, up to the first
  // entry past it; a failure on the way comes after the rows before it.
  Status FindRows(Batch& batch) {
    const std::vector<uint8_t>& seek = q_.seek_keys_.front();
    std::optional<IndexEntry> last;  // the last entry of the leaf before, none when it was empty
    thread_local IndexPage leaf;
    for (size_t k = 0; k < batch.leaves.size(); ++k) {
      ZORPA_RETURN_IF_ERROR(ReadLeaf(batch, k, &leaf));
      const std::vector<IndexEntry>& entries = leaf.entries;
      if (k == 0) {
        if (!entries.empty()) batch.first_entry = entries.front();
      } else if (last && !entries.empty() && CompareEntries(*last, entries.front()) >= 0) {
        return Status::Corrupt("page d'index " + std::to_string(batch.leaves[k]) +
                               " : sa première entrée ne suit pas la dernière de la page d'index " +
                               std::to_string(batch.leaf_before[k]));
      }
      ++batch.leaves_read;
      last = entries.empty() ? std::nullopt : std::optional<IndexEntry>(entries.back());
      batch.last_entry = last;
      for (size_t i = k == 0 ? batch.first_position : 0; i < entries.size(); ++i) {
        const std::vector<uint8_t>& key = entries[i].key;
        if (key.size() < seek.size() || !std::equal(seek.begin(), seek.end(), key.begin())) {
          batch.ended = true;
          return Status::Ok();
        }
        batch.rows.push_back(entries[i].row);
      }
    }
    return Status::Ok();
  }

  // What ResolveRow gives, the page of the row before kept parsed: the rows
  // of an index seek on one value come page after page.
  Result<Bytes> RowAt(Batch& batch, RowLocation where, std::optional<DataPage>* last, PageRef* holder) {
    if (!*last || (*last)->page_number() != where.page) {
      last->reset();
      Result<PageRef> page = PageOf(batch, where.page);
      if (page.ok()) {
        Result<DataPage> dp = DataPage::Parse(format_, where.page, *page);
        if (dp.ok() && dp->owner() == q_.table_.tdef_page) *last = std::move(dp).value();
      }
    }
    if (*last) {
      ZORPA_ASSIGN_OR_RETURN(SlotInfo s, (*last)->Slot(where.slot));
      if (s.deleted()) return Status::NotFound("l'enregistrement a été supprimé", errors::kRecordDeleted);
      if (!s.moved_away()) {
        *holder = (*last)->page();
        return (*last)->Row(s);
      }
    }
    // A moved row, or a page that is not this table's: ResolveRow's own way, and its words.
    auto read = [&](uint32_t number) { return PageOf(batch, number); };
    return ResolveRowWith(format_, q_.table_, where, read, holder);
  }

  Status WorkFromIndex(Batch& batch, std::vector<RawField>* fields, std::vector<Value>* values,
                       Pool* pool) {
    const Status found = FindRows(batch);
    // The rows' pages, in order; rows of an index seek on one value lie in
    // the order of their pages.
    for (const RowLocation& r : batch.rows) batch.pages.push_back(r.page);
    std::sort(batch.pages.begin(), batch.pages.end());
    batch.pages.erase(std::unique(batch.pages.begin(), batch.pages.end()), batch.pages.end());
    ReadPages(batch, pool);
    std::optional<DataPage> last_page;
    for (const RowLocation& where : batch.rows) {
      PageRef holder;
      Result<Bytes> row = RowAt(batch, where, &last_page, &holder);
      if (!row.ok()) {
        if (row.status().code() == Code::kNotFound) continue;  // deleted since the index said so
        return row.status();
      }
      ZORPA_RETURN_IF_ERROR(Take(where, *row, fields, values, &batch.out));
    }
    return found;
  }

  // What TableScan does, over the batch's pages.
  Status WorkScan(Batch& batch, std::vector<RawField>* fields, std::vector<Value>* values) {
    for (size_t i = 0; i < batch.pages.size(); ++i) {
      const uint32_t number = batch.pages[i];
      if (batch.in_place[i]) {
        const Bytes bytes(batch.in_place[i], format_.page_size);
        ZORPA_RETURN_IF_ERROR(WorkScanPage(DataPage::ParseInPlace(format_, number, bytes), fields, values, &batch.out));
        continue;
      }
      ZORPA_ASSIGN_OR_RETURN(PageRef page, PageThroughPager(number));
      ZORPA_RETURN_IF_ERROR(WorkScanPage(DataPage::Parse(format_, number, std::move(page)), fields, values, &batch.out));
    }
    return Status::Ok();
  }

  Status WorkScanPage(const Result<DataPage>& dp, std::vector<RawField>* fields, std::vector<Value>* values,
                      std::string* out) {
    // Pages in the map that no longer hold this table's rows are not ours to read.
    if (!dp.ok() || dp->owner() != q_.table_.tdef_page) return Status::Ok();
    const uint32_t number = dp->page_number();
    for (uint16_t slot = 0; slot < dp->slot_count(); ++slot) {
      ZORPA_ASSIGN_OR_RETURN(SlotInfo s, dp->Slot(slot));
      if (s.flags & kSlotSkip) continue;  // deleted, or reached through its header
      if (!s.moved_away()) {
        ZORPA_RETURN_IF_ERROR(Take(RowLocation{number, slot}, dp->Row(s), fields, values, out));
        continue;
      }
      PageRef holder;
      auto read = [&](uint32_t n) { return PageThroughPager(n); };
      ZORPA_ASSIGN_OR_RETURN(Bytes row, ResolveRowWith(format_, q_.table_, RowLocation{number, slot}, read, &holder));
      ZORPA_RETURN_IF_ERROR(Take(RowLocation{number, slot}, row, fields, values, out));
    }
    return Status::Ok();
  }

  Query& q_;
  const RowSink& sink_;
  const Format& format_;
  // For `format_stored`: the columns the WHERE reads, and the result's long
  // values that its test does not read already.
  std::vector<size_t> tested_columns_, long_columns_;
  // This run's number, never given to another run of the process.
  const uint64_t run_id_ = ++last_run_id;
  std::mutex pager_mutex_;
  // Page buffers used again from batch to batch, one set per worker.
  std::vector<WorkerPages> workers_pages_;

  // An index seek's walk along the leaf chain.
  uint32_t next_leaf_ = 0, previous_leaf_ = 0;
  size_t first_position_ = 0;
  std::unordered_set<uint32_t> leaves_seen_;
  // What HandOn has seen of the batches handed on.
  bool handed_any_ = false, over_ = false;
  std::optional<IndexEntry> last_entry_;

  // The scan's pages, and where the next batch starts.
  std::vector<uint32_t> scan_pages_;
  size_t next_scan_page_ = 0;
  bool finished_reading_ = false;

  std::mutex queue_mutex_;
  std::condition_variable work_ready_, batch_done_;
  std::deque<std::unique_ptr<Batch>> queue_;  // in the result's order, the one to hand on first
  size_t handed_out_ = 0;                     // the first queue_ entries taken by a worker
  std::vector<std::string> spare_outs_;       // emptied buffers of batches handed on
  bool stopping_ = false;
};

Status Query::RunHere(const RowSink& sink) {
  std::string piece;
  while (Next()) {
    sink.format(location_, values_, &piece);
    if (piece.size() >= kPieceBytes) {
      ZORPA_RETURN_IF_ERROR(sink.hand_on(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) ZORPA_RETURN_IF_ERROR(sink.hand_on(piece));
  return status_;
}

Status Query::RunInParallel(const RowSink& sink, unsigned threads) {
  ReadScope reading(db_.pager());
  ZORPA_RETURN_IF_ERROR(reading.status());
  if (!status_.ok()) return status_;
  // A seek of two keys (one per position rule of text keys) is rare enough to run here.
  if (sorted_ || scan_ || cursor_started_ || seek_next_ > 0 || never_matches_ || db_.pager().in_write() ||
      (index_ && seek_keys_.size() != 1))
    return RunHere(sink);
  if (threads == 0) threads = UsableProcessors();
  Status s = ParallelRun(*this, sink).Run(threads);
  // Every row has been given: Next has none left.
  never_matches_ = true;
  if (!s.ok()) status_ = s;
  return s;
}

}  // namespace zorpa::jet
