// The cost of writing as a node of a cluster: N adds and N gets by key, each
// its own operation, by a shared writer of the machine's own memory and by one
// of a named node (KDXX_CONFIG), which takes the cluster lock per operation,
// writes its buckets at each add's end and forces its in-flight copy and the
// file (two forcings per add). Each case runs in a fresh process (a node's
// settings are read once per process); the table gives operations per second,
// the median of the runs. Each writer runs twice: on a new file, and on a file
// that holds as many records already when it is opened (its adds then rewrite
// buckets the file had, which a journal would cover first).
// Usage: bench_kdx_cluster [records (2000)] [runs (3)] [folder (/tmp)]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kdx/kdx.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kKey = 16, kRec = 116;

void key_of(uint32_t i, uint8_t* out) {
  char k[kKey + 1];
  std::snprintf(k, sizeof k, "%016u", (i * 2654435761u) % 1000000007u);
  std::memcpy(out, k, kKey);
}

// In a child: adds then gets; writes two figures (ops/s) to fd.
void run_child(const std::string& path, uint32_t n, int fd) {
  using namespace tv::kdx;
  kdxctx_def* ctx = nullptr;
  if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, int64_t{64} << 20) != 1) std::_Exit(3);
  std::vector<uint8_t> rec(kRec, 'v');
  auto t = Clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    key_of(i, rec.data());
    kdxrecptr_def rp{};
    if (kdx_put_record(ctx, &rp, rec.data(), kRec) != 1) std::_Exit(4);
  }
  const double adds = n / std::chrono::duration<double>(Clock::now() - t).count();
  t = Clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t key[kKey];
    key_of(i, key);
    kdxrecptr_def rp{};
    kdxkeyptr_def pos{};
    uint32_t len = 0;
    if (kdx_find_by_key(ctx, &rp, kRec, rec.data(), &len, &pos, key, 1) != 1) std::_Exit(5);
    kdx_release_pending(ctx);
  }
  const double gets = n / std::chrono::duration<double>(Clock::now() - t).count();
  (void)kdx_close(ctx);
  const double out[2] = {adds, gets};
  if (::write(fd, out, sizeof out) != sizeof out) std::_Exit(6);
  std::_Exit(0);
}

bool one_run(const std::string& dir, uint32_t n, bool named, bool filled, double* adds, double* gets) {
  using namespace tv::kdx;
  const std::string path = dir + "/cluster_bench.kdx";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("cluster_bench.kdx", 0) == 0) std::filesystem::remove(e.path());
  }
  kdxfile_def* def = nullptr;
  (void)kdx_new_file_def(&def, kRec, 0, 0, 0, KDX_FF_NOCOMPRESS);
  kdxkey_def* k = nullptr;
  (void)kdx_add_key(def, &k, 0, 0, "KEY", 0, KDX_KF_NODUPS, 0);
  (void)kdx_add_segment(k, 0, kKey, 1);
  kdxctx_def* ctx = nullptr;
  if (kdx_create(&ctx, path.c_str(), def, int64_t{64} << 20) != 1) return false;
  for (uint32_t i = 0; filled && i < n; ++i) {
    std::vector<uint8_t> rec(kRec, 'f');
    key_of(n + i, rec.data());
    kdxrecptr_def rp{};
    if (kdx_put_record(ctx, &rp, rec.data(), kRec) != 1) return false;
  }
  (void)kdx_close(ctx);
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (named) {
      const std::string conf = dir + "/cluster_bench.conf";
      std::ofstream(conf) << "node = BENCH\nmemory = BENCHMEM\ndata = " << dir << "\n";
      ::setenv("KDXX_CONFIG", conf.c_str(), 1);
    } else {
      ::unsetenv("KDXX_CONFIG");
    }
    // Started again: the node's settings and memory names are read once per
    // process, and this one has read them as no node's.
    const std::string count = std::to_string(n), fd = std::to_string(fds[1]);
    ::execl("/proc/self/exe", "bench_kdx_cluster", "--child", path.c_str(), count.c_str(), fd.c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(fds[1]);
  double out[2] = {};
  const bool ok = ::read(fds[0], out, sizeof out) == sizeof out;
  ::close(fds[0]);
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  *adds = out[0];
  *gets = out[1];
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("cluster_bench.kdx", 0) == 0) std::filesystem::remove(e.path());
  }
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    run_child(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
  }
  const uint32_t n = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 2000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string dir = argc > 3 ? argv[3] : "/tmp";
  std::vector<double> a[4], g[4];
  for (int r = 0; r < runs; ++r) {
    for (int named = 0; named < 4; ++named) {
      double adds = 0, gets = 0;
      if (!one_run(dir, n, named % 2 == 1, named >= 2, &adds, &gets)) {
        std::fprintf(stderr, "run failed\n");
        return 1;
      }
      a[named].push_back(adds);
      g[named].push_back(gets);
    }
  }
  std::printf("%u records, median of %d runs, operations per second\n", n, runs);
  std::printf("%-28s %12s %12s\n", "writer", "adds", "gets");
  std::printf("%-28s %12.0f %12.0f\n", "machine's own memory", median(a[0]), median(g[0]));
  std::printf("%-28s %12.0f %12.0f\n", "named node (cluster lock)", median(a[1]), median(g[1]));
  std::printf("file of %u records at open\n", n);
  std::printf("%-28s %12.0f %12.0f\n", "machine's own memory", median(a[2]), median(g[2]));
  std::printf("%-28s %12.0f %12.0f\n", "named node (cluster lock)", median(a[3]), median(g[3]));
  return 0;
}
