// The pool manager: twenty numbered memory pools of boundary-tagged blocks in
// extents of committed virtual memory (first fit over a LIFO free list, immediate
// merging), pool 16 passing blocks to the C heap; plus the process's memory
// accounting (last private bytes, MEMLIMIT, safe mode's cap) and the checked
// C-heap allocators. Callers hold blocks through pointer slots: allocation fills
// the slot, release clears it.
// Thread safety: each pool has its own owner_lock; the PCB-table lock is always
// taken before a pool's lock (the only nesting). Code that holds a pool's lock
// calls only the _locked operations of that pool. A pool used by one thread only
// is worked on by that thread without its lock, until another thread needs it
// (runtime/pool_owner.h); the _locked operations make the pool the caller's
// before they touch it, so taking the lock and calling them stays sound.
//
// Invariants (cited as "invariant (N)"):
//  (1) Every block and extent edge begins with a 40-byte BoundaryTag; a block's
//      size counts its tag; the caller's pointer is tag + 40.
//  (2) Blocks of pools other than 16 are multiples of 8 and at least 56 bytes.
//  (3) Two free blocks are never adjacent inside an extent; blocks never merge
//      across extent edges (states 'E' and 'V' are never 'F').
//  (4) Only blocks in state 'A' may be freed; freeing anything else (a block
//      freed twice, a foreign pointer) ends in SYS$FAIL with a message.
//  (5) A freed block of at most kParkedBlockMax bytes (pools other than 16) may
//      be parked instead of merged: state 'P' in its own tag and in the next
//      tag's prev_state, on its pool's size-class list (link in its first data
//      word). Neighbours treat it as allocated; a get of exactly its size takes
//      it back with no search. Parked blocks are merged back (really freed) when
//      the pool cannot satisfy a request, when their class is full, before every
//      pool walk, and dropped with the pool's extents at pool$init.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/owner_lock.h"

