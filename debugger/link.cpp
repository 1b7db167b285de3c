// The debugger link's socket thread, framing and queues (see link.h).
#include "debugger/link.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/seqpacket.h"

namespace tv::debugger {

namespace {

// Room for the largest reply: paged variable lists stay far below this.
constexpr int kSendBuffer = 4 * 1024 * 1024;

struct DebuggerLink {
  std::atomic<bool> started{false};
  std::atomic<uint32_t> state{kLinkNotStarted};
  std::atomic<bool> stop{false};
  std::atomic<bool> disconnect{false};
  std::atomic<bool> ever_connected{false};
  int listen_fd = -1;
  int wake_fd = -1;     // wakes the link thread: a text queued, stop, disconnect
  int request_fd = -1;  // readable while requests are pending
  std::string path;
  std::thread thread;
  std::mutex lock;  // invariant (2)
  std::condition_variable changed;
  std::deque<std::string> write_queue;
  std::deque<std::unique_ptr<Debugger_Message>> requests;
  std::vector<std::string> notices;
};

DebuggerLink& link() {
  static DebuggerLink* the_link = new DebuggerLink;  // never destroyed: the thread may outlive statics
  return *the_link;
}

void set_state(uint32_t s) {
  DebuggerLink& l = link();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.state.store(s);
  }
  l.changed.notify_all();
}

void add_notice(std::string text) {
  DebuggerLink& l = link();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.notices.push_back(std::move(text));
  }
  platform::wake_event_signal(l.request_fd);
}

void add_request(std::unique_ptr<Debugger_Message> m) {
  DebuggerLink& l = link();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.requests.push_back(std::move(m));
  }
  platform::wake_event_signal(l.request_fd);
  l.changed.notify_all();
}

void queue_text(std::string text) {
  DebuggerLink& l = link();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.write_queue.push_back(std::move(text));
  }
  platform::wake_event_signal(l.wake_fd);
}

// Writes every queued text; false when the peer is gone.
bool drain_writes(int fd) {
  DebuggerLink& l = link();
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> guard(l.lock);
      if (l.write_queue.empty()) break;
      text = std::move(l.write_queue.front());
      l.write_queue.pop_front();
    }
    l.changed.notify_all();
    text.push_back('\0');
    const int rc = platform::seqpacket_send(fd, text.data(), text.size());
    if (rc == EMSGSIZE) {
      add_notice("DBG: a message of " + std::to_string(text.size()) + " bytes was too long to send");
      continue;
    }
    if (rc != 0) return false;
  }
  l.changed.notify_all();
  return true;
}

// One received message; false when it ends the connection.
bool handle_message(const char* data, size_t got, bool& handshake) {
  if (got == 0) return false;  // a peer that closed, or a zero-byte message: the peer is dropped
  if (got > kLinkReadMax) {
    add_notice("DBG: error in communication data (a message of " + std::to_string(got) + " bytes was dropped)");
    return true;
  }
  for (FrameAction& action : dbg$split_frames(std::string_view(data, got), handshake)) {
    switch (action.kind) {
      case FrameAction::kAnswerOk:
        queue_text("OK");
        break;
      case FrameAction::kResend:
        add_notice("DBG: error in communication data");
        queue_text("RESEND");
        add_notice("DBG: requesting message be resent");
        break;
      case FrameAction::kRequest: {
        std::unique_ptr<Debugger_Message> m = parse_message(action.text);
        if (m == nullptr) add_notice("DBG: error in communication data");
        else add_request(std::move(m));
        break;
      }
    }
  }
  return true;
}

void serve_peer(int fd) {
  DebuggerLink& l = link();
  bool handshake = false;
  l.ever_connected.store(true);
  set_state(kLinkConnected);
  std::vector<char> buffer(kLinkReadMax + 1);
  bool broke = false;
  while (!l.stop.load() && !l.disconnect.load()) {
    if (!drain_writes(fd)) {
      broke = true;
      break;
    }
    const int fds[2] = {fd, l.wake_fd};
    uint32_t ready = 0;
    if (platform::wait_readable(fds, 2, -1, &ready) != 0) {
      broke = true;
      break;
    }
    if (ready & 2u) platform::wake_event_clear(l.wake_fd);
    if (ready & 1u) {
      size_t got = 0;
      const int rc = platform::seqpacket_receive(fd, buffer.data(), kLinkReadMax + 1, &got);
      if (rc == EAGAIN) continue;
      if (rc != 0 || !handle_message(buffer.data(), got, handshake)) {
        broke = true;
        break;
      }
    }
  }
  if (!broke && !l.stop.load()) (void)drain_writes(fd);  // a DISCONNECT: what was queued goes out first
  platform::socket_close(fd);
  l.disconnect.store(false);
  if (broke) set_state(kLinkBroken);
  set_state(kLinkRunning);
}

void link_thread() {
  DebuggerLink& l = link();
  set_state(kLinkRunning);
  while (!l.stop.load()) {
    set_state(kLinkWaiting);
    const int fds[2] = {l.listen_fd, l.wake_fd};
    uint32_t ready = 0;
    if (platform::wait_readable(fds, 2, -1, &ready) != 0) break;
    if (ready & 2u) platform::wake_event_clear(l.wake_fd);
    if (l.stop.load()) break;
    if ((ready & 1u) == 0) continue;
    int fd = -1;
    if (platform::seqpacket_accept(l.listen_fd, &fd) != 0) continue;
    if (!platform::seqpacket_peer_is_own_user(fd)) {
      add_notice("DBG: refused a connection from another user");
      platform::socket_close(fd);
      continue;
    }
    (void)platform::seqpacket_set_send_buffer(fd, kSendBuffer);
    {
      // Texts queued for an earlier peer and not written reach this one.
      std::lock_guard<std::mutex> guard(l.lock);
      l.disconnect.store(false);
    }
    serve_peer(fd);
  }
  set_state(kLinkEnded);
}

}  // namespace

