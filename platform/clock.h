// Clocks: monotonic ticks for time-outs and elapsed time, and the wall clock.
// Thread-safe; no state.
#pragma once

#include <cstdint>

namespace tv::platform {

// Milliseconds from an arbitrary fixed origin (CLOCK_MONOTONIC); never goes back.
[[nodiscard]] uint64_t tick_ms();

// Nanoseconds from the same origin, for finer measurements.
[[nodiscard]] uint64_t tick_ns();

// Seconds and nanoseconds since 1970-01-01 UTC (CLOCK_REALTIME).
struct WallTime {
  int64_t seconds;   // since the Unix epoch
  int32_t nanos;     // 0..999'999'999
};
[[nodiscard]] WallTime wall_time();

// Sleeps for the given milliseconds (0 yields the processor).
void sleep_ms(uint32_t ms);

}  // namespace tv::platform

namespace tv::platform {

// The same clock as tick_ms at the kernel tick's resolution (a few ms,
// CLOCK_MONOTONIC_COARSE): cheap enough for lock statistics and time-outs
// read on every acquisition.
[[nodiscard]] uint64_t tick_ms_coarse();

}  // namespace tv::platform
