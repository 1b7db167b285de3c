// The service memory: attach and build, wait-queue numbers, buffers, requests
// and replies.
#include "kdx/service_comm.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/atomics.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::kdx {
namespace {

using namespace common;

constexpr char kModule[] = "kdx\\service_comm";

KDXX_COMM_DEF g_comm{};
std::mutex g_attach_mutex;           // attach runs once per process
std::atomic<int32_t> g_cmdseqnum{0};
RcWaitQueHandle g_reply[kKdxxWaitQueues];
std::mutex g_reply_mutex;

class GlobalLock {
 public:
  explicit GlobalLock(KDXX_GBLMEM_DEF* g) : g_(g) { rcspin_acquire(&g_->lock, __LINE__, kModule); }
  ~GlobalLock() { rcspin_release(&g_->lock); }
  GlobalLock(const GlobalLock&) = delete;
  GlobalLock& operator=(const GlobalLock&) = delete;

 private:
  KDXX_GBLMEM_DEF* g_;
};

KDXX_COMM_BUF_DEF* as_buf(RCRELQUEENT_DEF* e) { return reinterpret_cast<KDXX_COMM_BUF_DEF*>(e); }

// A queue of the memory and its handle's event. The default memory's events
// carry the queues' own names; another memory's (one of several nodes on one
// machine) are told apart by its base name, since events are named machine-wide
// and a wake-up taken by another node's consumer is lost to this one.
bool make_queue(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, const char* name, int32_t number) {
  const std::string& base = kdxx_gblmem_base_name();
  if (base == "KdxX_GBLMEM") return rcwaitque_create(wq, h, name, g_comm.runid, number);
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char ch : base) hash = (hash ^ ch) * 1099511628211ull;
  char event[64];
  std::snprintf(event, sizeof event, "%016llX:%s", static_cast<unsigned long long>(hash), name);
  return rcwaitque_create_with_event(wq, h, name, event, g_comm.runid, number);
}

bool create_shared_queues(KDXX_GBLMEM_DEF* g) {
  if (!make_queue(&g->free_queue, &g_comm.free_queue, "KdxXLockFreeBufQue", -2)) return false;
  for (int i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "KdxXLockSvcCMDQue_%d", i);
    if (!make_queue(&g->cmd_queue[i], &g_comm.cmd_queue[i], name, -1)) return false;
  }
  return true;
}

bool build(KDXX_GBLMEM_DEF* g) {
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  rcspin_init_once(&g->lock, kRcSpinStepMs, kRcSpinTimeoutMs);
  bool ok;
  {
    GlobalLock lock(g);
    std::memset(g->qmap, 0, sizeof g->qmap);
    std::memset(static_cast<void*>(g->wait_queue), 0, sizeof g->wait_queue);
    ok = create_shared_queues(g);
    // The first buffer handed out is the lowest one.
    for (int i = 0; ok && i < kKdxxBuffers; ++i) (void)rcwaitque_put(&g->free_queue, &g->buffers[i].link);
  }
  if (ok) std::atomic_ref<uint32_t>(g->magic).store(kKdxxGblMagic, std::memory_order_release);
  return ok;
}

bool attach_locked() {
  if (g_comm.attached == kKdxxCommMagic) return true;
  g_comm.spare = 0;
  g_comm.gbl = nullptr;
  osrunid_init(&g_comm.runid, 0);
  bool builder = false;
  if (!kdxx_gblmem_event(&g_comm.section, &builder)) return false;
  bool section_made = false;
  if (!kdxx_gblmem_section(&g_comm.section, &section_made)) {
    named_event_close(&g_comm.section.event);
    return false;
  }
  auto* g = static_cast<KDXX_GBLMEM_DEF*>(g_comm.section.base);
  bool ok;
  if (builder) {
    ok = build(g);
  } else {
    ok = std::atomic_ref<uint32_t>(g->magic).load(std::memory_order_acquire) == kKdxxGblMagic;
    if (ok) {
      GlobalLock lock(g);
      ok = create_shared_queues(g);
    }
  }
  if (ok) {
    relque_lock(&g->free_queue.q);
    ok = relque_check(&g->free_queue.q);
    relque_unlock(&g->free_queue.q);
  }
  if (!ok) {
    kdxx_gblmem_close(&g_comm.section);
    return false;
  }
  (void)kdxx_gblmem_signal(&g_comm.section);  // every attacher sets it; it stays set
  g_comm.gbl = g;
  g_comm.attached = kKdxxCommMagic;
  return true;
}

