// The server's side of the handler link: a handler request is posted into the
// handler's channel of the global pool "TVIIS"; eight handler-link threads per
// channel answer the handler's packets (variable buffer size and chunks,
// output, validation, connection check, variable ranges, end); the worker that
// started the request waits on its work items and sends the output, framing it
// for the client. A request on a plain connection has no waiting worker: the
// reactor (or a worker) posts it and lets go, the link thread that takes the
// handler's output writes it and, at the end, resumes the connection; a watch
// thread ends those requests whose handler died or went silent.
//
// Protocol rules kept here:
//  (1) A cookie names a request only through the channel connection's table of
//      current requests: a cookie from a handler is never used as an address.
//  (2) Every packet is checked against the bytes its pool block holds before a
//      field is used; a packet that fails for a current request ends that
//      request with 500 and a log line.
//  (3) One thread at a time writes to the client: the waiting worker, or for
//      a request without one whichever thread drains its work items, under
//      its AsyncReply's lock (taken before the ExtContext's). Items are
//      queued under the ExtContext's lock and drained in sequence.
//  (4) A request ends exactly once: by its end packet, by a bad packet, by its
//      handler's death (502) or by the time-out (504). Whatever ends it removes
//      it from the current table first, so a later packet for it is dropped.
//  (5) Lock order: a ChannelConn's lock (a shard of its current requests, or
//      its logged list; never two of them together), then a HandlerRequest's lock, then an
//      ExtContext's lock; none is held across an IPC wait.
#include "webserver/handler_link.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>

#include "common/ipc_channel.h"
#include "common/ipc_packet.h"
#include "common/ipc_wake.h"
#include "common/rcutl_text.h"

namespace tv::webserver {

using common::IPCCHAN_DEF;
using common::IPCPKT_DEF;
using common::Status;
using common::status_ok;
using common::TviisPacket;

namespace {
class ReplyState;
}  // namespace

// The reply of a request that no worker waits for: whichever thread drains
// its items sends them (invariant 3).
struct AsyncReply {
  std::mutex lock;
  std::unique_ptr<ReplyState> state;  // under lock; null once the request has ended
  std::atomic<size_t> unsent{0};      // reply bytes the client has not taken yet
};

namespace {

constexpr size_t kFreePacketsKept = 200;
constexpr uint32_t kLinkThreads = common::kTviisServerSlots;
constexpr size_t kLoggedKept = 2;
constexpr size_t kMaxHead = 65536;  // a reply head longer than this is passed on as it is
// A reply's output kept by the server (queued, or taken and not yet sent):
// past kDrainMark a handler's connection check waits until the client has
// taken the rest (the handler side asks after every kTviisDrainEvery bytes
// of output), past kMaxKept the request ends (a handler that does not ask).
constexpr size_t kDrainMark = 1u << 20;
constexpr size_t kMaxKept = 8u << 20;
constexpr uint64_t kDrainAnswerMs = 5000;  // a held check is answered "ask again" (status 7) after this
constexpr uint64_t kDrainStallMs = 30000;  // a client that takes nothing for this long is dropped
constexpr uint64_t kLivenessMs = 500;     // how often a waiting worker looks at its handler's process
constexpr uint64_t kLinkSpinNs = 100'000;  // how long a link thread spins for its handler's next packet

struct ChannelConn;

// One handler request as the link threads see it.
struct HandlerRequest {
  uint64_t cookie = 0;
  std::shared_ptr<ExtContext> ctx;
  ChannelConn* cc = nullptr;
  std::mutex lock;
  common::EvarbufWriter evar;        // under lock
  uint32_t read_offset = 0;          // under lock: next byte of a chunked read; 0 none under way
  bool end_marked = false;           // under lock: the end arrived during a chunked read
  uint32_t marked_status = 1;        // under lock
  int32_t handler_slot = -1;         // under lock: the reader slot of the handler serving it
  uint32_t handler_pid = 0;          // under lock: that slot's owner when first seen
  uint64_t handler_start = 0;        // under lock
  std::atomic<uint64_t> last_packet_ms{0};
  uint64_t start_ms = 0;
  uint64_t last_look = 0, last_scan = 0;  // the watch thread's: its last liveness look and channel scan
  // A connection check held back while the reply's output drains (under lock).
  IPCPKT_DEF* held_check = nullptr;
  uint32_t held_from = 0;            // the handler's slot that asked
  uint32_t held_slot = 0;            // the server slot that took it
  uint64_t held_ms = 0;              // when it was held back
  size_t drain_unsent = 0;           // the watch thread's: the unsent bytes at its last look
  uint64_t drain_ms = 0;             // the watch thread's: when they last went down
};

// The output of a request the server keeps: queued for its writer, or taken
// by it and not yet sent. REQUIRES: ctx's lock not held.
size_t kept_output(ExtContext* ctx) {
  size_t unsent = ctx->async ? ctx->async->unsent.load(std::memory_order_relaxed) : 0;
  std::lock_guard<std::mutex> g(ctx->lock);
  return ctx->queued_bytes + unsent;
}

// A channel's current requests by cookie, in shards with a lock each: the
// reactors that post requests and the link threads that take their packets
// would otherwise all queue on one lock, four times a request.
struct CurrentShard {
  std::mutex lock;
  std::unordered_map<uint64_t, std::shared_ptr<HandlerRequest>> requests;  // under lock
};
constexpr size_t kCurrentShards = 16;

struct ChannelConn {
  std::string name;
  IPCCHAN_DEF* chan = nullptr;
  CurrentShard current[kCurrentShards];
  CurrentShard& shard(uint64_t cookie) { return current[cookie % kCurrentShards]; }
  std::atomic<size_t> current_count{0};
  std::atomic<size_t> current_high{0};
  std::mutex lock;
  std::deque<std::shared_ptr<HandlerRequest>> logged;  // under lock
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};  // its threads leave (a start that failed part-way)

