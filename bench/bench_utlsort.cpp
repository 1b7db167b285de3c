// The external sort alone on N 16-byte keys (10,000,000 by default) under a
// memory budget, beside GNU sort -S with the same budget on the same keys as
// text lines, in one run. Both read the keys from one file in the page cache
// and consume the sorted output (ours: a checksum of every record; sort: -o
// /dev/null). Each side runs `rounds` times, alternating; medians are printed.
//   bench_utlsort [keys] [budget bytes] [rounds] [seed]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kdx/utlsort.h"
#include "platform/textfile.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Ours: reads the key file, passes each key as a 16-byte record, takes them all
// back in order. Returns the seconds taken; *sum gets a checksum of the order.
double run_ours(const std::string& keys_file, uint64_t budget, uint64_t* sum, tv::kdx::UtlsortStats* stats) {
  const auto t0 = std::chrono::steady_clock::now();
  tv::kdx::utlsort_segment_def seg{};
  seg.data_type = 1;
  seg.size = 16;
  tv::kdx::UtlsortContext* c = nullptr;
  if (tv::kdx::utlsort_api_init_userpass(&c, static_cast<uint32_t>(budget), 0, 16, 1, 1, &seg) != 1) std::abort();
  FILE* f = std::fopen(keys_file.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::vector<char> buf(17 * 65536);
  size_t n;
  while ((n = std::fread(buf.data(), 17, 65536, f)) > 0)
    for (size_t i = 0; i < n; ++i)
      if (tv::kdx::utlsort_api_pass_record(c, buf.data() + 17 * i, 16) != 1) std::abort();
  std::fclose(f);
  const void* rec = nullptr;
  uint32_t len = 0;
  uint64_t h = 0;
  int st;
  while ((st = tv::kdx::utlsort_api_return_record(c, &rec, &len)) == 1) {
    uint64_t first;
    std::memcpy(&first, rec, 8);
    h = h * 31 + first;
  }
  if (st != 2) std::abort();
  tv::kdx::utlsort_stats(c, stats);
  tv::kdx::utlsort_api_cleanup(c);
  *sum = h;
  return seconds_since(t0);
}

// GNU sort on the same keys with the same budget (C locale, bytes order).
double run_gnu(const std::string& keys_file, uint64_t budget, const std::string& tmp, const char* parallel) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LC_ALL", "C", 1);
    const std::string size = "-S" + std::to_string(budget / 1024) + "K";
    const std::string par = std::string("--parallel=") + parallel;
    execlp("sort", "sort", size.c_str(), par.c_str(), "-T", tmp.c_str(), "-o", "/dev/null", keys_file.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t keys = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const uint64_t budget = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64ull << 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20261218;
  std::string tmp;
  if (tv::platform::user_temp_folder(&tmp) != 0) return 1;
  const std::string keys_file = tmp + "bench_utlsort_keys.txt";
  {
    std::mt19937_64 rng(seed);
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    FILE* f = std::fopen(keys_file.c_str(), "wb");
    if (f == nullptr) return 1;
    char line[17];
    line[16] = '\n';
    for (uint64_t i = 0; i < keys; ++i) {
      uint64_t r = rng(), s = rng();
      for (int k = 0; k < 8; ++k, r /= 62) line[k] = kAlphabet[r % 62];
      for (int k = 8; k < 16; ++k, s /= 62) line[k] = kAlphabet[s % 62];
      std::fwrite(line, 1, 17, f);
    }
    std::fclose(f);
  }
  std::printf("keys %llu, budget %llu bytes, seed %llu, %d rounds\n", static_cast<unsigned long long>(keys),
              static_cast<unsigned long long>(budget), static_cast<unsigned long long>(seed), rounds);
  std::vector<double> ours, gnu1, gnu;
  uint64_t sum = 0;
  tv::kdx::UtlsortStats stats;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(run_ours(keys_file, budget, &sum, &stats));
    gnu1.push_back(run_gnu(keys_file, budget, tmp, "1"));
    gnu.push_back(run_gnu(keys_file, budget, tmp, "8"));
    std::printf("round %d: utlsort %.2f s, sort --parallel=1 %.2f s, sort --parallel=8 %.2f s\n", r + 1, ours.back(),
                gnu1.back(), gnu.back());
    std::fflush(stdout);
  }
  std::printf("utlsort: runs %u, merge passes %u, merge width %u, checksum %016llx\n", stats.runs_created,
              stats.merge_passes, stats.merge_width, static_cast<unsigned long long>(sum));
  std::printf("median: utlsort %.2f s | GNU sort --parallel=1 %.2f s | GNU sort --parallel=8 %.2f s\n", median(ours),
              median(gnu1), median(gnu));
  std::remove(keys_file.c_str());
  return 0;
}
