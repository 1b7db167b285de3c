// The external sort's work file, runs and merge. Invariants:
//  (1) A buffer on the work file is written whole (127 blocks) or the sort is
//      in error; a read that brings back fewer bytes is an error (26), never a
//      shorter run.
//  (2) A buffer's blocks go on the free list only after the buffer was read
//      into a merge input, so the writer never overwrites unread data.
//  (3) Runs are kept in arrival order (the run list is in creation order and a
//      load only ever extends the newest run), and merge ties go to the input
//      that came first, so equal keys keep their order through every pass.
//  (4) After any work-file or memory error the context stays in error.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "kdx/utlsort_internal.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/textfile.h"

namespace tv::kdx::sortimpl {

namespace {

std::atomic<uint32_t> g_sequence{0};  // work-file names of this process

void store_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t fetch_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Creates the work file new and private (never through a symbolic link): in
// the user's own temporary folder under a fresh name, or under the caller's
// name, replacing a file of that name.
int open_work_file(UtlsortContext* c) {
  using namespace platform;
  const uint32_t flags = kFileRead | kFileWrite | kFileCreate | kFileExclusive | kFilePrivate;
  int fd = -1;
  if (c->name_from_caller) {
    int e = file_open(c->file_name.c_str(), flags, &fd);
    if (e == EEXIST) {
      (void)file_remove(c->file_name.c_str());
      e = file_open(c->file_name.c_str(), flags, &fd);
    }
    if (e != 0) return kSortOpenError;
  } else {
    std::string folder;
    if (user_temp_folder(&folder) != 0) return kSortOpenError;
    int e = EEXIST;
    for (int tries = 0; tries < 1000 && e == EEXIST; ++tries) {
      char name[64];
      std::snprintf(name, sizeof name, "UTLSORTTEMPFILE%08X%08X.TMP", current_tid(), ++g_sequence);
      c->file_name = folder + name;
      e = file_open(c->file_name.c_str(), flags, &fd);
    }
    if (e != 0) {
      c->file_name.clear();
      return kSortOpenError;
    }
  }
  c->fd = fd;
  c->stats.work_file_created = true;
  return kSortSuccess;
}

// Writes the output buffer whole to a reused or a new place and appends it to
// the run. Invariant (1).
int write_buffer(UtlsortContext* c, Run* run) {
  uint32_t block;
  if (!c->free_blocks.empty()) {
    block = c->free_blocks.back();
    c->free_blocks.pop_back();
  } else {
    block = c->next_free_block;
  }
  if (platform::file_pwrite(c->fd, c->out_buf.get(), kRunBufferSize, uint64_t{block} * kBlockSize) != 0)
    return kSortWriteError;
  c->next_free_block = std::max(c->next_free_block, block + kRunBufferBlocks);
  run->buffers.push_back(block);
  c->out_fill = 0;
  return kSortSuccess;
}

// A u32 length and the record; a record continues into the next buffer when it
// does not fit, and a buffer with fewer than 4 bytes left is written at once.
int put_record(UtlsortContext* c, Run* run, const uint8_t* rec, uint32_t len) {
  store_u32(c->out_buf.get() + c->out_fill, len);
  c->out_fill += 4;
  for (;;) {
    const uint32_t n = std::min(len, kRunBufferSize - c->out_fill);
    if (n > 0) std::memcpy(c->out_buf.get() + c->out_fill, rec, n);
    c->out_fill += n;
    rec += n;
    len -= n;
    if (len == 0) break;
    if (int st = write_buffer(c, run); st != kSortSuccess) return st;
  }
  if (kRunBufferSize - c->out_fill < 4) return write_buffer(c, run);
  return kSortSuccess;
}

// Ends the run's current buffer: the end mark after its data, then the write.
int end_run(UtlsortContext* c, Run* run) {
  if (c->out_fill == 0) return kSortSuccess;
  store_u32(c->out_buf.get() + c->out_fill, kEndOfBuffer);
  return write_buffer(c, run);
}

// The run's next buffer into its input; 28 when the run has no more.
int read_buffer(UtlsortContext* c, Run* r) {
  if (r->next_buffer >= r->buffers.size()) return kSortEndOfList;
  const uint32_t block = r->buffers[r->next_buffer++];
  size_t done = 0;
  if (platform::file_pread(c->fd, r->input.get(), kRunBufferSize, uint64_t{block} * kBlockSize, &done) != 0 ||
      done != kRunBufferSize)
    return kSortReadError;
  c->free_blocks.push_back(block);  // invariant (2)
  r->pos = 0;
  r->fill = kRunBufferSize;
  return kSortSuccess;
}

// The run's next record into cur/cur_len; 28 when the run is exhausted.
int read_record(UtlsortContext* c, Run* r) {
  for (;;) {
    if (r->fill - r->pos < 4) {
      if (int st = read_buffer(c, r); st != kSortSuccess) return st;
      continue;
    }
    const uint32_t len = fetch_u32(r->input.get() + r->pos);
    if (len == kEndOfBuffer) {
      r->pos = r->fill;
      continue;
    }
    r->pos += 4;
    if (len <= r->fill - r->pos) {
      r->cur = r->input.get() + r->pos;
      r->cur_len = len;
      r->pos += len;
      return kSortSuccess;
    }
    // A record spanning buffers is gathered; its end missing is damage.
    r->gather.resize(len);
    uint32_t copied = r->fill - r->pos;
    std::memcpy(r->gather.data(), r->input.get() + r->pos, copied);
    r->pos = r->fill;
    while (copied < len) {
      int st = read_buffer(c, r);
      if (st == kSortEndOfList) return kSortReadError;
      if (st != kSortSuccess) return st;
      const uint32_t n = std::min(len - copied, r->fill);
      std::memcpy(r->gather.data() + copied, r->input.get(), n);
      copied += n;
      r->pos = n;
    }
    r->cur = r->gather.data();
    r->cur_len = len;
    return kSortSuccess;
  }
}

// Heap order of the merge set: a after b. Ties go to the earlier input, (3).
struct After {
  UtlsortContext* c;
  bool operator()(uint32_t a, uint32_t b) const {
    const Run* x = c->set[a].get();
    const Run* y = c->set[b].get();
    const int r = compare_records(c, x->cur, x->cur_len, y->cur, y->cur_len);
    return r > 0 || (r == 0 && x->order > y->order);
  }
};

void drop_input(UtlsortContext* c, Run* r) {
  if (r->input) {
    r->input.reset();
    uncount_memory(c, kRunBufferSize);
  }
  std::vector<uint8_t>().swap(r->gather);
}

void end_set(UtlsortContext* c) {
  for (auto& r : c->set) drop_input(c, r.get());
  c->set.clear();
  c->heap.clear();
  c->head = -1;
}

// Takes up to the merge width of runs into a new merge set with their first
// records; in a pass, ends the output run and starts a new one. 2 when no run
// is left.
int start_set(UtlsortContext* c) {
  end_set(c);
  if (c->in_pass && c->output != nullptr) {
    if (int st = end_run(c, c->output); st != kSortSuccess) return st;
    c->output = nullptr;
  }
  while (c->heap.empty()) {
    if (c->input_next >= c->input_runs.size()) return kSortNoMore;
    c->set.clear();
    for (uint32_t k = 0; k < c->merge_width && c->input_next < c->input_runs.size(); ++k) {
      std::unique_ptr<Run> r = std::move(c->input_runs[c->input_next++]);
      r->input.reset(new (std::nothrow) uint8_t[kRunBufferSize]);
      if (!r->input) return kSortNoMemory;
      (void)count_memory(c, kRunBufferSize, false);  // merge buffers are counted, never refused
      r->order = k;
      r->pos = r->fill = 0;
      const int st = read_record(c, r.get());
      if (st == kSortSuccess) {
        c->heap.push_back(static_cast<uint32_t>(c->set.size()));
      } else if (st == kSortEndOfList) {
        drop_input(c, r.get());
      } else {
        return st;
      }
      c->set.push_back(std::move(r));
    }
  }
  std::make_heap(c->heap.begin(), c->heap.end(), After{c});
  if (c->in_pass) {
    c->runs.push_back(std::make_unique<Run>());
    c->output = c->runs.back().get();
    ++c->stats.runs_created;
  }
  return kSortSuccess;
}

// The next record of the merge: advances the input returned last, then
// answers the smallest current record (starting a new set when one ends).
int merge_next(UtlsortContext* c, const void** rec, uint32_t* len) {
  if (c->head >= 0) {
    Run* r = c->set[static_cast<size_t>(c->head)].get();
    c->head = -1;
    std::pop_heap(c->heap.begin(), c->heap.end(), After{c});
    const int st = read_record(c, r);
    if (st == kSortSuccess) {
      std::push_heap(c->heap.begin(), c->heap.end(), After{c});
    } else if (st == kSortEndOfList) {
      c->heap.pop_back();
      drop_input(c, r);
    } else {
      return st;
    }
  }
  if (c->heap.empty()) {
    if (int st = start_set(c); st != kSortSuccess) return st;
  }
  const uint32_t top = c->heap.front();
  const Run* r = c->set[top].get();
  *rec = r->cur;
  *len = r->cur_len;
  c->head = static_cast<int>(top);
  return kSortSuccess;
}

// One merge pass: every set of up to the merge width of runs becomes one run.
int merge_pass(UtlsortContext* c) {
  ++c->stats.merge_passes;
  c->input_runs = std::move(c->runs);
  c->runs.clear();
  c->input_next = 0;
  c->in_pass = true;
  c->output = nullptr;
  for (;;) {
    const void* rec = nullptr;
    uint32_t len = 0;
    const int st = merge_next(c, &rec, &len);
    if (st == kSortNoMore) break;
    if (st != kSortSuccess) return st;
    if (int w = put_record(c, c->output, static_cast<const uint8_t*>(rec), len); w != kSortSuccess) return w;
  }
  if (c->output != nullptr)
    if (int st = end_run(c, c->output); st != kSortSuccess) return st;
  c->output = nullptr;
  c->in_pass = false;
  end_set(c);
  c->input_runs.clear();
  c->input_next = 0;
  return kSortSuccess;
}

}  // namespace

int flush_run(UtlsortContext* c) {
  if (c->slots.empty()) return kSortSuccess;
  if (c->fd < 0) {
    if (int st = open_work_file(c); st != kSortSuccess) return st;
    c->out_buf.reset(new (std::nothrow) uint8_t[kRunBufferSize]);
    if (!c->out_buf) return kSortNoMemory;
    (void)count_memory(c, kRunBufferSize, false);
    c->out_fill = 0;
  }
  order_load(c);
  const Slot& first = c->slots.front();
  if (c->output == nullptr ||
      compare_records(c, first.rec, first.len, c->output_last.data(), static_cast<uint32_t>(c->output_last.size())) <
          0) {
    c->runs.push_back(std::make_unique<Run>());
    c->output = c->runs.back().get();
    ++c->stats.runs_created;
  }
  for (const Slot& s : c->slots)
    if (int st = put_record(c, c->output, s.rec, s.len); st != kSortSuccess) return st;
  const Slot& last = c->slots.back();
  c->output_last.assign(last.rec, last.rec + last.len);
  if (int st = end_run(c, c->output); st != kSortSuccess) return st;
  c->stats.records_written += c->slots.size();
  clear_load(c);
  return kSortSuccess;
}

int return_record_merge(UtlsortContext* c, const void** rec, uint32_t* len) {
  try {
    if (!c->merging) {
      c->merging = true;
      if (int st = flush_run(c); st != kSortSuccess) return st;
      // The memory load is done with: its room goes to the merge buffers.
      uncount_memory(c, c->slots.capacity() * (sizeof(Slot) + sizeof(Slot) / 2));
      std::vector<Slot>().swap(c->slots);
      c->output = nullptr;
      while (c->runs.size() > c->merge_width)
        if (int st = merge_pass(c); st != kSortSuccess) return st;
      c->input_runs = std::move(c->runs);
      c->runs.clear();
      c->input_next = 0;
      c->in_pass = false;
      c->head = -1;
    }
    const int st = merge_next(c, rec, len);
    if (st == kSortSuccess) ++c->stats.records_returned;
    return st;
  } catch (const std::bad_alloc&) {
    return kSortNoMemory;
  }
}

void close_work_file(UtlsortContext* c) {
  end_set(c);
  c->runs.clear();
  c->input_runs.clear();
  c->output = nullptr;
  if (c->fd >= 0) {
    platform::file_close(c->fd);
    c->fd = -1;
    (void)platform::file_remove(c->file_name.c_str());
  }
}

}  // namespace tv::kdx::sortimpl
