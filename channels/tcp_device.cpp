// The tcp:// device: options, the network thread (accept, line assembly, sends),
// and the channel operations.
//
// Invariants:
// (1) Sockets are read and written only under the object's lock: by the network
//     thread, and by the interpreter thread for a record written to an empty
//     send queue (sent at once, the rest queued) and for a read that finds no
//     packet waiting (it receives what has arrived, then polls the sockets
//     itself), which saves a thread hand-over each way. The interpreter thread
//     reaches connections by connection id; only the network thread accepts,
//     closes and removes them.
// (2) Every wait is bounded: the network thread polls at most kPollSliceMs at a
//     time and rechecks the stop flag; reads and writes wait for the channel's
//     time-out; connect and close use the bounded defaults of the header.
// (3) Memory per connection is bounded: a packet is one receive, at most the
//     receive size, and a write waits (then fails) while a connection holds
//     max_send_queue packets or kTcpSendBytesCap bytes. The received list is
//     bounded by back-pressure: it never holds more than max_receive_queue
//     packets; a packet that does not fit waits in its connection (at most
//     one receive's worth, maxreceivesize bytes), and a connection with a
//     packet waiting is not read, so the peers' TCP windows close instead of
//     data being dropped.
#include "channels/tcp_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "channels/device_options.h"
#include "channels/socket_utilities.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "runtime/dns_lookup.h"
#include "runtime/option_table.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::channels {

using runtime::ChannelBlock;

namespace {

constexpr int kPollSliceMs = 200;
// Records and packets at least this long keep their buffers for the next one.
constexpr size_t kLongRecordBytes = 65536;
// Buffers of long records sent that a connection keeps for later records.
constexpr size_t kSpareRecordBuffers = 4;

struct TcpOptions {
  int32_t sockets = 100;
  int32_t port = 31120;
  std::string ipaddress;
  int32_t max_receive_queue = 200;
  int32_t max_send_queue = 200;
  int32_t maxdupconnections = 3;
  int32_t timeout = 50;
  int32_t maxreceivesize = 4096;
};

const runtime::OPTION_ENTRY kTcpOptions[] = {
    {"sockets", runtime::kOptionInteger, offsetof(TcpOptions, sockets), 100, nullptr, nullptr, nullptr, 0},
    {"port", runtime::kOptionInteger, offsetof(TcpOptions, port), 31120, nullptr, nullptr, nullptr, 0},
    {"ipaddress", runtime::kOptionText, offsetof(TcpOptions, ipaddress), 0, nullptr, nullptr, nullptr, 0},
    {"max_receive_queue", runtime::kOptionInteger, offsetof(TcpOptions, max_receive_queue), 200, nullptr, nullptr,
     nullptr, 0},
    {"max_send_queue", runtime::kOptionInteger, offsetof(TcpOptions, max_send_queue), 200, nullptr, nullptr, nullptr,
     0},
    {"maxdupconnections", runtime::kOptionInteger, offsetof(TcpOptions, maxdupconnections), 3, nullptr, nullptr,
     nullptr, 0},
    {"timeout", runtime::kOptionInteger, offsetof(TcpOptions, timeout), 50, nullptr, nullptr, nullptr, 0},
    {"maxreceivesize", runtime::kOptionInteger, offsetof(TcpOptions, maxreceivesize), 4096, nullptr, nullptr,
     nullptr, 0},
};

struct Packet {
  uint64_t connection = 0;  // id of the connection it came from
  std::string peer;         // sender's address text
  std::string data;         // the bytes of one receive
};

struct Connection {
  uint64_t id = 0;
  int fd = -1;
  std::string peer;
  std::deque<Packet> waiting;   // received packets that found the received list full
  std::deque<std::string> out;  // records waiting to be sent
  std::vector<std::string> out_spare;  // emptied buffers of long records sent, for the next ones queued
  size_t out_offset = 0;        // bytes of out.front() already sent
  int64_t out_bytes = 0;        // bytes waiting in out
  bool eof = false;             // the peer ended its sending side: no more reads, it may still be answered
  bool ended = false;           // the socket failed: neither read nor written again
};

struct Counters {
  int32_t connections_accepted = 0;
  int32_t packets_received = 0;
  int32_t received_rejected = 0;
  int32_t packets_sent = 0;
  int32_t send_rejected = 0;
  int32_t no_sockets = 0;
  int32_t timeouts = 0;
  int32_t socket_errors = 0;
  int32_t highest_active = 0;
};

struct TcpDevice {
  TcpOptions opt;
  bool client = false;
  int listen_fd = -1;
  int wake_fd = -1;
  int arrived_fd = -1;               // signalled when the network thread queues packets
  std::vector<char> read_buffer;     // the interpreter thread's receives
  bool reader_polling = false;       // a read polls the connections itself: the thread leaves them be
  platform::ThreadHandle thread;
  bool thread_running = false;
  std::atomic<bool> stop{false};

