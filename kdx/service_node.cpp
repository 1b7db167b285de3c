// The record-file service of one node: file table, command loop, peer
// connections, forwarding, the master's workers, heartbeat and take-over.
//
// Map of this file:
//   tables       file entries, open entries, their numbers and the lock scope
//   workers      the master's engine context per open and its lock commands
//   connections  hello and key proof, receiver, sender, pending requests
//   commands     open, close and lock from this node's programs or a peer
//   ticks        heartbeat, lost masters, take-over, deferred commands
#include "kdx/service_node.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/atomics.h"
#include "kdx/cluster_block.h"
#include "kdx/format.h"
#include "kdx/lock_table.h"
#include "kdx/open_close.h"
#include "kdx/record_locks.h"
#include "kdx/service_client.h"
#include "kdx/service_comm.h"
#include "kdx/service_dump.h"
#include "kdx/service_locks.h"
#include "kdx/service_wire.h"
#include "platform/clock.h"
#include "platform/crypto_random.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace tv::kdx {
namespace {

// ============================================================ tables

// The command queues: 0 this node's programs' commands (the engine puts them
// there) and other nodes' requests (their buffers name the connection); 3
// this node's commands that a lost connection left unanswered, routed again
// by the command loop before new ones. Queues 1 and 2 are not used.
constexpr int kProgramQueue = 0;
constexpr int kAgainQueue = 3;
// Buffers the command loop takes before it looks at the clock again.
constexpr int kBatchMax = 64;

struct Conn;
struct Worker;

struct FileEntry {
  std::string fileid;
  std::string filename;
  kdxctx_def* ctx = nullptr;     // the service's own context: cluster block, heartbeat
  RCRELQUE_DEF locks{};          // mirror of this node's granted locks (routing (3))
  std::shared_ptr<Conn> master;  // the master's connection when this node is not master
  bool master_lost = false;
  std::string master_seen;       // address text of the master last connected to
  uint32_t node_id = 0;          // this node's identity in the file's cluster block
  int opens = 0;
};

struct OpenEntry {
  uint32_t id = 0;
  FileEntry* file = nullptr;
  OSRUNID_DEF opener{};
  uint8_t mode = 0;
  uint32_t remote_open = 0;      // the master's open number (this node not master)
  std::string peer;              // the peer node's address text of a peer's open ("" local)
  uint64_t peer_gone_tick = 0;   // when the peer's last connection ended (0: connected)
  bool reopening = false;        // opened again at a new master, its answer awaited
  bool ending = false;           // its program ended: the close sent to the master is awaited
  uint64_t waiting_since = 0;    // a new open waiting for a master to reach (tick), 0: not waiting
  std::unique_ptr<Worker> worker;  // at the master: the engine context of this open
  KdxxLockScope scope{};
};

// What a forwarded buffer waits with.
struct Pending {
  KDXX_COMM_BUF_DEF* buffer;
  uint32_t local_open;
};

struct Service {
  KdxxSettings settings;
  char node_addr[40] = {};
  std::recursive_mutex mu;                    // the file table
  std::map<std::string, FileEntry*> files;    // by fileid
  std::map<uint32_t, OpenEntry*> opens;       // by number
  uint32_t next_open = 1;
  std::mutex conns_mu;
  std::vector<std::shared_ptr<Conn>> conns;
  std::atomic<int32_t> sequence{0};
  KDXX_LOCK_SERVICE_DEF locks;
  std::deque<KDXX_COMM_BUF_DEF*> deferred;    // commands of files whose master is being decided
  const std::atomic<bool>* stop = nullptr;
  std::atomic<bool> ending{false};
};

Service* g_svc = nullptr;
KdxxServiceCounters g_counters;
std::atomic<int32_t> g_notice_seq{0};

// One line per event, rate-limited per kind of event: at most kLogBurst lines
// of one kind in kLogWindowMs; the rest of the window's lines of that kind are
// counted, and one line gives their count when the window is over (at the
// kind's next line or at the next tick), so a flood of bad messages or of
// connections leaves a bounded log and still says how much came.
constexpr uint64_t kLogWindowMs = 5000;
constexpr uint64_t kLogBurst = 20;

struct LogKind {
  uint64_t window_start = 0;
  uint64_t printed = 0;       // in this window
  uint64_t suppressed = 0;    // in this window, not printed
};
std::mutex g_log_mu;
std::map<std::string, LogKind> g_log_kinds;

// REQUIRES: g_log_mu. Ends the kind's window when it is over, telling what it left out.
void log_window_end(const std::string& what, LogKind* k, uint64_t now, bool force = false) {
  if (!force && now - k->window_start < kLogWindowMs) return;
  if (k->suppressed != 0) {
    kdxx_print("kdxx_service: %s: %llu more lines suppressed\n", what.c_str(),
               static_cast<unsigned long long>(k->suppressed));
  }
  k->window_start = now;
  k->printed = 0;
  k->suppressed = 0;
}

void log_line(const char* what, const std::string& detail) {
  const uint64_t now = platform::tick_ms();
  std::lock_guard<std::mutex> g(g_log_mu);
  LogKind& k = g_log_kinds[what];
  log_window_end(what, &k, now);
  if (k.printed >= kLogBurst) {
    ++k.suppressed;
    return;
  }
  ++k.printed;
  kdxx_print("kdxx_service: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
}

// The counts of the windows that are over (every tick, and at the stop).
void log_flush(bool all) {
  const uint64_t now = platform::tick_ms();
  std::lock_guard<std::mutex> g(g_log_mu);
  for (auto& [what, k] : g_log_kinds) log_window_end(what, &k, now, all);
}

OpenEntry* find_open(uint32_t id) {
  auto it = g_svc->opens.find(id);
  return it == g_svc->opens.end() ? nullptr : it->second;
}

// The lock table's look-up of an open number (routing (1)).
KdxxLockScope* resolve_scope(uint64_t open) {
  std::lock_guard<std::recursive_mutex> g(g_svc->mu);
  if (open > 0xFFFFFFFFull) return nullptr;
  OpenEntry* o = find_open(uint32_t(open));
  return o ? &o->scope : nullptr;
}

uint32_t new_open_number() {
  for (;;) {
    uint32_t n = g_svc->next_open++;
    if (g_svc->next_open == 0) g_svc->next_open = 1;
    if (n != 0 && find_open(n) == nullptr) return n;
  }
}

// ============================================================ workers

// Messages queued by a thread while it gathers (a batch of commands, one
// received chunk, one turn of a worker) are sent when it stops gathering: one
// send per connection for all of them, and none while the file table is held
// (the gatherers take the table inside their scope, never around it).
class SendGather {
 public:
  SendGather() { ++depth_; }
  SendGather(const SendGather&) = delete;
  SendGather& operator=(const SendGather&) = delete;
  ~SendGather();
  [[nodiscard]] static bool active() { return depth_ > 0; }
  static void note(Conn* c);

 private:
  static thread_local int depth_;
  static thread_local std::vector<std::shared_ptr<Conn>> touched_;
};


// Sends the answer to a peer's request over its connection and gives the
// buffer back.
void send_answer(Conn* c, KDXX_COMM_BUF_DEF* b);
// Writes every dirty bucket of this machine's cache of a file and sends peers
// the cache-block notices naming them: to `only` with broadcast set (the
// master passes copies on), or with `only` null to every live connection.
// False when the write or a send fails.
bool send_notices(kdxctx_def* ctx, const std::string& fileid, uint32_t node_id, Conn* only);

// The engine context in whose name one open's record locks are taken at the
// master (routing (2)), and the thread that runs them: a waiting lock waits
// there, not in the command loop.
struct Worker {
  kdxctx_def* ctx = nullptr;
  std::string fileid;
  uint32_t node_id = 0;
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  bool busy = false;       // a thread runs calls on ctx (a turn of the worker, or run_inline)
  bool stopping = false;

  ~Worker() { stop(); }

  // Calls on ctx run one at a time and in the order they came: on this
  // worker's thread, or (run_inline) on the thread of the peer's connection
  // while the worker has nothing queued or running. The engine's lock table
  // knows a holder by its context and process, so the thread does not matter.
  // peer: the connection a peer's request came over; the answer is sent on
  // it from here (no other thread's hand-over on the way back).
  void post(KDXX_COMM_BUF_DEF* b, std::shared_ptr<Conn> peer = nullptr) {
    std::lock_guard<std::mutex> g(mu);
    queue.push_back([this, b, peer = std::move(peer)] { serve(b, peer.get()); });
    cv.notify_one();
  }

  // A peer's lock command that cannot wait (all but command 3), run at once
  // on the calling thread when the worker is idle and its cache holds nothing
  // to write first: no hand-over to the worker and back. False (nothing done)
  // when it must be posted.
  bool run_inline(KDXX_COMM_BUF_DEF* b, Conn* peer) {
    if (kdxx_lock_body(b)->cmd == KDXX_LK_LOCK) return false;
    {
      std::lock_guard<std::mutex> g(mu);
      if (busy || stopping || !queue.empty()) return false;
      busy = true;
    }
    const bool ran = !kdx_cache_has_dirty(ctx);
    if (ran) serve(b, peer);
    {
      std::lock_guard<std::mutex> g(mu);
      busy = false;
      if (!queue.empty() || stopping) cv.notify_one();
    }
    return ran;
  }

  void serve(KDXX_COMM_BUF_DEF* b, Conn* peer) {
    run_lock(ctx, b);
    const int32_t cmd = kdxx_lock_body(b)->cmd;
    if (peer && (b->status & 1) != 0 && cmd >= KDXX_LK_LOCK && cmd <= KDXX_LK_REQUEST) {
      // The node that now holds the record learns first which buckets this
      // machine's programs changed (and every other node with it).
      (void)send_notices(ctx, fileid, node_id, nullptr);
    }
    if (peer) {
      // Straight back over the connection, after the notices on it: no
      // hand-over to the connection's sender on the way.
      send_answer(peer, b);
    } else {
      (void)kdxx_reply(b);
    }
  }

  // Runs fn(ctx) on the worker's thread and waits for it.
  void call(const std::function<void(kdxctx_def*)>& fn) {
    std::promise<void> done;
    {
      std::lock_guard<std::mutex> g(mu);
      queue.push_back([&] {
        fn(ctx);
        done.set_value();
      });
        cv.notify_one();
    }
    done.get_future().wait();
  }

  void stop() {
    {
      std::lock_guard<std::mutex> g(mu);
      if (stopping && !thread.joinable()) return;
      stopping = true;
      cv.notify_one();
    }
    if (thread.joinable()) thread.join();
  }

  static void run_lock(kdxctx_def* ctx, KDXX_COMM_BUF_DEF* b) {
    KDXX_CMD_LOCK_DEF* l = kdxx_lock_body(b);
    KDX_STATUS st = ks::RLKERR;
    switch (l->cmd) {
      case KDXX_LK_QUERY: {
        // Is the record locked by anyone: a lock head lives in the engine's
        // table only while a holder has it (waiters queue behind a holder).
        uint64_t head = 0;
        st = kdx_reclock_find(ctx, &l->recptr, &head);
        b->status = kdx_ok(st) ? 1 : 0;
        l->lockstate = kdx_ok(st) ? KDXX_LS_GRANTED : KDXX_LS_FREE;
        return;
      }
      case KDXX_LK_OWN: {
        // The requester's own lock: this open's entry on the record, holding
        // or waiting; none is no answer (status 0).
        uint8_t head[kRlHeadBytes], entry[kRlEntryBytes];
        st = kdx_reclock_query(ctx, &l->recptr, head, entry);
        b->status = kdx_ok(st) ? 1 : 0;
        l->lockstate = !kdx_ok(st) ? KDXX_LS_FREE : entry[rl_off::kEntState] != 0 ? KDXX_LS_GRANTED : KDXX_LS_WAITING;
        return;
      }
      case KDXX_LK_LOCK: st = kdx_reclock_lock(ctx, &l->recptr, 0); break;
      case KDXX_LK_TRY: st = kdx_reclock_try_lock(ctx, &l->recptr, 0); break;
      case KDXX_LK_REQUEST: st = kdx_reclock_request(ctx, &l->recptr, 0); break;
      case KDXX_LK_RELEASE: st = kdx_reclock_unlock(ctx, &l->recptr); break;
      case KDXX_LK_RELEASE_ALL: st = kdx_reclock_release_all(ctx); break;
      default: break;
    }
    const bool release = l->cmd == KDXX_LK_RELEASE || l->cmd == KDXX_LK_RELEASE_ALL;
    if (release && !kdx_ok(st)) log_line("a release found no lock of this open", std::to_string(st));
    if (release) {
      b->status = 1;  // a release always answers done
      l->lockstate = KDXX_LS_FREE;
    } else if (kdx_ok(st)) {
      // 13 for a lock granted after a wait, as the requester's own table says it.
      b->status = st == ks::GRANTED ? int32_t(ks::GRANTED) : 1;
      l->lockstate = KDXX_LS_GRANTED;
    } else {
      b->status = 0;
      l->lockstate = st == ks::RLKALREADY || st == ks::RLKPENDING ? KDXX_LS_WAITING : KDXX_LS_FAILED;
    }
  }

  void loop() {
    std::deque<std::function<void()>> tasks;
    for (;;) {
      {
        std::unique_lock<std::mutex> g(mu);
        cv.wait(g, [&] { return !busy && (stopping || !queue.empty()); });
        if (queue.empty()) break;
        tasks.swap(queue);
        busy = true;
      }
      {
        // Every task waiting is run in one turn, and what they send goes in
        // one send per connection after it.
        SendGather gather;
        for (auto& task : tasks) task();
        tasks.clear();
      }
      std::lock_guard<std::mutex> g(mu);
      busy = false;
    }
    if (ctx != nullptr) {
      (void)kdx_reclock_release_all(ctx);
      (void)kdx_close_for_service(ctx);
      ctx = nullptr;
    }
  }
};

std::unique_ptr<Worker> start_worker(const FileEntry* f) {
  const std::string& filename = f->filename;
  auto w = std::make_unique<Worker>();
  w->fileid = f->fileid;
  w->node_id = f->node_id;
  // An open of this node's cache and lock table: its locks are the engine's
  // own, as every local program's are. The service's kind of open, which
  // takes no operation lock and writes nothing: a full open waited for the
  // node's operation lock and the cluster lock, held by a program inside an
  // operation that waits for a bucket lock from this service, whose table
  // this thread holds (the service hung, and the program, and every writer
  // of every node behind the cluster lock).
  if (!kdx_ok(kdx_open_for_service(&w->ctx, filename.c_str()))) {
    w->ctx = nullptr;
    return nullptr;
  }
  Worker* raw = w.get();
  w->thread = std::thread([raw] { raw->loop(); });
  return w;
}

// ============================================================ connections

// A handshake's bound: every read and write of it ends by one deadline (the
// whole hello and proof, however slowly the other side trickles), and ends at
// once when `cancel` is set (the listener ended it for a newer one).
struct HandshakeBound {
  uint64_t deadline_ms;
  const std::atomic<bool>* cancel;
  [[nodiscard]] bool over() const { return platform::tick_ms() > deadline_ms || (cancel && cancel->load()); }
};

// The whole of a handshake, hello and proof, ends within this.
constexpr uint64_t kHandshakeMs = 5000;
// Slices of a handshake's waits, so a cancel is seen soon.
constexpr int kHandshakeSliceMs = 50;

bool send_all(int fd, const void* data, size_t n, const HandshakeBound& bound) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    size_t sent = 0;
    if (platform::socket_send(fd, p, n, &sent) != 0) return false;
    p += sent;
    n -= sent;
    if (n == 0) break;
    if (bound.over()) return false;
    platform::PollItem it{fd, platform::kPollOut, 0};
    (void)platform::poll_items(&it, 1, kHandshakeSliceMs);
  }
  return true;
}

