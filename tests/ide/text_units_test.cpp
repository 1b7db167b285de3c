// The text rules: UTF-8 sequences, display cells, line-end conventions and
// the repair of bytes that are not UTF-8.
#include "ide/editor/text_units.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::ide {
namespace {

TEST(TextUnits, Utf8SequenceLength) {
  const struct {
    std::string text;
    size_t want;
  } cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},              // é
      {"\xE2\x82\xAC", 3},          // €
      {"\xF0\x9F\x98\x80", 4},      // an emoji
      {"\xC3", 1},                  // cut short
      {"\xC3\x41", 1},              // not a continuation
      {"\xC0\xAF", 1},              // overlong
      {"\xE0\x80\xAF", 1},          // overlong
      {"\xED\xA0\x80", 1},          // a surrogate
      {"\xF4\x90\x80\x80", 1},      // above U+10FFFF
      {"\x80", 1},                  // a stray continuation
      {"\xE9", 1},                  // Latin-1 é
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8_sequence_length(c.text, 0), c.want);
  }
}

TEST(TextUnits, CharStartNeverSplitsACharacter) {
  const std::string s = "a\xE2\x82\xAC" "b";
  EXPECT_EQ(utf8_char_start(s, 0), 0u);
  EXPECT_EQ(utf8_char_start(s, 2), 1u);
  EXPECT_EQ(utf8_char_start(s, 3), 1u);
  EXPECT_EQ(utf8_char_start(s, 4), 4u);
  EXPECT_EQ(utf8_prev_char(s, 4), 1u);
  // Latin-1 bytes are characters of their own.
  const std::string latin = "\xE9\xE9";
  EXPECT_EQ(utf8_char_start(latin, 1), 1u);
}

TEST(TextUnits, DisplayColumnsCountCharactersAndTabs) {
  const struct {
    std::string text;
    int32_t tab;
    int64_t want;
  } cases[] = {
      {"abc", 4, 3},
      {"\tab", 4, 6},
      {"a\tb", 4, 5},
      {"caf\xC3\xA9", 4, 4},
      {"\xE2\x82\xAC\t", 4, 4},
      {"\t\t", 1, 2},   // tab size 1: tabs are not expanded
      {"\xE9x", 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display_width(c.text, c.text.size(), c.tab), c.want);
  }
  int64_t tab_start = 0;
  EXPECT_EQ(display_to_byte("\tab", 2, 4, &tab_start), 0u);
  EXPECT_EQ(tab_start, 0);
  EXPECT_EQ(display_to_byte("\tab", 4, 4, &tab_start), 1u);
  EXPECT_EQ(tab_start, -1);
  EXPECT_EQ(display_to_byte("\xC3\xA9xy", 1, 4), 2u);
  EXPECT_EQ(display_to_byte("ab", 10, 4), 2u);
}

TEST(TextUnits, LineEndsOfAText) {
  const struct {
    std::string text;
    LineEnds want;
  } cases[] = {
      {"a\r\nb\r\n", LineEnds::kCrLf},
      {"a\nb\n", LineEnds::kLf},
      {"a\rb\r", LineEnds::kCr},
      {"a\rb\nc\n", LineEnds::kLf},   // a stray CR before the first LF
      {"abc", LineEnds::kNone},
      {"", LineEnds::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_line_ends(c.text), c.want);
  }
}

TEST(TextUnits, RepairReplacesOnlyBytesThatAreNotUtf8) {
  std::string s = "caf\xC3\xA9 \x92quoted\x93 \x94 \xE9t\xE9 \xE2\x82\xAC";
  EXPECT_EQ(repair_non_utf8(s.data(), s.size()), 5u);
  EXPECT_EQ(s, "caf\xC3\xA9 'quoted\" \" `t` \xE2\x82\xAC");
}

}  // namespace
}  // namespace tv::ide
