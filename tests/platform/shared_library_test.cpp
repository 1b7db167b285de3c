// The argument-array call: the count in element 0, up to 15 arguments in
// order, nothing called for 16 or more.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tv::platform {
namespace {

int g_calls = 0;

// Weighs each argument by its place, so a missing, extra or swapped one shows.
int64_t weigh(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6, int64_t a7, int64_t a8,
              int64_t a9, int64_t a10, int64_t a11, int64_t a12, int64_t a13, int64_t a14, int64_t a15) {
  ++g_calls;
  const int64_t a[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  int64_t sum = 0;
  for (int i = 0; i < 15; ++i) sum += a[i] * (i + 1);
  return sum;
}

TEST(ArgumentArrayCall, CountsAndOrder) {
  const struct {
    int64_t count;
    int64_t result;  // arguments are 100, 101, ...; unpassed ones read 0
    int calls;
  } cases[] = {{0, 0, 1}, {-3, 0, 1}, {4, 100 * 1 + 101 * 2 + 102 * 3 + 103 * 4, 1},
               {5, 100 * 1 + 101 * 2 + 102 * 3 + 103 * 4 + 104 * 5, 1}, {15, 0, 1}, {16, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<int64_t> args(17, 0);
    args[0] = c.count;
    int64_t expect = 0;
    for (int i = 1; i <= 16; ++i) {
      args[size_t(i)] = 99 + i;
      if (i <= c.count && i <= 15) expect += (99 + i) * i;
    }
    g_calls = 0;
    const int64_t got = call_with_arg_array(args.data(), reinterpret_cast<void*>(&weigh));
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(got, c.count >= 16 ? 0 : expect);
    if (c.count == 4 || c.count == 5) {
      EXPECT_EQ(got, c.result);
    }
  }
}

}  // namespace
}  // namespace tv::platform
