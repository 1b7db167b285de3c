// The UTF-8 rule: which bytes make a character, and code points both ways.
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::runtime {
namespace {

TEST(Utf8, SequenceLengthsAndCodePoints) {
  struct Case {
    const char* text;
    size_t length;   // of the character at 0
    uint32_t point;  // its code point (the byte itself when it begins none)
  };
  const Case cases[] = {
      {"A", 1, 0x41},
      {"\xC3\x89", 2, 0xC9},              // É
      {"\xE6\x97\xA5", 3, 0x65E5},        // 日
      {"\xF0\x9F\x98\x80", 4, 0x1F600},   // an emoji
      {"\xE9", 0, 0xE9},                  // a Latin-1 byte alone
      {"\x89", 0, 0x89},                  // a continuation byte alone
      {"\xC3", 0, 0xC3},                  // cut short
      {"\xC0\x80", 0, 0xC0},              // overlong
      {"\xE0\x80\x80", 0, 0xE0},          // overlong
      {"\xED\xA0\x80", 0, 0xED},          // a surrogate
      {"\xF4\x90\x80\x80", 0, 0xF4},      // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text(c.text);
    EXPECT_EQ(utf8_sequence_length(text, 0), c.length);
    size_t n = 0;
    EXPECT_EQ(utf8_decode(text, 0, &n), c.point);
    EXPECT_EQ(n, c.length == 0 ? 1 : c.length);
    if (c.length > 1) {
      std::string back;
      utf8_append(back, c.point);
      EXPECT_EQ(back, text);
    }
  }
  std::string replaced;
  utf8_append(replaced, 0xD800);
  utf8_append(replaced, 0x110000);
  EXPECT_EQ(replaced, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tv::runtime
