// The case-folding copies and the spelling score.
#include "console/text_utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::console {
namespace {

TEST(TextUtilities, CaseCopies) {
  char buf[8] = "aZ1\xe9";
  EXPECT_EQ(str$upper_copy(4, buf, buf), 4);
  EXPECT_EQ(std::string(buf, 4), "AZ1\xe9");
  EXPECT_EQ(str$lower_copy(4, buf, buf), 4);
  EXPECT_EQ(std::string(buf, 4), "az1\xe9");
}

TEST(TextUtilities, SpellingScore) {
  struct Case {
    std::string a, b;
    int score;
  };
  const Case cases[] = {
      {"name", "NAME", 100},
      {"", "", 100},
      {"", "x", 0},
      {"x", "", 0},
      {"print", "prin", 91},          // a dropped last character of A
      {"prin", "print", 86},          // an extra last character of B
      {"rpint", "print", 95},         // the first two swapped
      {"PHONE", "FONE", 90},
      {"print", "xrinx", 0},          // first and a later character differ
      {"abcd", "sbcd", 92},           // a neighbouring key
      {"abcd", "ebcd", 89},           // same group
      {"abcd", "mbcd", 82},           // otherwise
      {std::string(128, 'a') + "x", std::string(128, 'a') + "y", 100},  // cut at 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(spell$suggest_score(c.a, c.b), c.score);
  }
}

}  // namespace
}  // namespace tv::console