bool recv_exact(int fd, void* data, size_t n, const HandshakeBound& bound) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    size_t got = 0;
    const int e = platform::socket_receive(fd, p, n, &got);
    if (e == 0 && got == 0) return false;
    if (e == 0) {
      p += got;
      n -= got;
      continue;
    }
    if (e != EAGAIN) return false;
    if (bound.over()) return false;
    platform::PollItem it{fd, platform::kPollIn, 0};
    (void)platform::poll_items(&it, 1, kHandshakeSliceMs);
  }
  return true;
}

struct Hello {
  char magic[4];            // "KXH1"
  char address[40];         // the sender's node address text
  uint8_t challenge[16];
};
static_assert(sizeof(Hello) == 60);

struct Conn : std::enable_shared_from_this<Conn> {
  uint32_t id = 0;
  std::string addr;         // the peer's node address text ("%03d...")
  int fd = -1;
  int wake_fd = -1;         // makes the receiver's poll return (output stalled)
  std::atomic<bool> alive{true};
  std::mutex send_mu;       // the descriptor while a send runs (closed under it)
  std::mutex pending_mu;
  std::map<uint64_t, Pending> pending;   // this node's requests awaiting the peer's answer
  std::atomic<bool> awaiting{false};      // pending is not empty (set under pending_mu)
  // What comes in over the socket is read and handled under recv_mu, by the
  // receiver or by the command loop while it polls for commands (so an answer
  // that arrives while the loop runs reaches its requester with no hand-over).
  std::mutex recv_mu;
  InetReader reader;
  RcWaitQueHandle replies;                // answers to the peer's requests land here
  int32_t replies_number = -1;
  std::atomic<int> in_flight{0};
  std::thread receiver, sender;
  std::atomic<int> threads{0};   // of receiver and sender still running (each's last act: one less)
  uint64_t ended_tick = 0;
  // Output (see queue and flush): messages are appended in order and sent by
  // whichever thread finds no send running, all that is there in one send.
  std::mutex out_mu;
  std::vector<uint8_t> out;      // built messages not yet taken by the socket, in order
  bool flushing = false;         // a thread is in the socket's send
  bool stalled = false;          // the socket took only part; the receiver waits for room
  uint64_t stalled_tick = 0;     // when the socket last took anything while stalled

  ~Conn() {
    if (wake_fd >= 0) platform::socket_close(wake_fd);
  }
  // Queues b's message (after everything queued before it) and, unless the
  // thread gathers (SendGather), sends. False once the connection is dead.
  bool send_buffer(const KDXX_COMM_BUF_DEF* b);
  // Hands what is queued to the socket without ever waiting for it: a send
  // already running takes it along; what the socket cannot take stays at the
  // front of the queue and the receiver sends it when there is room. False
  // once the connection is dead.
  bool flush();
};