// Takes from a queue while the service lives (or, with no service needed, for
// `limit_ms` at most).
// answer: the requester's wait for its answer, which polls with yields for
// kKdxxAnswerPollUs before it sleeps (a buffer is waited for with a spin of
// kKdxxSpinUs). The answer's poll does not adapt: with one requester the
// answer is a whole round trip away, and a poll that stopped after some
// misses made every later answer cost a wake-up, which kept the round trip
// long enough to miss again (one requester fell from about 70 us a pair to
// 250-480 and stayed there).
KDXX_COMM_BUF_DEF* wait_on(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, bool answer) {
  for (;;) {
    bool slept = false;
    RCRELQUEENT_DEF* got = answer ? rcwaitque_get_yielding(wq, h, kKdxxAnswerPollUs, kKdxxLiveCheckMs, &slept)
                                  : rcwaitque_get_spin_timed(wq, h, kKdxxSpinUs, kKdxxLiveCheckMs);
    if (got != nullptr) return as_buf(got);
    if (!kdxx_service_alive()) {
      // One last look: the answer may have come with the service's last act.
      RCRELQUEENT_DEF* e = rcwaitque_try_get(wq);
      return e ? as_buf(e) : nullptr;
    }
  }
}

}  // namespace

int32_t kdxx_bufsize_of(uint16_t cmdtype) {
  switch (cmdtype) {
    case KDXX_CMD_OPEN:
    case KDXX_CMD_CLOSE: return kKdxxFileBufsize;
    case KDXX_CMD_LOCK: return kKdxxLockBufsize;
    case KDXX_CMD_NOTICE: return kKdxxNoticeBufsize;
    default: return 0;
  }
}

KDXX_COMM_DEF* kdxx_comm() { return &g_comm; }

void kdxx_waitque_name(int n, char out[32]) { std::snprintf(out, 32, "KdxXLockCMDQue_%08X", unsigned(n)); }

bool kdxx_comm_attach() {
  std::lock_guard<std::mutex> guard(g_attach_mutex);
  return attach_locked();
}

bool kdxx_waitque_alloc(RcWaitQueHandle* h) {
  *h = RcWaitQueHandle{};
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return false;
  GlobalLock lock(g);
  const int n = qmap_first_clear(g->qmap);
  if (n < 0 || n >= kKdxxWaitQueues) return false;
  qmap_set(g->qmap, n);
  char name[32];
  kdxx_waitque_name(n, name);
  if (!make_queue(&g->wait_queue[n], h, name, n)) {
    qmap_clear(g->qmap, n);
    *h = RcWaitQueHandle{};
    return false;
  }
  return true;
}

void kdxx_waitque_release(RcWaitQueHandle* h, int32_t number) {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (h->queue == nullptr || g == nullptr) return;
  GlobalLock lock(g);
  const bool last = rcwaitque_attach_count(h->queue) <= 1;
  rcwaitque_detach(h->queue, h);
  *h = RcWaitQueHandle{};
  if (last && number >= 0 && number < kKdxxWaitQueues) qmap_clear(g->qmap, number);
}

bool kdxx_service_alive() {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return false;
  const uint32_t pid = std::atomic_ref<uint32_t>(g->service_pid).load(std::memory_order_acquire);
  return pid != 0 && os_process_alive(pid);
}

