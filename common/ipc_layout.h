// Shared formats of the IPC link in the global pool "TVIIS": the channel-list
// header in the pool's user area, channel blocks with their slots, and packets.
// Every process maps the pool at its own address, so all links are pool
// addresses. Little-endian; every offset below is fixed and shared between the
// web server and the handler programs (stored -- never renumber).
// Callers: common/ipc_channel.cpp, common/ipc_packet.cpp, tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/owner_lock.h"

namespace tv::common {

// A doubly linked list entry or head of pool addresses (an empty head points at
// itself), as the pool's list operations keep them.
// List operations copy links bytewise: a head may be only 4-byte aligned.
struct IpcListLinks {
  uint64_t next;  // pool address of the next entry, or of the head
  uint64_t prev;  // pool address of the previous entry, or of the head
};
static_assert(sizeof(IpcListLinks) == 16);

// The lock of the channel-list header: the IPCLOCK_DEF format (owner tid at 0,
// owner pid at 4 -- together the 64-bit owner word --, time-out at 8, lock word
// at 12, counters and ticks after), but the header sits at byte 476 of the
// control block, so this lock is only 4-byte aligned. It is taken with
// ipc_list_lock (common/ipc_channel.h), which works at that alignment.
struct IpcLockAt4 {
  uint32_t owner_tid;        // 0: owner thread id, 0 when free
  uint32_t owner_pid;        // 4: owner process id, 0 when free
  uint32_t timeout_ms;       // 8: 30000
  int32_t lock;              // 12: 0 free, 1 held (mirror of the owner word)
  uint32_t count;            // 16: acquisitions
  int32_t check_count;       // 20: 0 (untimed acquire only)
  uint32_t check_start;      // 24: 0
  uint32_t check_step;       // 28: 0
  int32_t check_flag;        // 32: 0/1, an owner check is running
  uint32_t longest_wait;     // 36: ms
  uint32_t acquired_tick;    // 40: 32-bit ms tick of the last acquisition
  uint32_t longest_hold;     // 44: ms
};
static_assert(sizeof(IpcLockAt4) == sizeof(IPCLOCK_DEF) && alignof(IpcLockAt4) == 4);
static_assert(offsetof(IpcLockAt4, timeout_ms) == offsetof(IPCLOCK_DEF, timeout_ms));
static_assert(offsetof(IpcLockAt4, lock) == offsetof(IPCLOCK_DEF, lock));
static_assert(offsetof(IpcLockAt4, count) == offsetof(IPCLOCK_DEF, count));
static_assert(offsetof(IpcLockAt4, check_flag) == offsetof(IPCLOCK_DEF, check_flag));
static_assert(offsetof(IpcLockAt4, acquired_tick) == offsetof(IPCLOCK_DEF, acquired_tick));
static_assert(offsetof(IpcLockAt4, longest_hold) == offsetof(IPCLOCK_DEF, longest_hold));

// Channel-list header: 96 bytes at byte 476 of the pool's control block (the
// start of the user area), so only 4-byte aligned: packed to 4, its links are
// read and written through the pool's list operations, which copy bytes.
#pragma pack(push, 4)
struct IpcChannelList {
  IpcListLinks links;        // 0: first and last channel block (own address when empty)
  IpcLockAt4 lock;           // 16: list lock, time-out 30000 ms
  uint8_t zero0[16];         // 64: 0
  int32_t attach_count;      // 80: processes attached (atomic)
  uint16_t mark;             // 84: 2 = this pool is an IPC pool
  uint16_t one;              // 86: 1
  int32_t server_slots;      // 88: server receive slots, 8 once set
  int32_t server_cursor;     // 92: round-robin cursor over them, 0..server_slots-1
};
#pragma pack(pop)
static_assert(sizeof(IpcChannelList) == 96 && alignof(IpcChannelList) == 4);
static_assert(offsetof(IpcChannelList, links) == 0);
static_assert(offsetof(IpcChannelList, lock) == 16);
static_assert(offsetof(IpcChannelList, zero0) == 64);
static_assert(offsetof(IpcChannelList, attach_count) == 80);
static_assert(offsetof(IpcChannelList, mark) == 84);
static_assert(offsetof(IpcChannelList, one) == 86);
static_assert(offsetof(IpcChannelList, server_slots) == 88);
static_assert(offsetof(IpcChannelList, server_cursor) == 92);

inline constexpr uint32_t kIpcListOffsetInControl = 476;  // user area of the control block
inline constexpr uint16_t kIpcPoolMark = 2;

// A slot (IPCSLOT_DEF), 160 bytes: a mailbox with a packet queue and an owner.
struct IPCSLOT_DEF {
  IpcListLinks queue;        // 0: first and last queued packet (own address when none)
  IPCLOCK_DEF lock;          // 16: slot lock, time-out 30000 ms
  uint8_t zero0[16];         // 64: 0
  uint64_t context;          // 80: the owner's own value (valid in its process only)
  int32_t app_state;         // 88: application state word, the users' values
  uint32_t app_tick;         // 92: 32-bit ms tick of the last app_state change
  uint32_t number;           // 96: slot number i
  uint32_t state;            // 100: IpcSlotState; 0 free, else in use
  uint32_t state_tick;       // 104: 32-bit ms tick of the last state change
  uint32_t owner_tid;        // 108: owner thread id; 0 when free or reserved
  uint32_t owner_pid;        // 112: owner process id; 0 when free or reserved
  int32_t packet_count;      // 116: packets queued
  uint64_t owner_start;      // 120: owner process start time (clock ticks since
                             //      boot, /proc); 0 = unknown, then only the pid counts
  uint64_t taken;            // 128: the handler link's cookie of the request its owner
                             //      took from the request slot; 0 none
  uint64_t spin_until;       // 136: monotonic ns up to which a waiter on the slot's wake
                             //      event spins on it (posters need not wake a sleeper); 0 none
  uint8_t zero1[16];         // 144: 0
};
static_assert(sizeof(IPCSLOT_DEF) == 160);
static_assert(offsetof(IPCSLOT_DEF, queue) == 0);
static_assert(offsetof(IPCSLOT_DEF, lock) == 16);
static_assert(offsetof(IPCSLOT_DEF, zero0) == 64);
static_assert(offsetof(IPCSLOT_DEF, context) == 80);
static_assert(offsetof(IPCSLOT_DEF, app_state) == 88);
static_assert(offsetof(IPCSLOT_DEF, app_tick) == 92);
static_assert(offsetof(IPCSLOT_DEF, number) == 96);
static_assert(offsetof(IPCSLOT_DEF, state) == 100);
static_assert(offsetof(IPCSLOT_DEF, state_tick) == 104);
static_assert(offsetof(IPCSLOT_DEF, owner_tid) == 108);
static_assert(offsetof(IPCSLOT_DEF, owner_pid) == 112);
static_assert(offsetof(IPCSLOT_DEF, packet_count) == 116);
static_assert(offsetof(IPCSLOT_DEF, owner_start) == 120);
static_assert(offsetof(IPCSLOT_DEF, taken) == 128);
static_assert(offsetof(IPCSLOT_DEF, spin_until) == 136);
static_assert(offsetof(IPCSLOT_DEF, zero1) == 144);

// Slot states (stored -- never renumber).
enum IpcSlotState : uint32_t {
  kSlotFree = 0,           // creation (9 and up), release, reclaim
  kSlotIdle = 1,           // in use, idle: creation (0..8), allocation, release of 0..8
  kSlotPosting = 2,        // sender: posting
  kSlotPosted = 3,         // sender: the packet was queued
  kSlotTaking = 4,         // looking at the queue
  kSlotEmpty = 5,          // queue found empty
  kSlotTook = 6,           // a packet was taken
  kSlotWaiting = 7,        // waiting for a packet
  kSlotWaitShutdown = 8,   // waiting ended: shut down
  kSlotWaitTimeout = 9,    // waiting ended: time-out
};

// A channel block (IPCCHAN_DEF): a 208-byte header, n slots of 160 bytes, and
// 2880 bytes that stay 0; 3088 + 160 * n bytes in all.
struct IPCCHAN_DEF {
  IpcListLinks links;        // 0: next and previous channel (or the list header)
  IPCLOCK_DEF lock;          // 16: channel lock, time-out 30000 ms
  uint8_t zero0[16];         // 64: 0
  uint32_t length;           // 80: block length, 3088 + 160 * n bytes
  uint32_t slot_count;       // 84: n
  int32_t slots_in_use;      // 88: 9 reserved + handed out; never below 9 (atomic)
  int32_t bad_slot_calls;    // 92: refused calls: slot out of range, post to a free slot
  int32_t bad_takes;         // 96: refused takes; posts to a receiver out of range
  int32_t no_slot_posts;     // 100: least-loaded posts that found no slot in use
  uint8_t state;             // 104: 4 = ready
  uint8_t zero1;             // 105: 0
  uint16_t version;          // 106: format version 18
  uint8_t zero2[36];         // 108: 0
  char name[64];             // 144: channel name, NUL-terminated, <= 63 chars
  // 208: slot i at 208 + 160 * i (n of them), then 2880 zero bytes
};
static_assert(sizeof(IPCCHAN_DEF) == 208);
static_assert(offsetof(IPCCHAN_DEF, links) == 0);
static_assert(offsetof(IPCCHAN_DEF, lock) == 16);
static_assert(offsetof(IPCCHAN_DEF, zero0) == 64);
static_assert(offsetof(IPCCHAN_DEF, length) == 80);
static_assert(offsetof(IPCCHAN_DEF, slot_count) == 84);
static_assert(offsetof(IPCCHAN_DEF, slots_in_use) == 88);
static_assert(offsetof(IPCCHAN_DEF, bad_slot_calls) == 92);
static_assert(offsetof(IPCCHAN_DEF, bad_takes) == 96);
static_assert(offsetof(IPCCHAN_DEF, no_slot_posts) == 100);
static_assert(offsetof(IPCCHAN_DEF, state) == 104);
static_assert(offsetof(IPCCHAN_DEF, zero1) == 105);
static_assert(offsetof(IPCCHAN_DEF, version) == 106);
static_assert(offsetof(IPCCHAN_DEF, zero2) == 108);
static_assert(offsetof(IPCCHAN_DEF, name) == 144);

inline constexpr uint32_t kIpcChannelHeaderSize = 208;
inline constexpr uint32_t kIpcChannelTailSize = 2880;
inline constexpr uint32_t kIpcSlotSize = 160;
inline constexpr uint32_t kIpcDefaultSlots = 32;
inline constexpr uint32_t kIpcReservedSlots = 9;   // 0..8 fixed roles; 9 up handed out
inline constexpr uint8_t kIpcChannelReady = 4;
inline constexpr uint16_t kIpcChannelVersion = 18;
inline constexpr uint32_t kIpcLockTimeoutMs = 30000;
inline constexpr size_t kIpcNameSize = 64;

inline constexpr uint32_t ipc_channel_length(uint32_t slots) {
  return kIpcChannelHeaderSize + kIpcSlotSize * slots + kIpcChannelTailSize;
}
static_assert(ipc_channel_length(32) == 8208 && ipc_channel_length(128) == 23568);

// A packet (IPCPKT_DEF): 24-byte header and L bytes of payload, one pool block.
struct IPCPKT_DEF {
  IpcListLinks links;        // 0: next and previous packet in the queue (or the slot)
  uint32_t from_slot;        // 16: number of the sending slot, stamped by the post
  uint32_t length;           // 20: payload length L in bytes (written by the sender)
  // 24: L bytes of payload
};
static_assert(sizeof(IPCPKT_DEF) == 24);
static_assert(offsetof(IPCPKT_DEF, links) == 0);
static_assert(offsetof(IPCPKT_DEF, from_slot) == 16);
static_assert(offsetof(IPCPKT_DEF, length) == 20);
inline constexpr uint32_t kIpcPacketHeaderSize = 24;

// Slot i of a channel block and a packet's payload.
inline IPCSLOT_DEF* ipc_slot_at(IPCCHAN_DEF* chan, uint32_t i) {
  return reinterpret_cast<IPCSLOT_DEF*>(reinterpret_cast<uint8_t*>(chan) + kIpcChannelHeaderSize +
                                        size_t(kIpcSlotSize) * i);
}
inline uint8_t* ipc_payload(IPCPKT_DEF* pkt) {
  return reinterpret_cast<uint8_t*>(pkt) + kIpcPacketHeaderSize;
}

}  // namespace tv::common