  void add(const std::shared_ptr<HandlerRequest>& req) {
    CurrentShard& sh = shard(req->cookie);
    {
      std::lock_guard<std::mutex> g(sh.lock);
      sh.requests[req->cookie] = req;
    }
    size_t n = current_count.fetch_add(1) + 1, high = current_high.load();
    while (n > high && !current_high.compare_exchange_weak(high, n)) {
    }
  }
  std::shared_ptr<HandlerRequest> find(uint64_t cookie) {
    CurrentShard& sh = shard(cookie);
    std::lock_guard<std::mutex> g(sh.lock);
    auto it = sh.requests.find(cookie);
    return it == sh.requests.end() ? nullptr : it->second;
  }
  bool remove(uint64_t cookie) {
    CurrentShard& sh = shard(cookie);
    std::lock_guard<std::mutex> g(sh.lock);
    if (sh.requests.erase(cookie) == 0) return false;
    current_count.fetch_sub(1);
    return true;
  }
  std::vector<std::shared_ptr<HandlerRequest>> all() {
    std::vector<std::shared_ptr<HandlerRequest>> out;
    for (CurrentShard& sh : current) {
      std::lock_guard<std::mutex> g(sh.lock);
      for (auto& [cookie, req] : sh.requests) out.push_back(req);
    }
    return out;
  }
};

struct LinkContext {
  std::mutex lock;  // attach and the channel list
  bool tried = false;
  uint64_t retry_ms = 0;  // a failed attach is tried again from then on
  Status attach_status = 0;
  common::IPCCTX_DEF* ipc = nullptr;
  HttpMain* main = nullptr;
  std::vector<std::unique_ptr<ChannelConn>> channels;  // under lock; live until shutdown
  std::mutex free_lock;
  std::vector<IPCPKT_DEF*> free_packets;  // under free_lock
  std::atomic<bool> stopping{false};
  std::atomic<bool> attached{false};      // ipc is set: the attach needs no lock
  std::atomic<uint32_t> generation{1};    // changed when the channels are dropped (shutdown)
  std::atomic<uint64_t> next_cookie{0};
  // Requests answered off their reading thread that have not resumed their
  // connection yet; shutdown waits for them.
  std::atomic<int> async_open{0};
  std::thread watch;  // started with the first attach
  std::atomic<bool> watching{false};  // it runs
  std::mutex watch_lock;
  std::condition_variable watch_cv;
};

LinkContext g_link;
LinkCounters g_counters;

// A link thread's contexts whose workers are woken once the reply's end (or
// any packet but output) has been answered, or its queue is empty: the output
// and the end of a reply come in one post, and the worker (or, without one,
// this thread) sends both in one write. Null outside link threads, where a
// worker is woken at once.
thread_local std::vector<std::shared_ptr<ExtContext>>* t_deferred_wakes = nullptr;
constexpr uint32_t kMaxHeldBackPackets = 16;  // packets a link thread answers before it wakes workers anyway

void pump(const std::shared_ptr<ExtContext>& ctx);
bool queue_output(const std::shared_ptr<ExtContext>& ctx, const void* bytes, uint32_t n);
bool queue_output(const std::shared_ptr<ExtContext>& ctx, std::unique_lock<std::mutex> held, const void* bytes,
                  uint32_t n);
void queue_done(const std::shared_ptr<ExtContext>& ctx, const uint32_t* status);

// The request's work items are taken: by its waiting worker, or here.
void notify(const std::shared_ptr<ExtContext>& ctx) {
  if (ctx->async) {
    pump(ctx);
  } else {
    ctx->wake.notify_one();
  }
}

void wake_worker(const std::shared_ptr<ExtContext>& ctx) {
  if (t_deferred_wakes) {
    for (const auto& c : *t_deferred_wakes)
      if (c == ctx) return;
    t_deferred_wakes->push_back(ctx);
    return;
  }
  notify(ctx);
}

void wake_deferred(std::vector<std::shared_ptr<ExtContext>>* deferred) {
  for (const auto& c : *deferred) notify(c);
  deferred->clear();
}

std::string local_time_text() {
  char t[64];
  common::format_local_http_date(t);
  return t;
}

// ---- packets -----------------------------------------------------------------------------------

// A packet for a request: a kept one whose block is still sound, else a new
// one from the pool. A kept packet lies in the pool that every handler
// writes to, so its bookends are checked again before it is handed out; one
// that a stray store damaged is dropped from the list and left as it is
// (never freed: what the damage says is kept for the pool's checker).
IPCPKT_DEF* take_packet(Status* st) {
  for (;;) {
    IPCPKT_DEF* p = nullptr;
    {
      std::lock_guard<std::mutex> g(g_link.free_lock);
      if (g_link.free_packets.empty()) break;
      p = g_link.free_packets.back();
      g_link.free_packets.pop_back();
    }
    uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (status_ok(common::ipc_packet_payload(g_link.ipc, p, &payload, &length)) &&
        length >= common::kTviisServerPayload) {
      *st = 1;
      return p;
    }
    g_link.main->log.both("???%s TVIIS kept packet damaged in the pool: dropped\n", local_time_text().c_str());
  }
  IPCPKT_DEF* p = nullptr;
  *st = common::ipc_packet_alloc(g_link.ipc, 0, common::kTviisServerPayload, &p);
  return status_ok(*st) ? p : nullptr;
}

// Keeps a full-sized packet for reuse, returns any other to the pool.
void recycle(IPCPKT_DEF* p) {
  if (!p) return;
  uint8_t* payload = nullptr;
  uint32_t length = 0;
  if (!status_ok(common::ipc_packet_payload(g_link.ipc, p, &payload, &length))) {
    // Not a sound pool block: leave it rather than free what may not be a block.
    return;
  }
  if (length >= common::kTviisServerPayload) {
    std::lock_guard<std::mutex> g(g_link.free_lock);
    if (g_link.free_packets.size() < kFreePacketsKept) {
      g_link.free_packets.push_back(p);
      return;
    }
  }
  (void)common::ipc_packet_free(g_link.ipc, p);
}

// ---- the link context ----------------------------------------------------------------------------

void watch_loop();

// Attaches the pool once; after a failure it is tried again a second later.
Status link_init(HttpMain* m) {
  if (g_link.attached.load(std::memory_order_acquire)) return 1;
  std::lock_guard<std::mutex> g(g_link.lock);
  if (g_link.ipc) return g_link.attach_status;
  if (g_link.tried && now_ms() < g_link.retry_ms) return g_link.attach_status;
  g_link.tried = true;
  g_link.retry_ms = now_ms() + 1000;
  g_link.main = m;
  g_link.next_cookie = (static_cast<uint64_t>(getpid()) << 32) ^ (now_ms() << 8) ^ 0x5A5A0001;
  g_link.attach_status = common::ipc_attach_handler_link(&g_link.ipc);
  if (status_ok(g_link.attach_status)) {
    g_link.attach_status = 1;
    g_link.attached.store(true, std::memory_order_release);
    common::ipc_shutdown_clear(g_link.ipc);
    if (!g_link.watch.joinable()) {
      try {
        g_link.watch = std::thread(watch_loop);
        g_link.watching = true;
      } catch (const std::system_error&) {
        // Without it, requests whose handler dies or goes silent would wait
        // forever: each request then gets a waiting worker instead.
      }
    }
  } else {
    m->log.both("???%s TVIIS pool attach failed = %u\n", local_time_text().c_str(), g_link.attach_status);
  }
  return g_link.attach_status;
}

// Handler names are letters, digits, "_", "-" and "." (they name log lines and channels).
bool sound_name(const std::string& name) {
  if (name.empty() || name.size() >= common::kIpcNameSize) return false;
  for (char ch : name)
    if (!isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-' && ch != '.') return false;
  return true;
}

// 1 with the channel of a ready handler; 6 none (or no handler attached), 182 not ready.
Status find_ready_channel(const std::string& name, IPCCHAN_DEF** chan) {
  if (!g_link.ipc) return 6;
  Status st = common::ipc_channel_find(g_link.ipc, name.c_str(), chan);
  if (!status_ok(st)) return 6;
  if (common::ipc_channel_ready(*chan) != 1) return 182;
  if (__atomic_load_n(&(*chan)->slots_in_use, __ATOMIC_ACQUIRE) <= static_cast<int32_t>(common::kIpcReservedSlots))
    return 6;
  return 1;
}

void handler_thread(ChannelConn* cc, uint32_t slot);

// This server's ChannelConn of a channel, made with its threads on first use.
ChannelConn* channel_conn(IPCCHAN_DEF* chan, const std::string& name, Status* st) {
  std::lock_guard<std::mutex> g(g_link.lock);
  for (auto& cc : g_link.channels)
    if (cc->chan == chan) return cc.get();
  auto cc = std::make_unique<ChannelConn>();
  cc->chan = chan;
  cc->name = name;
  try {
    for (uint32_t i = 0; i < kLinkThreads; ++i) cc->threads.emplace_back(handler_thread, cc.get(), i);
  } catch (const std::system_error&) {
    cc->stop = true;  // the threads made so far leave; nothing else uses the record
    for (auto& t : cc->threads) t.join();
    *st = 10;
    return nullptr;
  }
  g_link.channels.push_back(std::move(cc));
  return g_link.channels.back().get();
}

// The ChannelConn of a ready handler channel (find_ready_channel, then
// channel_conn): 1, 6 or 182 as find_ready_channel, 10 no link threads. Each
// thread keeps its last answer and, for a quarter second, checks only that
// the channel is still ready with a handler attached, without the pool's
// channel-list lock and the link's lock that every request took before.
ChannelConn* ready_channel_conn(const std::string& name, Status* st) {
  struct Cached {
    std::string name;
    ChannelConn* cc = nullptr;
    uint64_t checked_ms = 0;
    uint32_t generation = 0;
  };
  thread_local Cached t_cached;
  constexpr uint64_t kRecheckMs = 250;
  uint64_t now = now_ms();
  Cached& k = t_cached;
  if (k.cc && k.generation == g_link.generation.load(std::memory_order_acquire) && now - k.checked_ms < kRecheckMs &&
      k.name == name && common::ipc_channel_ready(k.cc->chan) == 1 &&
      __atomic_load_n(&k.cc->chan->slots_in_use, __ATOMIC_ACQUIRE) > static_cast<int32_t>(common::kIpcReservedSlots)) {
    *st = 1;
    return k.cc;
  }
  k.cc = nullptr;
  uint32_t generation = g_link.generation.load(std::memory_order_acquire);
  IPCCHAN_DEF* chan = nullptr;
  *st = find_ready_channel(name, &chan);
  if (*st != 1) return nullptr;
  ChannelConn* cc = channel_conn(chan, name, st);
  if (!cc) return nullptr;
  k.name = name;
  k.cc = cc;
  k.checked_ms = now;
  k.generation = generation;
  return cc;
}

// ---- ending requests ----------------------------------------------------------------------------

void answer_held(const std::shared_ptr<HandlerRequest>& req, uint32_t status);

// Takes the request out of the current table (invariant 4): true when this
// caller took it, false when something else already ended it. A connection
// check held back for it is answered 0 (the request has gone).
bool unlist(const std::shared_ptr<HandlerRequest>& req) {
  ChannelConn* cc = req->cc;
  if (!cc->remove(req->cookie)) return false;
  answer_held(req, 0);
  std::shared_ptr<HandlerRequest> dropped;  // freed outside the lock
  std::lock_guard<std::mutex> g(cc->lock);
  cc->logged.push_back(req);
  while (cc->logged.size() > kLoggedKept) {
    dropped = std::move(cc->logged.front());
    cc->logged.pop_front();
  }
  return true;
}

// Queues the request's end for its worker: the status the handler gave, or
// the HTTP code to answer instead.
void queue_end(const std::shared_ptr<HandlerRequest>& req, uint32_t status, int error_http) {
  ExtContext* ctx = req->ctx.get();
  if (error_http) {
    std::lock_guard<std::mutex> g(ctx->lock);
    ctx->error_http = error_http;
  }
  queue_done(req->ctx, &status);
}

// The handler's end of a request (packet type 1).
void end_request(const std::shared_ptr<HandlerRequest>& req, uint32_t status) {
  {
    std::lock_guard<std::mutex> g(req->lock);
    if (req->read_offset != 0) {
      // A chunked read of the buffer is under way: the end is kept and done
      // when the read's last chunk has gone out.
      req->end_marked = true;
      req->marked_status = status;
      return;
    }
  }
  if (unlist(req)) queue_end(req, status, 0);
}

// A packet that breaks the link's rules ends its request with 500 (invariant 2).
void end_bad(const std::shared_ptr<HandlerRequest>& req, const char* why, uint32_t type) {
  if (!unlist(req)) return;
  g_link.main->log.both("???%s TVIIS bad packet (type %u) from handler %s: %s\n", local_time_text().c_str(), type,
                        req->cc->name.c_str(), why);
  queue_end(req, 0, 500);
}

// ---- answering packets --------------------------------------------------------------------------

void reply(ChannelConn* cc, uint32_t my_slot, uint32_t to, IPCPKT_DEF* pkt, uint8_t* payload, TviisPacket h) {
  common::tviis_packet_write(payload, h);
  if (!status_ok(common::ipc_slot_post(g_link.ipc, cc->chan, my_slot, to, pkt))) recycle(pkt);
}

// Answers a connection check held back for a request (if one is): status 1
// the reply has drained, 7 ask again, 0 the client or the request has gone.
void answer_held(const std::shared_ptr<HandlerRequest>& req, uint32_t status) {
  IPCPKT_DEF* pkt;
  uint32_t to, slot;
  {
    std::lock_guard<std::mutex> g(req->lock);
    pkt = req->held_check;
    to = req->held_from, slot = req->held_slot;
    req->held_check = nullptr;
  }
  if (!pkt) return;
  uint8_t* payload = nullptr;
  uint32_t length = 0;
  if (!status_ok(common::ipc_packet_payload(g_link.ipc, pkt, &payload, &length))) return;  // left as it is
  TviisPacket h{};
  if (!common::tviis_packet_read(payload, length, &h, nullptr, nullptr)) {
    recycle(pkt);
    return;
  }
  h.status = status;
  h.reply_length = 0;
  reply(req->cc, slot, to, pkt, payload, h);
}

// The connection check and other lookups a handler asks for by name: 1 the
// variable exists, 8 unknown, 0 failure; for the connection-check name 1 while
// the client is connected, 0 once it has gone.
uint32_t lookup_status(ExtContext* ctx, const std::string& name) {
  if (strcasecmp(name.c_str(), "CGI_ALL_FORM_DATA") == 0) return 1;
  char buffer[32];
  uint32_t length = sizeof buffer;
  if (http_ext_get_var(ctx->ecb.conn_handle, name.c_str(), -1, buffer, &length)) return 1;
  int e = ext_last_error();
  if (strncasecmp(name.c_str(), common::kTviisConnCheckName, strlen(common::kTviisConnCheckName)) == 0) return 0;
  if (e == system_error(420)) return 1;  // exists, larger than the probe
  if (e == system_error(384) || e == system_error(360) || e == system_error(370) || e == system_error(448)) return 8;
  return 0;
}

// Answers one packet: true when it was a reply's output (more of the same
// reply may follow it in the queue), false for anything else.
bool handle_packet(ChannelConn* cc, uint32_t my_slot, IPCPKT_DEF* pkt) {
  uint8_t* payload = nullptr;
  uint32_t length = 0;
  if (!status_ok(common::ipc_packet_payload(g_link.ipc, pkt, &payload, &length))) {
    g_link.main->log.both("???%s TVIIS packet that is not a pool block on %s dropped\n", local_time_text().c_str(),
                          cc->name.c_str());
    return false;
  }
  uint32_t sender = pkt->from_slot;
  if (length < sizeof(uint64_t)) {
    g_link.main->log.both("???%s TVIIS packet of %u bytes on %s dropped\n", local_time_text().c_str(), length,
                          cc->name.c_str());
    recycle(pkt);
    return false;
  }
  uint64_t cookie;
  memcpy(&cookie, payload, sizeof cookie);
  std::shared_ptr<HandlerRequest> req = cc->find(cookie);
  TviisPacket h{};
  const uint8_t* data = nullptr;
  uint32_t dlen = 0;
  bool sound = common::tviis_packet_read(payload, length, &h, &data, &dlen);
  if (!req) {
    // A packet of a request that ended (or never was): a question gets status
    // 0 at once, so that its handler does not wait for an answer.
    bool question = sound && (h.type == common::kTviisVarSize || h.type == common::kTviisVarRead ||
                              h.type == common::kTviisValidate || h.type == common::kTviisConnCheck ||
                              h.type == common::kTviisVarRange);
    if (question && sender < cc->chan->slot_count && sender >= common::kIpcReservedSlots) {
      h.status = 0;
      h.reply_length = 0;
      reply(cc, my_slot, sender, pkt, payload, h);
    } else {
      recycle(pkt);
    }
    return false;
  }
  req->last_packet_ms = now_ms();
  if (sender >= common::kIpcReservedSlots && sender < cc->chan->slot_count) {
    std::lock_guard<std::mutex> g(req->lock);
    if (req->handler_slot != static_cast<int32_t>(sender)) {
      const common::IPCSLOT_DEF* s = common::ipc_slot_at(cc->chan, sender);
      req->handler_slot = static_cast<int32_t>(sender);
      req->handler_pid = __atomic_load_n(&s->owner_pid, __ATOMIC_ACQUIRE);
      req->handler_start = __atomic_load_n(&s->owner_start, __ATOMIC_ACQUIRE);
    }
  }
  if (!sound) {
    recycle(pkt);
    end_bad(req, length < common::kTviisHeaderSize ? "payload shorter than its header"
                                                    : "data size beyond the payload",
            length >= common::kTviisHeaderSize ? h.type : 0);
    return false;
  }
  bool answerable = sender < cc->chan->slot_count && sender >= common::kIpcReservedSlots;
  switch (h.type) {
    case common::kTviisEnd:
      recycle(pkt);
      end_request(req, h.status);
      return false;
    case common::kTviisOutput: {
      uint32_t n = dlen;
      if (kept_output(req->ctx.get()) + n > kMaxKept) {
        recycle(pkt);
        end_bad(req, "output kept beyond 8 MB for a client that does not read it", h.type);
        return false;
      }
      if (n > 0) (void)queue_output(req->ctx, data, n);
      recycle(pkt);
      return true;
    }
    case common::kTviisFailedTwice:
      g_counters.evarbuf_failed_twice++;
      recycle(pkt);
      return false;
    default:
      break;
  }
  if (!answerable) {
    recycle(pkt);
    end_bad(req, "question from a slot that cannot be answered", h.type);
    return false;
  }
  switch (h.type) {
    case common::kTviisVarSize: {
      std::lock_guard<std::mutex> g(req->lock);
      h.status = 1;
      h.reply_length = static_cast<int32_t>(req->evar.size());
      break;
    }
    case common::kTviisVarRead: {
      uint32_t room = common::tviis_packet_room(h, length);
      if (room == 0) {
        recycle(pkt);
        end_bad(req, "variable chunk with no room", h.type);
        return false;
      }
      bool end_now = false;
      uint32_t end_status = 1;
      {
        std::lock_guard<std::mutex> g(req->lock);
        uint32_t total = req->evar.size();
        uint32_t n = std::min(room, total - std::min(total, req->read_offset));
        memcpy(payload + common::kTviisHeaderSize, req->evar.data() + req->read_offset, n);
        req->read_offset += n;
        h.reply_length = static_cast<int32_t>(n);
        if (req->read_offset < total) {
          h.status = common::kTviisStatusMore;
        } else {
          h.status = 1;
          req->read_offset = 0;
          end_now = req->end_marked;
          end_status = req->marked_status;
        }
      }
      reply(cc, my_slot, sender, pkt, payload, h);
      if (end_now && unlist(req)) queue_end(req, end_status, 0);
      return false;
    }
    case common::kTviisValidate: {
      std::lock_guard<std::mutex> g(req->lock);
      g_counters.evarbuf_validations++;
      h.status = common::evarbuf_check(req->evar.data(), req->evar.size(), req->evar.size());
      if (h.status != 1) g_counters.evarbuf_validation_failures++;
      h.reply_length = 0;
      break;
    }
    case common::kTviisConnCheck: {
      const char* text = reinterpret_cast<const char*>(data);
      const void* nul = memchr(text, 0, dlen);
      if (!nul) {
        recycle(pkt);
        end_bad(req, "variable name without its terminator", h.type);
        return false;
      }
      std::string name(text);
      ExtContext* ctx = req->ctx.get();
      if (name == common::kTviisConnCheckName && kept_output(ctx) > kDrainMark) {
        // The handler waits while the client takes the reply: the check is
        // answered once the output kept here has drained (the watch thread).
        std::lock_guard<std::mutex> rg(req->lock);
        if (!req->held_check) {
          req->held_check = pkt;
          req->held_from = sender;
          req->held_slot = my_slot;
          req->held_ms = now_ms();
          return false;
        }
      }
      std::unique_lock<std::mutex> g(ctx->lock);
      h.status = ctx->open ? 1 : 0;
      if (ctx->open) {
        g.unlock();
        h.status = lookup_status(ctx, name);
      }
      h.reply_length = 0;
      break;
    }
    case common::kTviisVarRange: {
      if (dlen < 4) {
        recycle(pkt);
        end_bad(req, "variable range shorter than two codes", h.type);
        return false;
      }
      uint16_t first = common::tviis_get_u16(data), last = common::tviis_get_u16(data + 2);
      ExtContext* ctx = req->ctx.get();
      std::lock_guard<std::mutex> rg(req->lock);
      std::lock_guard<std::mutex> g(ctx->lock);
      if (ctx->open) webserver_register_range(ctx, first, last, &req->evar);
      h.reply_length = 0;
      break;
    }
    default:
      recycle(pkt);
      end_bad(req, "unknown packet type", h.type);
      return false;
  }
  reply(cc, my_slot, sender, pkt, payload, h);
  return false;
}

// One handler-link thread: waits on its server slot and answers what comes.
// It sleeps on the slot's wake event between packets instead of polling.
// Output packets are held back while more are queued, so that a reply's
// pieces leave in one write; a reply's end, any other packet, an empty queue
// or kMaxHeldBackPackets packets send what is held at once.
void handler_thread(ChannelConn* cc, uint32_t slot) {
  set_buffered_writes(true);  // it may write replies: never waiting for a slow client
  // A busy handler posts its next reply within tens of microseconds: caught
  // spinning, it costs the handler no wake-up call and this thread no sleep.
  common::ipc_wake_set_thread_spin(kLinkSpinNs);
  uint64_t last_error_log = 0;
  std::vector<std::shared_ptr<ExtContext>> deferred;
  t_deferred_wakes = &deferred;
  uint32_t held_back = 0;
  while (!g_link.stopping && !cc->stop) {
    IPCPKT_DEF* pkt = nullptr;
    Status st;
    if (deferred.empty()) {
      st = common::ipc_slot_wait(g_link.ipc, cc->chan, slot, 250, &pkt);
    } else {
      st = held_back < kMaxHeldBackPackets ? common::ipc_slot_take(g_link.ipc, cc->chan, slot, &pkt)
                                           : common::ipcst::EMPTY;
      if (st != 1 || !pkt) {
        wake_deferred(&deferred);
        held_back = 0;
        if (st == common::ipcst::EMPTY) continue;
      }
    }
    if (st == 1 && pkt) {
      if (!handle_packet(cc, slot, pkt) && !deferred.empty()) {
        // A reply's end (its output and end come in one post): the reply
        // goes out now, not behind the next replies' packets.
        wake_deferred(&deferred);
        held_back = 0;
      } else {
        held_back = deferred.empty() ? 0 : held_back + 1;
      }
      continue;
    }
    if (st == common::ipcst::EMPTY || st == common::ipcst::SHUTDOWN) continue;
    // A malformed packet (dropped by the take) or a damaged queue: logged at
    // most once a second; the requests it concerned end by their time-out.
    uint64_t now = now_ms();
    if (now - last_error_log >= 1000) {
      last_error_log = now;
      g_link.main->log.both("???%s TVIIS slot %u of %s: take failed = %u\n", local_time_text().c_str(), slot,
                            cc->name.c_str(), st);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  wake_deferred(&deferred);
  t_deferred_wakes = nullptr;
}

// ---- the worker's side ---------------------------------------------------------------------------

// Whether the handler serving a request has gone: its reader slot's owner
// ended (or the slot was freed or handed to another process); before any
// packet came, whether no live handler is left on the channel. A dead owner's
// slot is reclaimed so that the next handler can take it.
bool handler_gone(HandlerRequest* req, bool scan_channel) {
  IPCCHAN_DEF* chan = req->cc->chan;
  int32_t slot;
  uint32_t pid;
  uint64_t start;
  {
    std::lock_guard<std::mutex> g(req->lock);
    slot = req->handler_slot, pid = req->handler_pid, start = req->handler_start;
  }
  if (slot < 0) {
    // No packet came yet: the reader slot that took the request says so.
    for (uint32_t i = common::kIpcReservedSlots; i < chan->slot_count; ++i) {
      const common::IPCSLOT_DEF* s = common::ipc_slot_at(chan, i);
      if (std::atomic_ref<const uint64_t>(s->taken).load(std::memory_order_acquire) != req->cookie) continue;
      std::lock_guard<std::mutex> g(req->lock);
      if (req->handler_slot < 0) {
        req->handler_slot = static_cast<int32_t>(i);
        req->handler_pid = __atomic_load_n(&s->owner_pid, __ATOMIC_ACQUIRE);
        req->handler_start = __atomic_load_n(&s->owner_start, __ATOMIC_ACQUIRE);
      }
      slot = req->handler_slot, pid = req->handler_pid, start = req->handler_start;
      break;
    }
  }
  bool gone = false;
  if (slot >= 0) {
    const common::IPCSLOT_DEF* s = common::ipc_slot_at(chan, static_cast<uint32_t>(slot));
    uint32_t state = __atomic_load_n(&s->state, __ATOMIC_ACQUIRE);
    gone = state == common::kSlotFree || __atomic_load_n(&s->owner_pid, __ATOMIC_ACQUIRE) != pid ||
           __atomic_load_n(&s->owner_start, __ATOMIC_ACQUIRE) != start || common::ipc_slot_owner_dead(s);
  } else if (scan_channel) {
    gone = true;
    for (uint32_t i = common::kIpcReservedSlots; i < chan->slot_count && gone; ++i) {
      const common::IPCSLOT_DEF* s = common::ipc_slot_at(chan, i);
      if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) != common::kSlotFree && !common::ipc_slot_owner_dead(s))
        gone = false;
    }
  }
  if (gone) (void)common::ipc_reclaim_dead_slots(g_link.ipc, chan);
  return gone;
}

// The handler's output on its way to the client. The head the handler writes
// (a status line and header lines, or header lines alone with an optional
// "Status:") is completed by the server: a Content-Length given is kept;
// otherwise an HTTP/1.1 reply is sent chunked, so the connection can stay open.
class ReplyWriter {
 public:
  ReplyWriter(HttpConnection* c, const Request& r, bool keep) : c_(c), r_(r), keep_(keep) {}
  bool on_wire() const { return on_wire_; }
  bool any_output() const { return started_ || !head_.empty(); }

  void write(std::string_view d) {
    if (!head_done_) {
      head_.append(d);
      size_t end = head_.find("\r\n\r\n");
      size_t sep = 4;
      size_t lf = head_.find("\n\n");
      if (lf != std::string::npos && (end == std::string::npos || lf < end)) end = lf, sep = 2;
      if (end == std::string::npos) {
        if (head_.size() > kMaxHead) pass_raw();
        return;
      }
      std::string rest = head_.substr(end + sep);
      send_head(head_.substr(0, end));
      head_.clear();
      head_done_ = true;
      if (!rest.empty()) body(rest);
      return;
    }
    body(d);
  }

  // The end of the output: whether the connection may stay open.
  bool finish() {
    if (!head_done_) {
      if (!head_.empty()) pass_raw();
      flush();
      return false;
    }
    if (mode_ == kChunked && r_.method != kHead) send("0\r\n\r\n", 5);
    if (mode_ == kLength && remaining_ != 0) keep_ = false;
    flush();
    return keep_ && mode_ != kRaw && !c_->failed;
  }

  // Sends what the items taken so far produced, in one write.
  void flush() {
    if (!pending_.empty() && !c_->failed) {
      on_wire_ = true;
      (void)conn_write(c_, pending_.data(), pending_.size());
    }
    pending_.clear();
  }

 private:
  enum Mode { kRaw, kChunked, kLength };

  void send(const char* p, size_t n) {
    started_ = true;
    pending_.append(p, n);
    if (pending_.size() >= (256u << 10)) flush();
  }

  void pass_raw() {
    mode_ = kRaw;
    head_done_ = true;
    keep_ = false;
    send(head_.data(), head_.size());
    head_.clear();
  }

  void send_head(const std::string& head) {
    std::string out, status = "200 OK";
    size_t pos = 0;
    bool have_type = false, have_server = false, status_line = false;
    int64_t length = -1;
    std::string lines;
    bool first = true;
    while (pos <= head.size()) {
      size_t nl = head.find('\n', pos);
      std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? head.size() + 1 : nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find('\r') != std::string::npos) continue;  // a line cannot carry another inside it
      if (first && line.compare(0, 5, "HTTP/") == 0) {
        size_t sp = line.find(' ');
        if (sp != std::string::npos && header_line_sound("Status", line.substr(sp + 1))) status = line.substr(sp + 1);
        status_line = true;
        first = false;
        continue;
      }
      first = false;
      size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.erase(0, 1);
      if (!header_line_sound(name, value)) continue;  // never sent: not a header line of HTTP
      if (strcasecmp(name.c_str(), "Status") == 0 && !status_line) {
        status = value;
        continue;
      }
      if (strcasecmp(name.c_str(), "Connection") == 0 || strcasecmp(name.c_str(), "Keep-Alive") == 0 ||
          strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
        continue;  // the server frames the body itself
      if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        char* stop = nullptr;
        long long n = strtoll(value.c_str(), &stop, 10);
        if (stop && !*stop && n >= 0 && value.size() < 19) length = n;
        else continue;
      }
      if (strcasecmp(name.c_str(), "Content-Type") == 0) have_type = true;
      if (strcasecmp(name.c_str(), "Server") == 0) have_server = true;
      lines += name + ": " + value + "\r\n";
    }
    int code = atoi(status.c_str());
    if (code < 100 || code > 999) status = "200 OK";
    out = r_.version + " " + status + "\r\n";
    if (!have_server) out += c_->listener->config.server_line + "\r\n";
    if (!have_type) out += "Content-Type: text/html\r\n";
    out += lines;
    if (length >= 0) {
      mode_ = kLength;
      remaining_ = length;
    } else if (r_.version == "HTTP/1.1") {
      mode_ = kChunked;
      out += "Transfer-Encoding: chunked\r\n";
    } else {
      mode_ = kRaw;
      keep_ = false;
    }
    out += keep_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    send(out.data(), out.size());
  }

  void body(std::string_view d) {
    if (d.empty() || r_.method == kHead) return;
    if (mode_ == kChunked) {
      char size[24];
      int n = snprintf(size, sizeof size, "%zx\r\n", d.size());
      std::string chunk;
      chunk.reserve(d.size() + 32);
      chunk.append(size, static_cast<size_t>(n)).append(d).append("\r\n");
      send(chunk.data(), chunk.size());
      return;
    }
    if (mode_ == kLength) {
      // Bytes past the Content-Length the handler gave are not sent.
      size_t n = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(d.size())));
      remaining_ -= static_cast<int64_t>(n);
      if (n) send(d.data(), n);
      if (n < d.size()) keep_ = false;
      return;
    }
    send(d.data(), d.size());
  }

  HttpConnection* c_;
  const Request& r_;
  bool keep_;
  bool started_ = false;
  bool on_wire_ = false;  // some bytes were written to the client
  bool head_done_ = false;
  std::string head_;
  std::string pending_;  // bytes not written yet
  Mode mode_ = kRaw;
  int64_t remaining_ = 0;
};

