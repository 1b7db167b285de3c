// DELAY's seconds as hundredths: rounded half away from zero, so 2.995 waits
// 300 hundredths (and releases records first) while 2.994 waits 299.
#include "interp/console_handlers.h"

#include <gtest/gtest.h>

namespace tv::interp {
namespace {

TEST(DelayHundredths, RoundsHalfAwayFromZero) {
  constexpr int64_t kFraction = 10'000'000'000'000'000;  // 1e16: one whole second
  struct Case {
    int64_t whole, fraction, hundredths;
  } const cases[] = {
      {2, 9'950'000'000'000'000, 300}, {2, 9'940'000'000'000'000, 299}, {0, 2'000'000'000'000'000, 20},
      {0, 50'000'000'000'000, 1},      {0, 49'999'999'999'999, 0},     {0, 0, 0},
      {3600, 0, 360'000},              {-1, 0, 0},                      {0, -kFraction / 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.whole) + "." + std::to_string(c.fraction));
    EXPECT_EQ(delay$hundredths(c.whole, c.fraction), c.hundredths);
  }
}

}  // namespace
}  // namespace tv::interp
