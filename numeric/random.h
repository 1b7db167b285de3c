// The process-wide pseudo-random generator of RND and RANDOMIZE: a 31-bit linear
// congruential generator whose whole state is one word, so a program can save
// the state and replay a sequence. Interpreter thread only: the state is
// unguarded.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric {

// Initial state at process start: every unseeded run gets the same sequence.
inline constexpr uint32_t kRandomInitialState = 0x9A319039u;
// Last seed at the start of every program run.
inline constexpr int32_t kRandomRunStartSeed = 19'640'520;

extern uint32_t random_state;

// Sets the state to seed.
void random_seed(uint32_t seed);

// Advances the state (x 1103515245 + 12345 mod 2^32, low 31 bits) and returns it.
[[nodiscard]] int32_t random_next();

// The current state as an INTEGER (the channel attribute that reads the seed).
[[nodiscard]] int32_t random_current_state();

// Records seed as the last seed and seeds the generator (the channel attribute
// that sets the seed, and RANDOMIZE).
void random_set_seed(int32_t seed);

// The seed most recently given through random_set_seed or randomize_seed.
[[nodiscard]] int32_t random_last_seed();

// Resets the last seed to kRandomRunStartSeed (start of a program run).
void random_reset_last_seed();

// n == 0: a value in [0, 1) with the sixteen digits of state x 2^-31;
// otherwise floor(x * n) + 1 (RND(6) lies in 1..6; negative n gives n+1..1).
void rnd_real(REAL& result, int32_t n);

// RANDOMIZE: seed = counter x 19 + high + low 32 bits of the time in 100 ns
// units since 1601-01-01 UTC (wrapping), where the counter accumulates the
// elapsed centiseconds of the seeding calls. The generator's previous state
// plays no part.
void randomize_seed();

// The pure core of randomize_seed, for callers and tests with their own clock.
[[nodiscard]] uint32_t randomize_seed_value(int32_t counter, uint64_t time_100ns_since_1601);

// Source of elapsed centiseconds (run time less paused time); the run control
// installs its own. Null restores the default (monotonic clock from first use).
using ElapsedCentisecondsFn = int32_t (*)();
void set_elapsed_centiseconds_source(ElapsedCentisecondsFn fn);

}  // namespace tv::numeric
