// The descriptor forms of the REAL text conversions.
#include <gtest/gtest.h>

#include <string>

#include "numeric/numeric.h"
#include "runtime/descriptor.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::R;

std::string text_of(runtime::DESC_S* d) {
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(d, &n, &p);
  return std::string(p ? p : "", static_cast<size_t>(n));
}

TEST(RealDesc, ParseAndFormatThroughDescriptors) {
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  ASSERT_EQ(runtime::str$copy_text(&d, 6, "-12.25"), 0);
  REAL r{};
  EXPECT_EQ(text_to_real(r, &d), 0);
  EXPECT_EQ(r, R("-12.25"));
  EXPECT_EQ(val_to_real(r, &d), 1);
  EXPECT_EQ(r, R("-12.25"));

  runtime::DESC_S out;
  runtime::descriptor_init(&out);
  EXPECT_EQ(real_to_text(&out, R("123.4500"), 16, 0), 1);
  EXPECT_EQ(text_of(&out), "123.45");
  EXPECT_EQ(real_format_width(&out, 10, R("20"), 2, 0), 1);
  EXPECT_EQ(text_of(&out), "20.00");
  EXPECT_EQ(real_format_width(&out, 3, R("12345"), 0, 0), 0);
  EXPECT_EQ(text_of(&out), "");
  runtime::str$free(&out);
  runtime::str$free(&d);
}

}  // namespace
}  // namespace tv::numeric
