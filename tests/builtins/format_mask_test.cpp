// Format masks: the compiled records of the mask language and the formatting
// of numbers and texts through them.
#include "builtins/format_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::builtins {
namespace {

TEST(FormatMaskCompiler, Records) {
  struct Case {
    const char* mask;
    int items;
    int positions, decimals, cap_neg, cap_nonneg, dollar, sign;
  };
  const Case cases[] = {
      {"$###.##", 1, 6, 2, 4, 5, 0, 1},
      {"###.##-", 1, 5, 2, 5, 5, 2, 2},
      {"###.##", 1, 5, 2, 4, 5, 2, 1},
      {"##.##.##", 2, 4, 2, 3, 4, 2, 1},
      {"## ##", 2, 2, 0, 1, 2, 2, 1},
      {"+$#,###", 1, 6, 0, 4, 4, 1, 0},
      {"^###", 1, 4, 0, 3, 4, 2, 1},
      {"{ucase, lcase}#", 1, 1, 0, 0, 1, 2, 1},
      {"", 1, 0, 0, -1, 0, 2, 1},
      {"Total: ###", 1, 3, 0, 2, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    auto m = fmask$compile(c.mask);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fmask_items(m.get()), c.items);
    EXPECT_EQ(m->positions, c.positions);
    EXPECT_EQ(m->decimals, c.decimals);
    EXPECT_EQ(m->capacity_neg, c.cap_neg);
    EXPECT_EQ(m->capacity_nonneg, c.cap_nonneg);
    EXPECT_EQ(m->dollar_place, c.dollar);
    EXPECT_EQ(m->sign_place, c.sign);
  }
  auto two = fmask$compile("##.##.##");
  EXPECT_EQ(two->next->code, std::string(".") + char(kMaskBlankPos) + char(kMaskBlankPos));
  auto dollar = fmask$compile("$###");
  EXPECT_EQ(dollar->code, std::string(4, char(kMaskBlankPos)));
  EXPECT_EQ(fmask$compile("?")->positions, 4096);
}

TEST(FormatMaskCompiler, InvalidMasks) {
  for (const char* m : {"{bogus}#", "{rotate x}#", "{date XYZ}#", "{ucase#"}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(fmask$compile(m), nullptr);
  }
  EXPECT_EQ(fmask$compile(std::string(4100, '#')), nullptr);  // code of 4096 bytes or more
}

std::string real_mask(const char* mask, int64_t whole, int64_t fraction = 0) {
  auto m = fmask$compile(mask);
  EXPECT_NE(m, nullptr);
  std::string out;
  if (!fmask$format_real(*m, numeric::REAL{whole, fraction}, out)) return "<none>";
  return out;
}
std::string text_mask(const char* mask, const char* text) {
  auto m = fmask$compile(mask);
  EXPECT_NE(m, nullptr);
  std::string out;
  EXPECT_TRUE(fmask$format_text(*m, text, out));
  return out;
}

constexpr int64_t kHalf = 5000000000000000;

TEST(FormatMaskApply, Numbers) {
  struct Case {
    const char* mask;
    int64_t whole, fraction;
    const char* expected;
  };
  const Case cases[] = {
      {"###.##", 1, kHalf, "  1.50"},
      {"###.##", 0, kHalf, "   .50"},
      {"###.##", -12, -kHalf, "-12.50"},
      {"###.##", 0, -kHalf, "  -.50"},
      {"###.##-", -12, -kHalf, " 12.50-"},
      {"###.##-", 12, kHalf, " 12.50 "},
      {"###.##", 1234, kHalf, "******"},
      {"###.##", 12345, 6000000000000000, "<none>"},
      {"$###.##", 12, kHalf, " $12.50"},
      {"$###.##", -12, -kHalf, "$-12.50"},
      {"$***.**", 12, kHalf, "$*12.50"},
      {"%%%", 5, 0, "005"},
      {"#,###,###", 1234567, 0, "1,234,567"},
      {"#,###,###", 12, 0, "       12"},
      {"%,%%%", 12, 0, "0,012"},
      {"^###", 0, 0, "    "},
      {"##.##", 1, 2345000000000000, " 1.23"},
      {"##.##", 1, 2350000000000000, " 1.24"},  // half away from zero
      {"+###", 12, 0, " +12"},
      {"-###", 12, 0, "  12"},
      {"-###", -12, 0, " -12"},
      {"?", 1, 0, "<none>"},
      {"#", 0, 0, "0"},
      {"Total: ###", 7, 0, "Total:   7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(real_mask(c.mask, c.whole, c.fraction), c.expected);
  }
}

TEST(FormatMaskApply, Texts) {
  struct Case {
    const char* mask;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"#####", "abc", " abc "},
      {"<###", "abcdefg", "abcd"},
      {">#####", "abc", "   abc"},
      {"{time}?", "1345", "01:45 PM"},
      {"{time}####", "1345", "01:4"},
      {"{time}?", "0930", "09:30 AM"},
      {"{time}?", "134500", "01:45:00 PM"},
      {"{date DMONCY}?", "20240105", "05-Jan-2024"},
      {"{date}?", "20240105", "01052024"},
      {"{zipcode}?", "123456789", "12345-6789"},
      {"{zipcode}?", "123456", "123 456"},
      {"{ucase}?", "abc", "ABC"},
      {"{rotate 1}?", "abc", "cab"},
      {"^###", "000", "    "},
      {"##/##/##", "010524", "01/05/24"},
      {"@@@", "a", " a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(text_mask(c.mask, c.text), c.expected);
  }
}

}  // namespace
}  // namespace tv::builtins
