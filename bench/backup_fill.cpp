// The data and the writers of the backup benchmark (bench/bench_backup.sh).
//   backup_fill fill DIR COUNT     rows.kdx: COUNT 200-byte records under a
//                                  unique 16-character key; rows.csv: the same
//                                  rows as key,text for SQLite
//   backup_fill write FILE COUNT STOPFILE SEED
//                                  rewrites random records of FILE (opened as a
//                                  shared writer) until STOPFILE exists; prints
//                                  "ops N seconds S slowest_ms M median_ms D p99_ms P
//                                  slowest_at_s T" (T: seconds after its start); with
//                                  BACKUP_FILL_ADD set every other operation
//                                  adds a new record, and BACKUP_FILL_CACHE
//                                  gives the bytes of shared cache asked for
// Not named bench_*: the benchmark runner starts those without arguments.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kdx/kdx.h"

namespace {

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Record i: its key, then the row number and text of letters and blanks.
void make_record(uint64_t i, uint32_t version, char* r) {
  std::memset(r, ' ', 200);
  char key[17];
  std::snprintf(key, sizeof key, "%016" PRIX64, mix(i));
  std::memcpy(r, key, 16);
  char head[40];
  const int n = std::snprintf(head, sizeof head, " row %010" PRIu64 " v%08u ", i, version);
  std::memcpy(r + 16, head, static_cast<size_t>(n));
  uint64_t s = mix(i ^ (uint64_t{version} << 40));
  for (int c = 16 + n; c < 120; ++c) {
    s = mix(s);
    r[c] = static_cast<char>('A' + s % 26);
  }
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tv::kdx;
  if (argc >= 4 && std::strcmp(argv[1], "fill") == 0) {
    const std::string dir = argv[2];
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    kdxfile_def* def = nullptr;
    kdxkey_def* key = nullptr;
    if (!kdx_ok(kdx_new_file_def(&def, 200, 0, 8, 0, 0)) ||
        !kdx_ok(kdx_add_key(def, &key, 0, 0, "K", 0, KDX_KF_NODUPS, 0)) || !kdx_ok(kdx_add_segment(key, 0, 16, 1)))
      return 1;
    kdxctx_def* ctx = nullptr;
    if (!kdx_ok(kdx_create(&ctx, (dir + "/rows.kdx").c_str(), def, 0))) return 1;
    FILE* rows = std::fopen((dir + "/rows.csv").c_str(), "w");
    if (rows == nullptr) return 1;
    char r[200];
    for (uint64_t i = 0; i < count; ++i) {
      make_record(i, 0, r);
      kdxrecptr_def rp{};
      if (!kdx_ok(kdx_put_record(ctx, &rp, r, sizeof r))) continue;   // a repeated key (unlikely)
      std::fprintf(rows, "%.16s,%.184s\n", r, r + 16);
    }
    std::fclose(rows);
    return kdx_ok(kdx_close(ctx)) ? 0 : 1;
  }
  if (argc >= 6 && std::strcmp(argv[1], "write") == 0) {
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    const std::string stop = argv[4];
    uint64_t s = std::strtoull(argv[5], nullptr, 10);
    const uint64_t seed = s;
    const bool add = std::getenv("BACKUP_FILL_ADD") != nullptr;
    kdxctx_def* ctx = nullptr;
    const char* cs = std::getenv("BACKUP_FILL_CACHE");
    if (!kdx_ok(kdx_open(&ctx, argv[2], KDX_MODE_SHARED, cs ? std::strtoll(cs, nullptr, 10) : 0))) return 1;
    uint64_t ops = 0;
    double slowest = 0, slowest_at = 0;
    std::vector<float> waits;   // every operation's time, for the median
    waits.reserve(1u << 20);
    const double start = now_s();
    char r[200], buf[256];
    struct stat sb{};
    for (uint32_t v = 1; ::stat(stop.c_str(), &sb) != 0; ++v) {
      s = mix(s);
      const uint64_t i = s % count;
      make_record(i, v, r);
      const double t0 = now_s();
      kdxrecptr_def rp{};
      kdxkeyptr_def pos{};
      uint32_t len = 0;
      KDX_STATUS st;
      if (add && (v & 1)) {
        make_record(count + (uint64_t{seed} << 32) + v, v, r);
        st = kdx_put_record(ctx, &rp, r, sizeof r);
        if (st == ks::DUPKEY) st = ks::SUCCESS;
      } else {
        st = kdx_find_by_key(ctx, &rp, sizeof buf, buf, &len, &pos, r, 1);
        if (kdx_ok(st) && std::memcmp(buf, r, 16) == 0) st = kdx_update_record(ctx, &rp, r, sizeof r);
      }
      const double took = now_s() - t0;
      if (took > slowest) {
        slowest = took;
        slowest_at = t0 - start;
      }
      waits.push_back(static_cast<float>(took));
      if (!kdx_ok(st) && st != ks::NOMORE) {
        std::fprintf(stderr, "status %u\n", st);
        return 1;
      }
      ++ops;
    }
    double median = 0, p99 = 0;
    if (!waits.empty()) {
      std::nth_element(waits.begin(), waits.begin() + waits.size() / 2, waits.end());
      median = waits[waits.size() / 2];
      std::nth_element(waits.begin(), waits.begin() + waits.size() * 99 / 100, waits.end());
      p99 = waits[waits.size() * 99 / 100];
    }
    std::printf("ops %" PRIu64 " seconds %.3f slowest_ms %.1f median_ms %.3f p99_ms %.2f slowest_at_s %.3f\n", ops,
                now_s() - start, slowest * 1000, median * 1000, p99 * 1000, slowest_at);
    return kdx_ok(kdx_close(ctx)) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s fill DIR COUNT | write FILE COUNT STOPFILE SEED\n", argv[0]);
  return 2;
}
