// SPEC$SID$ shows a string's change serial as two signed 32-bit halves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "call_support.h"

namespace tv::builtins {
namespace {

class ValueFunctionTest : public testing::CallFixture {};

TEST_F(ValueFunctionTest, SpecSidShowsTheSerial) {
  install_intrinsics();
  const int32_t s = string_operand("abc");
  auto* d = static_cast<runtime::DESC_S*>(interp::operand_value(s));
  const int64_t serials[] = {d->SID, (int64_t(5) << 32) | 0xFFFFFFFF, int64_t(1) << 40};
  for (int64_t sid : serials) {
    SCOPED_TRACE(sid);
    d->SID = sid;
    const int32_t r = string_operand("");
    call(359, {s}, r);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d,%d", int32_t(uint32_t(uint64_t(sid) >> 32)),
                  int32_t(uint32_t(uint64_t(sid))));
    EXPECT_EQ(string_at(r), expected);
  }
}

}  // namespace
}  // namespace tv::builtins