// A request's reply as its work items come: the writer, the sequence check
// and the end.
class ReplyState {
 public:
  ReplyState(HttpConnection* c, const Request& r, std::shared_ptr<HandlerRequest> req, bool keep)
      : c_(c), r_(r), req_(std::move(req)), keep_(keep), out_(c, r, keep) {}
  HttpConnection* conn() const { return c_; }
  bool done() const { return done_; }
  ReplyWriter& out() { return out_; }

  // Sends what the items carry: true once the request's end was among them.
  bool take(std::vector<WorkItem>* items) {
    ExtContext* ctx = req_->ctx.get();
    for (WorkItem& w : *items) {
      if (w.sequence != expect_) c_->main->log.both("???Worknum = %u, should be %u\n", w.sequence, expect_);
      expect_ = w.sequence + 1;
      if (w.kind == 1) {
        out_.write(w.data);
      } else {
        std::lock_guard<std::mutex> g(ctx->lock);
        // An end with status 500: the handler refused its own reply's head.
        error_http_ = ctx->error_http                                    ? ctx->error_http
                      : ctx->end_status == common::kTviisStatusBadHead ? 500
                      : ctx->end_status != 1                           ? 504
                                                                       : 0;
        done_ = true;
      }
    }
    items->clear();
    return done_;
  }

