// The udp:// device: options and their defaults, the network thread, and the
// channel operations.
//
// Invariants:
// (1) Only the network thread receives and sends after open; the interpreter
//     thread reaches the queues and the current addresses under the lock.
// (2) Every wait is bounded: the network thread polls at most kPollSliceMs at a
//     time; reads and writes wait at most the channel's time-out.
// (3) Memory is bounded: at most max_receive_queue datagrams wait (later ones
//     are dropped and counted, as UDP itself may drop them), each at most
//     maxreceivesize bytes; at most max_send_queue wait to be sent.
#include "channels/udp_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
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
constexpr int32_t kDefaultPort = 31111;

struct UdpOptions {
  std::string send_dst_ipaddress;
  std::string receive_src_ipaddress;
  int32_t port = 0;
  int32_t send_src_port = 0;
  int32_t send_dst_port = 0;
  int32_t receive_src_port = 0;
  int32_t receive_dst_port = 0;
  int32_t max_receive_queue = 1000;
  int32_t max_send_queue = 1000;
  int32_t timeout = 100;
  int32_t connectionless = 1;
  int32_t maxreceivesize = 4096;
};

#define TV_UDP_INT(name, def) \
  {#name, runtime::kOptionInteger, offsetof(UdpOptions, name), def, nullptr, nullptr, nullptr, 0}
const runtime::OPTION_ENTRY kUdpOptions[] = {
    {"send_dst_ipaddress", runtime::kOptionText, offsetof(UdpOptions, send_dst_ipaddress), 0, nullptr, nullptr,
     nullptr, 0},
    {"receive_src_ipaddress", runtime::kOptionText, offsetof(UdpOptions, receive_src_ipaddress), 0, nullptr,
     nullptr, nullptr, 0},
    TV_UDP_INT(port, 0),
    TV_UDP_INT(send_src_port, 0),
    TV_UDP_INT(send_dst_port, 0),
    TV_UDP_INT(receive_src_port, 0),
    TV_UDP_INT(receive_dst_port, 0),
    TV_UDP_INT(max_receive_queue, 1000),
    TV_UDP_INT(max_send_queue, 1000),
    TV_UDP_INT(timeout, 100),
    {"connectionless", runtime::kOptionSwitch, offsetof(UdpOptions, connectionless), 1, nullptr, nullptr, nullptr,
     0},
    TV_UDP_INT(maxreceivesize, 4096),
};
#undef TV_UDP_INT
constexpr int kUdpOptionCount = static_cast<int>(sizeof kUdpOptions / sizeof kUdpOptions[0]);

struct Datagram {
  std::string receive_src, receive_dst, send_src, send_dst;  // address texts
  int32_t receive_dst_port = 0, receive_src_port = 0, send_dst_port = 0, send_src_port = 0;
  std::string data;
  bool cut = false;  // longer than maxreceivesize, cut there
};

struct UdpDevice {
  UdpOptions opt;
  bool receives = false;  // mode 0 or 1
  bool sends = false;     // mode 1 or 2
  bool connected = false; // connectionless off: keeps to receive_src
  int fd = -1;
  int wake_fd = -1;
  uint16_t bound_port = 0;
  std::string local;      // this host's address text
  platform::ThreadHandle thread;
  bool thread_running = false;
  std::atomic<bool> stop{false};

  std::mutex lock;  // guards everything below
  std::condition_variable arrived, room;
  std::deque<Datagram> received;
  std::deque<Datagram> to_send;
  std::string receive_src, send_dst;   // current peer and destination
  int32_t receive_src_port = 0, send_dst_port = 0;
  int32_t rejected = 0, packets_received = 0, packets_sent = 0;

  Datagram held;  // interpreter thread only
  bool holding = false;
};

UdpDevice* device_of(ChannelBlock* b) { return static_cast<UdpDevice*>(b->device_object); }

using runtime::text_equal_nocase;

void network_thread(void* arg) {
  auto* d = static_cast<UdpDevice*>(arg);
  std::vector<char> buffer(static_cast<size_t>(d->opt.maxreceivesize));
  std::unique_lock<std::mutex> hold(d->lock);
  while (!d->stop.load(std::memory_order_acquire)) {
    platform::PollItem items[2] = {{d->wake_fd, platform::kPollIn, 0}, {d->fd, 0, 0}};
    if (d->receives) items[1].events |= platform::kPollIn;
    if (!d->to_send.empty()) items[1].events |= platform::kPollOut;
    if (items[1].events == 0) items[1].fd = -1;
    hold.unlock();
    const int st = platform::poll_items(items, 2, kPollSliceMs);
    hold.lock();
    if (st != 0) continue;
    if (items[0].revents != 0) platform::wake_drain(d->wake_fd);
    bool got_any = false, sent_any = false;
    if (items[1].revents & (platform::kPollIn | platform::kPollError)) {
      for (int burst = 0; burst < 64; ++burst) {
        size_t got = 0, length = 0;
        std::string peer;
        uint16_t peer_port = 0;
        if (platform::udp_receive_from(d->fd, buffer.data(), buffer.size(), &got, &length, &peer, &peer_port) != 0)
          break;
        if (length == 0) continue;
        if (d->connected && (peer != d->receive_src || peer_port != d->receive_src_port)) continue;
        if (!d->connected) {
          // The last sender becomes the peer and the destination of what is written next.
          d->receive_src = peer;
          d->send_dst = peer;
          d->receive_src_port = peer_port;
          d->send_dst_port = peer_port;
        }
        ++d->packets_received;
        if (d->received.size() >= static_cast<size_t>(d->opt.max_receive_queue)) {
          ++d->rejected;
          continue;
        }
        Datagram g;
        g.receive_src = peer;
        g.receive_dst = d->local;
        g.send_src = d->local;
        g.send_dst = d->send_dst;
        g.receive_src_port = peer_port;
        g.receive_dst_port = d->bound_port;
        g.send_dst_port = d->send_dst_port;
        g.send_src_port = d->bound_port;
        g.data.assign(buffer.data(), got);
        g.cut = length > got;
        d->received.push_back(std::move(g));
        got_any = true;
      }
    }
    if (items[1].revents & platform::kPollOut) {
      while (!d->to_send.empty()) {
        const Datagram& g = d->to_send.front();
        size_t sent = 0;
        const int s = platform::udp_send_to(d->fd, g.send_dst.c_str(), static_cast<uint16_t>(g.send_dst_port),
                                            g.data.data(), g.data.size(), &sent);
        if (s == 0 && sent == 0 && !g.data.empty()) break;  // the socket's buffer is full
        if (s == 0) ++d->packets_sent;                      // a failed send drops the datagram uncounted
        d->to_send.pop_front();
        sent_any = true;
      }
    }
    if (got_any) d->arrived.notify_all();
    if (sent_any) d->room.notify_all();
  }
}

void destroy(UdpDevice* d) {
  if (d->thread_running) {
    d->stop.store(true, std::memory_order_release);
    platform::wake_signal(d->wake_fd);
    (void)platform::thread_join(&d->thread);
  }
  platform::socket_close(d->fd);
  platform::socket_close(d->wake_fd);
  delete d;
}

int open_failure(ChannelBlock* b, UdpDevice* d, int os_error) {
  b->last_status = os_error;
  destroy(d);
  return status::FILEERROR;
}

bool parse_port(std::string_view value, int32_t* out) {
  int32_t v = 0;
  if (value.empty() || runtime::parse_int32(&v, static_cast<int32_t>(value.size()), value.data()) == 0) return false;
  if (v < 0 || v > 65535) return false;
  *out = v;
  return true;
}

}  // namespace