uint32_t kdxx_service_guard() {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return 0;
  const platform::LifeMark* m = kdxx_life_mark(g);
  const uint32_t gen = platform::life_mark_generation(m);
  return gen != 0 && platform::life_mark_held(m, gen) ? gen : 0;
}

bool kdxx_service_guard_holds(uint32_t gen) {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  return g != nullptr && platform::life_mark_held(kdxx_life_mark(g), gen);
}

void kdxx_service_renew() {
  if (KDXX_GBLMEM_DEF* g = g_comm.gbl) platform::life_mark_renew(kdxx_life_mark(g));
}

bool kdxx_is_buffer(const void* p) {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return false;
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto lo = reinterpret_cast<uintptr_t>(&g->buffers[0]);
  return a >= lo && a < lo + sizeof g->buffers && (a - lo) % kKdxxBufBytes == 0;
}

KDXX_COMM_BUF_DEF* kdxx_get_free_buffer() {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return nullptr;
  KDXX_COMM_BUF_DEF* b = wait_on(&g->free_queue, &g_comm.free_queue, false);
  if (b == nullptr) return nullptr;
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->comm_version = kKdxxCommVersion;
  b->cmdseqnum = g_cmdseqnum.fetch_add(1) + 1;
  return b;
}

bool kdxx_send_command(KDXX_COMM_BUF_DEF* b) {
  return rcwaitque_put_wake(&g_comm.gbl->cmd_queue[0], &g_comm.cmd_queue[0], &b->link);
}

KDXX_COMM_BUF_DEF* kdxx_wait_buffer(RcWaitQueHandle* h) {
  if (h->queue == nullptr) return nullptr;
  return wait_on(h->queue, h, true);
}

void kdxx_free_buffer(KDXX_COMM_BUF_DEF* b) {
  (void)rcwaitque_put_wake(&g_comm.gbl->free_queue, &g_comm.free_queue, &b->link);
}

bool kdxx_service_register() {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return false;
  GlobalLock lock(g);
  std::atomic_ref<uint32_t> pid(g->service_pid);
  const uint32_t old = pid.load();
  if (old != 0 && old != self_pid() && os_process_alive(old)) return false;
  if (platform::life_mark_take(kdxx_life_mark(g)) != 0) return false;
  pid.store(self_pid(), std::memory_order_release);
  return true;
}

void kdxx_service_unregister() {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr) return;
  uint32_t me = self_pid();
  if (std::atomic_ref<uint32_t>(g->service_pid).compare_exchange_strong(me, 0)) {
    platform::life_mark_end(kdxx_life_mark(g));
  }
}

KDXX_COMM_BUF_DEF* kdxx_cmdque_get(int n, uint32_t ms) {
  if (g_comm.gbl == nullptr || n < 0 || n > 3) return nullptr;
  RCRELQUEENT_DEF* e = rcwaitque_get_timed(&g_comm.gbl->cmd_queue[n], &g_comm.cmd_queue[n], ms);
  return e ? as_buf(e) : nullptr;
}

KDXX_COMM_BUF_DEF* kdxx_cmdque_get_polled(int n, uint32_t ms, KdxxAdaptivePoll* poll) {
  if (g_comm.gbl == nullptr || n < 0 || n > 3) return nullptr;
  bool slept = false;
  RCRELQUEENT_DEF* e =
      rcwaitque_get_yielding(&g_comm.gbl->cmd_queue[n], &g_comm.cmd_queue[n], poll->next_us(), ms, &slept);
  poll->ended(!slept);
  return e ? as_buf(e) : nullptr;
}

KDXX_COMM_BUF_DEF* kdxx_cmdque_try_get(int n) {
  if (g_comm.gbl == nullptr || n < 0 || n > 3) return nullptr;
  RCRELQUEENT_DEF* e = rcwaitque_try_get(&g_comm.gbl->cmd_queue[n]);
  return e ? as_buf(e) : nullptr;
}

bool kdxx_cmdque_put(KDXX_COMM_BUF_DEF* b) { return kdxx_cmdque_put_to(0, b); }

