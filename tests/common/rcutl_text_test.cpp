// Text, number and date routines of the common library, table-driven.
#include "common/rcutl_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tv::common {
namespace {

TEST(RcutlText, Dates) {
  OsDateTime t{1994, 11, 0, 6, 8, 49, 37, 0};
  char buf[64];
  EXPECT_EQ(format_http_date_gmt(t, buf), 29);
  EXPECT_STREQ(buf, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(rcutl_format_date(t, buf), 25);
  EXPECT_STREQ(buf, "Sun, 06 Nov 1994 08:49:37");

  // The broken-down UTC time of 784111777 is the same moment.
  OsDateTime g{};
  rcutl_gmtime(784111777, 0, &g);
  format_http_date_gmt(g, buf);
  EXPECT_STREQ(buf, "Sun, 06 Nov 1994 08:49:37 GMT");
  rcutl_gmtime(951782400, 5, &g);  // leap day 2000
  EXPECT_EQ(g.month, 2);
  EXPECT_EQ(g.day, 29);
  EXPECT_EQ(g.day_of_week, 2);
  EXPECT_EQ(g.millisecond, 5);

  struct Case { uint64_t ms; const char* text; };
  const Case cases[] = {
      {0, "0 00:00:00.000"}, {90061001, "1 01:01:01.001"},
      {86399999, "0 23:59:59.999"}, {12ull * 86400000 + 7, "12 00:00:00.007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    rcutl_elapsed_text(c.ms, buf);
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(format_http_date_now(buf), 29);
  EXPECT_STREQ(buf + 25, " GMT");
}

TEST(RcutlText, Numbers) {
  char buf[64];
  struct Fixed { int64_t v; int width; const char* text; };
  const Fixed fixed[] = {{1234, 3, "***"}, {7, 3, "007"}, {0, 1, "0"}, {5, 0, ""},
                         {5, -2, ""}, {123, 3, "123"}, {9, 40, "00000000000000000000000000000009"},
                         {-1, 2, "**"}};
  for (const Fixed& c : fixed) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(rcutl_fixed_decimal(c.v, buf, c.width), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(rcutl_hex8(255, buf), 8);
  EXPECT_STREQ(buf, "000000FF");
  rcutl_hex8(0x100000000ull, buf);
  EXPECT_STREQ(buf, "********");
  EXPECT_EQ(rcutl_hex(0xABCDEF, buf), 6);
  EXPECT_STREQ(buf, "ABCDEF");
  rcutl_hex(0, buf);
  EXPECT_STREQ(buf, "0");
  rcutl_utoa(18446744073709551615ull, buf);
  EXPECT_STREQ(buf, "18446744073709551615");
  std::strcpy(buf, "x");
  rcutl_append_decimal(buf, 42);
  rcutl_append_hex8(buf, 1);
  EXPECT_STREQ(buf, "x4200000001");

  struct Int { const char* text; int value; int is_int; };
  const Int ints[] = {{"-12", -12, 1}, {"12a", 0, 0}, {"+7", 7, 1}, {"", 0, 1}, {"-", 0, 1},
                      {"1 2", 0, 0}, {"2147483647", 2147483647, 1}, {"--1", 0, 0}};
  for (const Int& c : ints) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rcutl_text_to_int(c.text), c.value);
    EXPECT_EQ(rcutl_is_integer(c.text), c.is_int);
  }
}

TEST(RcutlText, Compare) {
  struct Case { const char* a; const char* b; int plain; int nocase; };
  const Case cases[] = {
      {"ab", "abc", -1, -1}, {"abc", "ab", 1, 1}, {"abc", "ABC", 1, 0}, {"", "", 0, 0},
      {"a\x80", "a!", -1, -1},  // bytes compare signed: 0x80 sorts below '!'
      {"[", "a", -1, 1},        // only a-z fold: '[' (0x5B) vs 'A' (0x41)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + c.b);
    EXPECT_EQ(rcutl_compare(c.a, c.b), c.plain);
    EXPECT_EQ(rcutl_compare_nocase(c.a, c.b), c.nocase);
  }
  EXPECT_EQ(rcutl_compare_fixed("abcX", "abcY", 3), 0);
  EXPECT_EQ(rcutl_compare_fixed_nocase("ABCx", "abcy", 4), -1);

  const char hay[] = "Hello World";
  EXPECT_EQ(rcutl_find_bytes(hay, 11, "World", 5), hay + 6);
  EXPECT_EQ(rcutl_find_bytes(hay, 10, "World", 5), nullptr);  // the length bounds the search
  EXPECT_EQ(rcutl_find_nocase(hay, 11, "WORLD", 5), hay + 6);
  EXPECT_EQ(rcutl_strstr(hay, "world"), nullptr);
  EXPECT_EQ(rcutl_strstr_nocase(hay, "world"), hay + 6);

  const char* arr[] = {"alpha", "Beta", "gamma"};
  int idx = -1;
  EXPECT_EQ(rcutl_find_string("beta", arr, 3, &idx), kst::NOTFOUND);
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(rcutl_find_string_nocase("beta", arr, 3, &idx), kst::SUCCESS);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(rcutl_find_key("gamXX", 3, arr, 3, &idx), kst::SUCCESS);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(rcutl_find_key("zzz", 0, arr, 3, &idx), kst::SUCCESS);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(rcutl_find_key_nocase("BET", 3, arr, 3, &idx), kst::SUCCESS);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(rcutl_find_key_nocase("BETAS", 5, arr, 3, &idx), kst::NOTFOUND);
  const int nums[] = {4, 8, 15};
  EXPECT_EQ(rcutl_find_int(15, nums, 3, &idx), kst::SUCCESS);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(rcutl_find_int(16, nums, 3, &idx), kst::NOTFOUND);
}

TEST(RcutlText, InPlaceEdits) {
  using Edit = int (*)(char*);
  struct Case { const char* name; Edit fn; const char* in; const char* out; };
  const Case cases[] = {
      {"upcase", rcutl_upcase, "abc{z}\xe9", "ABC{Z}\xe9"},
      {"trim_trailing", rcutl_trim_trailing_text, "ab \t\xff", "ab"},
      {"chomp", rcutl_chomp, "line\r\n\n", "line"},
      {"cut_comment", rcutl_cut_comment, "run x ! note", "run x "},
      {"cut_comment//", rcutl_cut_comment, "a/b // c", "a/b "},
      {"clean", rcutl_clean_command, "  set   a\tb  // why ", "set a b"},
      {"clean!", rcutl_clean_command, "\x01go ! x", "go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[64];
    std::strcpy(buf, c.in);
    EXPECT_EQ(c.fn(buf), static_cast<int>(std::strlen(c.out)));
    EXPECT_STREQ(buf, c.out);
  }
  char buf[64] = "  \x90x y";
  rcutl_trim_leading(buf);
  EXPECT_STREQ(buf, "x y");
  std::strcpy(buf, "a  \t b\x85" "c");
  rcutl_collapse_blanks(buf);
  EXPECT_STREQ(buf, "a b c");
  std::strcpy(buf, "abc  ");
  EXPECT_EQ(rcutl_trim_trailing(buf, 4), 3);
  EXPECT_STREQ(buf, "abc");

  char word[64];
  std::strcpy(buf, "open  file.kdx");
  EXPECT_EQ(rcutl_word_length(buf), 4);
  rcutl_split_word(buf, word);
  EXPECT_STREQ(word, "open");
  EXPECT_STREQ(buf, " file.kdx");  // only the one separating byte goes
  std::strcpy(buf, "last");
  rcutl_split_word(buf, word);
  EXPECT_STREQ(word, "last");
  EXPECT_STREQ(buf, "");
  rcutl_copy_terminate(word, "abcdef", 3);
  EXPECT_STREQ(word, "abc");
}

TEST(RcutlText, Lists) {
  char piece[64];
  struct Comma { const char* list; int n; Status st; const char* piece; };
  const Comma comma[] = {{"a,b", 2, kst::NOTFOUND, ""}, {"a,b", 1, kst::SUCCESS, "b"},
                         {"a,b", 0, kst::SUCCESS, "a"}, {"", 0, kst::SUCCESS, ""},
                         {"a,,c", 1, kst::SUCCESS, ""}, {"a,b", -1, kst::NOTFOUND, ""}};
  for (const Comma& c : comma) {
    SCOPED_TRACE(std::string(c.list) + "#" + std::to_string(c.n));
    EXPECT_EQ(rcutl_comma_piece(c.list, piece, c.n), c.st);
    EXPECT_STREQ(piece, c.piece);
  }
  int off = 0, len = 0;
  EXPECT_EQ(rcutl_piece("aa::bbb::c", "::", 1, &off, &len), kst::SUCCESS);
  EXPECT_EQ(off, 4);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(rcutl_list_position("red|green|blue", "blue", "|"), 3);
  EXPECT_EQ(rcutl_list_position("red|green|blue", "BLUE", "|"), 0);
  EXPECT_EQ(rcutl_list_position_nocase("red|green|blue", "BLUE", "|"), 3);
  EXPECT_EQ(rcutl_list_position("red|green", "gree", "|"), 0);  // whole pieces only

  const char strings[] = "one\0two\0\0";
  const char* s = nullptr;
  EXPECT_EQ(rcutl_nth_string(&s, strings, 1), kst::SUCCESS);
  EXPECT_STREQ(s, "two");
  EXPECT_EQ(rcutl_nth_string(&s, strings, 2), kst::NOTFOUND);

  struct Line { const char* buf; int length; int found; int line; int term; };
  const Line lines[] = {{"abc\r\nxyz", 8, 1, 3, 2}, {"abc\nx", 5, 1, 3, 1}, {"abc", 3, 0, 3, 0},
                        {"ab\ncd", 2, 0, 2, 0}, {"\n", 1, 1, 0, 1}};
  for (const Line& c : lines) {
    SCOPED_TRACE(c.buf);
    int line = -1, term = -1;
    EXPECT_EQ(rcutl_line_end(c.buf, c.length, &line, &term), c.found);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(term, c.term);
  }
  char text[64] = "first\nsecond\n";
  rcutl_split_line(text, piece);
  EXPECT_STREQ(piece, "first\n");
  EXPECT_STREQ(text, "second\n");
}

}  // namespace
}  // namespace tv::common