int udp$open(ChannelBlock* b, std::string_view name) {
  if (!runtime::text_starts_with_nocase(name, "udp://")) return -1;
  auto* d = new UdpDevice();
  UdpOptions& o = d->opt;
  std::string_view rest = name.substr(6);
  const size_t q = rest.find('?');
  std::string address(rest.substr(0, q));
  while (!address.empty() && address.back() == ' ') address.pop_back();
  o.send_dst_ipaddress = address;
  o.receive_src_ipaddress = address;
  if (q != std::string_view::npos) option$parse(rest.substr(q), kUdpOptions, kUdpOptionCount, &o);
  // Ports not given take the common port, else each other's, else 31111.
  const int32_t given_receive_src = o.receive_src_port;
  if (o.port != 0) {
    if (o.send_dst_port == 0) o.send_dst_port = o.port;
    if (o.receive_src_port == 0) o.receive_src_port = o.port;
    if (o.receive_dst_port == 0) o.receive_dst_port = o.port;
  } else {
    if (o.send_dst_port == 0) o.send_dst_port = kDefaultPort;
    if (o.receive_src_port == 0) o.receive_src_port = o.receive_dst_port != 0 ? o.receive_dst_port : kDefaultPort;
    if (o.receive_dst_port == 0) o.receive_dst_port = given_receive_src != 0 ? given_receive_src : kDefaultPort;
  }
  for (int32_t p : {o.send_dst_port, o.receive_src_port, o.receive_dst_port, o.send_src_port})
    if (p < 0 || p > 65535) {
      delete d;
      return status::FILEERROR;
    }
  o.maxreceivesize = std::clamp(o.maxreceivesize, 1, kUdpMaxDatagram);
  o.max_receive_queue = std::max(o.max_receive_queue, 1);
  o.max_send_queue = std::max(o.max_send_queue, 1);
  o.timeout = std::max(o.timeout, 0);
  d->local = net$local_address({});
  // A name that does not resolve keeps the look-up's failure (ENOENT, ETIMEDOUT) as the status.
  if (net$resolve_host(&o.send_dst_ipaddress) != 0 || net$resolve_host(&o.receive_src_ipaddress) != 0)
    return open_failure(b, d, runtime::dns$get_block()->error != 0 ? runtime::dns$get_block()->error : ENOENT);
  if (o.send_dst_ipaddress.empty()) o.send_dst_ipaddress = o.receive_src_ipaddress;
  if (o.receive_src_ipaddress.empty()) o.receive_src_ipaddress = o.send_dst_ipaddress;
  if (o.send_dst_ipaddress.empty()) o.send_dst_ipaddress = o.receive_src_ipaddress = d->local;
  d->receives = (b->io_flags & runtime::kIoInput) != 0;
  d->sends = (b->io_flags & runtime::kIoOutput) != 0;
  d->connected = o.connectionless == 0;
  d->receive_src = o.receive_src_ipaddress;
  d->send_dst = o.send_dst_ipaddress;
  d->receive_src_port = o.receive_src_port;
  d->send_dst_port = o.send_dst_port;
  if (const int st = platform::wake_create(&d->wake_fd); st != 0) return open_failure(b, d, st);
  const int32_t bind_port = d->receives ? o.receive_dst_port : o.send_src_port;
  if (const int st = platform::udp_open(static_cast<uint16_t>(bind_port), &d->fd, &d->bound_port); st != 0)
    return open_failure(b, d, st);
  if (const int st = platform::thread_start(network_thread, d, &d->thread); st != 0) return open_failure(b, d, st);
  d->thread_running = true;
  b->device_object = d;
  b->device_flags |= runtime::kDevUdp;
  return 0;
}

