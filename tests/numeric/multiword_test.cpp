// Multi-word kernels on their boundary cases (the random cases are in the
// oracle tables).
#include <gtest/gtest.h>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::raised;

TEST(MultiWord, DivisionByZeroReturnsZeroResults) {
  using Div = int (*)(const uint32_t*, const uint32_t*, uint32_t*, uint32_t*);
  const Div divs[] = {udiv_2words, udiv_3words, udiv_4words, udiv_5words, udiv_6words};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k + 2);
    for (uint32_t fill : {0u, 12345u}) {
      const uint32_t a[6] = {fill, fill, fill, fill, fill, fill};
      const uint32_t zero[6] = {};
      uint32_t q[6] = {9, 9, 9, 9, 9, 9}, r[6] = {9, 9, 9, 9, 9, 9};
      EXPECT_EQ(divs[k](a, zero, q, r), 0);
      for (int i = 0; i < k + 2; ++i) {
        EXPECT_EQ(q[i], 0u);
        EXPECT_EQ(r[i], 0u);
      }
    }
  }
}

TEST(MultiWord, TwoWordBoundaries) {
  const uint32_t max[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t one[2] = {1, 0};
  const uint32_t two63[2] = {0, 0x80000000};
  uint32_t q[2], r[2];
  EXPECT_EQ(udiv_2words(max, one, q, r), 1);
  EXPECT_EQ(q[0], 0xFFFFFFFFu);
  EXPECT_EQ(q[1], 0xFFFFFFFFu);
  EXPECT_EQ(r[0] | r[1], 0u);
  EXPECT_EQ(udiv_2words(max, two63, q, r), 1);
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(q[1], 0u);
  EXPECT_EQ(r[0], 0xFFFFFFFFu);
  EXPECT_EQ(r[1], 0x7FFFFFFFu);
  const uint32_t small[2] = {5, 0};
  EXPECT_EQ(udiv_2words(small, max, q, r), 1);
  EXPECT_EQ(q[0] | q[1], 0u);
  EXPECT_EQ(r[0], 5u);

  uint32_t p[2];
  umul_2words(max, one, p);
  EXPECT_EQ(p[0] & p[1], 0xFFFFFFFFu);
  const uint32_t two59[2] = {0, 1u << 27};
  const uint32_t thirty_one[2] = {31, 0};
  umul_2words(two59, thirty_one, p);
  EXPECT_EQ((static_cast<uint64_t>(p[1]) << 32) | p[0], 17'870'283'321'406'128'128ULL);
  const uint32_t two32[2] = {0, 1};
  EXPECT_EQ(raised([&] { umul_2words(two32, two32, p); }), 205);
  umul_2words_wrap(two32, two32, p);
  EXPECT_EQ(p[0] | p[1], 0u);
}

TEST(MultiWord, SixWordProductOfNinetySixBitFactorsFits) {
  const uint32_t a[6] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0};
  uint32_t p[6];
  EXPECT_EQ(raised([&] { umul_6words(a, a, p); }), 0);
  // (2^96 - 1)^2 = 2^192 - 2^97 + 1
  EXPECT_EQ(p[0], 1u);
  EXPECT_EQ(p[3], 0xFFFFFFFEu);
  EXPECT_EQ(p[5], 0xFFFFFFFFu);
  const uint32_t zero[6] = {};
  umul_6words(zero, a, p);
  for (uint32_t w : p) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace tv::numeric