namespace tv::runtime {

inline constexpr int kPoolCount = 20;
inline constexpr int kPoolCHeap = 16;            // pass-through to the C heap
inline constexpr uint32_t kPoolLockTimeoutMs = 10'000;
inline constexpr int64_t kPoolExtentUnit = 66560;  // extents are rounded by this unit
inline constexpr int64_t kSafeModePrivateCap = 700'000'000;

// Pool numbers by use.
enum : int {
  kPoolReserved = 2, kPoolKdx = 3, kPoolCode = 4, kPoolExpressions = 5, kPoolData = 6,
  kPoolSourceCode = 7, kPoolCollectSmtp = 8, kPoolMailto = 9, kPoolUdp = 10, kPoolTcp = 11,
  kPoolTextFile = 12, kPoolMongodb = 13, kPoolOwn = 14, kPoolStrings = 15, kPoolOs = 16,
  kPoolArray = 17, kPoolGlobalFda = 18, kPoolCollect = 19, kPoolCluster = 20,
};

// Block and tag states.
enum : uint32_t {
  kTagMarker = 'C', kBlockAllocated = 'A', kBlockFree = 'F', kBlockParked = 'P', kExtentEdge = 'E', kExtentHeader = 'V'
};

// Blocks up to this size (tag included) are parked on free; kParkedDepth per class.
inline constexpr int64_t kParkedBlockMax = 296;
inline constexpr int kParkedDepth = 32;

// The boundary tag in front of every block and at every extent edge.
struct BoundaryTag {
  uint32_t marker;        // always 'C'
  uint32_t prev_state;    // state of the block that ends at this tag
  uint32_t pool;          // pool number 1..20
  uint32_t pad;           // 0
  int64_t prev_size;      // size of the block ending here; first block of an extent: link to the next (older) extent
  uint32_t own_state;     // state of the block this tag begins
  uint32_t pool2;         // pool number again (checked by add$to$freelist)
  int64_t own_size;       // bytes of this block including the tag; end tag: link to the next extent
};
static_assert(sizeof(BoundaryTag) == 40);
static_assert(offsetof(BoundaryTag, prev_size) == 16 && offsetof(BoundaryTag, own_state) == 24);
static_assert(offsetof(BoundaryTag, pool2) == 28 && offsetof(BoundaryTag, own_size) == 32);

// Pool control block.
struct PCB {
  owner_lock lock;            // the pool's lock, timeout 10,000 ms once set up
  BoundaryTag* extent_head;   // first block tag of the newest extent, or null
  int64_t extent_size;        // bytes asked for each new extent (pool$init)
  BoundaryTag* free_head;     // first free block, or null
};

// The PCB of pool n (1..20) and the PCB-table lock that guards pool resets.
PCB& pool_control_block(int n);
owner_lock& pcb_table_lock();
// The pool's printable name ("zero" ... "cluster"); "" for a bad number.
const char* pool_name(int n);

// ---- Process memory accounting ----------------------------------------------------
extern std::atomic<int64_t> last_private_bytes;   // private bytes at the last commit or check
extern std::atomic<uint8_t> memory_limit_flag;    // set once private bytes pass memlimit_setting
extern std::atomic<int64_t> memlimit_setting;     // bytes; 0 or negative: none (OPTION MEMLIMIT)
extern std::atomic<uint8_t> safe_mode_flag;       // safe programming environment: 700,000,000-byte cap
extern std::atomic<int32_t> last_system_error;    // most recent OS error code (errno) a runtime service met

// ---- Pools ----------------------------------------------------------------------------

// The extent size each pool is set up with (the service pools 8 to 11 at the
// first use of their service); 0 for pools 1 and 17, which are never used.
[[nodiscard]] int64_t pool_default_extent_size(int n);

// The application's start-up: sets up pools 2, 3, 4, 5, 6, 7, 19, 12, 13, 14,
// 20, 15, 16 and 18, in that order, with their default extent sizes. Returns 0
// or the first failing pool$init status (the pools after it are not set up).
[[nodiscard]] int pools_start_up();

// (Re)initialises pool n with the given extent size under the PCB-table lock; every
// earlier block of the pool is gone. Returns 0, 324 (lock time-out), 193, 319.
[[nodiscard]] int pool$init(int n, int64_t extent_size);
[[nodiscard]] int pool$init_locked(int n, int64_t extent_size);

// Allocates size bytes from pool n into *slot (a block already in the slot is
// freed first, through its own pool). Returns 0, 324 (lock time-out; nothing
// allocated), 193 (NOMEMORY); 319 is raised as a run-time error. Blocks of pools
// other than 16 are not cleared.
[[nodiscard]] int pool$get(void** slot, int n, int64_t size);
[[nodiscard]] int pool$get_alt(void** slot, int n, int64_t size);
// The allocation itself. REQUIRES: the caller holds pool n's lock. Returns 319
// instead of raising it.
[[nodiscard]] int pool$get_locked(void** slot, int n, int64_t size);

// Returns the block in *slot to its pool under that pool's lock and clears the
// slot; null slot contents are ignored. When the lock cannot be had the block
// stays allocated and the slot unchanged.
void pool$free(void** slot);
// REQUIRES: the caller holds the block's pool lock.
void pool$free_locked(void** slot);

template <class T>
[[nodiscard]] int pool$get(T** slot, int n, int64_t size) { return pool$get(reinterpret_cast<void**>(slot), n, size); }
template <class T>
[[nodiscard]] int pool$get_locked(T** slot, int n, int64_t size) { return pool$get_locked(reinterpret_cast<void**>(slot), n, size); }
template <class T>
void pool$free(T** slot) { pool$free(reinterpret_cast<void**>(slot)); }
template <class T>
void pool$free_locked(T** slot) { pool$free_locked(reinterpret_cast<void**>(slot)); }

// Merges every parked block of pool n back into the pool (invariant (5)).
// REQUIRES: the caller holds pool n's lock. Pool 16 and bad numbers: nothing.
void pool$release_parked_locked(int n);
// The number of blocks parked in pool n (REQUIRES: its lock).
[[nodiscard]] int pool$parked_count_locked(int n);

// Free-list links (REQUIRES: the pool's lock).
void add$to$freelist(BoundaryTag* tag);
void pool$unlink_free(BoundaryTag* tag);

// Commits and formats one more extent of at least size bytes for pool n and puts
// its block at the head of the free list. Returns 0, 193 or 319.
[[nodiscard]] int pool$add_extent(BoundaryTag** list_head, int64_t size, int n);
void pool$format_extent(BoundaryTag* first_tag, BoundaryTag* end_tag, BoundaryTag* old_head, int n);
// Commits units x 512 bytes into *region: 1, 0 when refused, 319 past safe mode's cap.
[[nodiscard]] int pool$extent_commit(int64_t units_of_512, void** region);

// Makes the block in *slot hold at least n bytes (growing by half again plus
// extra), moving it when needed. Returns 0, 324, 193, 367 (BUGCHECK) for an
// empty slot; 319 is raised.
[[nodiscard]] int adjust$buffer(void** slot, int64_t n, int64_t extra);

// Usable bytes of a pool block (its own size - 40).
[[nodiscard]] int64_t pool_block_capacity(const void* block);

// ---- Checked C heap ------------------------------------------------------------------
// The C heap's result; a refusal is reported on the debugger output. Both refresh
// last_private_bytes.
void* my_calloc(size_t count, size_t size);
void* my_realloc(void* pointer, size_t size);

// The process's private bytes, 0 when unknown.
[[nodiscard]] int64_t process_memory_used();

}  // namespace tv::runtime