int udp$read(ChannelBlock* b) {
  UdpDevice* d = device_of(b);
  d->holding = false;
  d->held = Datagram{};
  if (!d->receives) return status::NOTINPUT;
  std::unique_lock<std::mutex> hold(d->lock);
  const bool got = d->arrived.wait_for(hold, std::chrono::milliseconds(d->opt.timeout),
                                       [d] { return !d->received.empty(); });
  int32_t n = 0;
  if (got) {
    d->held = std::move(d->received.front());
    d->received.pop_front();
    d->held.send_dst = d->held.receive_src;
    d->held.send_dst_port = d->held.receive_src_port;
    if (!d->connected) {
      // What is written next answers the datagram read, not one that came after it.
      d->send_dst = d->held.receive_src;
      d->send_dst_port = d->held.receive_src_port;
    }
    d->holding = true;
    n = static_cast<int32_t>(std::min<size_t>(d->held.receive_src.size(), static_cast<size_t>(b->record_length)));
    std::memcpy(b->record_buffer, d->held.receive_src.data(), static_cast<size_t>(n));
  }
  b->record_length = n;
  if (got && d->held.cut) {
    b->last_status = status::RECEXCEDED;
    return status::RECEXCEDED;
  }
  return 0;
}

int udp$write(ChannelBlock* b, const char* data, int32_t length) {
  UdpDevice* d = device_of(b);
  if (!d->sends) return status::NOTOUTPUT;
  if (length > kUdpMaxDatagram) {
    b->last_status = status::RECEXCEDED;
    return status::RECEXCEDED;
  }
  std::unique_lock<std::mutex> hold(d->lock);
  if (d->send_dst.empty()) return status::NOCURREC;
  if (!d->room.wait_for(hold, std::chrono::milliseconds(d->opt.timeout),
                        [d] { return d->to_send.size() < static_cast<size_t>(d->opt.max_send_queue); })) {
    b->last_status = status::FILETMO;
    return status::FILETMO;
  }
  Datagram g;
  g.send_dst = d->send_dst;
  g.send_dst_port = d->send_dst_port;
  g.data.assign(data, static_cast<size_t>(length));
  d->to_send.push_back(std::move(g));
  platform::wake_signal(d->wake_fd);
  return 0;
}

