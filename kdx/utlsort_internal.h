// The external sort's context, shared by its two halves: the memory load, keys
// and API (utlsort.cpp) and the work file, runs and merge (utlsort_runs.cpp).
// Internal to kdx/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kdx/utlsort.h"

namespace tv::kdx::sortimpl {

inline constexpr uint32_t kBlockSize = 512;
inline constexpr uint32_t kRunBufferBlocks = 127;
inline constexpr uint32_t kRunBufferSize = kBlockSize * kRunBufferBlocks;  // 0xFE00
inline constexpr uint32_t kEndOfBuffer = 0xFFFFFFFFu;

struct Segment {
  utlsort_compare_fn compare;  // the caller's, or null for the built-in one
  uint32_t size;               // bytes (units for types 5 and 6)
  uint32_t type;
  uint32_t offset;
  uint32_t last;               // last byte position the segment reads
  uint32_t extra;
};

// One record of the memory load: an order-preserving 8-byte prefix of the
// first key segment (0 when that segment has none), the copy and its length.
struct Slot {
  uint64_t prefix;
  const uint8_t* rec;
  uint32_t len;
  uint32_t pad;
};

// A run on the work file: the first block of each of its buffers, in order,
// and, while it is a merge input, its read state.
struct Run {
  std::vector<uint32_t> buffers;
  size_t next_buffer = 0;              // next buffer to read
  std::unique_ptr<uint8_t[]> input;    // kRunBufferSize bytes while an input
  uint32_t pos = 0;                    // read position in input
  uint32_t fill = 0;                   // bytes valid in input (kRunBufferSize once read)
  std::vector<uint8_t> gather;         // a record spanning buffers
  const uint8_t* cur = nullptr;        // current record
  uint32_t cur_len = 0;
  uint32_t order = 0;                  // place in the merge set: ties go to the lower
};

}  // namespace tv::kdx::sortimpl

namespace tv::kdx {

struct UtlsortContext {
  // Keys and records.
  std::vector<sortimpl::Segment> segments;
  uint32_t record_length = 0;      // 0: variable records
  bool keep_arrival_order = false;
  bool prefix_usable = false;      // the first segment gives an order-preserving prefix
  // Memory.
  uint64_t budget = 0;
  uint64_t in_use = 0;             // counted bytes (allocations rounded up to 16)
  uint32_t records_per_pool = 0;
  // The memory load.
  std::vector<sortimpl::Slot> slots;
  std::vector<std::unique_ptr<uint8_t[]>> chunks;  // record space
  std::vector<uint64_t> chunk_sizes;
  uint64_t chunk_fill = 0;         // bytes used in the newest chunk
  uint64_t chunk_step = 0;         // bytes of a new chunk
  bool load_in_order = true;       // every record so far at or above the one before
  bool load_sorted = false;        // the load has been put in order (output phase)
  size_t walk = 0;                 // next slot returned from memory
  // Phases.
  bool returning = false;          // a record was taken back: no more passing
  bool merging = false;            // records come from the final merge
  int error = 0;                   // first work-file or memory error; repeated
  // Work file and runs.
  std::string file_name;
  bool name_from_caller = false;
  int fd = -1;
  uint32_t next_free_block = 0;
  std::vector<uint32_t> free_blocks;                   // buffers read, reusable
  std::vector<std::unique_ptr<sortimpl::Run>> runs;    // the run list (creation order)
  sortimpl::Run* output = nullptr;                     // the run being written
  std::vector<uint8_t> output_last;                    // its last record (for extension)
  std::unique_ptr<uint8_t[]> out_buf;                  // kRunBufferSize
  uint32_t out_fill = 0;
  // Merge.
  uint32_t merge_width = 2;
  std::vector<std::unique_ptr<sortimpl::Run>> input_runs;  // runs still to merge
  size_t input_next = 0;
  std::vector<std::unique_ptr<sortimpl::Run>> set;         // the merge set being merged
  std::vector<uint32_t> heap;                              // indexes into set
  int head = -1;                                           // input returned last, to advance
  bool in_pass = false;
  // Statistics.
  UtlsortStats stats;
  uint64_t comparisons = 0;
};

namespace sortimpl {

// Compares two records by the context's segments (variable records: over the
// bytes both hold, then the longer is the greater).
int compare_records(UtlsortContext* c, const uint8_t* a, uint32_t alen, const uint8_t* b, uint32_t blen);

// Counts an allocation of n bytes (rounded to 16) against the budget; false
// when it would pass the budget and `refuse` is set.
bool count_memory(UtlsortContext* c, uint64_t n, bool refuse);
void uncount_memory(UtlsortContext* c, uint64_t n);

// Puts the memory load in order (and the equal-key order without the flag).
void order_load(UtlsortContext* c);
// Empties the memory load.
void clear_load(UtlsortContext* c);

// Writes the memory load as a run (new, or extending the current output run).
// 1 or the work-file status.
int flush_run(UtlsortContext* c);
// The output phase over runs: the first call writes the last run and merges
// passes; each call returns the next record. 1, 2 at the end, or an error.
int return_record_merge(UtlsortContext* c, const void** rec, uint32_t* len);
// Closes and removes the work file and frees the runs.
void close_work_file(UtlsortContext* c);

// The trace line of an API entry (does nothing while the log is off).
void trace(const char* entry);

}  // namespace sortimpl
}  // namespace tv::kdx