  std::mutex lock;                   // guards everything below
  std::condition_variable arrived;   // a packet was queued
  std::condition_variable room;      // a send queue shrank or a connection ended
  std::vector<std::unique_ptr<Connection>> active;
  std::deque<Packet> received;
  uint64_t next_id = 1;
  Counters count;

  uint64_t held_connection = 0;      // the connection of the packet held (0: none); the thread keeps it open
  std::vector<std::string> packet_spare;  // buffers of long packets the program is done with, for the next receives

  Packet held;                       // interpreter thread only
  bool holding = false;
};

TcpDevice* device_of(ChannelBlock* b) { return static_cast<TcpDevice*>(b->device_object); }

// --- network thread ---------------------------------------------------------

void emit(TcpDevice* d, Connection* c, std::string data) {
  Packet p;
  p.connection = c->id;
  p.peer = c->peer;
  p.data = std::move(data);
  ++d->count.packets_received;
  if (c->waiting.empty() && d->received.size() < static_cast<size_t>(d->opt.max_receive_queue))
    d->received.push_back(std::move(p));
  else
    c->waiting.push_back(std::move(p));  // invariant (3)
}

// Moves waiting packets into the received list while it has room, connection
// by connection, each connection's packets in order.
void release_waiting(TcpDevice* d) {
  for (const auto& c : d->active)
    while (!c->waiting.empty() && d->received.size() < static_cast<size_t>(d->opt.max_receive_queue)) {
      d->received.push_back(std::move(c->waiting.front()));
      c->waiting.pop_front();
    }
}

// The peer ended its sending side (a close, or a half-close that still reads):
// nothing more is read from it, but it stays open for the answer to what it sent.
void end_of_stream(Connection* c) { c->eof = true; }

// True while the program may still answer the connection: a packet of it is
// held or waits to be read, or its answer waits to be sent.
bool still_answerable(const TcpDevice* d, const Connection* c) {
  if (!c->waiting.empty() || !c->out.empty() || d->held_connection == c->id) return true;
  for (const Packet& p : d->received)
    if (p.connection == c->id) return true;
  return false;
}

void receive_from(TcpDevice* d, Connection* c, std::vector<char>& buffer) {
  size_t got = 0;
  const int st = platform::socket_receive(c->fd, buffer.data(), buffer.size(), &got);
  if (st == EAGAIN) return;
  if (st != 0) {
    ++d->count.socket_errors;
    end_of_stream(c);
    c->ended = true;
    return;
  }
  if (got == 0) {
    end_of_stream(c);
    return;
  }
  // One receive, one packet. A long one takes the buffer of a packet the
  // program is done with, so its bytes land in memory already faulted in.
  std::string data;
  if (got >= kLongRecordBytes && !d->packet_spare.empty()) {
    data.swap(d->packet_spare.back());
    d->packet_spare.pop_back();
  }
  data.assign(buffer.data(), got);
  emit(d, c, std::move(data));
}

void send_to(TcpDevice* d, Connection* c) {
  while (!c->out.empty()) {
    const std::string& front = c->out.front();
    size_t sent = 0;
    const int st = platform::socket_send(c->fd, front.data() + c->out_offset, front.size() - c->out_offset, &sent);
    if (st != 0) {
      ++d->count.socket_errors;
      c->ended = true;
      return;
    }
    if (sent == 0) return;  // the peer's window is full: poll says when it opens
    c->out_offset += sent;
    c->out_bytes -= static_cast<int64_t>(sent);
    if (c->out_offset == front.size()) {
      // A long record's buffer is kept (at most kSpareRecordBuffers a
      // connection) so that the next records queued do not fault in fresh pages.
      if (front.capacity() >= kLongRecordBytes && c->out_spare.size() < kSpareRecordBuffers) {
        c->out_spare.push_back(std::move(c->out.front()));
        c->out_spare.back().clear();
      }
      c->out.pop_front();
      c->out_offset = 0;
      ++d->count.packets_sent;
    }
  }
}

void accept_all(TcpDevice* d) {
  for (;;) {
    int fd = -1;
    std::string peer;
    if (platform::tcp_accept(d->listen_fd, &fd, &peer) != 0) return;
    ++d->count.connections_accepted;
    const int32_t active = static_cast<int32_t>(d->active.size());
    int32_t same = 0;
    for (const auto& c : d->active)
      if (c->peer == peer) ++same;
    if (d->opt.maxdupconnections > 0 && same >= d->opt.maxdupconnections) {
      platform::socket_close(fd);  // a duplicate peer over its limit: refused, not counted
      continue;
    }
    if (active >= d->opt.sockets) {
      platform::socket_close(fd);
      ++d->count.no_sockets;
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->id = d->next_id++;
    c->fd = fd;
    c->peer = std::move(peer);
    d->active.push_back(std::move(c));
    d->count.highest_active = std::max(d->count.highest_active, static_cast<int32_t>(d->active.size()));
  }
}

void network_thread(void* arg) {
  auto* d = static_cast<TcpDevice*>(arg);
  std::vector<char> buffer(static_cast<size_t>(d->opt.maxreceivesize));
  std::vector<platform::PollItem> items;
  std::vector<Connection*> polled;
  std::unique_lock<std::mutex> hold(d->lock);
  while (!d->stop.load(std::memory_order_acquire)) {
    items.clear();
    polled.clear();
    items.push_back({d->wake_fd, platform::kPollIn, 0});
    if (d->listen_fd >= 0) items.push_back({d->listen_fd, platform::kPollIn, 0});
    const size_t released_from = d->received.size();
    release_waiting(d);
    if (d->received.size() != released_from) {
      d->arrived.notify_all();
      platform::wake_signal(d->arrived_fd);
    }
    const bool room_to_receive = d->received.size() < static_cast<size_t>(d->opt.max_receive_queue);
    for (const auto& c : d->active) {
      uint16_t ev = 0;
      if (room_to_receive && c->waiting.empty() && !c->eof && !c->ended && !d->reader_polling) ev |= platform::kPollIn;
      if (!c->out.empty() && !c->ended) ev |= platform::kPollOut;
      // A socket with nothing asked of it is left out (a negative descriptor),
      // so a peer that hung up while the received list is full cannot make
      // every poll return at once.
      items.push_back({ev != 0 ? c->fd : -1, ev, 0});
      polled.push_back(c.get());
    }
    hold.unlock();
    const int st = platform::poll_items(items.data(), items.size(), kPollSliceMs);
    hold.lock();
    if (st != 0) continue;
    if (items[0].revents != 0) platform::wake_drain(d->wake_fd);
    const size_t first = d->listen_fd >= 0 ? 2 : 1;
    if (d->listen_fd >= 0 && items[1].revents != 0) accept_all(d);
    const size_t before = d->received.size();
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection* c = polled[i];
      const uint16_t r = items[first + i].revents;
      if (r & (platform::kPollOut | platform::kPollError)) send_to(d, c);  // an error ends it there
      if (!c->eof && !c->ended && (r & (platform::kPollIn | platform::kPollHangUp | platform::kPollError))) {
        if ((room_to_receive && c->waiting.empty()) || (r & platform::kPollError)) receive_from(d, c, buffer);
      }
    }
    bool freed = false;
    for (auto it = d->active.begin(); it != d->active.end();) {
      // A failed connection goes once its last packets are read; one whose peer
      // only ended its sending side once nothing of it can be answered any more.
      const Connection* c = it->get();
      if ((c->ended && c->waiting.empty()) || (c->eof && !c->ended && !still_answerable(d, c))) {
        platform::socket_close((*it)->fd);
        it = d->active.erase(it);
        freed = true;
      } else {
        if ((*it)->out.size() < static_cast<size_t>(d->opt.max_send_queue)) freed = true;
        ++it;
      }
    }
    if (d->received.size() != before) {
      d->arrived.notify_all();
      platform::wake_signal(d->arrived_fd);
    }
    if (freed) d->room.notify_all();
  }
}

// --- channel operations -----------------------------------------------------

void destroy(TcpDevice* d) {
  if (d->thread_running) {
    d->stop.store(true, std::memory_order_release);
    platform::wake_signal(d->wake_fd);
    (void)platform::thread_join(&d->thread);
  }
  for (const auto& c : d->active) platform::socket_close(c->fd);
  platform::socket_close(d->listen_fd);
  platform::socket_close(d->wake_fd);
  platform::socket_close(d->arrived_fd);
  delete d;
}

int open_failure(ChannelBlock* b, TcpDevice* d, int os_error) {
  b->last_status = os_error;
  destroy(d);
  return status::FILEERROR;
}

Connection* connection_for_write(TcpDevice* d) {
  if (d->holding) {
    for (const auto& c : d->active)
      if (c->id == d->held.connection && !c->ended) return c.get();
    return nullptr;
  }
  if (!d->client) return nullptr;
  for (const auto& c : d->active)
    if (!c->ended) return c.get();
  return nullptr;
}

std::string statistics_text(TcpDevice* d) {
  std::lock_guard<std::mutex> hold(d->lock);
  size_t queued = 0;
  for (const auto& c : d->active) queued += c->out.size();
  const Counters& k = d->count;
  char text[1024];
  std::snprintf(text, sizeof text,
                "\r\nTCP Server:\r\n%d connections accepted\r\n%d packets received\r\n%d received packets "
                "queued\r\n%d received packets rejected (queue full)\r\n%d packets sent\r\n%d send packets "
                "queued\r\n%d send packets rejected (queue full)\r\n%d no sockets available\r\n%d timeouts\r\n%d "
                "socket errors\r\n",
                k.connections_accepted, k.packets_received, static_cast<int>(d->received.size()),
                k.received_rejected, k.packets_sent, static_cast<int>(queued), k.send_rejected, k.no_sockets,
                k.timeouts, k.socket_errors);
  return text;
}

}  // namespace

