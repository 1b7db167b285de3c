// The random generator, RANDOMIZE seeding, the mathematical functions and the
// REAL constants.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::R;
using testing::raised;
using testing::show;

TEST(Random, UnseededSequence) {
  // Only meaningful before anything else advanced the generator in this process.
  random_seed(kRandomInitialState);
  EXPECT_EQ(random_next(), 1'176'630'910);
  EXPECT_EQ(random_next(), 1'493'469'151);
}

TEST(Random, SeededSequencesAndRnd) {
  random_seed(1);
  EXPECT_EQ(random_next(), 1'103'527'590);
  EXPECT_EQ(random_next(), 377'401'575);
  random_seed(1);
  REAL r{};
  rnd_real(r, 0);
  EXPECT_EQ(r, (REAL{0, 5'138'700'781'390'071})) << show(r);
  random_seed(1);
  rnd_real(r, 6);
  EXPECT_EQ(r, (REAL{4, 0}));
  random_seed(0);
  EXPECT_EQ(random_next(), 12'345);
  random_seed(5);
  EXPECT_EQ(random_current_state(), 5);
}

TEST(Random, RndStaysInRange) {
  // Seeded from a printed value; set TV_SEED to replay.
  const char* env = std::getenv("TV_SEED");
  const uint32_t seed = env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("Random.RndStaysInRange seed %u (TV_SEED to replay)\n", seed);
  random_seed(seed);
  for (int i = 0; i < 2000; ++i) {
    REAL r{};
    rnd_real(r, 6);
    ASSERT_TRUE(r.whole >= 1 && r.whole <= 6 && r.fraction == 0) << show(r);
    rnd_real(r, -3);
    ASSERT_TRUE(r.whole >= -2 && r.whole <= 1 && r.fraction == 0) << show(r);
    rnd_real(r, 0);
    ASSERT_TRUE(r.whole == 0 && r.fraction >= 0 && r.fraction < kFractionUnit) << show(r);
  }
}

TEST(Random, SeedRecordingAndRandomize) {
  random_reset_last_seed();
  EXPECT_EQ(random_last_seed(), kRandomRunStartSeed);
  random_set_seed(42);
  EXPECT_EQ(random_last_seed(), 42);
  EXPECT_EQ(random_current_state(), 42);
  // seed = counter x 19 + high word + low word of the time, wrapping.
  EXPECT_EQ(randomize_seed_value(2, 0x0000000500000007ULL), 2u * 19u + 5u + 7u);
  EXPECT_EQ(randomize_seed_value(-1, 0xFFFFFFFF00000001ULL), static_cast<uint32_t>(-19) + 0xFFFFFFFFu + 1u);
  // The previous state plays no part: the seed comes from the counter and clock.
  set_elapsed_centiseconds_source([]() -> int32_t { return 3; });
  random_seed(999);
  randomize_seed();
  EXPECT_EQ(random_current_state(), static_cast<int32_t>(static_cast<uint32_t>(random_last_seed())));
  EXPECT_NE(random_last_seed(), 42);
  set_elapsed_centiseconds_source(nullptr);
}

using Fn = void (*)(const REAL&, REAL&);

TEST(RealMath, RoundedResults) {
  struct Case { const char* name; Fn fn; const char* x; REAL expect; };
  const Case cases[] = {
      {"SIN(1)", real_sin, "1", {0, 8'414'709'848'078'965}},
      {"SIN(-2)", real_sin, "-2", {0, -9'092'974'268'256'818}},
      {"LOG(10)", real_log, "10", {2, 3'025'850'930'000'000}},
      {"LOG(2)", real_log, "2", {0, 6'931'471'805'599'453}},
      {"COS(0)", real_cos, "0", {1, 0}},
      {"COS(1e-7)", real_cos, "0.0000001", {1, 0}},
      {"SQR(2)", real_sqr, "2", {1, 4'142'135'623'730'000}},
      {"EXP(1)", real_exp, "1", {2, 7'182'818'284'590'000}},
      {"ACOS(-1)", real_acos, "-1", {3, 1'415'926'535'900'000}},
      {"ASIN(1)", real_asin, "1", {1, 5'707'963'267'950'000}},
      {"ATN(1)", real_atn, "1", {0, 7'853'981'633'970'000}},
      {"TAN(1)", real_tan, "1", {1, 5'574'077'246'550'000}},
      {"LOG2(8)", real_log2, "8", {3, 0}},
      {"LOG2(1024)", real_log2, "1024", {10, 0}},
      {"LOG10(1000)", real_log10, "1000", {3, 0}},
      {"SINH(0)", real_sinh, "0", {0, 0}},
      {"COSH(0)", real_cosh, "0", {1, 0}},
      {"TANH(1)", real_tanh, "1", {0, 7'615'941'559'560'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    REAL r{};
    c.fn(R(c.x), r);
    EXPECT_EQ(r, c.expect) << show(r);
  }
}

TEST(RealMath, ArgumentAndRangeErrors) {
  struct Case { const char* name; Fn fn; const char* x; int status; };
  const Case cases[] = {
      {"ASIN(1.5)", real_asin, "1.5", 226},
      {"ACOS(-1.0000000000000001)", real_acos, "-1.0000000000000001", 226},
      {"SQR(-1)", real_sqr, "-1", 205},
      {"LOG(0)", real_log, "0", 205},
      {"LOG(-1)", real_log10, "-1", 205},
      {"EXP(50)", real_exp, "50", 205},
      {"COSH(100)", real_cosh, "100", 205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    REAL r{};
    EXPECT_EQ(raised([&] { c.fn(R(c.x), r); }), c.status);
  }
}

TEST(RealMath, Power) {
  struct Case { const char* base; const char* exp; int status; REAL expect; };
  const Case cases[] = {
      {"2", "10", 0, {1024, 0}},
      {"-2", "3", 0, {-8, 0}},
      {"2", "0.5", 0, {1, 4'142'135'620'000'000}},
      {"10", "-2", 0, {0, 100'000'000'000'000}},
      {"-8", "0.5", 211, {9, 9}},
      {"0", "-1", 212, {9, 9}},
      {"0", "0", 0, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " ** " + c.exp);
    REAL r{9, 9};
    EXPECT_EQ(real_power(R(c.base), R(c.exp), r), c.status);
    EXPECT_EQ(r, c.expect) << show(r);
  }
  REAL r{};
  EXPECT_EQ(raised([&] { (void)real_power(R("10"), R("19"), r); }), 205);
}

TEST(RealConstants, Values) {
  for (int k = 0; k <= 36; ++k) EXPECT_EQ(real$digit_values[k], (REAL{k, 0}));
  EXPECT_EQ(real$zero, (REAL{0, 0}));
  EXPECT_EQ(real$180, (REAL{180, 0}));
  EXPECT_EQ(sprintf$no_number, (REAL{-3155070731550707, 0}));
  EXPECT_EQ(sprintf$last_number, sprintf$no_number);
  // DEG of pi is 180 within the truncation of the REAL pi.
  REAL t{}, deg{};
  real_mul(kRealPi, real$180, t);
  real_div(t, kRealPi, deg);
  EXPECT_EQ(deg, (REAL{180, 0}));
}

}  // namespace
}  // namespace tv::numeric