std::vector<FrameAction> dbg$split_frames(std::string_view message, bool& handshake) {
  std::vector<FrameAction> out;
  if (message.empty() || message.front() == '\0') return out;
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\0', at);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view text = message.substr(at, end - at);
    at = end + 1;
    if (text.empty()) continue;
    const bool opens = text.front() == '[' || text.front() == '{';
    const bool closes = text.back() == ']' || text.back() == '}';
    if (opens && !closes) {
      out.push_back({FrameAction::kResend, {}});
    } else if (opens) {
      if (handshake) out.push_back({FrameAction::kRequest, std::string(text)});
    } else if (text == "OK") {
      out.push_back({FrameAction::kAnswerOk, {}});
      handshake = true;
    }
  }
  return out;
}

bool dbg$pipe_start() {
  DebuggerLink& l = link();
  if (l.state.load() > kLinkNotStarted && l.state.load() != kLinkEnded) return true;
  l.started.store(true);
  std::string folder;
  if (const int rc = platform::runtime_folder(&folder); rc != 0) {
    add_notice("DBG: no runtime folder for the debugger link: " + std::string(std::strerror(rc)));
    return false;
  }
  char name[32];
  std::snprintf(name, sizeof name, "tarvex_dbg_%08x", static_cast<unsigned>(::getpid()));
  l.path = folder + name;
  if (l.wake_fd < 0 && platform::wake_event_create(&l.wake_fd) != 0) return false;
  if (l.request_fd < 0 && platform::wake_event_create(&l.request_fd) != 0) return false;
  if (const int rc = platform::seqpacket_listen(l.path, &l.listen_fd); rc != 0) {
    add_notice("DBG: the debugger link cannot listen at " + l.path + ": " + std::strerror(rc));
    l.path.clear();
    return false;
  }
  l.stop.store(false);
  l.thread = std::thread(link_thread);
  std::unique_lock<std::mutex> guard(l.lock);
  l.changed.wait(guard, [&] { return l.state.load() != kLinkNotStarted; });
  return true;
}

std::string dbg$socket_path() { return link().path; }
uint32_t dbg$link_state() { return link().state.load(); }
bool dbg$started() { return link().started.load(); }
bool dbg$ever_connected() { return link().ever_connected.load(); }
int dbg$request_event_fd() { return link().request_fd; }

bool dbg$queue_write(std::string_view text) {
  if (link().state.load() != kLinkConnected) return false;
  queue_text(std::string(text));
  return true;
}

bool dbg$send_message(Debugger_Message& message) { return dbg$queue_write(message.ToJsonText()); }

std::unique_ptr<Debugger_Message> dbg$take_request() {
  DebuggerLink& l = link();
  if (l.state.load() != kLinkConnected) return nullptr;
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.requests.empty()) {
    platform::wake_event_clear(l.request_fd);
    return nullptr;
  }
  std::unique_ptr<Debugger_Message> m = std::move(l.requests.front());
  l.requests.pop_front();
  if (l.requests.empty() && l.notices.empty()) platform::wake_event_clear(l.request_fd);
  return m;
}

void dbg$put_back_request(std::unique_ptr<Debugger_Message> message) {
  DebuggerLink& l = link();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.requests.push_front(std::move(message));
  }
  platform::wake_event_signal(l.request_fd);
}

bool dbg$requests_pending() {
  DebuggerLink& l = link();
  if (l.state.load() != kLinkConnected) return false;
  std::lock_guard<std::mutex> guard(l.lock);
  return !l.requests.empty();
}

uint32_t dbg$wait_connected() {
  DebuggerLink& l = link();
  std::unique_lock<std::mutex> guard(l.lock);
  l.changed.wait(guard, [&] {
    const uint32_t s = l.state.load();
    return s == kLinkConnected || s == kLinkEnded || s == kLinkNotStarted;
  });
  return l.state.load();
}

bool dbg$wait_request(int ms) {
  DebuggerLink& l = link();
  std::unique_lock<std::mutex> guard(l.lock);
  l.changed.wait_for(guard, std::chrono::milliseconds(ms),
                     [&] { return !l.requests.empty() || l.state.load() != kLinkConnected; });
  return l.state.load() == kLinkConnected && !l.requests.empty();
}

bool dbg$write_queue_empty() {
  DebuggerLink& l = link();
  std::lock_guard<std::mutex> guard(l.lock);
  return l.write_queue.empty();
}

std::vector<std::string> dbg$take_notices() {
  DebuggerLink& l = link();
  std::lock_guard<std::mutex> guard(l.lock);
  std::vector<std::string> out;
  out.swap(l.notices);
  return out;
}

void dbg$request_disconnect() {
  link().disconnect.store(true);
  platform::wake_event_signal(link().wake_fd);
}

void dbg$pipe_request_stop() {
  DebuggerLink& l = link();
  if (l.state.load() == kLinkConnected) {
    (void)dbg$queue_write("{\"type\":\"TERMINATE\",\"seq\":0}");
    // Up to 500 ms for the text to go out.
    for (int i = 0; i < 50 && !dbg$write_queue_empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  l.stop.store(true);
  platform::wake_event_signal(l.wake_fd);
}

void dbg$pipe_stop() {
  DebuggerLink& l = link();
  if (!l.thread.joinable()) return;
  l.stop.store(true);
  platform::wake_event_signal(l.wake_fd);
  l.thread.join();
  platform::socket_close(l.listen_fd);
  l.listen_fd = -1;
  if (!l.path.empty()) platform::socket_file_remove(l.path);
}

}  // namespace tv::debugger
