// The external sort: records of fixed or variable length under a multi-segment
// key are passed one at a time and taken back one at a time in key order. They
// are held in memory while they fit the memory budget; past it each memory load
// is written, sorted, to a private work file as a run (or extends the last run
// when it begins at or above that run's last record), and the runs are merged
// in passes until the merge width (budget / 65,024 - 1) remains, then merged
// into the caller's hands.
// Callers: collections (tables/collection.cpp), the record-file tools.
// Thread safety: a context belongs to one thread. The trace log and the
// work-file sequence numbers are process-wide and guarded.
//
// Order of equal keys: with the equal-keys flag records with equal keys come
// back in the order they were passed, across runs and merge passes too. Without
// it, within one memory load, the first record passed comes back first and the
// others newest first.
//
// Work file: 512-byte blocks; runs are written and read in buffers of 127
// blocks (65,024 bytes) holding records as a little-endian u32 length and the
// record bytes; 0xFFFFFFFF, or fewer than 4 bytes left, ends a buffer's data,
// and a record may continue into the run's next buffer. Buffers already read
// are reused by the writer, so the file stays near the size of the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::kdx {

// Sort statuses (odd = success). The engine's status table carries each as 200
// plus the code (kdx/status.h, SORTNOMORE ...).
enum : int {
  kSortSuccess = 1,
  kSortNoMore = 2,        // "SORT Error - No more sorted records"
  kSortNoSpace = 4,       // memory full: a run is written (internal)
  kSortNoBranch = 6,
  kSortNoCopy = 8,
  kSortNoMerge = 10,
  kSortNoMemory = 18,     // "SORT Error - Insufficient Memory for allocation"
  kSortWorkingSet = 20,
  kSortOpenError = 22,    // the work file cannot be created
  kSortSeekError = 24,
  kSortReadError = 26,    // a failed or short read of the work file
  kSortEndOfList = 28,
  kSortWriteError = 30,   // a failed write of the work file (full disk included)
};

// A caller's comparison of one segment: negative, 0 or positive as a orders
// before, with or after b. `size` is the segment's size.
using utlsort_compare_fn = int (*)(const void* a, const void* b, uint32_t size);

// The caller's description of one key segment (32 bytes).
struct utlsort_segment_def {
  utlsort_compare_fn compare;  // null unless the data type has no built-in comparison (9, 10, 39, 40)
  uint32_t size;               // bytes; 16-bit units for types 5 and 6; ignored for number types
  uint32_t data_type;          // 1..41 (kdx KDX_DATATYPE; even codes descending)
  uint32_t offset;             // bytes from the start of the record
  uint32_t reserved1;
  uint32_t extra;              // carried for the caller
  uint32_t reserved2;
};
static_assert(sizeof(utlsort_segment_def) == 32);

struct UtlsortContext;

// Starts a sort. budget: bytes of memory (0: utlsort_memory_limit()); records
// per pool: a sizing hint (raised to 10,000, lowered to fit half the budget);
// record_length: the fixed length, 0 for variable records; equal_keys_in_order:
// 1 keeps equal keys in arrival order. Answers 1 and the context in *out, 0 for
// a refused key segment (a type outside 1..41, types 9/10/39/40 without a
// routine, a routine for a type that has its own, a fixed-length segment ending
// past the record length), or 18 when memory cannot be had.
[[nodiscard]] int utlsort_api_init_userpass(UtlsortContext** out, uint32_t memory_budget, uint32_t records_per_pool,
                                            uint32_t record_length, int equal_keys_in_order, uint32_t segment_count,
                                            const utlsort_segment_def* segments);
// Passes one record (length bytes; for fixed records the fixed length is
// taken). 1, or the work-file status (22, 24, 30) or 18; 2 once records have
// been taken back.
[[nodiscard]] int utlsort_api_pass_record(UtlsortContext* ctx, const void* record, uint32_t length);
// The next record in key order: 1 with its address and length (valid until the
// next call), 2 at the end (also for a sort that received nothing), or the
// first error met (22, 24, 26, 30, 18), which every later call repeats.
[[nodiscard]] int utlsort_api_return_record(UtlsortContext* ctx, const void** record, uint32_t* length);
// Ends the sort at any point: frees everything, closes and deletes the work
// file, switches the trace log off. Always 1; null does nothing.
int utlsort_api_cleanup(UtlsortContext* ctx);

// Puts `count` fixed-length records, held by the caller, in key order by
// permuting the pointers in rows[0..count): the order a sort with the
// equal-keys flag gives when every record fits one memory load (equal keys
// keep their order in rows), without copying a record. 1; 0 for a refused key
// segment (as utlsort_api_init_userpass); 18 when memory cannot be had.
[[nodiscard]] int utlsort_order_rows(uint32_t record_length, uint32_t segment_count,
                                     const utlsort_segment_def* segments, const uint8_t** rows, size_t count);

// Names the work file (before the first run is written); null keeps the
// generated name. A name, once set, stays. 1, or 0 after the first run.
[[nodiscard]] int utlsort_set_tmpfile_name(UtlsortContext* ctx, const char* name);
// Runs on the run list (written, not yet merged).
[[nodiscard]] uint32_t utlsort_run_count(const UtlsortContext* ctx);
// The default budget: the smaller of a fifth of the physical memory and nine
// tenths of the address space, each capped at 2,147,483,647.
[[nodiscard]] uint32_t utlsort_memory_limit();

// What a sort did so far (tests and the trace).
struct UtlsortStats {
  uint64_t records_passed = 0;
  uint64_t records_written = 0;   // to runs
  uint64_t records_returned = 0;
  uint32_t runs_created = 0;
  uint32_t merge_passes = 0;
  uint32_t merge_width = 0;
  bool work_file_created = false;
  char work_file_name[256] = {};  // cut to fit
};
void utlsort_stats(const UtlsortContext* ctx, UtlsortStats* out);

// The text of a sort status: 1 and *text, or 0 for a status not in the table.
[[nodiscard]] int utlsort_status_text(int status, const char** text);

// The trace log: every API entry writes "%s (%d)" with its name and call count.
// 1, or 0 when the file cannot be made (it is created private, never through a
// symbolic link). log_off writes the memory figures and closes it.
[[nodiscard]] int utlsort_log_on(const char* file_name);
void utlsort_log_off();

}  // namespace tv::kdx
