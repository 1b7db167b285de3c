// The handler side of the handler link: attach, connect, accept, output, end
// of request, close, the variable-buffer transfer and the dump.
#include "channels/handler_link.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/ipc_wake.h"
#include "platform/clock.h"

namespace tv::channels {

using namespace tv::common;

namespace {

IPCCTX_DEF* g_ctx = nullptr;
std::mutex g_list_lock;             // guards g_head's list
TviisConnection g_head{};           // the circular list's head (links only)
bool g_head_ready = false;

uint32_t tick() { return static_cast<uint32_t>(platform::tick_ms()); }

constexpr uint64_t kAcceptSpinNs = 200'000;  // how long a handler spins for its next request or reply

void list_init_locked() {
  if (!g_head_ready) {
    g_head.next = g_head.prev = &g_head;
    g_head_ready = true;
  }
}

void list_unlink_locked(TviisConnection* c) {
  if (c->next == nullptr) return;
  c->prev->next = c->next;
  c->next->prev = c->prev;
  c->next = c->prev = nullptr;
}

void free_packet(IPCPKT_DEF** pkt) {
  if (*pkt != nullptr) {
    (void)ipc_packet_free(g_ctx, *pkt);
    *pkt = nullptr;
  }
}

void free_held(TviisConnection* c) { free_packet(&c->held); }

void free_evarbuf(TviisConnection* c) {
  std::free(c->evarbuf);
  c->evarbuf = nullptr;
  c->evarbuf_size = 0;
}

// The payload of a packet and its real length (the pool block's check).
bool packet_payload(IPCPKT_DEF* pkt, uint8_t** p, uint32_t* length) {
  return pkt != nullptr && ipc_packet_payload(g_ctx, pkt, p, length) == ipcst::OK && *length >= kTviisHeaderSize;
}

bool held_payload(TviisConnection* c, uint8_t** p, uint32_t* length) { return packet_payload(c->held, p, length); }

// tviis$prepare_packet into *pkt: a packet for n data bytes (cut to 32,768)
// with the request's cookie; a packet already there and large enough is reused.
int prepare_into(TviisConnection* c, IPCPKT_DEF** pkt, uint32_t n, uint32_t type) {
  if (n > kTviisHandlerData) n = kTviisHandlerData;
  const uint32_t need = n + kTviisHeaderSize + 1;
  uint8_t* p = nullptr;
  uint32_t length = 0;
  if (*pkt != nullptr && !(packet_payload(*pkt, &p, &length) && length >= need)) free_packet(pkt);
  if (*pkt == nullptr) {
    if (ipc_packet_alloc(g_ctx, c->slot, need, pkt) != ipcst::OK) {
      *pkt = nullptr;
      return tviis_st::NOMEM;
    }
    if (!packet_payload(*pkt, &p, &length)) {
      free_packet(pkt);
      return tviis_st::NOMEM;
    }
  }
  TviisPacket h{};
  h.cookie = c->cookie;
  // The handler's own status: 1. The server reads it on an end of request
  // (type 1), where anything else means the request failed (504).
  h.status = type == kTviisEnd && (c->reply_head & kReplyRefused) ? kTviisStatusBadHead : 1;
  h.type = type;
  h.size = static_cast<int32_t>(n);
  tviis_packet_write(p, h);
  return tviis_st::OK;
}

// tviis$prepare_packet: the same into the held packet.
int prepare_packet(TviisConnection* c, uint32_t n, uint32_t type) { return prepare_into(c, &c->held, n, type); }

uint8_t* held_data(TviisConnection* c) { return ipc_payload(c->held) + kTviisHeaderSize; }

// Posts *pkt to this process's server queue; after a post the handler no
// longer holds it. Every question of a process goes to the one queue, whose
// server thread answers them in the order posted.
int post_packet(TviisConnection* c, IPCPKT_DEF** pkt) {
  const int32_t queue = ipc_server_slot(g_ctx);
  const Status st = ipc_slot_post(g_ctx, c->channel, c->slot, static_cast<uint32_t>(queue), *pkt);
  if (st != ipcst::OK) return st;
  *pkt = nullptr;
  return tviis_st::OK;
}

int post_held(TviisConnection* c) { return post_packet(c, &c->held); }

// Invariant (1): a packet already queued on the reader slot is a late reply.
int drop_late_reply(TviisConnection* c) {
  IPCPKT_DEF* late = nullptr;
  if (ipc_slot_take(g_ctx, c->channel, c->slot, &late) == ipcst::OK && late != nullptr) {
    (void)ipc_packet_free(g_ctx, late);
    return tviis_st::LATE;
  }
  return tviis_st::OK;
}

// Posts the prepared question, yields once and waits for the reply, which
// becomes the held packet; *reply is its header. The reply must carry the
// question's type and cookie, else it is dropped (status 438).
// Waits for the reply to a question of `type` that is already posted: *out is
// its packet and *reply its header. The reply must carry the question's type
// and cookie, else it is dropped (status 438).
int take_reply(TviisConnection* c, uint32_t type, IPCPKT_DEF** out, TviisPacket* reply) {
  *out = nullptr;
  IPCPKT_DEF* got = nullptr;
  const Status st = ipc_slot_wait(g_ctx, c->channel, c->slot, kTviisReplyWaitMs, &got);
  if (st != ipcst::OK) return st;
  uint8_t* p = nullptr;
  uint32_t length = 0;
  if (!packet_payload(got, &p, &length)) {
    free_packet(&got);
    return ipcst::BADPACKET;
  }
  std::memcpy(reply, p, sizeof *reply);
  if (reply->type != type || reply->cookie != c->cookie) {
    free_packet(&got);
    return ipcst::BADPACKET;
  }
  *out = got;
  return tviis_st::OK;
}

int ask(TviisConnection* c, uint32_t type, TviisPacket* reply) {
  if (int st = post_held(c); st != tviis_st::OK) return st;
  // No yield between the post and the wait: the wait's short spin and then
  // its futex sleep already leave the processor to the server's thread, and
  // on a busy machine a yield only puts this process at the back of the run
  // queue (a request took about a fifth longer with it, bench_handlers).
  IPCPKT_DEF* got = nullptr;
  const int st = take_reply(c, type, &got, reply);
  c->held = got;
  return st;
}

// Shows the server which request this reader slot took (it watches the
// slot's owner for that request even before any packet of it came).
void set_taken(TviisConnection* c, uint64_t cookie) {
  std::atomic_ref<uint64_t>(ipc_slot_at(c->channel, c->slot)->taken).store(cookie, std::memory_order_release);
}

// Sends type 1 for the open request (no reply) and forgets the cookie.
void send_end(TviisConnection* c) {
  if (c->has_request && prepare_packet(c, 0, kTviisEnd) == tviis_st::OK) {
    if (post_held(c) != tviis_st::OK) free_held(c);
  }
  if (c->has_request) set_taken(c, 0);
  c->has_request = false;
  c->cookie = 0;
}

// Step 1 of the load: the size, then the chunks (invariant 2). The first
// chunk's question goes out right behind the size's, offering a whole
// packet's room: the server answers one process's questions in the order they
// were posted, so the size still comes first, and a buffer that fits one
// packet costs one wait for the server instead of two. With `check` the
// connection check goes out first, ahead of both, and *check is its result
// (what tviis$check_connection returns); the variables are then only of use
// when it is 1. Every reply is taken (unless a wait ran out or was shut
// down), so none is left queued to fail the next exchange.
int fetch_variables(TviisConnection* c, int* check = nullptr) {
  free_evarbuf(c);
  if (check) {
    *check = tviis_st::NOTCONNECTED;
    tviis_set_state(c, kHsControl);
  }
  tviis_set_state(c, kHsGetData);
  if (c->connected == 0) {
    tviis_set_state(c, kHsGetDataErr);
    return tviis_st::NOTCONNECTED;
  }
  if (int st = drop_late_reply(c); st != tviis_st::OK) {
    if (check) *check = st;
    return st;
  }
  if (check) {
    const std::string_view name(kTviisConnCheckName, sizeof kTviisConnCheckName);  // with its NUL
    if (int st = prepare_into(c, &c->spare[1], static_cast<uint32_t>(name.size()), kTviisConnCheck);
        st != tviis_st::OK) {
      *check = st;
      return st;
    }
    std::memcpy(ipc_payload(c->spare[1]) + kTviisHeaderSize, name.data(), name.size());
  }
  if (int st = prepare_into(c, &c->spare[0], 4, kTviisVarSize); st != tviis_st::OK) return st;
  if (int st = prepare_packet(c, kTviisHandlerData, kTviisVarRead); st != tviis_st::OK) return st;
  IPCPKT_DEF* got = nullptr;
  if (check) {
    if (int st = post_packet(c, &c->spare[1]); st != tviis_st::OK) {
      *check = st;
      return st;
    }
  }
  const int size_posted = post_packet(c, &c->spare[0]);
  const int read_posted = size_posted == tviis_st::OK ? post_held(c) : size_posted;
  if (check) {
    TviisPacket answer{};
    const int st = take_reply(c, kTviisConnCheck, &got, &answer);
    c->spare[1] = got;
    *check = st == tviis_st::OK ? static_cast<int>(answer.status) : st;
    tviis_set_state(c, st == tviis_st::OK ? kHsControlDone : kHsGetDataErr);
    if (st == ipcst::EMPTY || st == ipcst::SHUTDOWN) return st;
  }
  if (size_posted != tviis_st::OK) {
    tviis_set_state(c, kHsGetDataErr);
    return size_posted;
  }
  TviisPacket reply{};
  int st = take_reply(c, kTviisVarSize, &got, &reply);
  c->spare[0] = got;
  TviisPacket chunk{};
  int chunk_st = read_posted;
  if (read_posted == tviis_st::OK && st != ipcst::EMPTY && st != ipcst::SHUTDOWN) {
    chunk_st = take_reply(c, kTviisVarRead, &got, &chunk);
    c->held = got;
  }
  if (st != tviis_st::OK) {
    tviis_set_state(c, kHsGetDataErr);
    return st;
  }
  tviis_set_state(c, kHsGetDataDone);
  if ((reply.status & 1) == 0) return static_cast<int>(reply.status);
  const uint32_t size = static_cast<uint32_t>(reply.reply_length);
  if (reply.reply_length < static_cast<int32_t>(kEvarbufHeaderSize + 4) || size > kTviisMaxEvarbuf)
    return tviis_st::UNSOUND;
  c->evarbuf = static_cast<uint8_t*>(std::malloc(size));
  if (c->evarbuf == nullptr) return tviis_st::NOMEM;
  c->evarbuf_size = static_cast<int32_t>(size);
  uint32_t offset = 0;
  for (bool first = true;; first = false) {
    st = chunk_st;
    reply = chunk;
    if (!first) {
      st = drop_late_reply(c);
      if (st == tviis_st::OK) st = prepare_packet(c, size, kTviisVarRead);
      if (st == tviis_st::OK) st = ask(c, kTviisVarRead, &reply);
    }
    if (st == tviis_st::OK) {
      uint8_t* p = nullptr;
      uint32_t length = 0;
      (void)held_payload(c, &p, &length);
      const uint32_t room = length - kTviisHeaderSize;
      if (reply.reply_length < 0 || static_cast<uint32_t>(reply.reply_length) > room ||
          static_cast<uint32_t>(reply.reply_length) > size - offset) {
        st = tviis_st::NOMEM;  // a chunk past its packet or past the announced end
      } else {
        std::memcpy(c->evarbuf + offset, p + kTviisHeaderSize, static_cast<size_t>(reply.reply_length));
        if (offset + static_cast<uint32_t>(reply.reply_length) >= 8 &&
            (tviis_get_u32(c->evarbuf) != size || tviis_get_u32(c->evarbuf + 4) != kEvarbufMark))
          st = tviis_st::UNSOUND;
        offset += static_cast<uint32_t>(reply.reply_length);
        if (st == tviis_st::OK && reply.status == kTviisStatusMore) {
          if (reply.reply_length == 0 || offset >= size) st = tviis_st::UNSOUND;  // more, yet no progress
          else continue;
        } else if (st == tviis_st::OK && (reply.status & 1) == 0) {
          st = static_cast<int>(reply.status);
        }
      }
    }
    if (st != tviis_st::OK) {
      free_evarbuf(c);
      return st;
    }
    if (offset != size) {
      free_evarbuf(c);
      return tviis_st::UNSOUND;
    }
    return tviis_st::OK;
  }
}

// A question without a reply of interest beyond its status (types 5 and 7).
int ask_status(TviisConnection* c, uint32_t type, std::string_view data, uint32_t* status) {
  if (int st = drop_late_reply(c); st != tviis_st::OK) return st;
  if (int st = prepare_packet(c, static_cast<uint32_t>(data.size()), type); st != tviis_st::OK) return st;
  std::memcpy(held_data(c), data.data(), data.size());
  TviisPacket reply{};
  if (int st = ask(c, type, &reply); st != tviis_st::OK) return st;
  *status = reply.status;
  return tviis_st::OK;
}

int finish_load(TviisConnection* c, int st);

// The variable buffer the server sent with the request (its data bytes, when
// it fitted the packet): false when there is none, or it is not whole, so it
// is asked for instead. A late reply left queued is dropped first, as a
// fetch would.
bool take_carried_variables(TviisConnection* c, const uint8_t* p, uint32_t length, const TviisPacket& h) {
  if (h.size < static_cast<int32_t>(kEvarbufHeaderSize + 4)) return false;
  const uint32_t size = static_cast<uint32_t>(h.size);
  if (size > length - kTviisHeaderSize || size > kTviisMaxEvarbuf) return false;
  if (tviis_get_u32(p + kTviisHeaderSize) != size || tviis_get_u32(p + kTviisHeaderSize + 4) != kEvarbufMark)
    return false;
  if (drop_late_reply(c) != tviis_st::OK) return false;
  free_evarbuf(c);
  c->evarbuf = static_cast<uint8_t*>(std::malloc(size));
  if (c->evarbuf == nullptr) return false;
  std::memcpy(c->evarbuf, p + kTviisHeaderSize, size);
  c->evarbuf_size = static_cast<int32_t>(size);
  return true;
}

}  // namespace

const char* tviis_state_name(uint32_t state) {
  static const char* const kNames[] = {
      "Init",      "InitDone",   "Accept",     "AcceptDone", "AcceptErr",  "GetEnv",  "GetEnvDone",  "GetEnvErr",
      "GetVar",    "GetVarDone", "GetVarErr",  "GetForm",    "GetFormDone", "GetFormErr", "GetData", "GetDataDone",
      "GetDataErr", "Put",       "PutDone",    "PutErr",     "Control",    "ControlDone", "Disconnect,Close"};
  return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : nullptr;
}

void tviis_set_state(TviisConnection* c, uint32_t state) {
  c->state = state;
  c->state_tick = tick();
  if (c->channel != nullptr) (void)ipc_slot_set_state(c->channel, c->slot, static_cast<int32_t>(state));
}

void tviis$parse_cgi_url(std::string_view text, CgiUrl* url) {
  const size_t q = text.find('?');
  std::string_view name = text.substr(0, q);
  if (name.size() > 63) name = name.substr(0, 63);
  std::memcpy(url->name, name.data(), name.size());
  url->name[name.size()] = '\0';
  url->timeout = 20;
  url->wait = 1;
  if (q != std::string_view::npos) {
    std::string_view rest = text.substr(q + 1);
    while (!rest.empty()) {
      size_t amp = rest.find('&');
      // "&amp;" inside a value is a literal "&", not a separator.
      while (amp != std::string_view::npos && rest.substr(amp, 5) == "&amp;") amp = rest.find('&', amp + 5);
      const std::string_view item = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      const size_t eq = item.find('=');
      const std::string_view key = item.substr(0, eq);
      const bool has_value = eq != std::string_view::npos;
      if (key == "timeout") {
        int64_t v = 0;
        bool digits = has_value && eq + 1 < item.size();
        for (size_t i = eq + 1; digits && i < item.size(); ++i) {
          if (item[i] < '0' || item[i] > '9') digits = false;
          else if (v < 100000000) v = v * 10 + (item[i] - '0');
        }
        url->timeout = digits ? static_cast<int32_t>(v) : 5;
      } else if (key == "wait") {
        url->wait = has_value ? 0 : 1;
      } else if (key == "nowait") {
        url->wait = 0;
      }
    }
  }
  ipc_set_channel_name(url->name);
}

int tviis$attach_pool() {
  tviis$detach_pool();
  IPCCTX_DEF* ctx = nullptr;
  const Status st = ipc_attach_handler_link(&ctx);
  if ((st & 1) == 0) return st;
  g_ctx = ctx;
  return tviis_st::OK;
}

void tviis$detach_pool() {
  if (g_ctx != nullptr) ipc_context_free(g_ctx);
  g_ctx = nullptr;
}

IPCCTX_DEF* tviis_context() { return g_ctx; }

int tviis$connect(TviisConnection** out) {
  *out = nullptr;
  {
    // Connections left unconnected are freed at the next connect.
    std::lock_guard<std::mutex> hold(g_list_lock);
    list_init_locked();
    for (TviisConnection* c = g_head.next; c != &g_head;) {
      TviisConnection* next = c->next;
      if (c->connected == 0) {
        list_unlink_locked(c);
        free_evarbuf(c);
        delete c;
      }
      c = next;
    }
  }
  if (g_ctx == nullptr)
    if (int st = tviis$attach_pool(); st != tviis_st::OK) return st;
  ipc_shutdown_clear(g_ctx);
  // The thread that connects is the one that accepts: while requests come
  // often it catches the next one spinning, which spares the server's thread
  // that posts it a wake-up call and this one a sleep (the spin shrinks by
  // itself while requests are rare).
  ipc_wake_set_thread_spin(kAcceptSpinNs);
  auto* c = new (std::nothrow) TviisConnection{};
  if (c == nullptr) return tviis_st::NOMEM;
  tviis_set_state(c, kHsInit);
  c->accept_timeout = kTviisConnectTimeoutField;
  IPCCHAN_DEF* chan = nullptr;
  Status st = ipc_channel_open(&chan, g_ctx, kTviisChannelSlots);
  int32_t slot = -1;
  if ((st & 1) != 0) st = ipc_slot_alloc(g_ctx, chan, &slot);
  if ((st & 1) == 0) {
    delete c;
    return st;
  }
  c->channel = chan;
  c->slot = static_cast<uint32_t>(slot);
  c->connected = 1;
  c->connected_tick = tick();
  (void)ipc_slot_set_context(chan, c->slot, reinterpret_cast<uint64_t>(c));
  tviis_set_state(c, kHsInitDone);
  {
    std::lock_guard<std::mutex> hold(g_list_lock);
    c->prev = g_head.prev;
    c->next = &g_head;
    g_head.prev->next = c;
    g_head.prev = c;
  }
  *out = c;
  return tviis_st::OK;
}

int tviis$accept_request(TviisConnection* c, uint32_t timeout_ms) {
  if (c == nullptr || c->connected == 0) {
    if (c != nullptr) tviis_set_state(c, kHsAcceptDone);
    return tviis_st::NOTCONNECTED;
  }
  for (;;) {
    tviis_set_state(c, kHsAccept);
    send_end(c);  // invariant (3): a dropped request is ended here
    free_held(c);
    if (timeout_ms != 0) c->accept_timeout = timeout_ms;
    IPCPKT_DEF* pkt = nullptr;
    const Status st = ipc_slot_wait(g_ctx, c->channel, kTviisRequestSlot, timeout_ms, &pkt);
    if (st != ipcst::OK) {
      tviis_set_state(c, kHsAcceptDone);
      return st;
    }
    c->held = pkt;
    // Invariant (4): pass the wake-up on while requests remain queued.
    IPCSLOT_DEF* requests = ipc_slot_at(c->channel, kTviisRequestSlot);
    if (std::atomic_ref<int32_t>(requests->packet_count).load(std::memory_order_relaxed) > 0)
      (void)ipc_wake_slot(c->channel, kTviisRequestSlot);
    uint8_t* p = nullptr;
    uint32_t length = 0;
    TviisPacket h{};
    if (!held_payload(c, &p, &length)) {
      tviis_set_state(c, kHsAcceptDone);
      continue;
    }
    std::memcpy(&h, p, sizeof h);
    if (h.type != kTviisRequest) {
      tviis_set_state(c, kHsAcceptDone);
      continue;
    }
    c->cookie = h.cookie;
    c->has_request = true;
    c->reply_head = kReplyLineStart;
    c->output_unchecked = 0;
    set_taken(c, h.cookie);
    // Variables that came with the request need no questions (the request
    // was posted just now, for a client that was connected). Otherwise the
    // connection check and the variable questions go out together; the
    // variables of a request whose check fails are dropped unused.
    int check = tviis_st::OK;
    tviis_set_state(c, kHsGetData);
    const int fetched = take_carried_variables(c, p, length, h) ? tviis_st::OK : fetch_variables(c, &check);
    if (check != tviis_st::OK) {
      free_evarbuf(c);
      tviis_set_state(c, kHsAcceptDone);
      continue;
    }
    if (finish_load(c, fetched) != tviis_st::OK) {
      tviis_set_state(c, kHsDisconnect);
      (void)tviis$flush_output(c);
      send_end(c);
      tviis_set_state(c, kHsAcceptDone);
      continue;
    }
    tviis_set_state(c, kHsAcceptErr);  // state 4: the request is accepted
    return tviis_st::OK;
  }
}

int tviis$check_connection(TviisConnection* c) {
  tviis_set_state(c, kHsControl);
  if (c->connected == 0) return tviis_st::NOTCONNECTED;
  uint32_t status = 0;
  const std::string_view check(kTviisConnCheckName, sizeof kTviisConnCheckName);  // with its NUL
  if (int st = ask_status(c, kTviisConnCheck, check, &status); st != tviis_st::OK) {
    tviis_set_state(c, kHsGetDataErr);
    return st;
  }
  tviis_set_state(c, kHsControlDone);
  return static_cast<int>(status);
}

namespace {

// The rest of the load after its first fetch gave `st`: the check of the
// buffer, and when it is not sound the server's check and one fetch more.
int finish_load(TviisConnection* c, int st) {
  if (st == tviis_st::OK &&
      evarbuf_check(c->evarbuf, static_cast<size_t>(c->evarbuf_size), static_cast<uint32_t>(c->evarbuf_size)) == 1) {
    tviis_set_state(c, kHsGetDataDone);
    return tviis_st::OK;
  }
  if (st != tviis_st::OK && st != tviis_st::UNSOUND) {
    free_evarbuf(c);
    return st;
  }
  // Not sound: the server checks its own copy, then the buffer is fetched once more.
  uint32_t status = 0;
  st = ask_status(c, kTviisValidate, std::string_view("\0\0\0\0", 4), &status);
  if (st != tviis_st::OK || (status & 1) == 0) {
    free_evarbuf(c);
    tviis_set_state(c, kHsGetDataErr);
    return st != tviis_st::OK ? st : static_cast<int>(status);
  }
  st = fetch_variables(c);
  if (st == tviis_st::OK &&
      evarbuf_check(c->evarbuf, static_cast<size_t>(c->evarbuf_size), static_cast<uint32_t>(c->evarbuf_size)) == 1) {
    tviis_set_state(c, kHsGetDataDone);
    return tviis_st::OK;
  }
  free_evarbuf(c);
  if (prepare_packet(c, 4, kTviisFailedTwice) == tviis_st::OK && post_held(c) == tviis_st::OK) {
    tviis_set_state(c, kHsGetDataDone);
  } else {
    free_held(c);
    tviis_set_state(c, kHsGetDataErr);
  }
  tviis_set_state(c, kHsGetDataErr);
  return tviis_st::UNSOUND;
}

}  // namespace

int tviis$load_variables(TviisConnection* c) {
  tviis_set_state(c, kHsGetData);
  return finish_load(c, fetch_variables(c));
}

int tviis$request_variables(TviisConnection* c, uint16_t first, uint16_t last) {
  if (c->connected == 0) return tviis_st::NOTCONNECTED;
  uint8_t codes[4];
  tviis_put_u16(codes, first);
  tviis_put_u16(codes + 2, last);
  uint32_t status = 0;
  if (int st = ask_status(c, kTviisVarRange, std::string_view(reinterpret_cast<char*>(codes), 4), &status);
      st != tviis_st::OK) {
    tviis_set_state(c, kHsGetDataErr);
    return st;
  }
  return tviis$load_variables(c);
}

int tviis$flush_output(TviisConnection* c) {
  if (c->output_count == 0) return tviis_st::OK;
  if (!c->has_request) {
    // Printed between requests: no reply can take it (a packet without a
    // request's cookie would only be dropped by the server).
    c->output_count = 0;
    return tviis_st::OK;
  }
  if (int st = prepare_packet(c, c->output_count, kTviisOutput); st != tviis_st::OK) return st;
  std::memcpy(held_data(c), c->output, c->output_count);
  if (int st = post_held(c); st != tviis_st::OK) {
    free_held(c);
    return st;
  }
  c->output_unchecked += c->output_count;
  c->output_count = 0;
  if (c->output_unchecked >= kTviisDrainEvery) {
    // Wait while the client takes the reply (the server answers when it has).
    c->output_unchecked = 0;
    const std::string_view name(kTviisConnCheckName, sizeof kTviisConnCheckName);  // with its NUL
    uint32_t status = kTviisStatusMore;
    while (status == kTviisStatusMore)
      if (ask_status(c, kTviisConnCheck, name, &status) != tviis_st::OK) break;
  }
  return tviis_st::OK;
}

namespace {

int put_output(TviisConnection* c, const char* bytes, uint32_t length) {
  while (length > 0) {
    if (c->output_count == kTviisOutputSize)
      if (int st = tviis$flush_output(c); st != tviis_st::OK) return st;
    uint32_t n = kTviisOutputSize - c->output_count;
    if (n > length) n = length;
    std::memcpy(c->output + c->output_count, bytes, n);
    c->output_count += n;
    bytes += n;
    length -= n;
  }
  return tviis_st::OK;
}

}  // namespace

bool tviis_reply_head_step(uint32_t* state, std::string_view bytes, bool line_end) {
  if (*state & kReplyBody) return true;
  if (*state & kReplyRefused) return false;
  bool in_line = (*state & kReplyInLine) != 0;
  auto refuse = [state] {
    *state = kReplyRefused;
    return false;
  };
  if (*state & kReplyPendingCr) {
    if (bytes.empty() && !line_end) return true;
    // Only the LF of the CR before it, alone: nothing may follow it in the record.
    if (bytes != "\n" || line_end) return refuse();
    *state = in_line ? kReplyLineStart : kReplyBody;
    return true;
  }
  enum { kNone, kLine, kCr } end = line_end ? kLine : kNone;
  if (!line_end && bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n") {
    bytes.remove_suffix(2);
    end = kLine;
  } else if (!line_end && !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
    end = bytes.back() == '\n' ? kLine : kCr;
    bytes.remove_suffix(1);
  }
  if (bytes.find_first_of("\r\n") != std::string_view::npos) return refuse();
  in_line = in_line || !bytes.empty();
  if (end == kNone) *state = in_line ? kReplyInLine : kReplyLineStart;
  else if (end == kCr) *state = kReplyPendingCr | (in_line ? uint32_t{kReplyInLine} : uint32_t{0});
  else *state = in_line ? kReplyLineStart : kReplyBody;
  return true;
}

int tviis$write_record(TviisConnection* c, uint32_t length, const char* bytes, uint32_t flags) {
  if (c == nullptr || c->connected == 0) return tviis_st::NOTCONNECTED;
  tviis_set_state(c, kHsPut);
  if (c->has_request && !tviis_reply_head_step(&c->reply_head, std::string_view(bytes, length), (flags & 1) != 0)) {
    // A refused reply: what it gathered is dropped, and so is the rest of
    // its output; its end tells the server (status 500). The program goes on.
    c->output_count = 0;
    tviis_set_state(c, kHsPutDone);
    return tviis_st::OK;
  }
  int st = put_output(c, bytes, length);
  if (st == tviis_st::OK && (flags & 1)) st = put_output(c, "\r\n", 2);
  if (st == tviis_st::OK && (flags & 2)) st = tviis$flush_output(c);
  tviis_set_state(c, st == tviis_st::OK ? kHsPutDone : kHsPutErr);
  return st;
}

int tviis$end_request(TviisConnection* c) {
  if (c == nullptr || c->connected == 0) return tviis_st::NOTCONNECTED;
  tviis_set_state(c, kHsDisconnect);
  // The last output and the end go to the server together: one post and one
  // wake-up, and the server's thread finds both, so it sends the reply's
  // rest in one write.
  if (c->has_request && c->output_count > 0 && prepare_packet(c, c->output_count, kTviisOutput) == tviis_st::OK &&
      prepare_into(c, &c->spare[0], 0, kTviisEnd) == tviis_st::OK) {
    std::memcpy(held_data(c), c->output, c->output_count);
    const int32_t queue = ipc_server_slot(g_ctx);
    if (ipc_slot_post_pair(g_ctx, c->channel, c->slot, static_cast<uint32_t>(queue), c->held, c->spare[0]) ==
        ipcst::OK) {
      c->held = nullptr;
      c->spare[0] = nullptr;
      c->output_count = 0;
      set_taken(c, 0);
      c->has_request = false;
      c->cookie = 0;
      return tviis_st::OK;
    }
  }
  (void)tviis$flush_output(c);
  send_end(c);
  return tviis_st::OK;
}

void tviis$close(TviisConnection* c) {
  if (c == nullptr) return;
  tviis_set_state(c, kHsClosed);
  // The gathered output is the reply's end: it is sent before the request is
  // ended, as the end of a request does, so a close never drops reply bytes.
  if (c->has_request && c->channel != nullptr) (void)tviis$flush_output(c);
  c->connected = 0;
  c->connected_tick = tick();
  send_end(c);
  if (c->channel != nullptr && g_ctx != nullptr) {
    ipc_shutdown_set(g_ctx);
    while (std::atomic_ref<int32_t>(g_ctx->waiting).load() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    free_held(c);
    free_packet(&c->spare[0]);
    free_packet(&c->spare[1]);
    (void)ipc_slot_release(g_ctx, c->channel, c->slot);
    ipc_shutdown_clear(g_ctx);
  }
  {
    std::lock_guard<std::mutex> hold(g_list_lock);
    list_unlink_locked(c);
  }
  free_evarbuf(c);
  delete c;
}

int tviis$channel_at(uint32_t n, IPCCHAN_DEF** chan) {
  if (g_ctx == nullptr) return ipcst::NOTFOUND;
  return ipc_channel_at(g_ctx, chan, n);
}

void tviis$dump_connections(std::FILE* stream) {
  static const char* const kSlotStates[] = {"Free",     "InUse",    "Write",       "WriteDone",  "Read",
                                            "ReadNoData", "ReadDone", "ReadWait", "ReadWaitEnd", "ReadTimeout"};
  std::fprintf(stream, "Displaying TVIIS Connections:\n");
  const uint32_t now = tick();
  IPCCHAN_DEF* chan = nullptr;
  for (uint32_t k = 0; tviis$channel_at(k, &chan) == ipcst::OK; ++k) {
    const int32_t in_use = std::atomic_ref<int32_t>(chan->slots_in_use).load();
    if (in_use <= 9) continue;
    char name[kIpcNameSize];
    std::memcpy(name, chan->name, sizeof name);
    name[sizeof name - 1] = '\0';
    std::fprintf(stream, "  Connection %s has %d writers, spinlock cntr %d\n", name, in_use,
                 static_cast<int>(chan->lock.count));
    std::fprintf(stream, "    Bad Writer #s %d - Bad Reader #s %d - No Readers %d\n", chan->bad_slot_calls,
                 chan->bad_takes, chan->no_slot_posts);
    for (uint32_t i = 0; i < chan->slot_count; ++i) {
      const IPCSLOT_DEF* s = ipc_slot_at(chan, i);
      if (s->state == 0) continue;
      const uint32_t slot_ms = now - s->state_tick;
      const uint32_t app_ms = now - s->app_tick;
      const char* app = tviis_state_name(static_cast<uint32_t>(s->app_state));
      std::fprintf(stream, "    Writer %d in states %s(%u.%04u secs) - %s(%u.%04u secs)\n", static_cast<int>(s->number),
                   s->state < 10 ? kSlotStates[s->state] : "?", slot_ms / 1000, slot_ms % 1000,
                   app != nullptr ? app : "", app_ms / 1000, app_ms % 1000);
      std::fprintf(stream, "       process  %08X(%u), thread %08X(%u)\n", s->owner_pid, s->owner_pid, s->owner_tid,
                   s->owner_tid);
      std::fprintf(stream, "       quedepth %u, spinlock cntr %d\n", static_cast<uint32_t>(s->packet_count),
                   static_cast<int>(s->lock.count));
    }
  }
  std::fflush(stream);
}

}  // namespace tv::channels
