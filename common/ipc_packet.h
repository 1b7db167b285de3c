// Packets of the IPC link: allocation from the global pool, posting from one
// slot to another (queued at the tail, the receiver's wake event signalled),
// taking from the head, waiting with wake-ups, broadcast and least-loaded posts.
// A packet belongs to its sender until posted, to the receiving slot's queue
// until taken, then to the taker, who frees it (or posts it on).
// Callers: the "cgi://" device (handler side) and the web server.
// Thread and process safety: every take, post and count takes only the slot's
// lock; a sender's and a receiver's slot locks are never held together. Any
// number of threads in any number of processes may post to and wait on a slot;
// each packet is taken by exactly one of them.
// Every packet that arrives from shared memory is checked against the pool
// block that holds it: its payload length may never exceed the block, whatever
// the length field another process wrote says (status 438).
#pragma once

#include <cstdint>

#include "common/ipc_channel.h"
#include "common/ipc_layout.h"

namespace tv::common {

// Further statuses: 16 nothing queued or time-out, 4 the process shuts its waits
// down, 8 no slot to receive, 0 a post without a packet.
namespace ipcst {
inline constexpr Status EMPTY = 16;
inline constexpr Status SHUTDOWN = 4;
inline constexpr Status NORECEIVER = 8;
inline constexpr Status NOPACKET = 0;
}  // namespace ipcst

// Allocates a packet of `length` payload bytes stamped with the sending slot
// (links not set): 1, 2 no memory in the pool, 438 a length the pool cannot
// hold in one block.
[[nodiscard]] Status ipc_packet_alloc(IPCCTX_DEF* ctx, uint32_t from_slot, uint32_t length, IPCPKT_DEF** pkt);
// Returns a packet to the pool: the pool's status.
[[nodiscard]] Status ipc_packet_free(IPCCTX_DEF* ctx, IPCPKT_DEF* pkt);
// The payload of a packet and its length, after the block check: 1 or 438/432.
[[nodiscard]] Status ipc_packet_payload(IPCCTX_DEF* ctx, IPCPKT_DEF* pkt, uint8_t** data, uint32_t* length);

// Posts pkt from slot `from` to slot `to`: 1, 0 (no packet: only the sender's
// state changes), 14 (a number out of range, or the receiver is free: the
// packet stays with the sender), 438 (the packet is malformed), 432/434, 458.
[[nodiscard]] Status ipc_slot_post(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, uint32_t to, IPCPKT_DEF* pkt);
// Posts two packets back to back under one lock of the receiver, with one
// wake-up: the receiver finds both when it wakes. second may be null (then it
// is ipc_slot_post). On any failure neither was posted; both stay the caller's.
[[nodiscard]] Status ipc_slot_post_pair(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, uint32_t to,
                                        IPCPKT_DEF* first, IPCPKT_DEF* second);
// Takes the first queued packet: 1 with it, 16 with null when none, 14 for a
// number out of range or a free slot, 438 when the first packet was malformed
// (it is dropped), 432 when the queue was damaged (it is emptied), 458.
[[nodiscard]] Status ipc_slot_take(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot, IPCPKT_DEF** pkt);
// Takes, waiting up to timeout_ms for a packet: what the last take gave, 16 on
// time-out, 4 when the context's shut-down flag is set. A time-out of 0 allows
// three 1 ms waits.
[[nodiscard]] Status ipc_slot_wait(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot, uint32_t timeout_ms,
                                   IPCPKT_DEF** pkt);

// The caller's record of the flagged wait: active is 1 after a wait that found
// a packet, 0 after a shut-down, a time-out, or 500 ms without packets.
struct IpcActivity {
  int32_t active;
};
[[nodiscard]] Status ipc_slot_wait_flagged(IpcActivity* activity, IPCCTX_DEF* ctx, IPCCHAN_DEF* chan,
                                           uint32_t slot, uint32_t timeout_ms, IPCPKT_DEF** pkt);

// Posts a copy of pkt to every slot in use except the sender's; the packet stays
// with the caller. 1 or the first even status.
[[nodiscard]] Status ipc_broadcast(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, IPCPKT_DEF* pkt);
// Posts a copy (same payload, links cleared): the post's status, 2 no memory.
[[nodiscard]] Status ipc_post_copy(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, uint32_t to, IPCPKT_DEF* pkt);
// Posts to the in-use slot (other than the sender's) with the fewest packets,
// the lowest number on a tie: the post's status, 14, or 8 when no slot is in use.
[[nodiscard]] Status ipc_post_least_loaded(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, IPCPKT_DEF* pkt);

}  // namespace tv::common
