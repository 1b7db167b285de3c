// The process-wide sync-handle table: typed 128-byte entries that hold the handles
// of the library's named sync objects, taken from chunks on the heap and kept in
// self-relative queues with lock (one list per type, a chunk list, a free list).
// Its start state is set before main (every queue's lock usable, nothing
// initialised); the first use initialises it, and process exit drains it.
// Callers: rcsync (named sync objects). Thread-safe through the queues' locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rcrelquelock.h"

namespace tv::common {

// One entry, 128 bytes, in process memory.
struct RcHandleEntry {
  RCRELQUEENT_DEF link;    // 0: on its type list or the free list
  uint8_t reserved1[16];   // 16
  uint32_t type_word;      // 32: tag in the low three bytes, type index in the high byte
  uint32_t reserved2;      // 36
  uint64_t zero;           // 40: set to 0
  uint64_t module;         // 48: address of the creating module's name
  int64_t line;            // 56: creating source line
  uint64_t handle;         // 64: the entry's object (sync entries: the event slot)
  uint8_t tail[56];        // 72: 0
};
static_assert(sizeof(RcHandleEntry) == 128);
static_assert(offsetof(RcHandleEntry, type_word) == 32 && offsetof(RcHandleEntry, handle) == 64);

// A chunk's header, 40 bytes, followed by its entries.
struct RcHandleChunk {
  RCRELQUEENT_DEF link;    // 0: on the chunk list
  RcHandleEntry* first;    // 16
  RcHandleEntry* last;     // 24
  uint32_t capacity;       // 32: entries in the chunk
  int32_t handed_out;      // 36: entries taken so far (atomic)
};
static_assert(sizeof(RcHandleChunk) == 40);

inline constexpr size_t kRcHandleChunkBytes = 36864;  // nine 4096-byte pages
inline constexpr uint32_t kRcHandleChunkCapacity =
    uint32_t((kRcHandleChunkBytes - sizeof(RcHandleChunk)) / sizeof(RcHandleEntry));  // 287
inline constexpr uint32_t kRcHandleMagic = 0x6C646E48;  // "Hndl"
inline constexpr int kRcHandleTypeSync = 3;
inline constexpr char kRcSyncModule[] = "common\\rcsync_win32";

struct RcHandleTable {
  uint32_t magic;                 // 0 until initialised, then "Hndl"
  RCRELQUE_DEF types[256];        // entries in use, by type index
  RCRELQUE_DEF chunks;            // allocated chunks
  RCRELQUE_DEF free_list;         // entries given back
};

// The table; its queues' locks are initialised before main (magic "Spin",
// step 5000, time-out 600000) while the queues and the table are not.
extern RcHandleTable rchandle_table;

// The three-letter tag of a type index ("HSy" for 3), as a type word without
// the index byte.
[[nodiscard]] uint32_t rchandle_tag(int type_index);

// Initialises on first use (queues, first chunk, magic). True when ready.
bool rchandle_table_init();
// A new sync entry ("HSy", index 3) on the sync type list, or null.
[[nodiscard]] RcHandleEntry* rchandle_alloc_sync(int line = 0);
// Gives an entry back: 1, or type_index << 24 (even) when the index is outside
// 0..255 or the entry is not of that type (the entry then stays where it is).
uint32_t rchandle_free(RcHandleEntry* e, int type_index);
// True for index -1 (any type) or a matching type word; false above 255.
[[nodiscard]] bool rchandle_type_ok(const RcHandleEntry* e, int type_index);
// Accessors.
[[nodiscard]] uint32_t rchandle_type_word(const RcHandleEntry* e);
void rchandle_set_type_word(RcHandleEntry* e, uint32_t w);
[[nodiscard]] int rchandle_type_index(const RcHandleEntry* e);
void rchandle_set_type_index(RcHandleEntry* e, int index);
[[nodiscard]] uint64_t rchandle_handle(const RcHandleEntry* e);
void rchandle_set_handle(RcHandleEntry* e, uint64_t h);
// At process end: every entry to the free list, the queues destroyed, the
// chunks freed, the table unmarked.
void rchandle_table_term();

}  // namespace tv::common
