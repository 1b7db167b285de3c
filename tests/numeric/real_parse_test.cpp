// Text to REAL: the strict literal parser, the lenient VAL conversion and the
// scaled field conversion with its cache.
#include <gtest/gtest.h>

#include <string>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::R;
using testing::raised;
using testing::show;

TEST(TextToReal, StrictLiterals) {
  struct Case { const char* text; int status; REAL expect; };
  const Case cases[] = {
      {"49999999999", 0, {49'999'999'999, 0}},
      {"4999999999.1", 0, {4'999'999'999, 1'000'000'000'000'000}},
      {"2.", 0, {2, 0}},
      {"3.141592653589793", 0, {3, 1'415'926'535'897'930}},
      {"-12", 0, {-12, 0}},
      {"1.00000000000000005", 0, {1, 1}},
      {"1.99999999999999999", 0, {2, 0}},
      {"-1.99999999999999995", 0, {-2, 0}},
      {"1E2", 0, {100, 0}},
      {"1e-2", 0, {0, 100'000'000'000'000}},
      {"-1.5e-1", 0, {0, -1'500'000'000'000'000}},
      {"1E19", 202, {0, 0}},
      {"1234567890123456789", 202, {0, 0}},
      {"999999999999999999", 0, {999'999'999'999'999'999, 0}},
      {"--1", 202, {0, 0}},
      {"1.5 ", 202, {0, 0}},
      {"1 2", 0, {12, 0}},
      {"12-", 0, {-12, 0}},
      {"", 0, {0, 0}},
      {"  +.5", 0, {0, 5'000'000'000'000'000}},
      {"1.2.3", 202, {0, 0}},
      {"1e+5", 202, {0, 0}},
      {"abc", 202, {0, 0}},
      {"0e-99999999999999999", 202, {0, 0}},  // exponent magnitude above 18
      {"5e-18", 0, {0, 0}},
      {"1e-16", 0, {0, 1}},
      {"-123456789012345678e-18", 0, {0, -1'234'567'890'123'456}},
      {"1e18", 0, {1'000'000'000'000'000'000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    REAL r{7, 7};
    EXPECT_EQ(text_to_real(r, static_cast<int>(std::string(c.text).size()), c.text), c.status);
    EXPECT_EQ(r, c.expect) << show(r);
  }
}

TEST(TextToReal, ExponentOverflowRaises) {
  REAL r{};
  EXPECT_EQ(raised([&] { (void)text_to_real(r, 7, "1000e18"); }), 205);
}

TEST(TextToReal, NegativeLengthIsZero) {
  REAL r{3, 3};
  EXPECT_EQ(text_to_real(r, -4, "12"), 0);
  EXPECT_EQ(r, (REAL{0, 0}));
}

TEST(ValToReal, Lenient) {
  struct Case { const char* text; int ok; REAL expect; };
  const Case cases[] = {
      {"  -12.5", 1, {-12, -5'000'000'000'000'000}},
      {"12 ", 0, {}},
      {"1e-5", 0, {}},
      {"1e+5", 0, {}},
      {"12e2", 1, {1200, 0}},
      {"1.5e2", 1, {150, 0}},
      {".5", 1, {0, 5'000'000'000'000'000}},
      {"abc", 0, {}},
      {"   ", 1, {0, 0}},
      {"-", 1, {0, 0}},
      {"12e2.5", 1, {1200, 5'000'000'000'000'000}},
      {"1.23456789012345678", 1, {1, 2'345'678'901'234'567}},
      {"1.12345678901234567e5", 1, {1, 1'234'567'890'123'456}},  // a 17th digit ends the number
      {"\t\x01+7", 1, {7, 0}},
      {"-+3.25", 1, {-3, -2'500'000'000'000'000}},
      {"1.x", 0, {}},
      {"0e999999999", 1, {0, 0}},
      {"0.0e999999999", 1, {0, 0}},
      {"e5", 1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const REAL sentinel{77, 77};
    REAL r = sentinel;
    EXPECT_EQ(val_to_real(r, static_cast<int>(std::string(c.text).size()), c.text), c.ok);
    EXPECT_EQ(r, c.ok ? c.expect : sentinel) << show(r);
  }
}

TEST(ValToReal, OverflowRaisesFloatingOverflow) {
  const char* cases[] = {"99999999999999999999", "1e999999999", "1.5e999999999", "-9223372036854775809"};
  for (const char* t : cases) {
    SCOPED_TRACE(t);
    REAL r{};
    EXPECT_EQ(raised([&] { (void)val_to_real(r, static_cast<int>(std::string(t).size()), t); }), 205);
  }
}

TEST(ScaledTextToReal, ImpliedDecimals) {
  struct Case { const char* text; int scale; int ok; REAL expect; };
  const Case cases[] = {
      {"12345", 2, 1, {123, 4'500'000'000'000'000}},
      {"12", 2, 1, {0, 1'200'000'000'000'000}},
      {"-7", 2, 1, {0, -700'000'000'000'000}},
      {"12.3", 2, 0, {}},
      {"  -00125", 1, 1, {-12, -5'000'000'000'000'000}},
      {"   ", 2, 1, {0, 0}},
      {"9999999999999999999999999", 16, 1, {999'999'999, 9'999'999'999'999'999}},
      {"12a", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    scaled_text_cache_clear();
    const REAL sentinel{77, 77};
    REAL r = sentinel;
    EXPECT_EQ(scaled_text_to_real(r, c.text, static_cast<int>(std::string(c.text).size()), c.scale), c.ok);
    EXPECT_EQ(r, c.ok ? c.expect : sentinel) << show(r);
  }
}

TEST(ScaledTextToReal, LongTextAndOverflowRaise) {
  scaled_text_cache_clear();
  const std::string long_text(32, '1');
  REAL r{};
  EXPECT_EQ(raised([&] { (void)scaled_text_to_real(r, long_text.data(), 32, 2); }), 205);
  const std::string wide(25, '9');
  EXPECT_EQ(raised([&] { (void)scaled_text_to_real(r, wide.data(), 25, 0); }), 205);
}

TEST(ScaledTextToReal, RepeatedTextComesFromTheCache) {
  scaled_text_cache_clear();
  REAL a{}, b{};
  const uint64_t before = scaled_text_cache_hits();
  ASSERT_EQ(scaled_text_to_real(a, "4711", 4, 2), 1);
  ASSERT_EQ(scaled_text_to_real(b, "4711", 4, 2), 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(scaled_text_cache_hits(), before + 1);
  // Same text, other scale: a new conversion.
  ASSERT_EQ(scaled_text_to_real(b, "4711", 4, 1), 1);
  EXPECT_EQ(b, R("471.1"));
  EXPECT_EQ(scaled_text_cache_hits(), before + 1);
  // Ten further texts push the first one out of the ten slots.
  for (int i = 0; i < 10; ++i) {
    const std::string t = std::to_string(100 + i);
    ASSERT_EQ(scaled_text_to_real(b, t.data(), 3, 0), 1);
  }
  const uint64_t mid = scaled_text_cache_hits();
  ASSERT_EQ(scaled_text_to_real(a, "4711", 4, 2), 1);
  EXPECT_EQ(scaled_text_cache_hits(), mid);
  EXPECT_EQ(a, R("47.11"));
}

}  // namespace
}  // namespace tv::numeric