  // The request ended with this HTTP code instead of its output (502, 504).
  void fail(int error_http) {
    error_http_ = error_http;
    done_ = true;
  }

  // After the end: the request is closed to the handler side and its reply
  // completed (or replaced by the error page). Returns whether the
  // connection stays open.
  bool end() {
    HttpMain* m = c_->main;
    ExtContext* ctx = req_->ctx.get();
    {
      std::lock_guard<std::mutex> g(ctx->lock);
      ctx->open = false;
      ctx->items.clear();
    }
    if (error_http_) {
      m->log.error(error_http_ == 504 ? 316 : 0, error_http_, c_->client, r_.target);
      if (!out_.on_wire()) {
        error_reply(c_, r_, error_http_, keep_);  // what was gathered is dropped
        return keep_ && !c_->failed;
      }
      out_.flush();
      return false;  // part of the reply went out: the connection is closed
    }
    if (!out_.any_output()) {
      m->log.both("???%s TVIIS handler %s ended a request without output\n", local_time_text().c_str(),
                  req_->cc->name.c_str());
      error_reply(c_, r_, 502, keep_);
      return keep_ && !c_->failed;
    }
    return out_.finish();
  }

 private:
  HttpConnection* c_;
  const Request& r_;
  std::shared_ptr<HandlerRequest> req_;
  bool keep_;
  ReplyWriter out_;
  uint32_t expect_ = 1;
  int error_http_ = 0;
  bool done_ = false;
};