thread_local int SendGather::depth_ = 0;
thread_local std::vector<std::shared_ptr<Conn>> SendGather::touched_;

SendGather::~SendGather() {
  if (--depth_ != 0) return;
  std::vector<std::shared_ptr<Conn>> list;
  list.swap(touched_);
  for (auto& c : list) (void)c->flush();
}

void SendGather::note(Conn* c) {
  for (auto& x : touched_) {
    if (x.get() == c) return;
  }
  touched_.push_back(c->shared_from_this());
}

// A connection whose socket took nothing for this long, or whose peer lets
// this much output pile up unread, is ended (a peer that stopped reading).
constexpr uint64_t kStallLimitMs = 10000;
constexpr size_t kOutLimitBytes = size_t(4) << 20;

bool Conn::send_buffer(const KDXX_COMM_BUF_DEF* b) {
  uint64_t ts = kdx_date_now();
  if (ts == 0) ts = 1;
  {
    std::lock_guard<std::mutex> g(out_mu);
    if (!alive.load()) return false;
    if (out.size() > kOutLimitBytes) {
      log_line("a peer left 4 MB of output unread, connection ended", addr);
      alive = false;
      out.clear();
      return false;
    }
    const size_t at = out.size();
    out.resize(at + kInetMaxIosize);
    // The sequence is drawn under the queue's lock, so it rises along the stream.
    const size_t n = inet_build_message(b, ++g_svc->sequence, ts, out.data() + at, kInetMaxIosize);
    out.resize(at + n);
    if (n == 0) return false;
  }
  if (SendGather::active()) {
    SendGather::note(this);
    return alive.load();
  }
  return flush();
}

bool Conn::flush() {
  std::unique_lock<std::mutex> g(out_mu);
  if (flushing) return alive.load();  // the running send takes ours along
  flushing = true;
  std::vector<uint8_t> batch;
  while (!out.empty() && alive.load()) {
    batch.swap(out);
    g.unlock();
    size_t done = 0;
    int e = 0;
    {
      std::lock_guard<std::mutex> sg(send_mu);
      while (done < batch.size()) {
        size_t k = 0;
        e = fd >= 0 ? platform::socket_send(fd, batch.data() + done, batch.size() - done, &k) : EBADF;
        if (e != 0 || k == 0) break;
        done += k;
      }
    }
    g.lock();
    if (e != 0) {
      alive = false;
      break;
    }
    const uint64_t now = platform::tick_ms();
    if (done < batch.size()) {
      // The rest goes first, before what was queued meanwhile.
      batch.erase(batch.begin(), batch.begin() + ptrdiff_t(done));
      batch.insert(batch.end(), out.begin(), out.end());
      out.swap(batch);
      if (!stalled || done > 0) stalled_tick = now;
      if (!stalled) {
        stalled = true;
        platform::wake_signal(wake_fd);
        log_line("output stalled, the rest is sent when the peer reads", addr);
      }
      break;
    }
    stalled = false;
    batch.clear();
  }
  if (stalled && platform::tick_ms() - stalled_tick > kStallLimitMs) {
    log_line("a peer took nothing for 10 s, connection ended", addr);
    alive = false;
  }
  if (!alive.load()) out.clear();
  flushing = false;
  return alive.load();
}

uint32_t g_conn_ids = 0;

bool peer_listed(const std::string& addr_text) {
  for (const std::string& p : g_svc->settings.peers) {
    char t[40];
    if (kdxx_address_text(p, t) && addr_text == t) return true;
  }
  return false;
}

// Hello and, with a key, the mutual proof, all within `bound`. *peer_addr:
// the peer's node address. The connecting side wants `expect` as the peer's
// claim; the accepting side wants the claim to be the connection's source
// address (`source`, already found listed): a peer is judged by where it
// connects from, and a process cannot pose as another node by its hello.
bool handshake(int fd, bool connecting, const std::string& expect, const std::string& source,
               std::string* peer_addr, const HandshakeBound& bound) {
  Hello mine{}, theirs{};
  std::memcpy(mine.magic, "KXH1", 4);
  std::snprintf(mine.address, sizeof mine.address, "%s", g_svc->node_addr);
  if (!platform::crypto_random_bytes(mine.challenge, sizeof mine.challenge)) return false;
  if (!send_all(fd, &mine, sizeof mine, bound) || !recv_exact(fd, &theirs, sizeof theirs, bound)) {
    if (!connecting) log_line("a connection ended or timed out before its hello", source);
    return false;
  }
  if (std::memcmp(theirs.magic, "KXH1", 4) != 0 || std::memchr(theirs.address, 0, sizeof theirs.address) == nullptr) {
    log_line("refused a connection without a hello", source);
    return false;
  }
  *peer_addr = theirs.address;
  if (connecting && *peer_addr != expect) {
    log_line("refused a peer that is not the node connected to", *peer_addr);
    return false;
  }
  if (!connecting) {
    char src[40] = {};
    if (!kdxx_address_text(source, src) || *peer_addr != src) {
      log_line("refused a peer whose claimed address is not its source address",
               *peer_addr + " from " + source);
      return false;
    }
  }
  const std::string& key = g_svc->settings.key;
  if (key.empty()) return true;
  uint8_t proof[kInetProofBytes], want[kInetProofBytes], got[kInetProofBytes];
  // Each side proves the key over the other's challenge and its own.
  if (!inet_proof(key, connecting, theirs.challenge, mine.challenge, proof)) return false;
  if (!send_all(fd, proof, sizeof proof, bound) || !recv_exact(fd, got, sizeof got, bound)) return false;
  if (!inet_proof(key, !connecting, mine.challenge, theirs.challenge, want) || !inet_proof_equal(want, got)) {
    log_line("refused a peer with a wrong key", *peer_addr);
    return false;
  }
  return true;
}

void handle_reply(Conn* c, KDXX_COMM_BUF_DEF* copy);
void receive_notice(Conn* c, const KDXX_COMM_BUF_DEF* copy);
void handle_peer_request(Conn* c, KDXX_COMM_BUF_DEF* copy);
void connection_ended(const std::shared_ptr<Conn>& c);

// Waits up to 200 ms for one of the receiver's two descriptors: first
// looking without waiting, with a yield between looks, as `poll` says
// (kKdxxServicePollUs); false when poll fails.
bool poll_polled(platform::PollItem it[2], KdxxAdaptivePoll* poll) {
  const uint64_t spin_ns = uint64_t(poll->next_us()) * 1000;
  const uint64_t start = platform::tick_ns();
  for (;;) {
    if (platform::poll_items(it, 2, 0) != 0) return false;
    if (it[0].revents != 0 || it[1].revents != 0) {
      poll->ended(true);
      return true;
    }
    if (platform::tick_ns() - start >= spin_ns) break;
    platform::thread_yield();
  }
  poll->ended(false);
  return platform::poll_items(it, 2, 200) == 0;
}

// Reads what c's socket holds and handles its messages, in order. The caller
// holds c->recv_mu. 1 when something was read, 0 when nothing was there, -1
// when the connection is to end (closed, failed, framing lost).
int receive_chunk(Conn* c) {
  if (c->fd < 0) return -1;
  InetReader& reader = c->reader;
  size_t got = 0;
  const int e = platform::socket_receive(c->fd, reader.space(), reader.room(), &got);
  if (e == EAGAIN) return 0;
  if (e != 0 || got == 0) return -1;
  reader.received(got);
  KDXX_COMM_BUF_DEF copy;
  // Whatever this chunk's messages make this thread send goes in one send
  // per connection after the chunk.
  SendGather gather;
  for (;;) {
    const char* why = nullptr;
    const InetReader::Result r = reader.next(&copy, &why);
    if (r == InetReader::Result::kNeedMore) break;
    if (r == InetReader::Result::kFramingLost) {
      ++g_counters.framing_lost;
      log_line("framing lost, connection ended", c->addr + " (" + why + ")");
      return -1;
    }
    if (r == InetReader::Result::kInvalid) {
      ++g_counters.invalid_messages;
      log_line("Error in receive buffer", c->addr + " (" + why + ")");
      continue;
    }
    if (copy.cmdtype == KDXX_CMD_NOTICE && copy.netcmdtype == KDXX_NET_REQUEST) {
      receive_notice(c, &copy);
    } else if (copy.netcmdtype == KDXX_NET_REPLY) {
      handle_reply(c, &copy);
    } else if (copy.netcmdtype == KDXX_NET_REQUEST) {
      handle_peer_request(c, &copy);
    } else {
      ++g_counters.invalid_messages;
      log_line("dropped a message", c->addr + " (neither request nor reply)");
    }
  }
  return 1;
}

void receiver_loop(std::shared_ptr<Conn> c) {
  KdxxAdaptivePoll poll(kKdxxServicePollUs);
  while (c->alive.load() && !g_svc->ending.load()) {
    bool stalled;
    {
      std::lock_guard<std::mutex> g(c->out_mu);
      stalled = c->stalled;
    }
    // While output is stalled this thread also waits for room and sends the rest.
    platform::PollItem it[2] = {{c->fd, uint16_t(platform::kPollIn | (stalled ? platform::kPollOut : 0)), 0},
                                {c->wake_fd, platform::kPollIn, 0}};
    if (!poll_polled(it, &poll)) break;
    if (it[1].revents != 0) platform::wake_drain(c->wake_fd);
    if (stalled && !c->flush()) break;
    if ((it[0].revents & ~platform::kPollOut) == 0) continue;
    // The command loop may be reading: then this thread does not sleep on the
    // lock (the loop would have to wake it), it looks again after a yield.
    std::unique_lock<std::mutex> g(c->recv_mu, std::try_to_lock);
    if (!g.owns_lock()) {
      platform::thread_yield();
      continue;
    }
    if (!c->alive.load() || receive_chunk(c.get()) < 0) break;
  }
  connection_ended(c);
  --c->threads;
}