int tcp$open(ChannelBlock* b, std::string_view name) {
  if (!runtime::text_starts_with_nocase(name, "tcp://")) return -1;
  auto* d = new TcpDevice();
  std::string_view rest = name.substr(6);
  const size_t q = rest.find('?');
  std::string address(rest.substr(0, q));
  // Trailing blanks of a padded name are not part of the address.
  while (!address.empty() && address.back() == ' ') address.pop_back();
  d->opt.ipaddress = address;
  if (q != std::string_view::npos) option$parse(rest.substr(q), kTcpOptions, 8, &d->opt);
  d->opt.maxreceivesize = std::clamp(d->opt.maxreceivesize, 1, kTcpMaxReceiveSize);
  d->opt.max_receive_queue = std::max(d->opt.max_receive_queue, 1);
  d->opt.max_send_queue = std::max(d->opt.max_send_queue, 1);
  d->opt.timeout = std::max(d->opt.timeout, 0);
  d->client = !d->opt.ipaddress.empty();
  const bool input = (b->io_flags & runtime::kIoInput) != 0;
  if (!d->client && !input) {
    // A server that could never receive: the name is refused as malformed.
    delete d;
    b->last_status = status::SYNERR;
    return status::SYNERR;
  }
  if (d->opt.port < 0 || d->opt.port > 65535) {
    delete d;
    return status::FILEERROR;
  }
  if (const int st = platform::wake_create(&d->wake_fd); st != 0) return open_failure(b, d, st);
  if (const int st = platform::wake_create(&d->arrived_fd); st != 0) return open_failure(b, d, st);
  d->read_buffer.resize(static_cast<size_t>(d->opt.maxreceivesize));
  if (d->client) {
    int fd = -1;
    std::string peer;
    // The name is resolved within the DNS time-out; the connect then takes the address.
    if (net$resolve_host(&d->opt.ipaddress) != 0)
      return open_failure(b, d, runtime::dns$get_block()->error != 0 ? runtime::dns$get_block()->error : ENOENT);
    const int st = platform::tcp_connect(d->opt.ipaddress.c_str(), static_cast<uint16_t>(d->opt.port),
                                         kTcpConnectTimeoutMs, &fd, &peer);
    if (st != 0) return open_failure(b, d, st);
    auto c = std::make_unique<Connection>();
    c->id = d->next_id++;
    c->fd = fd;
    c->peer = peer;
    d->active.push_back(std::move(c));
    d->count.highest_active = 1;
  } else {
    uint16_t bound = 0;
    const int st = platform::tcp_listen(nullptr, static_cast<uint16_t>(d->opt.port), 8, &d->listen_fd, &bound);
    if (st != 0) return open_failure(b, d, st);
  }
  if (const int st = platform::thread_start(network_thread, d, &d->thread); st != 0) return open_failure(b, d, st);
  d->thread_running = true;
  b->device_object = d;
  b->device_flags |= runtime::kDevTcp;
  return 0;
}