// Waits for the request's work items and sends them (http_ext_request_continue):
// returns whether the connection stays open.
bool http_ext_request_continue(HttpConnection* c, const Request& r, const std::shared_ptr<HandlerRequest>& req,
                               bool keep) {
  HttpMain* m = c->main;
  ExtContext* ctx = req->ctx.get();
  ReplyState reply(c, r, req, keep);
  uint64_t timeout = static_cast<uint64_t>(std::max(1, m->settings.handler_timeout_ms));
  uint64_t last_scan = now_ms(), last_look = last_scan;
  std::vector<WorkItem> items;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(ctx->lock);
      ctx->wake.wait_for(g, std::chrono::milliseconds(100), [&] { return !ctx->items.empty(); });
      items.swap(ctx->items);
    }
    // The output taken stays counted as kept until it is written.
    size_t taken = 0;
    for (const WorkItem& w : items) taken += w.data.size();
    bool ended = reply.take(&items);
    reply.out().flush();
    {
      std::lock_guard<std::mutex> g(ctx->lock);
      ctx->queued_bytes -= std::min(ctx->queued_bytes, taken);
    }
    if (ended) break;
    uint64_t now = now_ms();
    uint64_t last = std::max(req->last_packet_ms.load(), req->start_ms);
    if (now - last >= timeout) {
      if (unlist(req)) {
        m->log.both("???%s TVIIS handler %s did not answer in %llu ms\n", local_time_text().c_str(),
                    req->cc->name.c_str(), static_cast<unsigned long long>(timeout));
        reply.fail(504);
        break;
      }
      continue;  // it was ended meanwhile: its end item is on its way
    }
    if (now - last_look < kLivenessMs) continue;
    last_look = now;
    bool scan = now - last_scan >= 1000;
    if (scan) last_scan = now;
    if (handler_gone(req.get(), scan)) {
      if (unlist(req)) {
        m->log.both("???%s TVIIS handler %s ended during a request\n", local_time_text().c_str(),
                    req->cc->name.c_str());
        reply.fail(502);
        break;
      }
    }
  }
  return reply.end();
}

