// The IPC link between the web server and its handler programs: attachment to
// the global pool "TVIIS", named channels in it, and the slots of a channel.
// A channel block holds n slots; slots 0..8 serve fixed roles and are never
// handed out, handler threads take slots from 9 up. Packets (posting, taking,
// waiting) are in common/ipc_packet.h.
// Callers: the "cgi://" device (handler side) and the web server.
// Thread and process safety: each shared object brings its own IPCLOCK_DEF
// (30000 ms). Lock order: the channel-list lock, then a channel's lock, then a
// slot's lock; two slot locks are never held together. Counters changed outside
// a lock (attach count, slots in use, refusal counts) change atomically. A lock
// not granted within its time-out makes the operation return 458 without
// touching what the lock guards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ipc_layout.h"
#include "common/ipc_pool.h"
#include "common/kdx_status.h"

namespace tv::common {

// Status values of the link (besides the pool's): 1 success, 3 created, 2 no
// memory in the pool, 10 not found / end of list, 14 bad slot (out of range or
// not in use), 18 no free slot, 182 not an IPC pool or channel not ready, 432 bad
// pool address, 438 a packet whose size does not fit its block, 458 lock time-out.
namespace ipcst {
inline constexpr Status OK = 1;
inline constexpr Status CREATED = 3;
inline constexpr Status NOMEM = 2;
inline constexpr Status NOTFOUND = 10;
inline constexpr Status BADSLOT = 14;
inline constexpr Status NOSLOT = 18;
inline constexpr Status NOTREADY = 182;
inline constexpr Status BADADDR = 432;
inline constexpr Status BADPACKET = 438;
inline constexpr Status LOCKTIMEOUT = 458;
}  // namespace ipcst

inline constexpr char kIpcPoolName[] = "TVIIS";

// Per-process IPC context.
struct IPCCTX_DEF {
  IpcChannelList* list;     // the channel-list header as this process maps it
  IpcPool* pool;            // this process's object of the global pool
  int32_t waiting;          // threads of this process in ipc_slot_wait (atomic)
  int32_t shutdown;         // 1: waits end with status 4 (atomic)
  uint64_t zero[4];         // 0
};

// ---- Attachment -------------------------------------------------------------------

// Attaches the global pool (creating it when this process is the first), counts
// this process in the attach count and sets the server receive slots to 8 when
// they are 0. *ctx is null unless the status is odd. 182 when the pool was not
// made as an IPC pool; otherwise the pool's status (1 attached, 3 created, ...).
[[nodiscard]] Status ipc_attach(IPCCTX_DEF** ctx, const char* pool_name, const char* backing_file);
// The handler link's backing file: "TVIIS.GBLPOOL" in the folder
// "tarvex/tvhandlers" under $XDG_RUNTIME_DIR (else ~/.local/state), both folders
// made with mode 0700; the file itself is made with mode 0600. 1, or 8 when the
// path does not fit, 24 when a folder cannot be made.
[[nodiscard]] Status ipc_default_backing_file(char* out, size_t out_size);
// ipc_attach of the handler link's pool "TVIIS" on its default backing file.
[[nodiscard]] Status ipc_attach_handler_link(IPCCTX_DEF** ctx);
// The handler link's pool name: "TVIIS", or the value of TV_HANDLER_POOL when
// that is 1 to 31 letters, digits or "_" -- so that tests (and two
// installations of one user) can run a server and its handlers on a pool of
// their own. The backing file is named after it ("<name>.GBLPOOL"), and such a
// pool's wake-up events live in the registry "TVI_IPC_WAKE_<name>" (removed by
// whoever made the pool, with ipc_wake_remove_registry).
[[nodiscard]] const char* ipc_handler_pool_name();

// The creator's initialiser of the pool: an empty channel list, its lock preset,
// the IPC mark 2 and the word 1.
[[nodiscard]] Status ipc_pool_init(IpcPool* pool);
// Uncounts this process, drops its view of the pool and frees the context.
void ipc_context_free(IPCCTX_DEF* ctx);

// The process's current channel name, set before ipc_channel_open (<= 63 chars).
void ipc_set_channel_name(const char* name);

// ---- Channels -----------------------------------------------------------------------

// Under the list lock: reclaims dead slots of every channel, then finds the
// channel of the current name (1 ready, 182 not ready) or creates it with
// slot_count slots (0 means 32): 3, 2 no memory, 14 for 1..8 slots (the reserved
// slots would not fit). *chan is null unless the status is odd.
[[nodiscard]] Status ipc_channel_open(IPCCHAN_DEF** chan, IPCCTX_DEF* ctx, uint32_t slot_count);
// Finds a channel by name (letter case ignored) under the list lock: 1 or 10 (432).
[[nodiscard]] Status ipc_channel_find(IPCCTX_DEF* ctx, const char* name, IPCCHAN_DEF** chan);
// The same without taking the list lock. REQUIRES: the caller holds it.
[[nodiscard]] Status ipc_channel_lookup(IPCCTX_DEF* ctx, const char* name, IPCCHAN_DEF** chan);
// The channel at position k (from 0): 1 or 10.
[[nodiscard]] Status ipc_channel_at(IPCCTX_DEF* ctx, IPCCHAN_DEF** chan, uint32_t k);
// Fills `array` (bytes) from byte 12 with 12-byte items {u32 ordinal from 1, this
// process's address of the channel}, at most `capacity_items` of them, then the
// count into the first word: 10 when the whole list was listed, 432 on a bad link.
[[nodiscard]] Status ipc_channel_list(IPCCTX_DEF* ctx, uint8_t* array, uint32_t capacity_items, uint32_t* count);
[[nodiscard]] Status ipc_channel_list_unlocked(IPCCTX_DEF* ctx, uint8_t* array, uint32_t capacity_items,
                                               uint32_t* count);
// 1 when the channel's state is 4, else 182.
[[nodiscard]] Status ipc_channel_ready(const IPCCHAN_DEF* chan);

// ---- Slots --------------------------------------------------------------------------

// Hands out the first free slot from 9 up to the caller's thread: 1, or 18 with
// *slot = -1 when none is free.
[[nodiscard]] Status ipc_slot_alloc(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, int32_t* slot);
// Discards the slot's packets and frees it (slots 0..8 return to idle). Removes
// the channel when slot 0 is released and no slot from 9 up is in use: 1 or 14.
[[nodiscard]] Status ipc_slot_release(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot);
// Lays out a slot: empty queue, number i, owner and counters 0, state 0 (1 for
// slots 0..8). The slot lock is not touched.
void ipc_slot_init(IPCCTX_DEF* ctx, IPCSLOT_DEF* slot, uint32_t i);
[[nodiscard]] Status ipc_slot_set_context(IPCCHAN_DEF* chan, uint32_t i, uint64_t value);
[[nodiscard]] Status ipc_slot_get_context(IPCCHAN_DEF* chan, uint32_t i, uint64_t* value);
[[nodiscard]] Status ipc_slot_set_state(IPCCHAN_DEF* chan, uint32_t i, int32_t value);
[[nodiscard]] Status ipc_slot_get_state(IPCCHAN_DEF* chan, uint32_t i, int32_t* value);
// Returns every packet queued on slot i to the pool: 1, 14 or 432.
[[nodiscard]] Status ipc_slot_discard(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t i);
// The same for every channel's slots below its slots-in-use count.
[[nodiscard]] Status ipc_discard_all(IPCCTX_DEF* ctx);

// THE owner-died path of the link: true when the slot's recorded owner process
// has ended (or its pid now names a later process: start time differs) or its
// owner thread no longer exists.
[[nodiscard]] bool ipc_slot_owner_dead(const IPCSLOT_DEF* slot);
// Frees every in-use slot from 9 up of one channel whose owner died (packets back
// to the pool). Does nothing unless this process has attached.
[[nodiscard]] Status ipc_reclaim_dead_slots(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan);
// The same for every channel. REQUIRES: the list lock is held.
[[nodiscard]] Status ipc_reclaim_all_channels(IPCCTX_DEF* ctx);

// Shut-down flag of the context: waits of this process end with status 4.
void ipc_shutdown_set(IPCCTX_DEF* ctx);
void ipc_shutdown_clear(IPCCTX_DEF* ctx);

// The server receive slot this process answers to: taken once per process
// round-robin from the list header's cursor (0..server slots - 1).
[[nodiscard]] int32_t ipc_server_slot(IPCCTX_DEF* ctx);

// The channel-list lock (timed, dead owners freed; 4-byte aligned): 1 or 458.
[[nodiscard]] Status ipc_list_lock(IpcLockAt4* lock);
void ipc_list_unlock(IpcLockAt4* lock);
// THE owner-died path of the list lock: frees it when it is still held by
// `observed` ((pid << 32) | tid) and that owner has ended. True when freed.
[[nodiscard]] bool ipc_list_lock_free_dead_owner(IpcLockAt4* lock, uint64_t observed);

// The test hook ipc_test_point (common/ipc_pool.h) is also called inside slot
// allocation, post and take with their locks held: "alloc.counted",
// "alloc.marked", "post.linked", "take.unlinked".
// ---- Internal steps shared with ipc_packet.cpp ------------------------------------------

// Takes a slot's lock (458 on time-out). Slot number checked by the caller.
[[nodiscard]] Status ipc_slot_lock(IPCSLOT_DEF* slot);
void ipc_slot_unlock(IPCSLOT_DEF* slot);
// Sets a slot's state word with its tick. REQUIRES: the slot lock.
void ipc_slot_set_transfer_state(IPCSLOT_DEF* slot, uint32_t state);
// Puts a slot's queue right when a process died between the two link writes of
// an insert or remove (its ends are checked first, O(1)). REQUIRES: the slot lock.
void ipc_slot_mend_queue(IPCCTX_DEF* ctx, IPCSLOT_DEF* slot);
// Unlinks and frees every packet of a slot. REQUIRES: the slot lock.
[[nodiscard]] Status ipc_slot_discard_locked(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, IPCSLOT_DEF* slot);
// Checks a packet block: a live pool block that holds its header and the
// payload length its header claims. 1, 432/434 not a pool block, 438 length
// beyond the block. *capacity = payload bytes the block holds.
[[nodiscard]] Status ipc_packet_check(IPCCTX_DEF* ctx, const IPCPKT_DEF* pkt, uint32_t* capacity);

}  // namespace tv::common
