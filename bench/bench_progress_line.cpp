// What kdxbackup's progress line costs: the line is the one thing a backup
// on a terminal does that one without does not (the workers keep their byte
// counts, and the collecting thread wakes every 50 ms, either way). Standard
// error is put on a pseudo-terminal whose other end a thread reads, the line
// is written N times, and the time of one line (by the clock and by the
// process's processor time) is set against the second that passes between
// two lines. Timing the whole backup with and without the line cannot tell a
// 1% cost from the run-to-run spread of a shared machine; this can.
// Usage: bench_progress_line [lines (20000)] [runs (5)]
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tools/backup_setup.h"

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::perror("open pty");
    return 1;
  }
  const int saved = dup(2);
  std::fflush(stderr);
  dup2(slave, 2);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0 && !stop.load()) {
    }
  });
  std::vector<double> wall_us, cpu_us;
  const uint64_t total = 1015ull << 20;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    for (int i = 0; i < lines; ++i) {
      const uint64_t done = total / static_cast<uint64_t>(lines) * static_cast<uint64_t>(i);
      tv::tools::backup_progress_line(done, total, 1000u + static_cast<uint64_t>(i) * 1000u, false);
    }
    const double c1 = cpu_seconds();
    const auto t1 = std::chrono::steady_clock::now();
    wall_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / lines);
    cpu_us.push_back((c1 - c0) * 1e6 / lines);
  }
  tv::tools::backup_progress_line(total, total, 1000u * static_cast<uint64_t>(lines), true);
  std::fflush(stderr);
  dup2(saved, 2);
  close(slave);
  stop.store(true);
  close(master);
  reader.join();
  std::sort(wall_us.begin(), wall_us.end());
  std::sort(cpu_us.begin(), cpu_us.end());
  const double wall = wall_us[wall_us.size() / 2];
  const double cpu = cpu_us[cpu_us.size() / 2];
  // One line a second: its share of each second of the run (the larger of the
  // two times, the processor time including the reading thread's).
  std::printf("progress line on a terminal: %.2f us a line by the clock, %.2f us of processor time "
              "(medians of %d runs of %d lines); once a second that is %.4f%% of the run (target: under 1%%)\n",
              wall, cpu, runs, lines, std::max(wall, cpu) / 1e6 * 100.0);
  return 0;
}
