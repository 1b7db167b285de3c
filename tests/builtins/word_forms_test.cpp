// Title case and plurals.
#include "builtins/word_forms.h"

#include <gtest/gtest.h>

namespace tv::builtins {
namespace {

TEST(WordForms, TitleCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"the lord OF the rings", "The Lord of the Rings"},
      {"o'neil and the o'clock", "O'Neil and the O'clock"},
      {"i'm here", "I'm Here"},
      {"a tale", "A Tale"},
      {"war and peace, part 2", "War and Peace, Part 2"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text$title_case(c.in), c.out) << c.in;
}

TEST(WordForms, Plurals) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"box", "boxes"},   {"fix", "fixs"},     {"city", "cities"},     {"cactus", "cacti"}, {"crisis", "crises"},
      {"knife", "knives"}, {"CITY", "CITYS"},  {"3d", "3d"},           {"abacus", "abacuses"}, {"abaci", "abacuses"},
      {"abacuses", "abaci"}, {"aircraft", "aircraft"}, {"apple", "apples"}, {"hero", "heroes"}, {"leaf", "leaves"},
      {"datum", "data"},  {"matrix", "matrices"}, {"fez", "fezzes"}, {"Child", "Children"}, {"BOX", "BOXES"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text$pluralize(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tv::builtins