// The command loop's look at the connections whose answers it awaits: what
// has come in is handled here at once. A connection to end is marked so and
// its receiver woken, which ends it. True when something was handled.
bool receive_awaited() {
  std::shared_ptr<Conn> list[4];
  int n = 0;
  {
    std::lock_guard<std::mutex> g(g_svc->conns_mu);
    for (auto& c : g_svc->conns) {
      if (n < 4 && c->awaiting.load(std::memory_order_relaxed) && c->alive.load()) list[n++] = c;
    }
  }
  bool any = false;
  for (int i = 0; i < n; ++i) {
    Conn* c = list[i].get();
    std::unique_lock<std::mutex> g(c->recv_mu, std::try_to_lock);
    if (!g.owns_lock() || !c->alive.load()) continue;
    const int r = receive_chunk(c);
    if (r > 0) any = true;
    if (r < 0) {
      c->alive = false;
      platform::wake_signal(c->wake_fd);
    }
  }
  return any;
}

// The next command of the program queue, waiting at most ms: first looking
// as `poll` says, with a yield between looks, and handling meanwhile the
// answers that come in for this node's forwarded commands.
KDXX_COMM_BUF_DEF* next_command(uint32_t ms, KdxxAdaptivePoll* poll) {
  const uint64_t spin_ns = uint64_t(poll->next_us()) * 1000;
  uint64_t start = platform::tick_ns();
  for (;;) {
    if (KDXX_COMM_BUF_DEF* b = kdxx_cmdque_try_get(kProgramQueue)) {
      poll->ended(true);
      return b;
    }
    if (receive_awaited()) start = platform::tick_ns();
    if (platform::tick_ns() - start >= spin_ns) break;
    platform::thread_yield();
  }
  poll->ended(false);
  return kdxx_cmdque_get(kProgramQueue, ms);
}

void send_answer(Conn* c, KDXX_COMM_BUF_DEF* b) {
  --c->in_flight;
  b->netcmdtype = KDXX_NET_REPLY;
  b->reserved40 = 0;
  if (b->cmdtype == KDXX_CMD_OPEN) kdxx_file_body(b)->remote_open = kdxx_file_body(b)->open;
  (void)c->send_buffer(b);
  kdxx_free_buffer(b);
}

bool send_notices(kdxctx_def* ctx, const std::string& fileid, uint32_t node_id, Conn* only) {
  std::vector<KdxCacheRange> written;
  if (!kdx_ok(kdx_cache_list_and_flush(ctx, &written))) {
    log_line("could not write the cache before a notice", fileid);
    return false;
  }
  if (written.empty()) return true;
  std::vector<std::shared_ptr<Conn>> to;
  if (only != nullptr) {
    to.push_back(only->shared_from_this());
  } else {
    std::lock_guard<std::mutex> g(g_svc->conns_mu);
    for (auto& c : g_svc->conns) {
      if (c->alive.load()) to.push_back(c);
    }
  }
  bool ok = true;
  size_t next = 0;
  // The notice is only sent, never answered: a buffer of this thread's own.
  KDXX_COMM_BUF_DEF b{};
  b.comm_version = kKdxxCommVersion;
  while (kdxx_notice_fill(&b, fileid.c_str(), node_id, only != nullptr ? 1 : 0, written, &next) > 0) {
    b.netcmdtype = KDXX_NET_REQUEST;
    b.cmdseqnum = ++g_notice_seq;
    for (auto& c : to) ok = c->send_buffer(&b) && ok;
    ++g_counters.notices_sent;
  }
  return ok;
}

// A peer's notice, applied here at once by the receiver, before anything that
// came after it over the connection: a lock granted after the notice was sent
// must not be used with the cache as it was before.
void receive_notice(Conn* c, const KDXX_COMM_BUF_DEF* copy) {
  ++g_counters.notices_received;
  const KDXX_CACHE_NOTICE_DEF* n = reinterpret_cast<const KDXX_CACHE_NOTICE_DEF*>(copy->body);
  if (n->broadcast == 1) {
    KDXX_COMM_BUF_DEF pass = *copy;
    kdxx_notice_body(&pass)->broadcast = 0;
    std::vector<std::shared_ptr<Conn>> others;
    {
      std::lock_guard<std::mutex> g(g_svc->conns_mu);
      for (auto& x : g_svc->conns) {
        if (x.get() != c && x->alive.load()) others.push_back(x);
      }
    }
    for (auto& x : others) (void)x->send_buffer(&pass);
  }
  log_line("applied a cache-block notice",
           c->addr + ", " + std::to_string(n->count) + " ranges, node " + std::to_string(copy->runid.cluid));
  std::lock_guard<std::recursive_mutex> g(g_svc->mu);
  auto it = g_svc->files.find(n->fileid);
  if (it == g_svc->files.end() || it->second->ctx == nullptr) return;
  for (int32_t i = 0; i < n->count; ++i) {
    const KDXX_NOTICE_ENTRY& e = n->entries[i];
    if (!kdx_ok(kdx_cache_put_blocks(it->second->ctx, e.block, e.count, e.bucket_type, e.key_number))) {
      log_line("could not read a bucket another node changed", std::to_string(e.block));
    }
    ++g_counters.notice_blocks;
  }
}

// Sends the answers to the peer's requests as they land on the connection's queue.
void sender_loop(std::shared_ptr<Conn> c) {
  for (;;) {
    RCRELQUEENT_DEF* e = common::rcwaitque_get_spin_timed(c->replies.queue, &c->replies, kKdxxSpinUs, 200);
    if (e == nullptr) {
      if (!c->alive.load() || g_svc->ending.load()) break;
      continue;
    }
    SendGather gather;
    for (int n = 0; e != nullptr; ++n) {
      send_answer(c.get(), reinterpret_cast<KDXX_COMM_BUF_DEF*>(e));
      e = n < 63 ? common::rcwaitque_try_get(c->replies.queue) : nullptr;
    }
  }
  // Answers that came after the end are given back with the queue's number.
  while (RCRELQUEENT_DEF* e = common::rcwaitque_try_get(c->replies.queue)) {
    kdxx_free_buffer(reinterpret_cast<KDXX_COMM_BUF_DEF*>(e));
  }
  kdxx_waitque_release(&c->replies, c->replies_number);
  --c->threads;
}

// Connections: a peer node keeps at most kConnsPerPeer live ones here (a
// newer one ends its oldest: a node that reconnects after a lost link is
// never shut out by its own half-dead connections), and all peers together
// at most kConnsInAll (a connection over it is refused). Each live
// connection has two threads, a receiver and a sender.
constexpr int kConnsPerPeer = 4;
constexpr int kConnsInAll = 64;