bool kdxx_cmdque_put_to(int n, KDXX_COMM_BUF_DEF* b) {
  if (n < 0 || n > 3) n = 0;
  return rcwaitque_put_wake(&g_comm.gbl->cmd_queue[n], &g_comm.cmd_queue[n], &b->link);
}

void kdxx_cmdque_wake(int n) {
  if (g_comm.gbl == nullptr || n < 0 || n > 3) return;
  (void)rcsync_set(&g_comm.cmd_queue[n].sync);
  tv::platform::thread_yield();
}

bool kdxx_cmdque_put_head(KDXX_COMM_BUF_DEF* b) {
  return rcwaitque_put_front_wake(&g_comm.gbl->cmd_queue[0], &g_comm.cmd_queue[0], &b->link);
}

namespace {
bool number_taken(const KDXX_GBLMEM_DEF* g, int n) { return (g->qmap[n / 32] & (1u << (n % 32))) != 0; }

// Invariant: the service's reply handle is no attachment of the queue (its
// count is given back at once), so the requester's own release is the last
// one and frees the number; the handle's event is found by the queue's name,
// which a number keeps whoever makes its queue again. REQUIRES: global lock.
RcWaitQueHandle* reply_handle_locked(KDXX_GBLMEM_DEF* g, int n) {
  if (n < 0 || n >= kKdxxWaitQueues || !number_taken(g, n)) return nullptr;
  RCWAITQUE_DEF* wq = &g->wait_queue[n];
  if (atomic_read32(&wq->q.mark) != kRcWaitQueMark) return nullptr;
  RcWaitQueHandle* h = &g_reply[n];
  if (h->queue != nullptr) return h;
  char name[32];
  kdxx_waitque_name(n, name);
  if (!make_queue(wq, h, name, n)) return nullptr;
  atomic_dec32(&wq->q.attach_count);
  return h;
}
}  // namespace

RcWaitQueHandle* kdxx_waitque_handle(int n) {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g == nullptr || n < 0 || n >= kKdxxWaitQueues) return nullptr;
  std::lock_guard<std::mutex> guard(g_reply_mutex);
  GlobalLock lock(g);
  return reply_handle_locked(g, n);
}

int kdxx_reply(KDXX_COMM_BUF_DEF* b) {
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  {
    std::lock_guard<std::mutex> guard(g_reply_mutex);
    // Under the global lock the queue cannot be released between the look and the put.
    GlobalLock lock(g);
    if (RcWaitQueHandle* h = reply_handle_locked(g, b->waitquenum)) {
      NamedEvent ev = rcsync_event(&h->sync);
      if (rcwaitque_put(h->queue, &b->link) == 1) (void)named_event_set(&ev);
      return 1;
    }
  }
  kdxx_free_buffer(b);
  return 0;
}

int kdxx_reply_status(KDXX_COMM_BUF_DEF* b, bool granted) {
  b->status = granted ? 1 : 0;
  return kdxx_reply(b);
}

void kdxx_comm_detach() {
  std::lock_guard<std::mutex> guard(g_attach_mutex);
  KDXX_GBLMEM_DEF* g = g_comm.gbl;
  if (g_comm.attached != kKdxxCommMagic || g == nullptr) return;
  {
    std::lock_guard<std::mutex> rg(g_reply_mutex);
    GlobalLock lock(g);
    for (auto& h : g_reply) {
      if (h.queue != nullptr) rcsync_delete(&h.sync);  // holds no attachment
      h = RcWaitQueHandle{};
    }
    rcwaitque_release_handle(&g->free_queue, &g_comm.free_queue);
    for (int i = 0; i < 4; ++i) rcwaitque_release_handle(&g->cmd_queue[i], &g_comm.cmd_queue[i]);
  }
  kdxx_gblmem_close(&g_comm.section);
  g_comm.gbl = nullptr;
  g_comm.attached = 0;
}

}  // namespace tv::kdx
