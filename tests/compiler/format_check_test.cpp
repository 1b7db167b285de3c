// The print-format check: exactly one conversion of the value's type, no
// argument-reading "*", no %n, no %p.
#include "compiler/format_check.h"

#include <gtest/gtest.h>

#include "runtime/status_codes.h"

namespace tv::compiler {
namespace {

TEST(FormatCheck, OneConversionOfTheRightType) {
  struct Case {
    const char* format;
    int dtype;
    bool ok;
  } cases[] = {
      {"%d", 1, true},         {"%5.2f", 2, true},     {"%-10s|", 3, true},
      {"n=%08x", 1, true},     {"100%% %d", 1, true},  {"%ld", 1, true},
      {"%m", 2, true},         {"%zab@@-@@", 3, true}, {"%s", 1, false},
      {"%d", 2, false},        {"%f", 3, false},       {"%d %d", 1, false},
      {"no conversion", 1, false}, {"%n", 1, false},   {"%*d", 1, false},
      {"%.*f", 2, false},      {"%-*s", 3, false},     {"%p", 1, false},
      {"%", 1, false},         {"%5", 1, false},       {"%hhn", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(printf_format_check(c.format, c.dtype), c.ok ? 0 : tv::status::SPRINTF_FORMAT);
  }
}

}  // namespace
}  // namespace tv::compiler
