// FDA, the string heap: the blocks that descriptors own (state 'A'). Fixed size
// classes (SMALL 32..128, MEDIUM 256..65,536) cut from zeroed arenas and reused
// from per-bucket free lists; LARGE blocks from a 32 MiB pool or straight from the
// C heap. fda$init discards the whole heap when a program's variables are
// re-created. Also owns the string statistics counters.
// Thread safety: the heap's owner (the thread that last ran fda$init, or else the
// first to use it: the interpreter) keeps the SMALL and MEDIUM blocks it frees on
// per-size free lists of its own and reuses them without a lock; everything else
// -- other threads, new blocks, LARGE blocks -- goes through one mutex, so service
// threads that build texts (mail, SMTP, TCP) may allocate alongside the
// interpreter. Free lists are threaded through the freed blocks and never fill
// up. fda$init requires that no other thread uses the heap meanwhile. Counters
// are relaxed.
//
// Invariants (cited as "invariant (N)"):
//  (1) Every block is preceded by an FdaHeader; the caller's address is just
//      after it.
//  (2) A live block carries kFdaMagic; a block on a free list (or freed LARGE
//      pool space) carries kFdaFreedMagic, so a second free is detected and ends
//      in SYS$FAIL; a free-list pop restores kFdaMagic.
//  (3) Headers are read only inside memory the heap owns (an arena, the large
//      pool, or a live direct block): an address outside them is not an FDA block
//      and is ignored, never dereferenced.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tv::runtime {

inline constexpr uint64_t kFdaMagic = 0x70B97A1D1EAB3;
inline constexpr uint64_t kFdaFreedMagic = 0x70B97A1D1EAB3 ^ 0xF4EEDF4EEDull;
inline constexpr int64_t kFdaMaxRequest = 20'000'000'000;

enum : uint8_t { kFdaSmall = 0, kFdaMedium = 1, kFdaLarge = 2 };

// The header in front of every block. Its fields are packed one after the other;
// 4 bytes of padding at the end keep every block 16-byte aligned (array storage
// of REAL and INTEGER values lives in FDA blocks too).
struct __attribute__((packed)) FdaHeader {
  uint64_t magic;        // kFdaMagic live, kFdaFreedMagic freed
  uint8_t size_class;    // kFdaSmall / kFdaMedium / kFdaLarge
  uint8_t bucket;        // SMALL 0..3, MEDIUM 0..8, LARGE 0
  uint8_t direct;        // LARGE: 1 from the C heap, 0 from the large pool
  uint8_t reused;        // 1 once handed out again from a free list
  uint64_t size;         // request rounded up to a multiple of 8
  uint64_t sequence;     // 0
  uint32_t pad;          // 0
};
static_assert(sizeof(FdaHeader) == 32);

// Discards the whole heap and builds it anew (first arena 16 MiB). Working
// descriptors (runtime/working_descriptors.h) are emptied first.
void fda$init();

// A block for n bytes, usable size through usable_out; null for n == 0 or when
// memory cannot be had. n above 20,000,000,000 ends in SYS$FAIL.
void* fda$allocate(int64_t n, int64_t* usable_out);

// Gives a block back. Null and addresses that are not FDA blocks are ignored;
// a block freed twice ends in SYS$FAIL.
void fda$deallocate(void* address);

// When *slot is not null: deallocates it and clears the slot.
void fda$free_ptr(void** slot);
template <class T>
void fda$free_ptr(T** slot) { fda$free_ptr(reinterpret_cast<void**>(slot)); }

// Moves the block in *slot into one of at least n bytes (never fewer than its
// recorded size). 1, or 0 (slot not an FDA block, or no memory: old block kept).
[[nodiscard]] int fda$reallocate(void** slot, int64_t n);

// ---- Statistics counters (shown and cleared by fda$statistics) --------------------
#define TV_STRING_COUNTERS(X)                                             \
  X(kFdaAllocateCalls, "FDA Allocate calls")                              \
  X(kFdaDeallocateCalls, "FDA Deallocate calls")                          \
  X(kFdaDirectOsAllocations, "FDA Direct OS memory allocations")          \
  X(kFdaFreeListReuse, "FDA Free List Reuse Count")                       \
  X(kNewlyAllocatedStrings, "Newly allocated strings")                    \
  X(kShortStrings, "Short strings")                                       \
  X(kReusedStrings, "Reused strings")                                     \
  X(kQuickAppend, "Quick append")                                         \
  X(kPreExpandedBuffers, "Pre-expanded buffer count")                     \
  X(kNoCopyReferenced, "No copy -- referenced instead")                   \
  X(kNoCopySidsMatched, "No copy -- SIDs matched")                        \
  X(kNoCopyDupsDetected, "No copy -- dups detected")                      \
  X(kCompareSidsEqual, "Compare SIDs equal")                              \
  X(kCompareSidsHintFound, "Compare SIDs hint found")                     \
  X(kCompareSidsHintFailed, "Compare SIDs hint failed")                   \
  X(kHashValueMiss, "Hash value miss")                                    \
  X(kNocaseQuick, "Nocase quick")                                         \
  X(kNocaseSlow, "Nocase slow")

enum class StringCounter : int {
#define TV_X(name, label) name,
  TV_STRING_COUNTERS(TV_X)
#undef TV_X
  kCount
};

namespace detail {
extern std::atomic<int64_t> string_counters[int(StringCounter::kCount)];
}
// +1. Statistics only: a relaxed load and store (no locked instruction on the
// string paths); a rare lost increment between threads is acceptable.
inline void string_count(StringCounter c) {
  std::atomic<int64_t>& v = detail::string_counters[int(c)];
  v.store(v.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
[[nodiscard]] int64_t string_counter(StringCounter c);
[[nodiscard]] const char* string_counter_label(StringCounter c);
void string_counters_clear();

// Heap facts for tests and printouts.
struct FdaShape {
  int64_t arena_count;     // arenas made since the last fda$init
  int64_t arena_total;     // their total bytes
  int64_t large_pool_used; // bytes cut from the large pool
};
[[nodiscard]] FdaShape fda_shape();

}  // namespace tv::runtime