// Connections that ended and whose threads are done are joined and dropped.
void prune_conns() {
  std::vector<std::shared_ptr<Conn>> done;
  {
    std::lock_guard<std::mutex> g(g_svc->conns_mu);
    auto& v = g_svc->conns;
    for (auto it = v.begin(); it != v.end();) {
      if (!(*it)->alive.load() && (*it)->threads.load() == 0) {
        done.push_back(*it);
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) {
    if (c->receiver.joinable()) c->receiver.join();
    if (c->sender.joinable()) c->sender.join();
  }
}

std::shared_ptr<Conn> start_conn(int fd, const std::string& addr) {
  prune_conns();
  auto c = std::make_shared<Conn>();
  c->fd = fd;
  c->addr = addr;
  if (platform::wake_create(&c->wake_fd) != 0 || !kdxx_waitque_alloc(&c->replies)) {
    platform::socket_close(fd);
    return nullptr;
  }
  c->replies_number = common::rcwaitque_get_number(c->replies.queue);
  c->threads = 2;   // started below, once listed
  // The count and the listing are one step under the lock (handshakes finish
  // on threads of their own, side by side). Connections that ended but whose
  // threads still run count towards the limit of all, so the threads stay
  // bounded however fast connections come and go.
  std::vector<std::shared_ptr<Conn>> oldest;
  bool refused = false;
  {
    std::lock_guard<std::mutex> g(g_svc->conns_mu);
    int all = 0;
    std::vector<std::shared_ptr<Conn>> mine;
    for (auto& x : g_svc->conns) {
      if (x->alive.load() || x->threads.load() > 0) ++all;
      if (x->alive.load() && x->addr == addr) mine.push_back(x);
    }
    if (all >= kConnsInAll) {
      refused = true;
    } else {
      for (size_t i = 0; i + kConnsPerPeer <= mine.size(); ++i) oldest.push_back(mine[i]);
      for (auto& x : oldest) x->alive = false;
      c->id = ++g_conn_ids;
      g_svc->conns.push_back(c);
    }
  }
  if (refused) {
    ++g_counters.refused_peers;
    log_line("refused a connection over the limit of all connections", addr);
    kdxx_waitque_release(&c->replies, c->replies_number);
    platform::socket_close(fd);
    return nullptr;
  }
  for (auto& x : oldest) {
    // Its receiver ends it (and hands back what it awaited) as on a fault.
    log_line("a peer's newest connection ends its oldest", addr);
    platform::wake_signal(x->wake_fd);
  }
  {
    // The peer's opens are its own again.
    std::lock_guard<std::recursive_mutex> g(g_svc->mu);
    for (auto& [n, o] : g_svc->opens) {
      if (o->peer == addr) o->peer_gone_tick = 0;
    }
  }
  c->receiver = std::thread(receiver_loop, c);
  c->sender = std::thread(sender_loop, c);
  return c;
}

// The live connection to a peer node, made when there is none.
std::shared_ptr<Conn> connect_peer(const std::string& addr_text) {
  {
    std::lock_guard<std::mutex> g(g_svc->conns_mu);
    for (auto& c : g_svc->conns) {
      if (c->alive.load() && c->addr == addr_text) return c;
    }
  }
  if (!peer_listed(addr_text)) {
    log_line("not connecting to a node that is not listed", addr_text);
    return nullptr;
  }
  int a[4];
  if (std::sscanf(addr_text.c_str(), "%d.%d.%d.%d", &a[0], &a[1], &a[2], &a[3]) != 4) return nullptr;
  char dotted[24];
  std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  int fd = -1;
  std::string peer;
  // From this node's own address: the peer judges a node by its source address.
  if (platform::tcp_connect_from(g_svc->settings.listen.c_str(), dotted, g_svc->settings.port, 3000, &fd, &peer) !=
      0) {
    return nullptr;
  }
  std::string claimed;
  if (!handshake(fd, true, addr_text, peer, &claimed, HandshakeBound{platform::tick_ms() + kHandshakeMs, nullptr})) {
    platform::socket_close(fd);
    return nullptr;
  }
  kdxx_print("We connected to %s\n", addr_text.c_str());
  return start_conn(fd, addr_text);
}

// A request the peer will never answer goes back to the command queue, to be
// routed again once the file's master is known.
void route_again(const Pending& p) {
  // An open routed again names the local open it already has.
  if (p.buffer->cmdtype == KDXX_CMD_OPEN) kdxx_file_body(p.buffer)->open = p.local_open;
  p.buffer->netcmdtype = KDXX_NET_LOCAL;
  (void)kdxx_cmdque_put_to(kAgainQueue, p.buffer);
}

void connection_ended(const std::shared_ptr<Conn>& c) {
  c->alive = false;
  c->ended_tick = platform::tick_ms();
  {
    std::lock_guard<std::mutex> rg(c->recv_mu);
    std::lock_guard<std::mutex> g(c->send_mu);
    if (c->fd >= 0) platform::socket_close(c->fd);
    c->fd = -1;
  }
  log_line("connection ended", c->addr);
  // This node's requests that the peer never answered go back to the command
  // queue, to be routed again once the file's master is known.
  std::map<uint64_t, Pending> left;
  {
    std::lock_guard<std::mutex> g(c->pending_mu);
    left.swap(c->pending);
    c->awaiting = false;
  }
  for (auto& [k, p] : left) route_again(p);
  std::lock_guard<std::recursive_mutex> g(g_svc->mu);
  for (auto& [id, f] : g_svc->files) {
    if (f->master.get() == c.get()) f->master_lost = true;
  }
  // The peer's opens count as lost only when none of its connections lives.
  bool another = false;
  {
    std::lock_guard<std::mutex> cg(g_svc->conns_mu);
    for (auto& x : g_svc->conns) another = another || (x.get() != c.get() && x->addr == c->addr && x->alive.load());
  }
  if (another) return;
  for (auto& [n, o] : g_svc->opens) {
    if (o->peer == c->addr && o->peer_gone_tick == 0) o->peer_gone_tick = c->ended_tick;
  }
}

// Handshakes of accepted connections run on threads of their own, never on
// the listener's: a connection that says nothing holds only its own thread,
// for kHandshakeMs at most. At most kHandshakesInAll run at once, and at most
// kHandshakesPerSource from one address; a connection over either ends the
// oldest handshake it competes with (a real peer's handshake takes
// milliseconds, so a node that connects gets through however many silent
// connections came before it). Connections from addresses that are not
// listed peers are closed by the listener at once, before any handshake.
constexpr size_t kHandshakesInAll = 16;
constexpr size_t kHandshakesPerSource = 4;

struct Handshake {
  int fd = -1;
  std::string source;
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::thread thread;
};

void accept_handshake(Handshake* h) {
  std::string claimed;
  const HandshakeBound bound{platform::tick_ms() + kHandshakeMs, &h->cancel};
  if (handshake(h->fd, false, "", h->source, &claimed, bound)) {
    (void)start_conn(h->fd, claimed);
  } else {
    ++g_counters.refused_peers;
    platform::socket_close(h->fd);
  }
  h->done = true;
}

class Handshakes {
 public:
  // Starts the handshake of a new connection, ending older ones over the bounds.
  void start(int fd, const std::string& source) {
    reap();
    // Ended ones still finishing count too, so the threads stay bounded.
    if (list_.size() >= 2 * kHandshakesInAll) {
      log_line("refused a connection while too many handshakes end", source);
      ++g_counters.refused_peers;
      platform::socket_close(fd);
      return;
    }
    size_t live = 0, from_source = 0;
    Handshake* oldest = nullptr;
    Handshake* oldest_of_source = nullptr;
    for (auto& h : list_) {
      if (h->cancel.load() || h->done.load()) continue;
      ++live;
      if (!oldest) oldest = h.get();
      if (h->source == source) {
        ++from_source;
        if (!oldest_of_source) oldest_of_source = h.get();
      }
    }
    Handshake* end = from_source >= kHandshakesPerSource ? oldest_of_source
                     : live >= kHandshakesInAll           ? oldest
                                                          : nullptr;
    if (end != nullptr) {
      log_line("ended a waiting handshake for a newer connection", end->source);
      end->cancel = true;
    }
    auto h = std::make_unique<Handshake>();
    h->fd = fd;
    h->source = source;
    Handshake* raw = h.get();
    try {
      h->thread = std::thread(accept_handshake, raw);
    } catch (const std::system_error&) {
      // No thread to be had (the machine's limit): this connection waits for none.
      log_line("refused a connection: no thread for its handshake", source);
      ++g_counters.refused_peers;
      platform::socket_close(fd);
      return;
    }
    list_.push_back(std::move(h));
  }

  void reap() {
    for (auto it = list_.begin(); it != list_.end();) {
      if ((*it)->done.load()) {
        (*it)->thread.join();
        it = list_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void end_all() {
    for (auto& h : list_) h->cancel = true;
    for (auto& h : list_) h->thread.join();
    list_.clear();
  }

 private:
  std::vector<std::unique_ptr<Handshake>> list_;
};

void listener_loop(int listen_fd) {
  uint32_t backoff_ms = 0;
  Handshakes handshakes;
  while (!g_svc->ending.load()) {
    platform::PollItem it{listen_fd, platform::kPollIn, 0};
    const bool ready = platform::poll_items(&it, 1, 200) == 0 && it.revents != 0;
    handshakes.reap();
    if (!ready) continue;
    int fd = -1;
    std::string source;
    const int e = platform::tcp_accept(listen_fd, &fd, &source);
    if (e == EAGAIN) continue;
    if (e != 0) {
      // A failing accept (no descriptors left, say) backs off instead of spinning.
      backoff_ms = backoff_ms == 0 ? 10 : std::min<uint32_t>(backoff_ms * 2, 1000);
      platform::sleep_ms(backoff_ms);
      continue;
    }
    backoff_ms = 0;
    char src[40] = {};
    if (!kdxx_address_text(source, src) || !peer_listed(src)) {
      ++g_counters.refused_peers;
      log_line("refused a connection from an address that is not listed", source);
      platform::socket_close(fd);
      continue;
    }
    if (g_svc->settings.key.empty() && !kdxx_is_loopback(source)) {
      // Without a key only this machine's processes are served.
      ++g_counters.refused_peers;
      log_line("refused a peer from outside without a key", source);
      platform::socket_close(fd);
      continue;
    }
    handshakes.start(fd, source);
  }
  handshakes.end_all();
}

// ============================================================ commands

void answer(KDXX_COMM_BUF_DEF* b, int32_t status) {
  b->status = status;
  (void)kdxx_reply(b);
}

bool has_nul(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

// Opens the service's own context of a file and joins its cluster block; it
// is closed with kdx_close_for_service, which leaves the block to the service.
FileEntry* open_file(const std::string& filename, const std::string& fileid) {
  kdxctx_def* ctx = nullptr;
  if (!kdx_ok(kdx_open_for_service(&ctx, filename.c_str()))) return nullptr;
  char id[64];
  // The name must still name the file the requester opened.
  if (!kdx_service_file_id(ctx->fd, id) || fileid != id || !kdx_ok(kdx_clu_init(ctx))) {
    (void)kdx_close_for_service(ctx);
    return nullptr;
  }
  std::snprintf(ctx->node_addr, sizeof ctx->node_addr, "%s", g_svc->node_addr);
  std::snprintf(ctx->computer_name, sizeof ctx->computer_name, "%s", g_svc->settings.node.c_str());
  uint32_t cluster_id = 0;
  const KDX_STATUS js = kdx_clu_join(ctx, ctx->computer_name, ctx->node_addr, &ctx->role, &cluster_id);
  if (js != ks::SUCCESS && js != ks::TOOMANYNODES) {
    (void)kdx_close_for_service(ctx);
    return nullptr;
  }
  if (ctx->role == 0) ctx->role = 'N';
  auto* f = new FileEntry;
  f->node_id = cluster_id;
  f->fileid = fileid;
  f->filename = filename;
  f->ctx = ctx;
  common::relque_init_plain(&f->locks);
  g_svc->files[fileid] = f;
  log_line(ctx->role == 'M' ? "serving as master" : "serving through the master", filename);
  return f;
}

void close_file(FileEntry* f) {
  kdxx_lock_list_drop(&g_svc->locks, &f->locks);
  if (f->ctx != nullptr) {
    // Its one entry's count goes here; the close leaves the block alone (a
    // plain close would leave it again, taking another open's count: the
    // node's last close then removed the master's entry too, and the next
    // program of the node opened as a second master, deaf to its locks).
    (void)kdx_clu_leave(f->ctx);
    (void)kdx_close_for_service(f->ctx);
  }
  g_svc->files.erase(f->fileid);
  delete f;
}

OpenEntry* add_open(FileEntry* f, const OSRUNID_DEF& who, uint8_t mode, const std::string& peer) {
  auto* o = new OpenEntry;
  o->id = new_open_number();
  o->file = f;
  o->opener = who;
  o->opener.reserved = 0;
  o->mode = mode;
  o->peer = peer;
  o->scope.locks = &f->locks;
  o->scope.opener = o->opener;
  if (f->ctx->role == 'M') {
    o->worker = start_worker(f);
    if (!o->worker) {
      delete o;
      return nullptr;
    }
  }
  g_svc->opens[o->id] = o;
  ++f->opens;
  return o;
}

// Ends a worker away from the command loop: a lock it waits for may be long.
void retire_worker(std::unique_ptr<Worker> w) {
  if (!w) return;
  if (g_svc->ending.load()) {  // at shutdown every worker is ended before the exit
    w->stop();
    return;
  }
  std::thread([w = std::move(w)]() mutable { w->stop(); }).detach();
}

void close_open(OpenEntry* o) {
  FileEntry* f = o->file;
  // The opener's mirrored locks go with its open (looked up while still listed).
  KDXX_CMD_LOCK_DEF all{};
  all.cmd = KDXX_LK_RELEASE_ALL;
  all.open = o->id;
  (void)kdxx_lock_mirror(&g_svc->locks, &all);
  g_svc->opens.erase(o->id);
  retire_worker(std::move(o->worker));
  delete o;
  if (--f->opens == 0) close_file(f);
}

// A connection to the master the file's cluster block names now (the tick's,
// which opens this node's opens again there when it is another master).
std::shared_ptr<Conn> connect_master(FileEntry* f) {
  char addr[40] = {};
  if (!kdx_ok(kdx_clu_master_address(f->ctx, addr, false)) || addr[0] == 0) return nullptr;
  if (std::string(addr) == g_svc->node_addr) return nullptr;
  f->master = connect_peer(addr);
  if (f->master) f->master_lost = false;
  return f->master;
}

// The master's connection of a file that this node does not master: only the
// master this node's opens are open at (master_seen). One that cannot be
// reached, or another master named by the block, marks the master lost: the
// tick then decides (connect again, take over, or open again at the new
// master), and the commands wait. (A command sent to another master than its
// open's carried an open number that master never gave: it was refused, and
// the open's later commands with it, so a waiting program never woke.)
std::shared_ptr<Conn> master_of(FileEntry* f) {
  if (f->master && f->master->alive.load() && !f->master_lost) return f->master;
  if (f->master_lost) return nullptr;
  char addr[40] = {};
  if (!kdx_ok(kdx_clu_master_address(f->ctx, addr, false)) || addr[0] == 0 ||
      std::string(addr) == g_svc->node_addr || (!f->master_seen.empty() && f->master_seen != addr)) {
    f->master_lost = true;
    return nullptr;
  }
  f->master = connect_peer(addr);
  if (!f->master) {
    f->master_lost = true;
    return nullptr;
  }
  if (f->master_seen.empty()) f->master_seen = f->master->addr;
  return f->master;
}

bool forward(FileEntry* f, KDXX_COMM_BUF_DEF* b, uint32_t local_open) {
  std::shared_ptr<Conn> c = master_of(f);
  if (!c) return false;
  b->this_struct = reinterpret_cast<uintptr_t>(b);
  b->netcmdtype = KDXX_NET_REQUEST;
  {
    std::lock_guard<std::mutex> g(c->pending_mu);
    c->pending[b->this_struct] = Pending{b, local_open};
    c->awaiting = true;
  }
  ++g_counters.forwarded;
  // A failed send ends the connection, which puts the pending buffers back on
  // the command queue; one listed after the connection gave them back goes
  // back from here.
  if (!c->send_buffer(b)) {
    Pending p{nullptr, 0};
    {
      std::lock_guard<std::mutex> g(c->pending_mu);
      auto it = c->pending.find(b->this_struct);
      if (it != c->pending.end()) {
        p = it->second;
        c->pending.erase(it);
      }
      c->awaiting = !c->pending.empty();
    }
    if (p.buffer != nullptr) route_again(p);
  }
  return true;
}

// A command of this node's programs (or one routed again).
void handle_local(KDXX_COMM_BUF_DEF* b) {
  std::lock_guard<std::recursive_mutex> g(g_svc->mu);
  b->netcmdtype = KDXX_NET_LOCAL;
  switch (b->cmdtype) {
    case KDXX_CMD_OPEN: {
      KDXX_CMD_FILE_DEF* body = kdxx_file_body(b);
      if (body->open != 0) {  // an open forwarded before, routed again
        OpenEntry* o = find_open(uint32_t(body->open));
        if (o == nullptr) return answer(b, 0);
        if (o->file->ctx->role == 'M') {
          if (!o->worker) o->worker = start_worker(o->file);
          return answer(b, o->worker ? 1 : 0);
        }
        // A new open that found no master waits for one at most 30 s (a
        // take-over comes within about five).
        if (o->remote_open == 0) {
          const uint64_t now = platform::tick_ms();
          if (o->waiting_since == 0) {
            o->waiting_since = now;
          } else if (now - o->waiting_since > 30000) {
            log_line("refused an open: no master answers", o->file->filename);
            close_open(o);
            return answer(b, 0);
          }
        }
        if (o->file->master_lost) return g_svc->deferred.push_back(b);
        if (!forward(o->file, b, o->id)) g_svc->deferred.push_back(b);
        return;
      }
      if (!has_nul(body->filename, sizeof body->filename) || !has_nul(body->fileid, sizeof body->fileid)) {
        ++g_counters.refused_opens;
        return answer(b, 0);
      }
      if (!kdxx_path_allowed(g_svc->settings, body->filename)) {
        // (A relative name is refused too: it would be this service's folder's.)
        ++g_counters.refused_opens;
        log_line("refused an open outside the data folders", body->filename);
        return answer(b, int32_t(ks::BADFILESPEC));
      }
      auto it = g_svc->files.find(body->fileid);
      FileEntry* f = it != g_svc->files.end() ? it->second : open_file(body->filename, body->fileid);
      if (f == nullptr) {
        ++g_counters.refused_opens;
        return answer(b, 0);
      }
      OpenEntry* o = add_open(f, b->runid, body->openmode, "");
      if (o == nullptr) {
        if (f->opens == 0) close_file(f);
        return answer(b, 0);
      }
      body->open = o->id;
      if (f->ctx->role == 'M') return answer(b, 1);
      // No master to reach now: the open waits, routed again, for the tick
      // to find the master or take the file over.
      if (f->master_lost || !forward(f, b, o->id)) {
        o->waiting_since = platform::tick_ms();
        g_svc->deferred.push_back(b);
      }
      return;
    }
    case KDXX_CMD_CLOSE: {
      KDXX_CMD_FILE_DEF* body = kdxx_file_body(b);
      OpenEntry* o = body->open <= 0xFFFFFFFFull ? find_open(uint32_t(body->open)) : nullptr;
      if (o == nullptr) {
        ++g_counters.refused_routes;
        return answer(b, 0);
      }
      if (o->file->ctx->role != 'M' && o->remote_open != 0) {
        if (o->file->master_lost || o->reopening) return g_svc->deferred.push_back(b);
        body->remote_open = o->remote_open;
        if (forward(o->file, b, o->id)) return;
      }
      close_open(o);
      return answer(b, 1);
    }
    case KDXX_CMD_LOCK: {
      KDXX_CMD_LOCK_DEF* body = kdxx_lock_body(b);
      OpenEntry* o = body->open <= 0xFFFFFFFFull ? find_open(uint32_t(body->open)) : nullptr;
      if (o == nullptr || body->cmd < 1 || body->cmd > 7) {
        ++g_counters.refused_routes;
        return answer(b, 0);
      }
      if (o->file->ctx->role == 'M') {
        if (!o->worker) o->worker = start_worker(o->file);
        if (!o->worker) return answer(b, 0);
        return o->worker->post(b);
      }
      if (o->file->master_lost || o->reopening) return g_svc->deferred.push_back(b);
      if (body->cmd == KDXX_LK_RELEASE || body->cmd == KDXX_LK_RELEASE_ALL) {
        // What the releasing node's programs changed is on the disk, and the
        // master (and through it every node) knows which buckets, before the
        // record passes on.
        std::shared_ptr<Conn> m = master_of(o->file);
        if (!m) return g_svc->deferred.push_back(b);
        if (!send_notices(o->file->ctx, o->file->fileid, o->file->node_id, m.get())) return answer(b, 0);
      }
      body->remote_open = o->remote_open;
      if (!forward(o->file, b, o->id)) g_svc->deferred.push_back(b);
      return;
    }
    default:
      log_line("dropped a buffer of unknown command type", std::to_string(b->cmdtype));
      return answer(b, 0);
  }
}

// A peer's request, now in a buffer of this node's memory; its answer goes to
// the connection's reply queue.
void handle_peer(KDXX_COMM_BUF_DEF* b, Conn* c) {
  std::lock_guard<std::recursive_mutex> g(g_svc->mu);
  ++g_counters.peer_requests;
  auto route = [&](uint64_t remote) -> OpenEntry* {  // routing (1)
    OpenEntry* o = remote <= 0xFFFFFFFFull ? find_open(uint32_t(remote)) : nullptr;
    if (o == nullptr || o->peer != c->addr || !o->worker) {
      ++g_counters.refused_routes;
      log_line("refused a request naming no open of that peer", c->addr);
      return nullptr;
    }
    return o;
  };
  switch (b->cmdtype) {
    case KDXX_CMD_OPEN: {
      KDXX_CMD_FILE_DEF* body = kdxx_file_body(b);
      body->open = 0;
      if (!kdxx_path_allowed(g_svc->settings, body->filename)) {
        ++g_counters.refused_opens;
        log_line("refused a peer's open outside the data folders", body->filename);
        return answer(b, int32_t(ks::BADFILESPEC));
      }
      auto it = g_svc->files.find(body->fileid);
      FileEntry* f = it != g_svc->files.end() ? it->second : open_file(body->filename, body->fileid);
      if (f == nullptr || f->ctx->role != 'M') {
        if (f != nullptr && f->opens == 0) close_file(f);
        return answer(b, f == nullptr ? ks::OPENERR : 0);
      }
      OpenEntry* o = add_open(f, b->runid, body->openmode, c->addr);
      if (o == nullptr) {
        if (f->opens == 0) close_file(f);
        return answer(b, ks::NOMEM);
      }
      body->open = o->id;
      return answer(b, 1);
    }
    case KDXX_CMD_CLOSE: {
      OpenEntry* o = route(kdxx_file_body(b)->remote_open);
      if (o == nullptr) return answer(b, 0);
      close_open(o);
      return answer(b, 1);
    }
    case KDXX_CMD_LOCK: {
      OpenEntry* o = route(kdxx_lock_body(b)->remote_open);
      if (o == nullptr) return answer(b, 0);
      kdxx_lock_body(b)->open = o->id;
      // Under the table, so the open and its worker stay while it runs.
      if (o->worker->run_inline(b, c)) return;
      return o->worker->post(b, c->shared_from_this());
    }
    default:
      // Cache-block notices are not answered (nodes of one machine share its cache).
      --c->in_flight;
      kdxx_free_buffer(b);
      return;
  }
}

void handle_peer_request(Conn* c, KDXX_COMM_BUF_DEF* copy) {
  if (c->in_flight.load() >= kKdxxPeerInFlight) {
    ++g_counters.flood_drops;
    log_line("dropped a request over the connection's cap", c->addr);
    return;
  }
  KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
  if (b == nullptr) return;
  std::memcpy(static_cast<void*>(b), copy, sizeof *b);
  std::memset(&b->link, 0, sizeof b->link);
  b->waitquenum = c->replies_number;
  b->reserved40 = c->id;  // the connection it came over (never sent back)
  ++c->in_flight;
  if (b->cmdtype == KDXX_CMD_LOCK) {
    // A lock command goes from here to its open's worker: the command loop
    // would add a hand-over and nothing else (routing needs only the table).
    // Opens and closes, which read and write the file, go through the loop.
    ++g_counters.commands;
    handle_peer(b, c);
    return;
  }
  (void)kdxx_cmdque_put(b);
}

struct Retake {
  kdxctx_def* ctx;
  OSRUNID_DEF who;
  int taken;
  std::vector<kdxrecptr_def> recs;
};

// Internal buffers (opened again at a new master, locks taken again there)
// carry waitquenum -1: their answers go back to the free queue.
KDXX_COMM_BUF_DEF* internal_buffer(const OpenEntry* o, uint16_t type) {
  KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
  if (b == nullptr) return nullptr;
  b->runid = o->opener;
  b->cmdtype = type;
  b->bufsize = kdxx_bufsize_of(type);
  b->waitquenum = -1;
  return b;
}

// The open's mirrored locks, taken again at the new master (command 4 each).
void retake_at_master(OpenEntry* o) {
  Retake r{nullptr, o->opener, 0, {}};
  kdxx_lock_list_granted(
      &g_svc->locks, &o->file->locks,
      [](void* arg, const kdxrecptr_def& rec, const OSRUNID_DEF& who) {
        auto* r = static_cast<Retake*>(arg);
        if (who.pid == r->who.pid && who.tid == r->who.tid) r->recs.push_back(rec);
      },
      &r);
  for (const kdxrecptr_def& rec : r.recs) {
    KDXX_COMM_BUF_DEF* b = internal_buffer(o, KDXX_CMD_LOCK);
    if (b == nullptr) break;
    KDXX_CMD_LOCK_DEF* l = kdxx_lock_body(b);
    l->cmd = KDXX_LK_LOCK;
    l->open = o->id;
    l->remote_open = o->remote_open;
    l->recptr = rec;
    if (!forward(o->file, b, o->id)) kdxx_free_buffer(b);
  }
  if (!r.recs.empty()) log_line("asked the new master for the locks of an open", std::to_string(r.recs.size()));
}

// This node's opens of a file, opened again at a master that took over.
void reopen_at_master(FileEntry* f) {
  for (auto& [n, o] : g_svc->opens) {
    if (o->file != f || !o->peer.empty() || o->remote_open == 0) continue;
    KDXX_COMM_BUF_DEF* b = internal_buffer(o, KDXX_CMD_OPEN);
    if (b == nullptr) return;
    KDXX_CMD_FILE_DEF* body = kdxx_file_body(b);
    std::snprintf(body->filename, sizeof body->filename, "%s", f->filename.c_str());
    std::snprintf(body->fileid, sizeof body->fileid, "%s", f->fileid.c_str());
    body->openmode = o->mode;
    o->reopening = true;
    if (!forward(f, b, o->id)) {
      o->reopening = false;
      kdxx_free_buffer(b);
    }
  }
}

void handle_reply(Conn* c, KDXX_COMM_BUF_DEF* copy) {
  Pending p{nullptr, 0};
  {
    std::lock_guard<std::mutex> g(c->pending_mu);
    auto it = c->pending.find(copy->this_struct);  // routing (1)
    if (it != c->pending.end() && it->second.buffer->cmdtype == copy->cmdtype) {
      p = it->second;
      c->pending.erase(it);
    }
    c->awaiting = !c->pending.empty();
  }
  if (p.buffer == nullptr) {
    ++g_counters.refused_routes;
    log_line("dropped a reply naming no kept buffer", c->addr);
    return;
  }
  KDXX_COMM_BUF_DEF* b = p.buffer;
  b->status = copy->status;
  b->netcmdtype = KDXX_NET_LOCAL;
  {
    std::lock_guard<std::recursive_mutex> g(g_svc->mu);
    OpenEntry* o = find_open(p.local_open);
    switch (b->cmdtype) {
      case KDXX_CMD_OPEN:
        if (o != nullptr && (copy->status & 1) != 0) {
          o->remote_open = uint32_t(kdxx_file_body(copy)->remote_open);
          kdxx_file_body(b)->open = o->id;
          if (o->reopening) {
            o->reopening = false;
            retake_at_master(o);
          }
        } else if (o != nullptr && o->reopening) {
          o->reopening = false;  // its later commands are refused by the master
        } else {
          if (o != nullptr) close_open(o);
          // A refusal as outside the data folders is passed on as such.
          b->status = copy->status == int32_t(ks::BADFILESPEC) ? copy->status : 0;
        }
        break;
      case KDXX_CMD_CLOSE:
        if (o != nullptr) close_open(o);
        kdxx_file_body(b)->open = p.local_open;
        break;
      case KDXX_CMD_LOCK: {
        KDXX_CMD_LOCK_DEF* l = kdxx_lock_body(b);
        l->lockstate = kdxx_lock_body(copy)->lockstate;
        l->open = p.local_open;
        // Routing (3): granted locks and releases are mirrored here.
        if ((copy->status & 1) != 0 || l->cmd >= KDXX_LK_RELEASE) (void)kdxx_lock_mirror(&g_svc->locks, l);
        break;
      }
      default:
        kdxx_print("reached default in inet_recvthread_post local_buffer->cmdtype: %d\n", int(b->cmdtype));
        break;
    }
  }
  // The requester is woken after the table is let go (the command loop waits
  // for it meanwhile).
  (void)kdxx_reply(b);
}

// ============================================================ ticks

void retake_locks(FileEntry* f) {
  for (auto& [n, o] : g_svc->opens) {
    if (o->file != f || !o->peer.empty()) continue;
    if (!o->worker) o->worker = start_worker(f);
    if (!o->worker) continue;
    Retake r{nullptr, o->opener, 0, {}};
    kdxx_lock_list_granted(
        &g_svc->locks, &f->locks,
        [](void* arg, const kdxrecptr_def& rec, const OSRUNID_DEF& who) {
          auto* r = static_cast<Retake*>(arg);
          if (who.pid == r->who.pid && who.tid == r->who.tid) r->recs.push_back(rec);
        },
        &r);
    o->worker->call([&r](kdxctx_def* ctx) {
      // The old master's contexts may still be named holders: a waiting lock
      // lets the engine find them dead and pass the record on; bounded, so a
      // live holder (which would be a fault) cannot stall the take-over.
      const int32_t saved = ctx->timeout2_ms;
      ctx->timeout2_ms = 5000;
      for (kdxrecptr_def name : r.recs) {
        const KDX_STATUS st = kdx_reclock_lock(ctx, &name, 0);
        if (st == ks::SUCCESS) {
          ++r.taken;
        } else {
          log_line("could not take a lock again", std::to_string(st));
        }
      }
      ctx->timeout2_ms = saved;
    });
    if (r.taken > 0) log_line("took the locks of an open again", std::to_string(r.taken));
  }
}

void tick() {
  log_flush(false);
  std::lock_guard<std::recursive_mutex> g(g_svc->mu);
  for (auto& [id, f] : g_svc->files) {
    kdxctx_def* ctx = f->ctx;
    // Buckets changed without a lock passing on (a new record, say) reach the
    // other nodes within a second.
    if (ctx->role == 'M') {
      bool peers = false;
      {
        std::lock_guard<std::mutex> cg(g_svc->conns_mu);
        for (auto& c : g_svc->conns) peers = peers || c->alive.load();
      }
      if (peers) (void)send_notices(ctx, f->fileid, f->node_id, nullptr);
    } else if (f->master && f->master->alive.load() && !f->master_lost) {
      (void)send_notices(ctx, f->fileid, f->node_id, f->master.get());
    }
    if (ctx->role == 'M') {
      (void)kdx_clu_heartbeat(ctx);
      if (ctx->role != 'M') {
        log_line("another node is master now", f->filename);
        // This node's programs took the file's record locks as the master's:
        // every open guarded by this service is lost (service_client.h).
        kdxx_service_renew();
      }
      continue;
    }
    if (f->master && !f->master->alive.load()) f->master_lost = true;
    if (!f->master_lost) continue;
    // The master's connection ended: is the master alive (its heartbeat moves)?
    const KDX_STATUS r = kdx_clu_refresh(ctx);
    if (r == 1) {
      f->master.reset();
      if (connect_master(f)) {
        log_line("connected to the master again", f->filename);
        if (f->master->addr != f->master_seen) {
          f->master_seen = f->master->addr;
          log_line("the master changed; opening again there", f->master->addr);
          reopen_at_master(f);
        }
      }
      continue;
    }
    if (r == 0 && kdx_clu_take_master(ctx) == 1) {
      ++g_counters.takeovers;
      f->master.reset();
      f->master_lost = false;
      f->master_seen = g_svc->node_addr;   // a later master is another one
      log_line("took over as master", f->filename);
      retake_locks(f);
    }
  }
  // Opens of a peer whose connection has been gone a while are closed: their
  // locks must not stay held for ever by a node that died.
  const uint64_t now = platform::tick_ms();
  std::vector<OpenEntry*> stale;
  for (auto& [n, o] : g_svc->opens) {
    if (!o->peer.empty() && o->peer_gone_tick != 0 && now - o->peer_gone_tick > 15000) stale.push_back(o);
  }
  for (OpenEntry* o : stale) {
    log_line("closed an open of a lost peer", o->peer);
    close_open(o);
  }
  // Opens of this node's programs that ended without closing (killed): closed
  // here and at the master, so the record locks taken there in their name do
  // not stay held for ever by a live service.
  std::vector<OpenEntry*> ended;
  for (auto& [n, o] : g_svc->opens) {
    if (o->peer.empty() && !o->ending && !o->reopening && o->opener.pid != 0 &&
        !common::os_process_alive(o->opener.pid)) {
      ended.push_back(o);
    }
  }
  for (OpenEntry* o : ended) {
    log_line("closed the open of a program that ended", std::to_string(o->opener.pid));
    FileEntry* f = o->file;
    if (f->ctx->role != 'M' && o->remote_open != 0 && !f->master_lost) {
      if (KDXX_COMM_BUF_DEF* b = internal_buffer(o, KDXX_CMD_CLOSE)) {
        KDXX_CMD_FILE_DEF* body = kdxx_file_body(b);
        body->open = o->id;
        body->remote_open = o->remote_open;
        body->openmode = o->mode;
        o->ending = true;
        if (forward(f, b, o->id)) continue;   // its answer closes the open here
        o->ending = false;
        kdxx_free_buffer(b);
      }
    }
    close_open(o);
  }
  std::deque<KDXX_COMM_BUF_DEF*> again;
  again.swap(g_svc->deferred);
  for (KDXX_COMM_BUF_DEF* b : again) handle_local(b);
}

// A peer's request taken from command queue 0 (it names its connection).
void dispatch_peer(KDXX_COMM_BUF_DEF* b) {
  std::shared_ptr<Conn> c;
  {
    std::lock_guard<std::mutex> g(g_svc->conns_mu);
    for (auto& x : g_svc->conns) {
      if (x->id == b->reserved40) c = x;
    }
  }
  if (c) {
    handle_peer(b, c.get());
  } else {
    kdxx_free_buffer(b);
  }
}

}  // namespace

const KdxxServiceCounters& kdxx_service_counters() { return g_counters; }

int kdxx_service_run(const KdxxSettings& s, const std::atomic<bool>* stop) {
  static Service svc;
  g_svc = &svc;
  svc.settings = s;
  svc.stop = stop;
  if (!kdxx_address_text(s.listen, svc.node_addr)) return 2;
  common::kdxx_gblmem_use_base_name(s.memory.c_str());
  if (!kdxx_comm_attach()) {
    log_line("cannot attach the service memory", s.memory);
    return 2;
  }
  if (!kdxx_service_register()) {
    log_line("another service runs for this memory", s.memory);
    return 2;
  }
  if (!kdxx_lock_service_init(&svc.locks, resolve_scope)) return 2;
  int listen_fd = -1;
  uint16_t port = 0;
  if (platform::tcp_listen(s.listen.c_str(), s.port, 128, &listen_fd, &port) != 0) {
    log_line("cannot listen", s.listen + ":" + std::to_string(s.port));
    kdxx_service_unregister();
    return 2;
  }
  kdxx_print("kdxx_service: node %s listening on %s port %u\n", s.node.c_str(), s.listen.c_str(), unsigned(port));
  std::thread listener(listener_loop, listen_fd);
  uint64_t last_tick = platform::tick_ms();
  KdxxAdaptivePoll poll(kKdxxServicePollUs);
  while (!stop->load()) {
    KDXX_COMM_BUF_DEF* b = kdxx_cmdque_try_get(kAgainQueue);
    if (b == nullptr) b = next_command(200, &poll);
    if (b != nullptr) {
      // The batch's forwards (and notices) go in one send per connection.
      SendGather gather;
      for (int n = 0; b != nullptr; ++n) {
        ++g_counters.commands;
        if (b->reserved40 != 0) {
          dispatch_peer(b);
        } else {
          handle_local(b);
        }
        if (n + 1 == kBatchMax) break;
        b = kdxx_cmdque_try_get(kAgainQueue);
        if (b == nullptr) b = kdxx_cmdque_try_get(kProgramQueue);
      }
    }
    if (platform::tick_ms() - last_tick >= 1000) {
      SendGather gather;
      tick();
      last_tick = platform::tick_ms();
    }
  }
  svc.ending = true;
  listener.join();
  platform::socket_close(listen_fd);
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> g(svc.conns_mu);
    conns = svc.conns;
  }
  for (auto& c : conns) {
    if (c->receiver.joinable()) c->receiver.join();
    if (c->sender.joinable()) c->sender.join();
  }
  {
    std::lock_guard<std::recursive_mutex> g(svc.mu);
    std::vector<OpenEntry*> all;
    for (auto& [n, o] : svc.opens) all.push_back(o);
    for (OpenEntry* o : all) close_open(o);
  }
  kdxx_lock_service_term(&svc.locks);
  kdxx_service_unregister();
  log_flush(true);
  kdxx_print("kdxx_service: stopped; %llu commands, %llu forwarded, %llu peer requests, %llu invalid messages, "
             "%llu refused peers, %llu take-overs, %llu notices sent, %llu received\n",
             static_cast<unsigned long long>(g_counters.commands.load()),
             static_cast<unsigned long long>(g_counters.forwarded.load()),
             static_cast<unsigned long long>(g_counters.peer_requests.load()),
             static_cast<unsigned long long>(g_counters.invalid_messages.load()),
             static_cast<unsigned long long>(g_counters.refused_peers.load()),
             static_cast<unsigned long long>(g_counters.takeovers.load()),
             static_cast<unsigned long long>(g_counters.notices_sent.load()),
             static_cast<unsigned long long>(g_counters.notices_received.load()));
  return 0;
}

}  // namespace tv::kdx