int tcp$read(ChannelBlock* b) {
  TcpDevice* d = device_of(b);
  d->holding = false;
  Packet done = std::move(d->held);
  d->held = Packet{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d->opt.timeout);
  std::vector<platform::PollItem> items;
  std::unique_lock<std::mutex> hold(d->lock);
  d->held_connection = 0;
  if (done.data.capacity() >= kLongRecordBytes && d->packet_spare.size() < kSpareRecordBuffers)
    d->packet_spare.push_back(std::move(done.data));
  bool got = false;
  for (;;) {
    if (d->received.empty()) {
      // What has arrived is taken here, without waiting for the network thread (invariant 1).
      const size_t room = static_cast<size_t>(d->opt.max_receive_queue);
      for (const auto& c : d->active)
        if (!c->eof && !c->ended && c->waiting.empty() && d->received.size() < room)
          receive_from(d, c.get(), d->read_buffer);
    }
    if (!d->received.empty()) {
      got = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    items.clear();
    items.push_back({d->arrived_fd, platform::kPollIn, 0});
    for (const auto& c : d->active)
      if (!c->eof && !c->ended && c->waiting.empty()) items.push_back({c->fd, platform::kPollIn, 0});
    d->reader_polling = true;
    hold.unlock();
    // A descriptor the network thread closes meanwhile only ends this poll early.
    if (platform::poll_items(items.data(), items.size(), static_cast<int>(std::min<int64_t>(left.count(), kPollSliceMs))) == 0 &&
        items[0].revents != 0)
      platform::wake_drain(d->arrived_fd);
    hold.lock();
    d->reader_polling = false;
  }
  int32_t n = 0;
  if (got) {
    bool was_full = d->received.size() >= static_cast<size_t>(d->opt.max_receive_queue);
    for (const auto& c : d->active) was_full = was_full || !c->waiting.empty();
    d->held = std::move(d->received.front());
    d->received.pop_front();
    d->holding = true;
    d->held_connection = d->held.connection;
    if (was_full) platform::wake_signal(d->wake_fd);  // room to receive again (invariant 3)
    n = static_cast<int32_t>(std::min<size_t>(d->held.peer.size(), static_cast<size_t>(b->record_length)));
    std::memcpy(b->record_buffer, d->held.peer.data(), static_cast<size_t>(n));
  }
  b->record_length = n;
  return 0;
}

int tcp$write(ChannelBlock* b, const char* data, int32_t length) {
  TcpDevice* d = device_of(b);
  // The record's bytes as they are: no line end is added, so the peer
  // receives exactly what the program wrote.
  const size_t total = static_cast<size_t>(length);
  std::unique_lock<std::mutex> hold(d->lock);
  Connection* c = connection_for_write(d);
  if (c == nullptr) return status::NOCURREC;
  const uint64_t id = c->id;
  auto has_room = [d, id, &c] {
    c = connection_for_write(d);
    if (c == nullptr || c->id != id) return true;  // gone: answered below
    return c->out.empty() ||
           (c->out.size() < static_cast<size_t>(d->opt.max_send_queue) && c->out_bytes < kTcpSendBytesCap);
  };
  if (!d->room.wait_for(hold, std::chrono::milliseconds(d->opt.timeout), has_room)) {
    ++d->count.send_rejected;
    ++d->count.timeouts;
    b->last_status = status::FILETMO;
    return status::FILETMO;
  }
  if (c == nullptr || c->id != id) return status::NOCURREC;
  size_t sent = 0;
  // What is queued goes first, as far as the socket takes it now, so the queue
  // stays short while the network thread waits for its turn.
  if (!c->out.empty() && !c->ended) send_to(d, c);
  if (c->out.empty() && !c->ended) {
    // An empty queue: the record goes out now, from the caller's bytes, as far
    // as the socket takes it (invariant 1); only what it does not take is copied.
    if (platform::socket_send(c->fd, data, total, &sent) != 0)
      sent = 0;  // the thread sees the failure
    if (sent == total) {
      ++d->count.packets_sent;
      return 0;
    }
  }
  // The queue holds each record whole; the front's bytes already sent are skipped by out_offset.
  std::string record;
  if (!c->out_spare.empty() && c->out_spare.back().capacity() >= total) {
    record.swap(c->out_spare.back());
    c->out_spare.pop_back();
  }
  record.reserve(total);
  record.append(data, total);
  c->out_bytes += static_cast<int64_t>(total - sent);
  c->out.push_back(std::move(record));
  if (c->out.size() == 1) c->out_offset = sent;
  platform::wake_signal(d->wake_fd);
  return 0;
}

int tcp$close(ChannelBlock* b) {
  TcpDevice* d = device_of(b);
  if (d == nullptr) return 0;
  {
    // What the program wrote is sent before the sockets close, for a bounded time.
    std::unique_lock<std::mutex> hold(d->lock);
    (void)d->room.wait_for(hold, std::chrono::milliseconds(kTcpCloseFlushMs), [d] {
      for (const auto& c : d->active)
        if (!c->ended && !c->out.empty()) return false;
      return true;
    });
  }
  destroy(d);
  b->device_object = nullptr;
  b->device_flags &= static_cast<uint8_t>(~runtime::kDevTcp);
  return 0;
}

int tcp$ask_attribute(ChannelBlock* b, std::string_view name, std::string* out, std::string_view* view,
                      bool* is_view) {
  TcpDevice* d = device_of(b);
  if (runtime::text_equal_nocase(name, "statistics")) {
    *out = statistics_text(d);
    return 0;
  }
  if (!d->holding) return status::NOCURREC;
  if (runtime::text_equal_nocase(name, "data")) {
    if (view != nullptr && is_view != nullptr) {
      *view = d->held.data;
      *is_view = true;
    } else {
      *out = d->held.data;
    }
    return 0;
  }
  return status::BADATTR;
}

}  // namespace tv::channels
