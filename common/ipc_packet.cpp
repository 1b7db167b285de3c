// IPC link: packets, posting, taking, waiting with wake-ups, broadcast and
// least-loaded posts.
//
// Invariants:
//  (1) A packet is queued on at most one slot; packet_count of a slot equals the
//      packets on its queue (both change under the slot lock). A process killed
//      between the two leaves them one apart; a take puts the count right again
//      (0 once the queue is empty, never below 1 while it is not).
//  (2) A packet read from a queue is used only after ipc_packet_check: it is a
//      live pool block and its length field fits that block. Copies are bounded
//      by the block, never by the length alone.
//  (3) Transfer states (2..9) are written only on slots in use: a free slot
//      stays free whatever is posted from it or waited on it.
//  (4) Posting signals the receiver's wake event after the receiver's lock is
//      released; a waiter that misses the signal finds the packet at its next
//      look, at most 50 ms later.
//  (5) A queue is changed only after its ends were found sound (O(1)); a queue
//      that a process killed between two link writes left half changed is put
//      right first (mend_queue), so it never hands a packet out twice nor loses
//      the packets posted after.
#include "common/ipc_packet.h"

#include <cstring>

#include "common/atomics.h"
#include "common/ipc_wake.h"
#include "platform/clock.h"

namespace tv::common {
namespace {

constexpr uint32_t kWaitSliceMs = 50;
constexpr uint32_t kIdleAfterMs = 500;

uint64_t addr_of(IPCCTX_DEF* ctx, const void* p) {
  uint64_t a = 0;
  (void)ipcpool_from_address(ctx->pool, p, &a);
  return a;
}

void set_state_locked(IPCSLOT_DEF* s, uint32_t state) { ipc_slot_set_transfer_state(s, state); }

// Sets a transfer state on a slot that is in use; a free slot stays free (a
// transfer state would make it look in use, with no owner to ever free it).
// 14 for a free slot, 458 when its lock is stuck.
Status set_state(IPCSLOT_DEF* s, uint32_t state) {
  if (!status_ok(ipc_slot_lock(s))) return ipcst::LOCKTIMEOUT;
  bool in_use = s->state != kSlotFree;
  if (in_use) set_state_locked(s, state);
  ipc_slot_unlock(s);
  return in_use ? ipcst::OK : ipcst::BADSLOT;
}

// Empties a queue that cannot be walked; what it held is lost, never reused.
void reset_queue(IPCCTX_DEF* ctx, IPCSLOT_DEF* s) {
  (void)ipcpool_list_init(ctx->pool, &s->queue);
  s->packet_count = 0;
}

// The links of the queue entry at pool address a: the slot's own head when a is
// the slot, else a packet's links. Null when a does not resolve.
IpcListLinks* queue_entry(IPCCTX_DEF* ctx, IPCSLOT_DEF* s, uint64_t self, uint64_t a) {
  if (a == self) return &s->queue;
  void* p = nullptr;
  if (!status_ok(ipcpool_to_address(ctx->pool, a, kIpcPacketHeaderSize, &p))) return nullptr;
  return &static_cast<IPCPKT_DEF*>(p)->links;
}

// O(1) look at the queue's ends: the head points back at the slot, the tail
// forward at it, and the tail's predecessor forward at the tail. False after a
// poster or taker died between the two link writes of an insert or remove.
bool queue_ends_sound(IPCCTX_DEF* ctx, IPCSLOT_DEF* s, uint64_t self) {
  const uint64_t head = s->queue.next, tail = s->queue.prev;
  if (head == self || tail == self) return head == self && tail == self;
  IpcListLinks* h = queue_entry(ctx, s, self, head);
  IpcListLinks* t = queue_entry(ctx, s, self, tail);
  if (!h || !t || ipc_links_get(h).prev != self || ipc_links_get(t).next != self) return false;
  IpcListLinks* before_tail = queue_entry(ctx, s, self, ipc_links_get(t).prev);
  return before_tail && ipc_links_get(before_tail).next == tail;
}

// Invariant (5): puts a queue right that a dead poster or taker left half
// changed. The forward links from the slot are the queue (a remove changes them
// first, so a packet being taken is already out of it); the backward links are
// rebuilt along them. An insert cut short after the slot's tail link was set
// is completed: its packet is delivered, not lost. A forward link that does not
// resolve is damage of another kind: left for the take's or discard's own walk,
// which reports it (432) and empties the queue.
void mend_queue(IPCCTX_DEF* ctx, IPCSLOT_DEF* s, uint64_t self) {
  constexpr int32_t kGuard = 1 << 20;
  uint64_t prev = self;
  uint64_t cur = s->queue.next;
  int32_t n = 0;
  while (cur != self) {
    IpcListLinks* e = queue_entry(ctx, s, self, cur);
    if (!e || n >= kGuard) return;  // damage, not a cut-short change: the walk reports it
    IpcListLinks l = ipc_links_get(e);
    l.prev = prev;
    ipc_links_set(e, l);
    prev = cur;
    cur = l.next;
    n++;
  }
  const uint64_t tail = s->queue.prev;
  if (tail != prev && tail != self) {
    IpcListLinks* t = queue_entry(ctx, s, self, tail);
    if (t && ipc_links_get(t).next == self && ipc_links_get(t).prev == prev) {
      IpcListLinks* last = queue_entry(ctx, s, self, prev);
      IpcListLinks l = ipc_links_get(last);
      l.next = tail;
      ipc_links_set(last, l);
      prev = tail;
      n++;
    }
  }
  s->queue.prev = prev;
  s->packet_count = n;
}

}  // namespace

void ipc_slot_mend_queue(IPCCTX_DEF* ctx, IPCSLOT_DEF* slot) {
  const uint64_t self = addr_of(ctx, slot);
  if (!queue_ends_sound(ctx, slot, self)) mend_queue(ctx, slot, self);
}

namespace {

// Whether slot i is in use, read under its lock; false when the lock is stuck.
bool slot_in_use(IPCCHAN_DEF* chan, uint32_t i, int32_t* packets) {
  IPCSLOT_DEF* s = ipc_slot_at(chan, i);
  if (!status_ok(ipc_slot_lock(s))) return false;
  bool used = s->state != kSlotFree;
  if (packets) *packets = s->packet_count;
  ipc_slot_unlock(s);
  return used;
}

Status wait_common(IpcActivity* activity, IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot,
                   uint32_t timeout_ms, IPCPKT_DEF** pkt) {
  *pkt = nullptr;
  if (slot >= chan->slot_count) return ipc_slot_take(ctx, chan, slot, pkt);  // counts and gives 14
  IPCSLOT_DEF* s = ipc_slot_at(chan, slot);
  Status first = set_state(s, kSlotWaiting);
  if (first == ipcst::BADSLOT) {  // waiting on a free slot: refused like a take
    atomic_inc32(&chan->bad_takes);
    return first;
  }
  if (!status_ok(first)) return first;
  atomic_inc32(&ctx->waiting);
  const uint64_t start = platform::tick_ms();
  uint64_t fruitless_since = start;
  uint32_t waits = 0;
  Status st = ipc_slot_take(ctx, chan, slot, pkt);
  while (st == ipcst::EMPTY) {
    (void)set_state(s, kSlotWaiting);
    if (atomic_read32(&ctx->shutdown) == 1) {
      (void)set_state(s, kSlotWaitShutdown);
      if (activity) activity->active = 0;
      st = ipcst::SHUTDOWN;
      break;
    }
    uint64_t now = platform::tick_ms();
    uint64_t elapsed = now - start;
    bool out_of_time = elapsed > timeout_ms || (!activity && timeout_ms == 0 && waits >= 3);
    if (out_of_time) {
      (void)set_state(s, kSlotWaitTimeout);
      if (activity) activity->active = 0;
      st = ipcst::EMPTY;
      break;
    }
    if (activity && activity->active == 1 && now - fruitless_since > kIdleAfterMs) activity->active = 0;
    uint64_t rest = elapsed >= timeout_ms ? 1 : timeout_ms - elapsed;
    uint32_t slice = uint32_t(rest > kWaitSliceMs ? kWaitSliceMs : (rest == 0 ? 1 : rest));
    (void)ipc_wait_wake(chan, slot, slice);
    waits++;
    st = ipc_slot_take(ctx, chan, slot, pkt);
  }
  if (activity && st != ipcst::EMPTY && st != ipcst::SHUTDOWN) activity->active = 1;
  atomic_dec32(&ctx->waiting);
  return st;
}

}  // namespace

// ---- Packets ----------------------------------------------------------------------

Status ipc_packet_alloc(IPCCTX_DEF* ctx, uint32_t from_slot, uint32_t length, IPCPKT_DEF** pkt) {
  *pkt = nullptr;
  if (length > UINT32_MAX - kIpcPacketHeaderSize) return ipcst::BADPACKET;
  void* block = nullptr;
  Status st = ipcpool_alloc(ctx->pool, kIpcPacketHeaderSize + length, &block);
  if (st == kst::BADSIZE) return ipcst::BADPACKET;
  if (!status_ok(st)) return ipcst::NOMEM;
  auto* p = static_cast<IPCPKT_DEF*>(block);
  p->links = {0, 0};
  p->from_slot = from_slot;
  p->length = length;
  *pkt = p;
  return ipcst::OK;
}

Status ipc_packet_free(IPCCTX_DEF* ctx, IPCPKT_DEF* pkt) { return ipcpool_free(ctx->pool, pkt); }

Status ipc_packet_payload(IPCCTX_DEF* ctx, IPCPKT_DEF* pkt, uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  uint32_t cap = 0;
  Status st = ipc_packet_check(ctx, pkt, &cap);  // invariant (2)
  if (!status_ok(st)) return st;
  *data = ipc_payload(pkt);
  *length = pkt->length;
  return ipcst::OK;
}

// ---- Post and take --------------------------------------------------------------------

namespace {

// Both slot numbers of a post lie inside the channel; each kind of bad number
// has its own counter.
Status check_post_slots(IPCCHAN_DEF* chan, uint32_t from, uint32_t to) {
  if (to >= chan->slot_count) {
    atomic_inc32(&chan->bad_takes);
    return ipcst::BADSLOT;
  }
  if (from >= chan->slot_count) {
    atomic_inc32(&chan->bad_slot_calls);
    return ipcst::BADSLOT;
  }
  return ipcst::OK;
}

}  // namespace

Status ipc_slot_post(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, uint32_t to, IPCPKT_DEF* pkt) {
  if (!pkt) {
    if (Status st = check_post_slots(chan, from, to); !status_ok(st)) return st;
    if (set_state(ipc_slot_at(chan, from), kSlotPosting) == ipcst::LOCKTIMEOUT) return ipcst::LOCKTIMEOUT;
    return ipcst::NOPACKET;
  }
  return ipc_slot_post_pair(ctx, chan, from, to, pkt, nullptr);
}

Status ipc_slot_post_pair(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, uint32_t to, IPCPKT_DEF* first,
                          IPCPKT_DEF* second) {
  if (Status st = check_post_slots(chan, from, to); !status_ok(st)) return st;
  IPCSLOT_DEF* sender = ipc_slot_at(chan, from);
  if (set_state(sender, kSlotPosting) == ipcst::LOCKTIMEOUT) return ipcst::LOCKTIMEOUT;
  if (!first) return ipcst::NOPACKET;
  IPCPKT_DEF* const pkts[2] = {first, second};
  const int n = second ? 2 : 1;
  for (int k = 0; k < n; ++k) {
    uint32_t cap = 0;
    Status st = ipc_packet_check(ctx, pkts[k], &cap);
    if (!status_ok(st)) return st;
  }

  IPCSLOT_DEF* receiver = ipc_slot_at(chan, to);
  if (!status_ok(ipc_slot_lock(receiver))) return ipcst::LOCKTIMEOUT;
  if (receiver->state == kSlotFree) {
    ipc_slot_unlock(receiver);
    atomic_inc32(&chan->bad_slot_calls);
    return ipcst::BADSLOT;
  }
  ipc_slot_mend_queue(ctx, receiver);
  Status st = ipcst::OK;
  for (int k = 0; k < n && status_ok(st); ++k) {
    pkts[k]->from_slot = from;
    void* last = nullptr;
    st = ipcpool_to_address(ctx->pool, receiver->queue.prev, sizeof(IpcListLinks), &last);
    if (status_ok(st)) st = ipcpool_list_insert_after(ctx->pool, &pkts[k]->links, static_cast<IpcListLinks*>(last));
    if (status_ok(st) && ipc_test_point) ipc_test_point("post.linked");
    if (status_ok(st)) receiver->packet_count++;  // invariant (1)
  }
  if (!status_ok(st) && n == 2 && receiver->queue.prev == addr_of(ctx, &first->links)) {
    // The first went in, the second did not: the pair goes together or not at
    // all, so the first is taken out again (both stay the caller's).
    if (status_ok(ipcpool_list_remove(ctx->pool, &first->links))) receiver->packet_count--;
  }
  ipc_slot_unlock(receiver);
  if (!status_ok(st)) return st;

  (void)ipc_wake_slot(chan, to);  // invariant (4)
  (void)set_state(sender, kSlotPosted);
  return ipcst::OK;
}

Status ipc_slot_take(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot, IPCPKT_DEF** pkt) {
  *pkt = nullptr;
  if (slot >= chan->slot_count) {
    atomic_inc32(&chan->bad_takes);
    return ipcst::BADSLOT;
  }
  IPCSLOT_DEF* s = ipc_slot_at(chan, slot);
  if (!status_ok(ipc_slot_lock(s))) return ipcst::LOCKTIMEOUT;
  if (s->state == kSlotFree) {
    ipc_slot_unlock(s);
    atomic_inc32(&chan->bad_takes);
    return ipcst::BADSLOT;
  }
  set_state_locked(s, kSlotTaking);
  uint64_t self = addr_of(ctx, s);
  ipc_slot_mend_queue(ctx, s);
  if (s->queue.next == self) {
    s->packet_count = 0;  // invariant (1)
    set_state_locked(s, kSlotEmpty);
    ipc_slot_unlock(s);
    return ipcst::EMPTY;
  }
  void* p = nullptr;
  uint32_t cap = 0;
  Status st = ipcpool_to_address(ctx->pool, s->queue.next, kIpcPacketHeaderSize, &p);
  if (status_ok(st)) st = ipc_packet_check(ctx, static_cast<IPCPKT_DEF*>(p), &cap);  // invariant (2)
  Status unlinked = ipcst::BADADDR;
  if (status_ok(st) || st == ipcst::BADPACKET)
    unlinked = ipcpool_list_remove(ctx->pool, &static_cast<IPCPKT_DEF*>(p)->links);
  if (!status_ok(unlinked)) {
    reset_queue(ctx, s);
    set_state_locked(s, kSlotEmpty);
    ipc_slot_unlock(s);
    atomic_inc32(&chan->bad_takes);
    return ipcst::BADADDR;
  }
  if (ipc_test_point) ipc_test_point("take.unlinked");
  // Invariant (1), restored when a poster or taker died between its link and
  // its count: an emptied queue counts 0, one that still holds packets >= 1.
  if (s->queue.next == self) {
    s->packet_count = 0;
  } else {
    s->packet_count = s->packet_count > 1 ? s->packet_count - 1 : 1;
  }
  if (st == ipcst::BADPACKET) {  // a length beyond its block: refused and dropped
    set_state_locked(s, kSlotEmpty);
    ipc_slot_unlock(s);
    atomic_inc32(&chan->bad_takes);
    (void)ipcpool_free(ctx->pool, p);
    return ipcst::BADPACKET;
  }
  set_state_locked(s, kSlotTook);
  ipc_slot_unlock(s);
  *pkt = static_cast<IPCPKT_DEF*>(p);
  return ipcst::OK;
}

Status ipc_slot_wait(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot, uint32_t timeout_ms, IPCPKT_DEF** pkt) {
  return wait_common(nullptr, ctx, chan, slot, timeout_ms, pkt);
}

Status ipc_slot_wait_flagged(IpcActivity* activity, IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t slot,
                             uint32_t timeout_ms, IPCPKT_DEF** pkt) {
  return wait_common(activity, ctx, chan, slot, timeout_ms, pkt);
}

// ---- Copies, broadcast, least loaded --------------------------------------------------

Status ipc_post_copy(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, uint32_t to, IPCPKT_DEF* pkt) {
  uint32_t cap = 0;
  Status st = ipc_packet_check(ctx, pkt, &cap);  // invariant (2): the copy is bounded by the block
  if (!status_ok(st)) return st;
  uint32_t length = pkt->length;
  IPCPKT_DEF* copy = nullptr;
  st = ipc_packet_alloc(ctx, pkt->from_slot, length, &copy);
  if (!status_ok(st)) return st == ipcst::BADPACKET ? st : ipcst::NOMEM;
  std::memcpy(ipc_payload(copy), ipc_payload(pkt), length);
  st = ipc_slot_post(ctx, chan, from, to, copy);
  // A copy the receiver did not take stays ours: free it rather than lose it.
  if (st != ipcst::OK) (void)ipcpool_free(ctx->pool, copy);
  return st;
}

Status ipc_broadcast(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, IPCPKT_DEF* pkt) {
  if (from >= chan->slot_count) {
    atomic_inc32(&chan->bad_slot_calls);
    return ipcst::BADSLOT;
  }
  for (uint32_t i = 0; i < chan->slot_count; i++) {
    if (i == from || !slot_in_use(chan, i, nullptr)) continue;
    Status st = ipc_post_copy(ctx, chan, from, i, pkt);
    if (!status_ok(st)) return st;
  }
  return ipcst::OK;
}

Status ipc_post_least_loaded(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t from, IPCPKT_DEF* pkt) {
  if (from >= chan->slot_count) {
    atomic_inc32(&chan->bad_slot_calls);
    return ipcst::BADSLOT;
  }
  int64_t best = -1;
  int32_t best_count = 0;
  for (uint32_t i = 0; i < chan->slot_count; i++) {
    int32_t packets = 0;
    if (i == from || !slot_in_use(chan, i, &packets)) continue;
    if (packets == 0) {
      best = i;
      break;
    }
    if (best < 0 || packets < best_count) {
      best = i;
      best_count = packets;
    }
  }
  if (best < 0) {
    atomic_inc32(&chan->no_slot_posts);
    return ipcst::NORECEIVER;
  }
  return ipc_slot_post(ctx, chan, from, uint32_t(best), pkt);
}

}  // namespace tv::common
