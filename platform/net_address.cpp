// The host's first IPv4 address (getifaddrs); host-name lookups (getaddrinfo,
// getnameinfo), and the same on a resolver thread waited for with a time-out
// (getaddrinfo has no time-out of its own; getnameinfo has no asynchronous form).
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tv::platform {

bool first_ipv4_address(uint8_t out[4]) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    std::memcpy(out, &in->sin_addr.s_addr, 4);
    found = true;
  }
  freeifaddrs(list);
  return found;
}

int host_lookup(const char* name_or_address, std::string* out) {
  out->clear();
  if (name_or_address == nullptr || name_or_address[0] == '\0') return ENOENT;
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, name_or_address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    len = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, name_or_address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    len = sizeof(sockaddr_in6);
  }
  char text[NI_MAXHOST];
  if (len != 0) {
    // An address: its host name.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, text, sizeof text, nullptr, 0, NI_NAMEREQD) != 0)
      return ENOENT;
    *out = text;
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name_or_address, nullptr, &hints, &list) != 0 || list == nullptr) return ENOENT;
  const addrinfo* pick = list;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next)
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  const int st = getnameinfo(pick->ai_addr, pick->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(list);
  if (st != 0) return ENOENT;
  *out = text;
  return 0;
}

namespace {

std::atomic<HostLookupFunction> g_lookup{nullptr};
std::atomic<int> g_pending{0};

// What a resolver thread and its waiter share; the last of them frees it.
struct PendingLookup {
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  int status = 0;
  std::string result;
};

}  // namespace

void set_host_lookup_function(HostLookupFunction function) { g_lookup.store(function); }

int host_lookup_within(const char* name_or_address, int timeout_ms, std::string* out) {
  out->clear();
  if (name_or_address == nullptr || name_or_address[0] == '\0') return ENOENT;
  if (g_pending.fetch_add(1) >= kMaxPendingLookups) {
    g_pending.fetch_sub(1);
    return EAGAIN;
  }
  auto pending = std::make_shared<PendingLookup>();
  HostLookupFunction lookup = g_lookup.load();
  if (lookup == nullptr) lookup = host_lookup;
  try {
    std::thread([pending, lookup, name = std::string(name_or_address)] {
      std::string result;
      const int st = lookup(name.c_str(), &result);
      {
        std::lock_guard<std::mutex> hold(pending->lock);
        pending->status = st;
        pending->result = std::move(result);
        pending->done = true;
      }
      pending->done_signal.notify_all();
      g_pending.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    g_pending.fetch_sub(1);
    return EAGAIN;
  }
  std::unique_lock<std::mutex> hold(pending->lock);
  if (!pending->done_signal.wait_for(hold, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                                     [&] { return pending->done; }))
    return ETIMEDOUT;
  if (pending->status == 0) *out = pending->result;
  return pending->status;
}

}  // namespace tv::platform
