// The record journal's cost and its replay: N adds of 116-byte records with a
// 16-byte unique key in random order into a file opened for shared writing,
// once without the journal (the peer) and once with it, then the journal
// replayed at full speed onto a copy of the empty file. The table gives adds
// per second, the median of the runs asked for, and the journal's cost, by the
// clock and by the process's own processor time (user and system), which other
// work on a loaded machine disturbs less.
// Usage: bench_kdx_journal [records (100000)] [runs (3)] [folder (/tmp)]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kdx/journal_replay.h"
#include "kdx/kdx.h"
#include "kdx/record_journal.h"

namespace {

using namespace tv::kdx;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kKey = 16, kValue = 100, kRec = kKey + kValue;

double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Seconds by the clock and of processor time.
struct Took {
  double wall = 0, cpu = 0;
};

struct Start {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_now();
  [[nodiscard]] Took took() const { return Took{seconds(wall), cpu_now() - cpu}; }
};

void make_empty(const std::string& path) {
  kdxfile_def* def = nullptr;
  kdxkey_def* k = nullptr;
  if (kdx_new_file_def(&def, kRec, 0, 0, 0, KDX_FF_NOCOMPRESS) != 1) std::abort();
  (void)kdx_add_key(def, &k, 0, 0, "KEY", 0, KDX_KF_NODUPS, 0);
  (void)kdx_add_segment(k, 0, kKey, 1);
  kdxctx_def* ctx = nullptr;
  if (kdx_create(&ctx, path.c_str(), def, int64_t{512} << 20) != 1) std::abort();
  if (kdx_close(ctx) != 1) std::abort();
}

// The adds, through the journaling entry points (which journal only when the
// open asked for it); time taken, open and close included.
Took adds(const std::string& path, const std::vector<std::array<uint8_t, kRec>>& recs, bool journal) {
  const Start t;
  kdxctx_def* ctx = nullptr;
  const uint32_t flags = KDX_MODE_SHARED | (journal ? KDX_OPEN_JOURNAL : 0);
  if (jnl::kdx_open_journaled(&ctx, path.c_str(), flags, int64_t{512} << 20) != 1) std::abort();
  for (const auto& r : recs) {
    kdxrecptr_def rp{};
    if (!kdx_ok(jnl::kdx_add_record(ctx, &rp, r.data(), kRec))) std::abort();
  }
  if (jnl::kdx_close_journaled(ctx) != 1) std::abort();
  return t.took();
}

Took replay(const std::string& journal, const std::string& onto) {
  const Start t;
  if (kdx_jnl_replay_start(journal.c_str(), onto.c_str(), KDX_REPLAY_NOWAIT) != 1) std::abort();
  KDX_STATUS op = 0, st;
  while (kdx_ok(st = kdx_jnl_replay_next(&op))) {
  }
  if (st != ks::NOMORE || kdx_jnl_replay_stats(nullptr) != 1) std::abort();
  return t.took();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string folder = (argc > 3 ? argv[3] : "/tmp") + std::string("/bench_kdx_journal.") +
                             std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  std::vector<std::array<uint8_t, kRec>> recs(n);
  std::mt19937_64 rng(42);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < kKey; ++j) recs[i][j] = static_cast<uint8_t>('A' + rng() % 26);
    char id[16];
    std::snprintf(id, sizeof id, "%07u", i % 10000000u);
    std::memcpy(recs[i].data() + kKey - 7, id, 7);   // unique below ten million
    for (uint32_t j = 0; j < kValue; ++j) recs[i][kKey + j] = static_cast<uint8_t>('a' + (i + j) % 26);
  }
  std::vector<Took> plain, journaled, replayed;
  for (int r = 0; r < runs; ++r) {
    const std::string a = folder + "/plain.kdx", b = folder + "/jnl.kdx", copy = folder + "/copy.kdx";
    make_empty(a);
    make_empty(b);
    std::filesystem::copy_file(b, copy, std::filesystem::copy_options::overwrite_existing);
    plain.push_back(adds(a, recs, false));
    journaled.push_back(adds(b, recs, true));
    replayed.push_back(replay(folder + "/jnl.KDX_JNL", copy));
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    std::filesystem::remove(copy);
    std::filesystem::remove(folder + "/jnl.KDX_JNL");
  }
  std::filesystem::remove_all(folder);
  auto wall = [](const std::vector<Took>& v) {
    std::vector<double> w;
    for (const Took& t : v) w.push_back(t.wall);
    return median(w);
  };
  auto cpu = [](const std::vector<Took>& v) {
    std::vector<double> c;
    for (const Took& t : v) c.push_back(t.cpu);
    return median(c);
  };
  const double p = wall(plain), j = wall(journaled), rp = wall(replayed);
  const double pc = cpu(plain), jc = cpu(journaled);
  std::printf("%u adds of %u-byte records, median of %d runs\n", n, kRec, runs);
  std::printf("| workload | seconds | adds/s |\n|---|---|---|\n");
  std::printf("| adds without the journal (peer) | %.3f | %.0f |\n", p, n / p);
  std::printf("| adds with the journal | %.3f | %.0f |\n", j, n / j);
  std::printf("| replay of the journal at full speed (NOWAIT) | %.3f | %.0f |\n", rp, n / rp);
  std::printf("journal cost on adds: %+.1f%%; replay time / journaled adds: %.2f; replay time / plain adds: %.2f\n",
              (j - p) / p * 100.0, rp / j, rp / p);
  std::printf("processor seconds: %.3f without the journal, %.3f with it; journal cost by processor time: %+.1f%%\n",
              pc, jc, (jc - pc) / pc * 100.0);
  return 0;
}