// Sends the work items of a request without a waiting worker; at its end,
// completes the reply, frees its handle and resumes the connection.
void pump(const std::shared_ptr<ExtContext>& ctx) {
  AsyncReply* a = ctx->async.get();
  std::unique_lock<std::mutex> ol(a->lock);
  ReplyState* rs = a->state.get();
  if (!rs) return;
  std::vector<WorkItem> items;
  {
    std::lock_guard<std::mutex> g(ctx->lock);
    items.swap(ctx->items);
    ctx->queued_bytes = 0;
  }
  set_buffered_writes(true);  // only link threads and the watch thread get here
  HttpConnection* c = rs->conn();
  (void)drain_output(c);  // what the client took meanwhile makes room first
  if (!rs->take(&items)) {
    rs->out().flush();
    a->unsent.store(output_unsent(c), std::memory_order_relaxed);
    return;
  }
  bool keep = rs->end();
  a->state.reset();
  ol.unlock();
  (void)connection_handles().release(ctx->ecb.conn_handle);
  c->handler_keep = keep;
  handler_let_go(c);
  g_link.async_open.fetch_sub(1, std::memory_order_acq_rel);
}

// A request whose handler waits for its reply to drain (a held connection
// check): the reply's kept bytes go on to the client as far as it takes
// them, and the check is answered once they are few (1), after a while
// without that (7, ask again), or 0 when the client has gone or took
// nothing for kDrainStallMs (then the connection is given up).
void watch_drain(const std::shared_ptr<HandlerRequest>& req) {
  uint64_t held_ms;
  {
    std::lock_guard<std::mutex> g(req->lock);
    if (!req->held_check) return;
    held_ms = req->held_ms;
  }
  ExtContext* ctx = req->ctx.get();
  uint64_t now = now_ms();
  bool gone = false;
  if (AsyncReply* a = ctx->async.get()) {
    std::lock_guard<std::mutex> ol(a->lock);
    if (!a->state) {
      gone = true;
    } else {
      HttpConnection* c = a->state->conn();
      gone = !drain_output(c);
      size_t unsent = output_unsent(c);
      a->unsent.store(unsent, std::memory_order_relaxed);
      if (req->drain_ms == 0 || unsent < req->drain_unsent) req->drain_ms = now;
      req->drain_unsent = unsent;
      if (!gone && now - req->drain_ms >= kDrainStallMs) {
        c->failed = true;  // invariant (3): this thread holds the writer's lock
        gone = true;
      }
    }
  }
  {
    std::lock_guard<std::mutex> g(ctx->lock);
    gone = gone || !ctx->open;
  }
  if (gone) answer_held(req, 0);
  else if (kept_output(ctx) <= kDrainMark) answer_held(req, 1);
  else if (now - held_ms >= kDrainAnswerMs) answer_held(req, common::kTviisStatusMore);
}

// The watch thread: ends the requests without a waiting worker whose handler
// went silent past the time-out (504) or died (502), as a waiting worker does.
void watch_loop() {
  set_buffered_writes(true);
  for (;;) {
    {
      std::unique_lock<std::mutex> g(g_link.watch_lock);
      g_link.watch_cv.wait_for(g, std::chrono::milliseconds(100), [] { return g_link.stopping.load(); });
    }
    if (g_link.stopping) return;
    std::vector<ChannelConn*> ccs;
    {
      std::lock_guard<std::mutex> g(g_link.lock);
      for (auto& cc : g_link.channels) ccs.push_back(cc.get());
    }
    HttpMain* m = g_link.main;
    uint64_t timeout = static_cast<uint64_t>(std::max(1, m->settings.handler_timeout_ms));
    for (ChannelConn* cc : ccs) {
      std::vector<std::shared_ptr<HandlerRequest>> reqs = cc->all();
      for (auto& req : reqs) watch_drain(req);
      std::erase_if(reqs, [](const std::shared_ptr<HandlerRequest>& r) { return !r->ctx->async; });
      for (auto& req : reqs) {
        uint64_t now = now_ms();
        uint64_t last = std::max(req->last_packet_ms.load(), req->start_ms);
        if (now - last >= timeout) {
          if (unlist(req)) {
            m->log.both("???%s TVIIS handler %s did not answer in %llu ms\n", local_time_text().c_str(),
                        cc->name.c_str(), static_cast<unsigned long long>(timeout));
            queue_end(req, 0, 504);
          }
          continue;
        }
        if (now - req->last_look < kLivenessMs) continue;
        req->last_look = now;
        bool scan = now - req->last_scan >= 1000;
        if (scan) req->last_scan = now;
        if (handler_gone(req.get(), scan) && unlist(req)) {
          m->log.both("???%s TVIIS handler %s ended during a request\n", local_time_text().c_str(),
                      cc->name.c_str());
          queue_end(req, 0, 502);
        }
      }
    }
  }
}

}  // namespace

