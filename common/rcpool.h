// Segmented pools: the common library's allocator for memory several processes
// reach (a global pool, kind 2, whose segments are named sections) and its general
// allocator inside one process (a local pool, kind 1). Everything inside a pool
// refers to other things by a 64-bit pool address, (segment index << shift) |
// offset, never by a pointer, because each process maps the segments at its own
// addresses. Each process keeps a private pool object (RcPool) per pool, which
// knows where this process mapped each segment.
//
// Thread and process safety: every allocation, free, segment addition and
// synchronisation takes the pool lock in the control block (an IPCLOCK_DEF, timed,
// dead holders taken over) for its whole duration. The process's pool list has
// its own lock, never held while a pool lock is taken. The list primitives take
// no lock; callers that keep their own lists in a pool guard them themselves.
//
// Shared layout (little-endian; stored in sections and backing files):
//  (1) The first segment starts with the control block RCPOOL_DEF, a "STRT"
//      block of data size C = G - 48 with G = round-up(1036 + 16 x lists, granule).
//  (2) Every block is a 24-byte start bookend {size, type, 16 reserved}, its data
//      rounded up to the granule, and an end bookend with the same size and type.
//  (3) Every segment begins with a "STRT" block and ends with an "END " block of
//      size 0 in its last 48 usable bytes; merging never crosses them.
//  (4) Free and look-aside blocks keep their {next, previous} list entry in the
//      first 16 bytes of their data. The free list is ordered by size, largest first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kdx_status.h"
#include "common/oshandle.h"
#include "common/owner_lock.h"

