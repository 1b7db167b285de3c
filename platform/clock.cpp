// Clock reads over clock_gettime and sleeping over nanosleep.
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace tv::platform {

uint64_t tick_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

uint64_t tick_ms() { return tick_ns() / 1'000'000u; }

WallTime wall_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return WallTime{int64_t(ts.tv_sec), int32_t(ts.tv_nsec)};
}

void sleep_ms(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec req{time_t(ms / 1000), long(ms % 1000) * 1'000'000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace tv::platform

namespace tv::platform {

uint64_t tick_ms_coarse() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1'000'000u;
}

}  // namespace tv::platform