Status webserver_handler_ready(const std::string& name) {
  IPCCHAN_DEF* chan = nullptr;
  return find_ready_channel(name, &chan);
}

std::shared_ptr<ExtContext> webserver_open_request(uint64_t handle, std::unique_lock<std::mutex>* held) {
  std::shared_ptr<ExtContext> ctx;
  if (connection_handles().lookup(handle, &ctx) != 1) {
    ext_set_error(380);
    return nullptr;
  }
  *held = std::unique_lock<std::mutex>(ctx->lock);
  if (!ctx->open) {
    // The worker has gone (time-out, dead handler, bad packet): nobody serves it.
    held->unlock();
    ext_set_error(380);
    return nullptr;
  }
  return ctx;
}

bool http_ext_write_client(uint64_t handle, const void* bytes, uint32_t* length) {
  std::unique_lock<std::mutex> held;
  std::shared_ptr<ExtContext> ctx = webserver_open_request(handle, &held);
  if (ctx == nullptr) return false;
  return queue_output(ctx, std::move(held), bytes, *length);
}

namespace {

// The output of an open request for its writer. REQUIRES: held is ctx's lock.
bool queue_output(const std::shared_ptr<ExtContext>& ctx, std::unique_lock<std::mutex> held, const void* bytes,
                  uint32_t n) {
  ctx->handler_state = kHsWriting;
  ctx->items.push_back(WorkItem{std::string(static_cast<const char*>(bytes), n), 1, ctx->next_sequence++});
  ctx->queued_bytes += n;
  ctx->items_high = std::max(ctx->items_high, ctx->items.size());
  ctx->handler_state = kHsWriteQueued;
  held.unlock();
  wake_worker(ctx);  // outside the lock, so that the woken worker does not block on it at once
  return true;
}

// The output the link thread took for a request it knows (no handle lookup):
// what http_ext_write_client does. False when the request has closed.
bool queue_output(const std::shared_ptr<ExtContext>& ctx, const void* bytes, uint32_t n) {
  std::unique_lock<std::mutex> held(ctx->lock);
  if (!ctx->open) return false;
  return queue_output(ctx, std::move(held), bytes, n);
}

}  // namespace

bool http_ext_serv_support_func(uint64_t handle, uint32_t code, uint32_t* status) {
  if (code != kSupportDone) return true;
  std::shared_ptr<ExtContext> ctx;
  if (connection_handles().lookup(handle, &ctx) != 1) {
    ext_set_error(380);
    return false;
  }
  queue_done(ctx, status);
  return true;
}

namespace {

// The end of a request for its writer (server support code 4).
void queue_done(const std::shared_ptr<ExtContext>& ctx, const uint32_t* status) {
  {
    std::lock_guard<std::mutex> g(ctx->lock);
    ctx->handler_state = kHsSupport;
    if (status) ctx->end_status = *status;
    ctx->items.push_back(WorkItem{std::string(), 2, ctx->next_sequence++});
    ctx->handler_state = kHsSupportDone;
  }
  wake_worker(ctx);
}

}  // namespace

bool webserver_read_client(uint64_t handle, void* buffer, uint32_t* length) {
  std::unique_lock<std::mutex> held;
  std::shared_ptr<ExtContext> ctx = webserver_open_request(handle, &held);
  if (ctx == nullptr) return false;
  ctx->handler_state = kHsReading;
  // The whole body is received before a request is dispatched: reading gives
  // what is left of it.
  size_t left = ctx->ecb.available_bytes - std::min<size_t>(ctx->read_position, ctx->ecb.available_bytes);
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(left, *length));
  if (n) memcpy(buffer, ctx->ecb.data + ctx->read_position, n);
  ctx->read_position += n;
  *length = n;
  ctx->handler_state = kHsReadDone;
  return true;
}

namespace {

// Posts a request for the handler `name` (webserver_handler_start): 1, 6 no
// such handler, 182 not ready, 10 no link threads, or the pool's status.
Status webserver_handler_start(HttpConnection* c, const Request& r, bool keep, const std::string& name,
                               const std::shared_ptr<ExtContext>& ctx, std::shared_ptr<HandlerRequest>* out) {
  Status st = link_init(c->main);
  if (!status_ok(st)) return st;
  ChannelConn* cc = ready_channel_conn(name, &st);
  if (!cc) return st;
  IPCCHAN_DEF* chan = cc->chan;
  IPCPKT_DEF* pkt = take_packet(&st);
  if (!pkt) return st;
  auto req = std::make_shared<HandlerRequest>();
  req->cookie = g_link.next_cookie++;
  req->ctx = ctx;
  req->cc = cc;
  req->start_ms = now_ms();
  req->last_look = req->last_scan = req->start_ms;
  {
    std::lock_guard<std::mutex> g(ctx->lock);
    webserver_build_evarbuf(ctx.get(), &req->evar);
  }
  if (ctx->async) {
    // Ready before the post: the handler's answer may come at once.
    ctx->async->state = std::make_unique<ReplyState>(c, r, req, keep);
    c->handler_holds.store(2, std::memory_order_relaxed);
    g_link.async_open.fetch_add(1, std::memory_order_acq_rel);
  }
  uint8_t* payload = nullptr;
  uint32_t length = 0;
  st = common::ipc_packet_payload(g_link.ipc, pkt, &payload, &length);
  if (!status_ok(st) || length < common::kTviisHeaderSize) {
    // The pool handed out a block that is not sound (a handler's stray store
    // into the shared pool): this request fails, the server goes on.
    if (ctx->async) {
      std::lock_guard<std::mutex> g(ctx->async->lock);
      ctx->async->state.reset();
      c->handler_holds.store(0, std::memory_order_relaxed);
      g_link.async_open.fetch_sub(1, std::memory_order_acq_rel);
    }
    return status_ok(st) ? common::ipcst::BADPACKET : st;
  }
  cc->add(req);
  // The variable buffer goes with the request when it fits the packet, so
  // that the handler need not ask for it (a handler that asks anyway is
  // answered as before: the buffer is still kept here).
  uint32_t carried = 0;
  if (req->evar.size() <= length - common::kTviisHeaderSize) {
    carried = req->evar.size();
    memcpy(payload + common::kTviisHeaderSize, req->evar.data(), carried);
  }
  common::tviis_packet_write(payload, TviisPacket{req->cookie, 1, common::kTviisRequest,
                                                  static_cast<int32_t>(carried), 0});
  st = common::ipc_slot_post(g_link.ipc, chan, 0, common::kTviisRequestSlot, pkt);
  if (!status_ok(st)) {
    recycle(pkt);
    (void)cc->remove(req->cookie);
    if (ctx->async) {
      std::lock_guard<std::mutex> g(ctx->async->lock);
      ctx->async->state.reset();
      c->handler_holds.store(0, std::memory_order_relaxed);
      g_link.async_open.fetch_sub(1, std::memory_order_acq_rel);
    }
    return st;
  }
  *out = req;
  return 1;
}

std::string upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return s;
}