int udp$close(ChannelBlock* b) {
  UdpDevice* d = device_of(b);
  if (d == nullptr) return 0;
  {
    std::unique_lock<std::mutex> hold(d->lock);
    (void)d->room.wait_for(hold, std::chrono::milliseconds(kUdpCloseFlushMs), [d] { return d->to_send.empty(); });
  }
  destroy(d);
  b->device_object = nullptr;
  b->device_flags &= static_cast<uint8_t>(~runtime::kDevUdp);
  return 0;
}

int udp$ask_attribute(ChannelBlock* b, std::string_view name, std::string* out) {
  UdpDevice* d = device_of(b);
  if (text_equal_nocase(name, "statistics")) {
    std::lock_guard<std::mutex> hold(d->lock);
    char text[512];
    std::snprintf(text, sizeof text,
                  "\r\nUDP Server:\r\n%d packets received\r\n%d received packets pending\r\n%d received packets "
                  "rejected (queue full)\r\n%d packets sent\r\n%d send packets pending\r\n",
                  d->packets_received, static_cast<int>(d->received.size()), d->rejected, d->packets_sent,
                  static_cast<int>(d->to_send.size()));
    *out = text;
    return 0;
  }
  if (!d->holding) return status::NOCURREC;
  const Datagram& g = d->held;
  if (text_equal_nocase(name, "data")) {
    *out = g.data;
    return 0;
  }
  struct Item {
    const char* name;
    bool receive;
    const std::string* text;
    int32_t port;
  };
  const Item items[] = {
      {"receive_src_ipaddress", true, &g.receive_src, 0}, {"receive_dst_ipaddress", true, &g.receive_dst, 0},
      {"receive_src_port", true, nullptr, g.receive_src_port}, {"receive_dst_port", true, nullptr, g.receive_dst_port},
      {"send_src_ipaddress", false, &g.send_src, 0},     {"send_dst_ipaddress", false, &g.send_dst, 0},
      {"send_src_port", false, nullptr, g.send_src_port}, {"send_dst_port", false, nullptr, g.send_dst_port},
  };
  for (const Item& it : items) {
    if (!text_equal_nocase(name, it.name)) continue;
    if (it.receive && !d->receives) return status::NOTINPUT;
    if (!it.receive && !d->sends) return status::NOTOUTPUT;
    *out = it.text != nullptr ? *it.text : std::to_string(it.port);
    return 0;
  }
  return status::BADATTR;
}

int udp$set_attribute(ChannelBlock* b, std::string_view name, std::string_view value) {
  UdpDevice* d = device_of(b);
  const bool receive = text_equal_nocase(name, "receive_src_ipaddress") ||
                       text_equal_nocase(name, "receive_src_port") || text_equal_nocase(name, "receive_dst_port");
  const bool send = text_equal_nocase(name, "send_dst_ipaddress") || text_equal_nocase(name, "send_src_port") ||
                    text_equal_nocase(name, "send_dst_port");
  if (!receive && !send) return status::BADATTR;
  if (receive && !d->receives) return status::NOTINPUT;
  if (send && !d->sends) return status::NOTOUTPUT;
  if (!d->holding) return status::NOCURREC;
  Datagram& g = d->held;
  if (text_equal_nocase(name, "receive_src_ipaddress") || text_equal_nocase(name, "send_dst_ipaddress")) {
    std::string address(value);
    if (const int st = net$resolve_host(&address); st != 0 || address.empty()) return status::BADATTR;
    if (text_equal_nocase(name, "receive_src_ipaddress")) {
      g.receive_src = address;
    } else {
      g.send_dst = address;
      std::lock_guard<std::mutex> hold(d->lock);
      d->send_dst = address;
    }
    return 0;
  }
  int32_t port = 0;
  if (!parse_port(value, &port)) return status::BADATTR;
  if (text_equal_nocase(name, "receive_src_port")) g.receive_src_port = port;
  else if (text_equal_nocase(name, "receive_dst_port")) g.receive_dst_port = port;
  else if (text_equal_nocase(name, "send_src_port")) g.send_src_port = port;
  else {
    g.send_dst_port = port;
    std::lock_guard<std::mutex> hold(d->lock);
    d->send_dst_port = port;
  }
  return 0;
}

}  // namespace tv::channels
