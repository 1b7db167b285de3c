// A program of one node for the service tests: reads commands from standard
// input, one a line, runs them against one record file and prints one answer
// line each (flushed), so a test drives several nodes' programs in step.
//   create [KEYS] | count | open [MODE] | close | put TEXT | read B R S | lock B R S | try B R S
//   unlock B R S | unlockall | release | quit
//   find TEXT: the record whose key is TEXT (as put wrote it), locked and read
//   as a keyed read of a shared writer does: "find STATUS TEXT B R S"
//   timeout MS: the wait time-out of the open (kdx_set_timeout1)
//   update B R S TEXT: rewrites a record this program read (and so locked)
//   fill N PREFIX: N records PREFIX0.. put one after another (for kill tests)
//   killwrite N: this program kills itself (SIGKILL) at its N-th next write
//   or sync of a file
//   (a read in shared mode keeps its record locked until the program's next
//   operation or `release`)
//   bench N B R S: N try-and-release pairs on one record, microseconds per pair
//   echo N: N round trips of a 160-byte message over a loopback TCP echo
//           (a thread of this program echoes), microseconds per round trip
// Its node is the one KDXX_CONFIG names (none: the machine's own).
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/file_fault.h"
#include "platform/socket.h"
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "kdx/kdx.h"
#include "kdx/record_locks.h"
#include "kdx/record_ops.h"

using namespace tv::kdx;