namespace tv::common {

// Bookend types, four ASCII characters in memory order (stored -- never renumber).
inline constexpr uint32_t kBookStrt = 0x54525453;   // "STRT"
inline constexpr uint32_t kBookEnd = 0x20444E45;    // "END "
inline constexpr uint32_t kBookUsed = 0x44455355;   // "USED"
inline constexpr uint32_t kBookFree = 0x45455246;   // "FREE"
inline constexpr uint32_t kBookZero = 0x4F52455A;   // "ZERO"
inline constexpr uint32_t kBookLka = 0x20414B4C;    // "LKA "

// Control-block flags (stored).
inline constexpr uint32_t kPoolNoGrow = 0x02;
inline constexpr uint32_t kPoolFillSlack = 0x10;
inline constexpr uint32_t kPoolReport = 0x40;
inline constexpr uint32_t kPoolResetLock = 0x80000000u;

inline constexpr uint32_t kPoolLocal = 1;
inline constexpr uint32_t kPoolGlobal = 2;
inline constexpr uint64_t kFreeListHead = 24;   // pool address of the free-list head

struct RCPOOL_BOOKEND {
  uint32_t size;          // data size asked for (free blocks: the rounded size)
  uint32_t type;          // kBook*
  uint8_t reserved[16];   // 0
};
static_assert(sizeof(RCPOOL_BOOKEND) == 24);

// 4-byte aligned: the look-aside heads start at byte 1012 of the control block.
struct __attribute__((packed, aligned(4))) RCPOOL_LIST {
  uint64_t next;   // pool address of the next entry (the head's own when empty)
  uint64_t prev;   // pool address of the previous entry
};
static_assert(sizeof(RCPOOL_LIST) == 16 && alignof(RCPOOL_LIST) == 4);

// The control block at offset 0 of the first segment. Offsets are the stored ones.
struct RCPOOL_DEF {
  RCPOOL_BOOKEND start;          // 0: {C, "STRT"}
  RCPOOL_LIST free_list;         // 24: first (largest) / last free block; 24 when empty
  IPCLOCK_DEF lock;              // 40: pool lock, time-out preset to 30000 ms
  uint8_t reserved1[16];         // 88
  uint32_t flags;                // 104: kPool* flags
  uint32_t lka_heads;            // 108: pool address of the first look-aside head (1012)
  uint32_t granule;              // 112: unit of block sizes (48)
  uint32_t granule2;             // 116: 48, not consulted
  uint32_t lka_limit;            // 120: largest rounded size served by look-aside (8208)
  uint32_t lka_count;            // 124: look-aside lists = limit / granule (171)
  uint32_t seg_slots;            // 128: 2^(31 - shift)
  uint32_t seg_count;            // 132: segments of the pool (read unlocked: atomic)
  uint32_t index_bits;           // 136: 31 - shift
  uint32_t max_block;            // 140: (span - 144) rounded down to the granule
  uint32_t span;                 // 144: 2^shift
  uint32_t shift;                // 148
  uint64_t offset_mask;          // 152: span - 1
  uint32_t first_seg_size;       // 160: bytes
  uint32_t further_seg_size;     // 164: bytes
  uint8_t reserved2[20];         // 168
  char name[32];                 // 188: terminated
  char file[256];                // 220: backing file, terminated; empty for none
  uint8_t user[512];             // 476: the owner's root objects
  uint8_t fill;                  // 988: fill byte (0x7E)
  uint8_t kind;                  // 989: 1 local, 2 global
  uint8_t reserved3[22];         // 990
  // 1012: lka_count look-aside heads (RCPOOL_LIST), then the end bookend at C + 24.
};
static_assert(offsetof(RCPOOL_DEF, free_list) == 24 && offsetof(RCPOOL_DEF, lock) == 40);
static_assert(offsetof(RCPOOL_DEF, flags) == 104 && offsetof(RCPOOL_DEF, lka_heads) == 108);
static_assert(offsetof(RCPOOL_DEF, granule) == 112 && offsetof(RCPOOL_DEF, lka_limit) == 120);
static_assert(offsetof(RCPOOL_DEF, seg_slots) == 128 && offsetof(RCPOOL_DEF, seg_count) == 132);
static_assert(offsetof(RCPOOL_DEF, max_block) == 140 && offsetof(RCPOOL_DEF, span) == 144);
static_assert(offsetof(RCPOOL_DEF, shift) == 148 && offsetof(RCPOOL_DEF, offset_mask) == 152);
static_assert(offsetof(RCPOOL_DEF, first_seg_size) == 160 && offsetof(RCPOOL_DEF, name) == 188);
static_assert(offsetof(RCPOOL_DEF, file) == 220 && offsetof(RCPOOL_DEF, user) == 476);
static_assert(offsetof(RCPOOL_DEF, fill) == 988 && offsetof(RCPOOL_DEF, kind) == 989);
static_assert(offsetof(RCPOOL_DEF, reserved3) + 22 == 1012);

// Where this process mapped one segment.
struct RcPoolSegment {
  uint8_t* base;          // first byte in this process
  uint8_t* last;          // last usable byte
  oshandle section;       // section handle (global pools); 0 local
  uint32_t usable;        // allocated size rounded down to the granule
  uint32_t allocated;     // bytes
  uint32_t reserved;
};
static_assert(sizeof(RcPoolSegment) == 32);

// The process's pool object; its segment descriptors follow it, then (at
// copy_offset) the control copy of G bytes.
struct RcPool {
  RcPool* next;           // the process's pool list
  RcPool* prev;
  uint32_t total_size;    // bytes of the whole object
  uint32_t copy_offset;   // offset of the control copy from the object's start
};
static_assert(sizeof(RcPool) == 24);

using PoolCallback = Status (*)(void* pool, int zero);

// ---- pools (creation, segments, translation) --------------------------------
// 1 made/attached/found, 3 this process built the global pool, 442 a pool of that
// name exists here with the other kind, 0 impossible geometry, 2 no memory, or
// the section's failure (8, 152, 156, 162).
[[nodiscard]] Status rcpool_create(RcPool** pool, uint32_t kind, uint32_t segment_size,
                                   const char* name, const char* backing_file, PoolCallback creator);
void rcpool_delete(RcPool* pool);
[[nodiscard]] Status rcpool_find_by_name(const char* name, RcPool** pool);   // 452
[[nodiscard]] Status rcpool_find_by_kind(uint32_t kind, RcPool** pool);      // 452
[[nodiscard]] Status rcpool_alloc_local(uint32_t size, void** block);        // zeroed
[[nodiscard]] Status rcpool_alloc_local_raw(uint32_t size, void** block);
[[nodiscard]] Status rcpool_free_local(void* block);
[[nodiscard]] Status rcpool_alloc_global(uint32_t size, void** block);
[[nodiscard]] Status rcpool_free_global(void* block);
[[nodiscard]] Status rcpool_alloc_zeroed(RcPool* pool, uint32_t size, void** block);
[[nodiscard]] Status rcpool_init_local(uint32_t handle_growth, uint32_t segment_size);
// Adds a segment (pool lock held): 456 no growth, 450 no slot, or the failure.
[[nodiscard]] Status rcpool_add_segment(RcPool* pool, uint32_t size_wanted);
// Maps the segments other processes added (pool lock held): 1 or 444 / failure.
[[nodiscard]] Status rcpool_sync_segments(RcPool* pool, RCPOOL_DEF* control);
// Pool address to pointer: 432 when the segment is not in the pool. A segment that
// another process added and this one has not mapped yet is mapped first.
[[nodiscard]] Status rcpool_to_address(RcPool* pool, uint64_t address, void** pointer);
[[nodiscard]] Status rcpool_from_address(RcPool* pool, const void* pointer, uint64_t* address);  // 434
[[nodiscard]] Status rcpool_segment_of(RcPool* pool, const void* pointer, RcPoolSegment** desc, uint32_t* index);
[[nodiscard]] Status rcpool_split_address(RcPool* pool, const void* pointer, uint64_t* offset, uint32_t* index);
RCPOOL_DEF* rcpool_control(RcPool* pool);
RCPOOL_DEF* rcpool_control_copy(RcPool* pool);
RcPoolSegment* rcpool_segments(RcPool* pool);
// Creator and attacher initialisers of a first or further segment.
[[nodiscard]] Status rcpool_init_segment(uint32_t size, void* base, oshandle section, void* pool);
[[nodiscard]] Status rcpool_layout_extension(uint32_t size, void* base, oshandle section, void* pool);
[[nodiscard]] Status rcpool_record_first_segment(uint32_t size, void* base, oshandle section, void* pool);
[[nodiscard]] Status rcpool_record_extension(uint32_t size, void* base, oshandle section, void* pool);
uint64_t rcutl_round_up(uint64_t value, uint64_t unit);
// 1 with the bits needed to hold value - 1; 0 when that reaches 32.
[[nodiscard]] Status rcutl_ceil_log2(uint64_t value, uint32_t* result);
// The unit in which sections (and pool segments) are sized.
uint32_t rcutl_allocation_granularity();

// ---- blocks -------------------------------------------------------------------
// 1 free list, 11 look-aside, 13 the pool gained a segment; 438 bad size, 450,
// 458 the pool lock was not taken within its time-out, or a bookend fault.
[[nodiscard]] Status rcpool_alloc(RcPool* pool, uint32_t size, void** data);
// 1, 11 filed on a look-aside list; 432 null; 434, 438, 442, 448 a damaged or
// foreign block (left untouched); 458 lock time-out.
[[nodiscard]] Status rcpool_free(RcPool* pool, void* data);
// The steps of allocation and freeing (pool lock held): look-aside take (11), best
// fit from the free list (450 none), best fit adding a segment on 450, filing a
// freed block (look-aside first, else the free list), merging with free
// neighbours (446 nothing merged), and the free-list position of a block.
[[nodiscard]] Status rcpool_lka_take(RcPool* pool, RCPOOL_DEF* c, uint32_t size, void** data);
[[nodiscard]] Status rcpool_best_fit(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t** block);
[[nodiscard]] Status rcpool_best_fit_grow(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t** block);
[[nodiscard]] Status rcpool_release_block(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* block);
[[nodiscard]] Status rcpool_lka_put(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* block);
[[nodiscard]] Status rcpool_freelist_put(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t* block);
[[nodiscard]] Status rcpool_merge_once(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint8_t** merged);
[[nodiscard]] Status rcpool_merge_all(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint8_t** merged);
[[nodiscard]] Status rcpool_freelist_position(RcPool* pool, RCPOOL_DEF* c, uint8_t* block,
                                              RCPOOL_LIST** predecessor);
[[nodiscard]] Status rcpool_set_bookends(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint32_t size,
                                         uint32_t type, uint32_t expected);   // expected 0 = any
void rcpool_set_control_bookends(RCPOOL_DEF* c, uint32_t size);
Status rcpool_set_bookends_exact(uint8_t* block, uint32_t size, uint32_t type);
[[nodiscard]] Status rcpool_retag_block(RcPool* pool, RCPOOL_DEF* c, void* data, uint32_t size,
                                        uint32_t type, uint32_t expected);
[[nodiscard]] Status rcpool_block_end(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint8_t** end);
[[nodiscard]] Status rcpool_block_end_checked(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint8_t** end);
[[nodiscard]] Status rcpool_block_from_end(RcPool* pool, RCPOOL_DEF* c, uint8_t* end, uint8_t** block);
[[nodiscard]] Status rcpool_check_start(RcPool* pool, RCPOOL_DEF* c, void* data, uint32_t expected,
                                        uint8_t** block);
[[nodiscard]] Status rcpool_check_bookends(RcPool* pool, RCPOOL_DEF* c, void* data, uint32_t expected,
                                           uint8_t** block);
[[nodiscard]] Status rcpool_check_slack(RCPOOL_DEF* c, const uint8_t* end);
[[nodiscard]] Status rcpool_lka_head(RcPool* pool, RCPOOL_DEF* c, uint32_t size, RCPOOL_LIST** head,
                                     uint64_t* head_address);
void rcpool_list_init(RcPool* pool, RCPOOL_LIST* entry);
[[nodiscard]] Status rcpool_list_insert_after(RcPool* pool, RCPOOL_LIST* entry, RCPOOL_LIST* predecessor);
[[nodiscard]] Status rcpool_list_remove(RcPool* pool, RCPOOL_LIST* entry);

// ---- checkers -------------------------------------------------------------------
// Walks every block, the free list and the look-aside lists under the pool lock and
// prints its findings; 1 or the first failure (look-aside, free list, blocks).
// Walks are bounded, so a corrupt cyclic list is reported (440) and not followed.
[[nodiscard]] Status rcpool_check(RcPool* pool, int print);
[[nodiscard]] Status rcpool_check_blocks(RcPool* pool, RCPOOL_DEF* c, int print);
[[nodiscard]] Status rcpool_check_free_list(RcPool* pool, RCPOOL_DEF* c, int print);
[[nodiscard]] Status rcpool_check_lka_lists(RcPool* pool, RCPOOL_DEF* c, int print);

}  // namespace tv::common
