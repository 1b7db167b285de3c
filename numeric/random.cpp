// The random generator and RANDOMIZE seeding.
#include "numeric/random.h"

#include <cmath>

#include "platform/clock.h"

namespace tv::numeric {

uint32_t random_state = kRandomInitialState;

namespace {

int32_t g_last_seed = kRandomRunStartSeed;
int32_t g_seeding_counter = 0;
ElapsedCentisecondsFn g_elapsed_source = nullptr;

int32_t default_elapsed_centiseconds() {
  static const uint64_t origin = platform::tick_ms();
  return static_cast<int32_t>((platform::tick_ms() - origin) / 10);
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochOffset1601 = 11'644'473'600ULL;

}  // namespace

void random_seed(uint32_t seed) { random_state = seed; }

int32_t random_next() {
  random_state = (random_state * 1103515245u + 12345u) & 0x7FFFFFFFu;
  return static_cast<int32_t>(random_state);
}

int32_t random_current_state() { return static_cast<int32_t>(random_state); }

void random_set_seed(int32_t seed) {
  g_last_seed = seed;
  random_seed(static_cast<uint32_t>(seed));
}

int32_t random_last_seed() { return g_last_seed; }

void random_reset_last_seed() { g_last_seed = kRandomRunStartSeed; }

void rnd_real(REAL& result, int32_t n) {
  double x = static_cast<double>(random_next()) * (1.0 / 2147483648.0);
  if (n != 0) x = std::floor(x * n) + 1;
  double_to_real_9(x, result);
}

uint32_t randomize_seed_value(int32_t counter, uint64_t t) {
  return static_cast<uint32_t>(counter) * 19u + static_cast<uint32_t>(t >> 32) + static_cast<uint32_t>(t);
}

void randomize_seed() {
  const int32_t elapsed = g_elapsed_source ? g_elapsed_source() : default_elapsed_centiseconds();
  g_seeding_counter = static_cast<int32_t>(static_cast<uint32_t>(g_seeding_counter) + static_cast<uint32_t>(elapsed));
  const platform::WallTime now = platform::wall_time();
  const uint64_t t = (static_cast<uint64_t>(now.seconds) + kEpochOffset1601) * 10'000'000ULL +
                     static_cast<uint64_t>(now.nanos) / 100;
  random_set_seed(static_cast<int32_t>(randomize_seed_value(g_seeding_counter, t)));
}

void set_elapsed_centiseconds_source(ElapsedCentisecondsFn fn) { g_elapsed_source = fn; }

}  // namespace tv::numeric