namespace {

double micros_since(std::chrono::steady_clock::time_point t0, int n) {
  const auto d = std::chrono::steady_clock::now() - t0;
  return std::chrono::duration<double, std::micro>(d).count() / (n > 0 ? n : 1);
}

bool io_all(int fd, char* buf, size_t n, bool send) {
  size_t done = 0;
  while (done < n) {
    size_t k = 0;
    const int e = send ? tv::platform::socket_send(fd, buf + done, n - done, &k)
                       : tv::platform::socket_receive(fd, buf + done, n - done, &k);
    if (e != 0 && e != EAGAIN) return false;
    if (e == 0 && k == 0 && !send) return false;
    done += k;
    if (k == 0) {
      tv::platform::PollItem it{fd, uint16_t(send ? tv::platform::kPollOut : tv::platform::kPollIn), 0};
      (void)tv::platform::poll_items(&it, 1, 1000);
    }
  }
  return true;
}

double echo(int n) {
  int lfd = -1;
  uint16_t port = 0;
  if (tv::platform::tcp_listen("127.0.0.1", 0, 4, &lfd, &port) != 0) return -1;
  std::thread server([lfd, n] {
    int fd = -1;
    std::string peer;
    for (;;) {
      tv::platform::PollItem it{lfd, tv::platform::kPollIn, 0};
      (void)tv::platform::poll_items(&it, 1, 1000);
      if (tv::platform::tcp_accept(lfd, &fd, &peer) == 0) break;
    }
    char buf[160];
    for (int i = 0; i < n && io_all(fd, buf, sizeof buf, false) && io_all(fd, buf, sizeof buf, true); ++i) {
    }
    tv::platform::socket_close(fd);
  });
  int fd = -1;
  std::string peer;
  double us = -1;
  if (tv::platform::tcp_connect("127.0.0.1", port, 3000, &fd, &peer) == 0) {
    char buf[160] = {};
    const auto t0 = std::chrono::steady_clock::now();
    int i = 0;
    for (; i < n && io_all(fd, buf, sizeof buf, true) && io_all(fd, buf, sizeof buf, false); ++i) {
    }
    us = micros_since(t0, i);
    tv::platform::socket_close(fd);
  }
  server.join();
  tv::platform::socket_close(lfd);
  return us;
}

// keys: 1 to 3, of 8 bytes at offsets 0, 8 and 4 (a record's text of 8
// characters is unique in each).
KDX_STATUS create(const char* path, int keys) {
  kdxfile_def* def = nullptr;
  KDX_STATUS st = kdx_new_file_def(&def, 64, 0, 2, 0, 0);
  static const uint32_t offsets[] = {0, 8, 4};
  static const char* const names[] = {"KEY1", "KEY2", "KEY3"};
  for (int k = 0; k < keys && k < 3 && kdx_ok(st); ++k) {
    kdxkey_def* key = nullptr;
    st = kdx_add_key(def, &key, 0, 0, names[k], 0, 0, 1);
    if (kdx_ok(st)) st = kdx_add_segment(key, offsets[k], 8, 1);
  }
  kdxctx_def* ctx = nullptr;
  if (kdx_ok(st)) st = kdx_create(&ctx, path, def, 0);
  if (kdx_ok(st)) st = kdx_close(ctx);
  return st;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kdxx_probe FILE\n");
    return 2;
  }
  const char* path = argv[1];
  kdxctx_def* ctx = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    kdxrecptr_def rp{};
    unsigned b = 0, r = 0, s = 0;
    int count = 0;
    if (cmd == "bench" || cmd == "echo") in >> count;
    if (cmd == "lock" || cmd == "try" || cmd == "unlock" || cmd == "read" || cmd == "bench" || cmd == "update") {
      in >> b >> r >> s;
      rp = kdxrecptr_def{b, uint16_t(r), uint16_t(s)};
    }
    if (cmd == "create") {
      int keys = 1;
      in >> keys;
      std::printf("create %u\n", unsigned(create(path, keys)));
    } else if (cmd == "open") {
      uint32_t mode = KDX_MODE_SHARED;
      in >> mode;   // open MODE: another open mode than shared writing
      const KDX_STATUS st = kdx_open(&ctx, path, mode, 0);
      std::printf("open %u role %c\n", unsigned(st), kdx_ok(st) ? ctx->role : '-');
      if (!kdx_ok(st)) ctx = nullptr;
    } else if (cmd == "close") {
      std::printf("close %u\n", ctx ? unsigned(kdx_close(ctx)) : 0u);
      ctx = nullptr;
    } else if (cmd == "put") {
      std::string text;
      in >> text;
      char rec[64] = {};
      std::snprintf(rec, sizeof rec, "%-8.8s%s", text.c_str(), text.c_str());
      const KDX_STATUS st = ctx ? kdx_put_record(ctx, &rp, rec, 64) : 0;
      std::printf("put %u %u %u %u\n", unsigned(st), rp.blkptr, unsigned(rp.recnum), unsigned(rp.seqnum));
    } else if (cmd == "update") {
      std::string text;
      in >> text;
      char rec[64] = {};
      std::snprintf(rec, sizeof rec, "%-8.8s%s", text.c_str(), text.c_str());
      std::printf("update %u\n", ctx ? unsigned(kdx_update_record(ctx, &rp, rec, 64)) : 0u);
    } else if (cmd == "killwrite") {
      uint64_t n = 0;
      in >> n;
      tv::platform::file_fault_kill_nth_write(n);
      std::printf("killwrite %llu\n", static_cast<unsigned long long>(n));
    } else if (cmd == "fill") {
      std::string prefix;
      in >> count >> prefix;
      int done = 0;
      for (int i = 0; i < count && ctx; ++i, ++done) {
        char rec[64] = {};
        const std::string text = prefix + std::to_string(i);
        std::snprintf(rec, sizeof rec, "%-8.8s%s", text.c_str(), text.c_str());
        kdxrecptr_def np{};
        if (!kdx_ok(kdx_put_record(ctx, &np, rec, 64))) break;
      }
      std::printf("fill %d\n", done);
    } else if (cmd == "read") {
      char rec[65] = {};
      uint32_t len = 0;
      const KDX_STATUS st = ctx ? kdx_read_recptr(ctx, &rp, 64, rec, &len) : 0;
      std::printf("read %u %s\n", unsigned(st), kdx_ok(st) ? rec + 8 : "-");
    } else if (cmd == "find") {
      std::string text;
      in >> text;
      char key[8];
      std::memset(key, ' ', sizeof key);
      std::memcpy(key, text.data(), text.size() < sizeof key ? text.size() : sizeof key);
      char rec[65] = {};
      uint32_t len = 0;
      kdxkeyptr_def pos{};
      const KDX_STATUS st = ctx ? kdx_find_by_key(ctx, &rp, 64, rec, &len, &pos, key, 1) : 0;
      std::printf("find %u %s %u %u %u\n", unsigned(st), kdx_ok(st) ? rec + 8 : "-", rp.blkptr,
                  unsigned(rp.recnum), unsigned(rp.seqnum));
    } else if (cmd == "timeout") {
      int32_t ms = 0;
      in >> ms;
      if (ctx) kdx_set_timeout1(ctx, ms);
      std::printf("timeout %d\n", ctx ? ms : 0);
    } else if (cmd == "lock") {
      std::printf("lock %u\n", ctx ? unsigned(kdx_reclock_lock(ctx, &rp, 0)) : 0u);
    } else if (cmd == "try") {
      std::printf("try %u\n", ctx ? unsigned(kdx_reclock_try_lock(ctx, &rp, 0)) : 0u);
    } else if (cmd == "unlock") {
      std::printf("unlock %u\n", ctx ? unsigned(kdx_reclock_unlock(ctx, &rp)) : 0u);
    } else if (cmd == "release") {
      if (ctx) kdx_release_pending(ctx);
      std::printf("release 1\n");
    } else if (cmd == "unlockall") {
      std::printf("unlockall %u\n", ctx ? unsigned(kdx_reclock_release_all(ctx)) : 0u);
    } else if (cmd == "bench") {
      int bad = 0;
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < count && ctx; ++i) {
        if (kdx_reclock_try_lock(ctx, &rp, 0) != 1 || kdx_reclock_unlock(ctx, &rp) != 1) ++bad;
      }
      std::printf("bench %.2f %d\n", micros_since(t0, count), bad);
    } else if (cmd == "echo") {
      std::printf("echo %.2f\n", echo(count));
    } else if (cmd == "count") {
      // Records found by each key, first to last.
      std::string out = "count";
      for (uint32_t k = 1; ctx && ctx->plg && k <= ctx->plg->numkeys; ++k) {
        kdxkeyptr_def pos{};
        char rec[65] = {};
        uint32_t len = 0;
        int n = 0;
        KDX_STATUS st = kdx_key_step(ctx, KDX_OP_KEYFIRST, &rp, 64, rec, &len, &pos, k);
        while (kdx_ok(st)) {
          ++n;
          st = kdx_key_step(ctx, KDX_OP_KEYNEXT, &rp, 64, rec, &len, &pos, k);
        }
        out += " " + std::to_string(n) + (st == 108 ? "" : "!" + std::to_string(st));
      }
      std::printf("%s\n", out.c_str());
    } else if (cmd == "quit") {
      break;
    } else {
      std::printf("? %s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
