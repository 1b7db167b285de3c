// The global pool under the IPC link: a segmented global pool (common/rcpool.h)
// with 64 MB segments whose control block's user area (byte 476) holds the
// channel-list header, seen through the few operations the link needs, plus the
// pool-address list operations the link keeps its channel and packet lists with.
// Callers: common/ipc_channel.cpp, common/ipc_packet.cpp.
// Process safety: allocation and freeing take the pool lock; the list operations
// take no lock -- callers guard their lists with their own locks. The
// per-process pool object is used by the threads of one process under the IPC
// context; open/close are not meant to race other calls on the same object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ipc_layout.h"
#include "common/kdx_status.h"

namespace tv::common {

inline constexpr uint32_t kPoolGranule = 48;
inline constexpr uint32_t kPoolBookend = 24;
inline constexpr uint32_t kIpcSegmentSize = 0x4000000;  // 64 MB

struct IpcPool;  // this process's object for one mapped pool

// Creates or attaches the global pool `name` (segments of segment_size bytes,
// per user, mode 0600, in backing_file when one is given). The process that
// builds a new pool runs creator_init(pool) before any other can attach.
// Returns 3 when this process built it, 1 when it attached; otherwise the
// pool's or section's failure (8 name too long, 152, 156, 162, 442 ...).
[[nodiscard]] Status ipcpool_open(const char* name, const char* backing_file, uint32_t segment_size,
                                  Status (*creator_init)(IpcPool*), IpcPool** out);
// Unmaps this process's view and frees the object; the pool lives on for others.
void ipcpool_close(IpcPool* pool);

// The control block as this process maps it.
[[nodiscard]] uint8_t* ipcpool_control(IpcPool* pool);
// The channel-list header in the control block's user area.
[[nodiscard]] IpcChannelList* ipcpool_channel_list(IpcPool* pool);

// Pool address -> pointer, checking that `size` bytes from there lie inside the
// segment (432 otherwise). Pointer -> pool address (434 when outside).
[[nodiscard]] Status ipcpool_to_address(IpcPool* pool, uint64_t paddr, size_t size, void** out);
[[nodiscard]] Status ipcpool_from_address(IpcPool* pool, const void* p, uint64_t* out);

// Allocates a block of `size` data bytes (not cleared): 1, or 438 for a size of
// 0 or above the largest block, 450 when no block fits and no segment can be
// added, 458 lock time-out.
[[nodiscard]] Status ipcpool_alloc(IpcPool* pool, uint32_t size, void** data_out);
// Frees a block: 1, or 432 (null), 434 (outside), 438/442 (damaged bookends, the
// block is left as it is), 458 lock time-out.
[[nodiscard]] Status ipcpool_free(IpcPool* pool, void* data);
// The size asked for when the block holding `data` (its data start) was
// allocated, read from its bookends under checks: 1, 434 or 438/442.
[[nodiscard]] Status ipcpool_block_size(IpcPool* pool, const void* data, uint32_t* size_out);

// The pool's consistency checker (blocks, free list, size lists): 1 when sound.
[[nodiscard]] Status ipcpool_check(IpcPool* pool);
// Blocks in use ("USED") in every segment and their bytes (tests, diagnostics).
[[nodiscard]] Status ipcpool_used_blocks(IpcPool* pool, uint64_t* bytes, uint32_t* blocks);

// Lists of pool addresses (no lock). An entry or head is 16 bytes {next, prev}
// at any 4-byte aligned address (the channel-list head sits at byte 476 of the
// control block), so links are copied bytewise. A head whose links are its own
// address is empty. insert_after: entry goes right after pred. remove: unlinks
// and zeroes the entry's links. 432/434 when an address does not resolve;
// nothing is changed then.
[[nodiscard]] Status ipcpool_list_init(IpcPool* pool, void* entry);
[[nodiscard]] Status ipcpool_list_insert_after(IpcPool* pool, void* entry, void* pred);
[[nodiscard]] Status ipcpool_list_remove(IpcPool* pool, void* entry);
// The links of an entry, read or written bytewise.
[[nodiscard]] IpcListLinks ipc_links_get(const void* entry);
void ipc_links_set(void* entry, const IpcListLinks& links);

// Test hook: when set, called at named points of the link's steps with their
// locks held -- here "list.insert_half" and "list.remove_half", between the two
// link writes of an insert or remove -- so crash tests can end a process exactly
// there. Null: none.
extern void (*ipc_test_point)(const char* point);
// Removes the names of a pool's sections and their events (tests; the mappings
// of users stay valid).
void ipcpool_unlink(const char* name);

}  // namespace tv::common
