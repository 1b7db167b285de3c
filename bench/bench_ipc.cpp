// One request and its reply between two processes through the IPC link, beside
// the same exchange over an AF_UNIX stream socket pair (the peer), in one run.
// Each benchmark forks an echo process once (which inherits the spin setting); one iteration is a 64-byte request
// and the 64-byte answer. Time per iteration is the round-trip latency;
// items_per_second is round trips (request/reply pairs) per second.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ipc_channel.h"
#include "common/ipc_packet.h"
#include "common/ipc_pool.h"
#include "common/ipc_wake.h"

namespace {

using namespace tv::common;

constexpr uint32_t kPayload = 64;

// ---- IPC link -----------------------------------------------------------------

struct IpcPair {
  char pool[32] = {};
  char wake[32] = {};
  IPCCTX_DEF* ctx = nullptr;
  IPCCHAN_DEF* chan = nullptr;
  int32_t mine = -1;
  pid_t child = -1;
};

// The echo side: takes each packet on its slot and posts the same packet back
// to the sender; a packet of length 0 ends it.
int ipc_echo(const char* pool, int ready_fd) {
  IPCCTX_DEF* ctx = nullptr;
  if (ipc_attach(&ctx, pool, nullptr) != ipcst::OK) return 1;
  IPCCHAN_DEF* chan = nullptr;
  if (ipc_channel_find(ctx, "bench", &chan) != ipcst::OK) return 2;
  int32_t slot = -1;
  if (ipc_slot_alloc(ctx, chan, &slot) != ipcst::OK) return 3;
  char c = 'r';
  if (write(ready_fd, &c, 1) != 1) return 4;
  for (;;) {
    IPCPKT_DEF* p = nullptr;
    Status st = ipc_slot_wait(ctx, chan, uint32_t(slot), 60000, &p);
    if (st != ipcst::OK) return 5;
    if (p->length == 0) break;
    if (ipc_slot_post(ctx, chan, uint32_t(slot), p->from_slot, p) != ipcst::OK) return 6;
  }
  (void)ipc_slot_release(ctx, chan, uint32_t(slot));
  ipc_context_free(ctx);
  return 0;
}

bool ipc_setup(IpcPair* s) {
  std::snprintf(s->pool, sizeof s->pool, "ipcbench.%u", unsigned(getpid()));
  std::snprintf(s->wake, sizeof s->wake, "ipcbenchw.%u", unsigned(getpid()));
  ipc_wake_use_registry(s->wake);
  if (!status_ok(ipc_attach(&s->ctx, s->pool, nullptr))) return false;
  ipc_set_channel_name("bench");
  if (!status_ok(ipc_channel_open(&s->chan, s->ctx, 0))) return false;
  if (ipc_slot_alloc(s->ctx, s->chan, &s->mine) != ipcst::OK) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  s->child = fork();
  if (s->child == 0) {
    close(fds[0]);
    _exit(ipc_echo(s->pool, fds[1]));
  }
  close(fds[1]);
  char c = 0;
  bool ok = read(fds[0], &c, 1) == 1 && c == 'r';
  close(fds[0]);
  return ok;
}

void ipc_teardown(IpcPair* s) {
  IPCPKT_DEF* quit = nullptr;
  if (s->child > 0 && ipc_packet_alloc(s->ctx, uint32_t(s->mine), 0, &quit) == ipcst::OK)
    (void)ipc_slot_post(s->ctx, s->chan, uint32_t(s->mine), uint32_t(s->mine) + 1, quit);
  if (s->child > 0) waitpid(s->child, nullptr, 0);
  ipc_context_free(s->ctx);
  ipcpool_unlink(s->pool);
  ipc_wake_remove_registry(s->wake);
}

// Argument: how long a waiter spins before it sleeps on its futex word, ns
// (30000 is the link's setting; 0 shows the sleeping path alone).
void BM_IpcLinkRoundTrip(benchmark::State& state) {
  ipc_wake_set_spin(uint64_t(state.range(0)));
  IpcPair s;
  if (!ipc_setup(&s)) {
    state.SkipWithError("IPC link setup failed");
    return;
  }
  const uint32_t peer = uint32_t(s.mine) + 1;
  IPCPKT_DEF* p = nullptr;
  if (ipc_packet_alloc(s.ctx, uint32_t(s.mine), kPayload, &p) != ipcst::OK) {
    state.SkipWithError("packet allocation failed");
    return;
  }
  std::memset(ipc_payload(p), 'q', kPayload);
  for (auto _ : state) {
    if (ipc_slot_post(s.ctx, s.chan, uint32_t(s.mine), peer, p) != ipcst::OK ||
        ipc_slot_wait(s.ctx, s.chan, uint32_t(s.mine), 60000, &p) != ipcst::OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(ipc_payload(p)[0]);
  }
  state.SetItemsProcessed(state.iterations());
  (void)ipc_packet_free(s.ctx, p);
  ipc_teardown(&s);
  ipc_wake_set_spin(30000);
}
BENCHMARK(BM_IpcLinkRoundTrip)->Arg(30000)->Arg(0)->UseRealTime();

// ---- Peer: AF_UNIX socket pair ---------------------------------------------------------

bool read_all(int fd, char* buf, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, buf, n);
    if (r <= 0) return false;
    buf += r;
    n -= size_t(r);
  }
  return true;
}

bool write_all(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, buf, n);
    if (w <= 0) return false;
    buf += w;
    n -= size_t(w);
  }
  return true;
}

void BM_SocketPairRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    char buf[kPayload];
    while (read_all(sv[1], buf, kPayload) && write_all(sv[1], buf, kPayload)) {
    }
    _exit(0);
  }
  close(sv[1]);
  char buf[kPayload];
  std::memset(buf, 'q', sizeof buf);
  for (auto _ : state) {
    if (!write_all(sv[0], buf, kPayload) || !read_all(sv[0], buf, kPayload)) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations());
  close(sv[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SocketPairRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
