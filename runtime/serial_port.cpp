// The serial port object and its line thread.
// Invariants: (1) received and queue are touched only under lock; (2) the line
// thread polls POLLIN only while received holds less than kSerialReceiveCap and
// the line has not failed, POLLOUT only while a request waits; (3) a write or a
// close signals the wake descriptor, so the thread never sleeps past a change.
#include "runtime/serial_port.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/serial_line.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "runtime/option_table.h"

namespace tv::runtime {

struct SerialPort {
  struct Request {
    int32_t kind;
    std::string data;
  };
  std::mutex lock;
  std::condition_variable ended;
  int fd = -1;
  int wake_fd = -1;
  platform::SerialLineSaved saved{};
  platform::ThreadHandle thread{};
  bool thread_running = false;
  bool thread_done = false;
  std::atomic<bool> stop{false};
  bool connected = false;
  bool line_failed = false;
  std::string received;
  std::deque<Request> queue;
  size_t written = 0;    // bytes of the head request already sent
};

namespace {

void line_thread(void* arg) {
  auto* p = static_cast<SerialPort*>(arg);
  char chunk[4096];
  while (!p->stop.load()) {
    platform::PollItem items[2] = {{p->wake_fd, platform::kPollIn, 0}, {p->fd, 0, 0}};
    {
      std::lock_guard<std::mutex> hold(p->lock);
      if (!p->line_failed && p->received.size() < kSerialReceiveCap) items[1].events |= platform::kPollIn;
      if (!p->line_failed && !p->queue.empty()) items[1].events |= platform::kPollOut;
    }
    if (platform::poll_items(items, 2, 1000) != 0) continue;
    if (items[0].revents != 0) platform::wake_drain(p->wake_fd);
    if (items[1].revents & (platform::kPollIn | platform::kPollHangUp | platform::kPollError)) {
      size_t got = 0;
      const int st = platform::serial_line_read(p->fd, chunk, sizeof chunk, &got);
      std::lock_guard<std::mutex> hold(p->lock);
      if (st != 0 || (got == 0 && (items[1].revents & (platform::kPollHangUp | platform::kPollError)))) {
        p->line_failed = true;  // the line is gone (a pty whose other end closed: EIO)
      } else {
        p->received.append(chunk, got);
      }
    }
    if (items[1].revents & platform::kPollOut) {
      std::unique_lock<std::mutex> hold(p->lock);
      while (!p->queue.empty()) {
        SerialPort::Request& head = p->queue.front();
        if (head.kind == kSerialDropLater) {
          p->queue.erase(p->queue.begin() + 1, p->queue.end());
          p->queue.pop_front();
          continue;
        }
        if (head.kind != kSerialWriteData || p->written >= head.data.size()) {
          p->queue.pop_front();
          p->written = 0;
          continue;
        }
        size_t sent = 0;
        const int st = platform::serial_line_write(p->fd, head.data.data() + p->written,
                                                   head.data.size() - p->written, &sent);
        if (st != 0) {
          p->queue.pop_front();  // a failed write drops its request; the next is tried
          p->written = 0;
          continue;
        }
        p->written += sent;
        if (sent == 0) break;  // the line is full: wait for POLLOUT again
      }
    }
  }
  std::lock_guard<std::mutex> hold(p->lock);
  p->thread_done = true;
  p->ended.notify_all();
}

void queue_request(SerialPort* p, int32_t kind, int32_t length, const char* bytes, bool first) {
  SerialPort::Request r{kind, std::string(bytes != nullptr && length > 0 ? bytes : "",
                                          bytes != nullptr && length > 0 ? static_cast<size_t>(length) : 0)};
  {
    std::lock_guard<std::mutex> hold(p->lock);
    if (first && p->written == 0) p->queue.push_front(std::move(r));
    else if (first) p->queue.insert(p->queue.begin() + 1, std::move(r));  // the head is half sent
    else p->queue.push_back(std::move(r));
  }
  if (p->wake_fd >= 0) platform::wake_signal(p->wake_fd);  // invariant (3)
}

}  // namespace

int serial$build_settings() {
  SerialSettings& s = serial$settings;
  if (s.bits < 5 || s.bits > 8) return 0;
  if ((s.dsrdtr != 0) + (s.rtscts != 0) + (s.xonxoff != 0) > 1) return 0;
  s.xon_char = 17;
  s.xoff_char = 19;
  s.xon_limit = s.xoff_limit = s.dsr_sensitivity = 0;
  // No switch: DTR and RTS enabled, no flow control (not the previous open's).
  s.dsr_out_flow = s.cts_out_flow = s.xonxoff_out = s.xonxoff_in = 0;
  s.dtr_control = s.rts_control = 1;
  if (s.dsrdtr != 0) {
    s.dsr_out_flow = 1;
    s.dtr_control = 2;
  } else if (s.rtscts != 0) {
    s.cts_out_flow = 1;
    s.rts_control = 2;
  } else if (s.xonxoff != 0) {
    s.xonxoff_out = s.xonxoff_in = 1;
  }
  return 1;
}

std::string serial_port_path(std::string_view port_text) {
  if (port_text.empty() || port_text.size() > 2 || port_text.find_first_not_of("0123456789") != std::string_view::npos)
    return {};
  const int n = std::atoi(std::string(port_text).c_str());
  if (n < 1) return {};
  const std::string setting = "TARVEX_COM" + std::to_string(n);
  if (const char* v = std::getenv(setting.c_str()); v != nullptr && v[0] != '\0') return v;
  return "/dev/ttyS" + std::to_string(n - 1);
}

SerialPort* serial$new_port() { return new (std::nothrow) SerialPort(); }

bool serial$open_port(SerialPort* p, const std::string& path, int* error) {
  const SerialSettings& s = serial$settings;
  platform::SerialLineSettings line{};
  line.speed = s.speed;
  line.data_bits = s.bits;
  line.parity = s.parity;
  line.stop_bits = s.stopbits;
  line.rts_cts = s.cts_out_flow != 0;   // Linux has no DSR/DTR flow control: dsrdtr only raises DTR
  line.xon_xoff_out = s.xonxoff_out != 0;
  line.xon_xoff_in = s.xonxoff_in != 0;
  line.xon_char = static_cast<char>(s.xon_char);
  line.xoff_char = static_cast<char>(s.xoff_char);
  int st = platform::serial_line_open(path.c_str(), line, &p->fd, &p->saved);
  if (st == 0) st = platform::wake_create(&p->wake_fd);
  if (st == 0) {
    st = platform::thread_start(line_thread, p, &p->thread);
    p->thread_running = st == 0;
  }
  if (st != 0) {
    *error = st;
    serial$close_port(p);
    return false;
  }
  p->connected = true;
  return true;
}

void serial$write(SerialPort* p, int32_t kind, int32_t length, const char* bytes) {
  queue_request(p, kind, length, bytes, false);
}

void serial$write_first(SerialPort* p, int32_t kind, int32_t length, const char* bytes) {
  queue_request(p, kind, length, bytes, true);
}

void serial$close_port(SerialPort* p) {
  if (p->thread_running) {
    p->stop.store(true);
    platform::wake_signal(p->wake_fd);
    std::unique_lock<std::mutex> hold(p->lock);
    if (p->ended.wait_for(hold, std::chrono::milliseconds(kSerialCloseWaitMs), [p] { return p->thread_done; })) {
      hold.unlock();
      (void)platform::thread_join(&p->thread);
    } else {
      hold.unlock();
      (void)platform::thread_detach(&p->thread);  // it ends at its next poll; the object is kept for it
      p->thread_running = false;
      p->connected = false;
      return;
    }
    p->thread_running = false;
  }
  p->connected = false;
  if (p->fd >= 0) platform::serial_line_close(p->fd, p->saved);
  p->fd = -1;
  if (p->wake_fd >= 0) platform::socket_close(p->wake_fd);
  p->wake_fd = -1;
  p->queue.clear();
}

void serial$free_port(SerialPort* p) {
  if (p == nullptr) return;
  serial$close_port(p);
  std::unique_lock<std::mutex> hold(p->lock);
  const bool orphan = !p->thread_done && p->fd >= 0;
  hold.unlock();
  if (!orphan) delete p;  // a thread that did not stop in time keeps its object
}

int port$attach(ChannelBlock* channel, const std::string& path, int* error) {
  *error = ENOMEM;
  SerialPort* p = serial$new_port();
  if (p == nullptr) return -1;
  if (!serial$open_port(p, path, error)) {
    serial$free_port(p);
    return -1;
  }
  channel->serial_device = p;
  return 0;
}

int port$take_received(SerialPort* p, int32_t room, char* buffer, int32_t* count) {
  if (p == nullptr) return -1;
  std::lock_guard<std::mutex> hold(p->lock);
  const size_t n = room > 0 ? std::min(p->received.size(), static_cast<size_t>(room)) : 0;
  *count = static_cast<int32_t>(n);
  if (n > 0) {
    std::memcpy(buffer, p->received.data(), n);
    p->received.erase(0, n);
    if (p->wake_fd >= 0) platform::wake_signal(p->wake_fd);  // room to receive again
  }
  return 0;
}

int port$write(SerialPort* p, int32_t length, const char* bytes) {
  if (p == nullptr) return -1;
  serial$write(p, kSerialWriteData, length, bytes);
  return 0;
}

int port$destroy(SerialPort* p) {
  serial$free_port(p);
  return 0;
}

size_t serial_port_received(SerialPort* p) {
  std::lock_guard<std::mutex> hold(p->lock);
  return p->received.size();
}

size_t serial_port_queued(SerialPort* p) {
  std::lock_guard<std::mutex> hold(p->lock);
  return p->queue.size();
}

}  // namespace tv::runtime