bool ends_nocase(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// A handler request for `name` (tviis_request_start / webserver_start_file_handler).
bool tviis_request_start(HttpConnection* c, Request& r, const std::string& name, const std::string& script,
                         const std::string& path_info, bool file_handler, bool keep) {
  HttpMain* m = c->main;
  c->listener->stats.requests++;
  if (!sound_name(name)) {
    m->log.error(6, 404, c->client, r.target);
    error_reply(c, r, 404, keep);
    return keep;
  }
  std::shared_ptr<ExtContext> ctx;
  if (webserver_make_extension_block(c, r, script, path_info, &ctx) != 1) {
    m->log.error(2, 500, c->client, r.target);
    error_reply(c, r, 500, keep);
    return keep;
  }
  ctx->handler_state = kHsStarting;
  // The request of the handler named by "-handler" is dumped before it starts.
  if (file_handler && handler_is_dumped(m, name)) dump_request(c, r, script);
  std::shared_ptr<HandlerRequest> req;
  uint64_t t0 = now_ms();
  // On a plain connection (and with the watch thread running) no worker
  // waits: the thread that takes the handler's output writes the reply.
  bool async = c->ssl == nullptr && status_ok(link_init(m)) && g_link.watching.load();
  if (async) {
    ctx->async = std::make_shared<AsyncReply>();
    ctx->handler_state = kHsStarted;
  }
  Status st = webserver_handler_start(c, r, keep, name, ctx, &req);
  if (m->settings.oldreqs > 0 && now_ms() - t0 >= static_cast<uint64_t>(m->settings.oldreqs))
    m->log.both("???%s tviis_request_start() took %llu ticks\n", local_time_text().c_str(),
                static_cast<unsigned long long>(now_ms() - t0));
  if (st == 1 && async) {
    // The request, its context and the connection are the ender's from here on.
    c->handler_detached = true;
    return keep;
  }
  bool result;
  if (st == 1) {
    ctx->handler_state = kHsStarted;
    result = http_ext_request_continue(c, r, req, keep);
  } else {
    ctx->handler_state = kHsStartFailed;
    {
      std::lock_guard<std::mutex> g(ctx->lock);
      ctx->open = false;
    }
    if (st == 6 || st == 10) {
      if (file_handler) m->log.both("???%s TVIIS request to bad handler name %s\n", local_time_text().c_str(), name.c_str());
      m->log.error(static_cast<int>(st), 404, c->client, r.target);
      error_reply(c, r, 404, keep);
    } else {
      m->log.both("???%s TVIIS request error on start = %u\n", local_time_text().c_str(), st);
      int code = http_code(static_cast<int>(st));
      if (code < 400) code = 500;
      m->log.error(static_cast<int>(st), code, c->client, r.target);
      error_reply(c, r, code, keep);
    }
    result = keep;
  }
  (void)connection_handles().release(ctx->ecb.conn_handle);
  return result;
}

}  // namespace

LinkCounters& link_counters() { return g_counters; }

int webserver_make_extension_block(HttpConnection* c, const Request& r, const std::string& script,
                                   const std::string& path_info, std::shared_ptr<ExtContext>* out) {
  auto ctx = std::make_shared<ExtContext>();
  ctx->conn = c;
  ctx->req = &r;
  ctx->start_ms = now_ms();
  ExtensionBlock& e = ctx->ecb;
  e.method = r.method_text;
  e.query = r.query;
  e.script = script;
  e.path_info = path_info;
  e.translated = path_info;
  const std::string* type = r.header("Content-Type");
  e.content_type = type ? *type : std::string();
  e.data = r.body.data();
  uint64_t total = r.content_length >= 0 ? static_cast<uint64_t>(r.content_length) : r.body.size();
  e.available_bytes = static_cast<uint32_t>(std::min<uint64_t>(r.body.size(), UINT32_MAX));
  if (total > e.available_bytes) {
    c->main->log.both("???Total bytes too large\n");
    total = e.available_bytes;
  }
  e.total_bytes = static_cast<uint32_t>(total);
  e.get_var = http_ext_get_var;
  e.write_client = http_ext_write_client;
  e.read_client = webserver_read_client;
  e.server_support = http_ext_serv_support_func;
  e.conn_handle = connection_handles().alloc(ctx);
  if (!e.conn_handle) return 2;
  *out = std::move(ctx);
  return 1;
}

bool handler_path(const std::string& path) {
  return strncasecmp(path.c_str(), "/scripts/tviis.dll/", 19) == 0 || path.compare(0, 3, "/~/") == 0;
}

bool handler_dispatch(HttpConnection* c, Request& r, bool* keep) {
  const std::string& p = r.path;
  std::string script, info;
  if (strncasecmp(p.c_str(), "/scripts/tviis.dll/", 19) == 0) {
    script = p.substr(0, 18);
    info = p.substr(18);
  } else if (p.compare(0, 3, "/~/") == 0) {
    script = "/~";
    info = p.substr(2);
  } else if (ends_nocase(p, ".tvsrc") || ends_nocase(p, ".tvrun")) {
    // A file named after a handler that is attached goes to the handler.
    std::string base = p.substr(p.rfind('/') + 1);
    std::string name = upper(base.substr(0, base.rfind('.')));
    if (!sound_name(name)) return false;
    if (!status_ok(link_init(c->main))) return false;
    if (webserver_handler_ready(name) != 1) return false;
    *keep = tviis_request_start(c, r, name, p, "", true, *keep);
    return true;
  } else {
    return false;
  }
  // The handler name is the path info up to its next "/".
  std::string rest = info.substr(1);
  std::string name = upper(rest.substr(0, rest.find('/')));
  *keep = tviis_request_start(c, r, name, script, info, false, *keep);
  return true;
}

void handler_link_shutdown() {
  {
    std::lock_guard<std::mutex> g(g_link.lock);
    if (!g_link.ipc) return;
  }
  // Requests still with their handlers end first (answered, or by the watch
  // thread's time-out), as a worker waiting for one would.
  uint64_t limit = now_ms() + static_cast<uint64_t>(std::max(1, g_link.main->settings.handler_timeout_ms)) + 5000;
  while (g_link.async_open.load() > 0 && now_ms() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<ChannelConn*> ccs;
  {
    std::lock_guard<std::mutex> g(g_link.lock);
    g_link.stopping = true;
    {
      std::lock_guard<std::mutex> w(g_link.watch_lock);
    }
    g_link.watch_cv.notify_all();
    common::ipc_shutdown_set(g_link.ipc);
    for (auto& cc : g_link.channels) ccs.push_back(cc.get());
  }
  for (ChannelConn* cc : ccs)
    for (auto& t : cc->threads)
      if (t.joinable()) t.join();
  if (g_link.watch.joinable()) g_link.watch.join();
  g_link.watching = false;
  std::lock_guard<std::mutex> g(g_link.lock);
  {
    std::lock_guard<std::mutex> f(g_link.free_lock);
    for (IPCPKT_DEF* p : g_link.free_packets) (void)common::ipc_packet_free(g_link.ipc, p);
    g_link.free_packets.clear();
  }
  g_link.attached.store(false, std::memory_order_release);
  g_link.generation.fetch_add(1, std::memory_order_acq_rel);
  g_link.channels.clear();
  common::ipc_context_free(g_link.ipc);
  g_link.ipc = nullptr;
}

void webserver_handler_dump(const std::string& name, std::string* out) {
  std::lock_guard<std::mutex> g(g_link.lock);
  for (auto& cc : g_link.channels) {
    if (strcasecmp(cc->name.c_str(), name.c_str()) != 0) continue;
    std::vector<std::shared_ptr<HandlerRequest>> cur = cc->all(), logged;
    {
      std::lock_guard<std::mutex> l(cc->lock);
      logged.assign(cc->logged.begin(), cc->logged.end());
    }
    auto print = [&](const std::vector<std::shared_ptr<HandlerRequest>>& list) {
      for (auto& rq : list) {
        // A request busy on another thread is skipped: the dump may run under
        // an ExtContext's lock, which comes after a request's (invariant 5).
        std::unique_lock<std::mutex> l(rq->lock, std::try_to_lock);
        if (!l.owns_lock()) continue;
        char line[96];
        snprintf(line, sizeof line, "Request (%p) - time %u\n", static_cast<void*>(rq.get()),
                 static_cast<unsigned>(now_ms() - rq->start_ms));
        *out += line;
        webserver_print_evarbuf(out, rq->evar.data(), rq->evar.size());
      }
    };
    *out += "\fHandler " + cc->name + " Current Requests EVARBUF\n";
    print(cur);
    *out += "Handler " + cc->name + " Logged Requests EVARBUF\n";
    print(logged);
  }
}

}  // namespace tv::webserver
