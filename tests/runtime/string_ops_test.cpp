// String operations, table-driven: equality and its cache, comparisons,
// concatenation (quick append, r = l + r), substrings, replacement,
// justification, trimming, integer parsing and formatting, fixed fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

std::string text_of(DESC_S* d) {
  int32_t n = 0;
  char* t = nullptr;
  str$text(d, &n, &t);
  return t ? std::string(t, size_t(n)) : std::string();
}

struct Str {
  DESC_S d;
  explicit Str(const std::string& s = "") {
    descriptor_init(&d);
    EXPECT_EQ(str$copy_text(&d, int32_t(s.size()), s.data()), 0);
  }
  ~Str() { str$free(&d); }
  DESC_S* operator&() { return &d; }
  DESC_S* operator->() { return &d; }
};

const std::string k40a(40, 'a');

TEST(StringEqual, EqualLongTextsEndWithTheSmallerSid) {
  Str a(k40a), b(k40a);
  int64_t smaller = std::min(a->SID, b->SID);
  string_counters_clear();
  EXPECT_EQ(str$equal(&a, &b), 1);
  EXPECT_EQ(a->SID, smaller);
  EXPECT_EQ(b->SID, smaller);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsHintFailed), 1);
  EXPECT_EQ(str$equal(&a, &b), 1);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsEqual), 1);
}

TEST(StringEqual, CacheAnswersRepeatsButNotSwappedOperands) {
  Str a(k40a), b(std::string(40, 'b'));
  string_counters_clear();
  EXPECT_EQ(str$equal(&a, &b), 0);
  EXPECT_EQ(str$equal(&a, &b), 0);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsHintFound), 1);
  EXPECT_EQ(str$equal(&b, &a), 0);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsHintFailed), 2);
}

TEST(StringEqual, SixtyFiveMissesOverwriteTheFirstEntry) {
  Str first_a(k40a), first_b(std::string(40, 'b'));
  string_counters_clear();
  EXPECT_EQ(str$equal(&first_a, &first_b), 0);
  for (int i = 0; i < 64; i++) {
    Str x(std::string(40, char('c' + i % 20))), y(std::string(40, 'z'));
    (void)str$equal(&x, &y);
  }
  EXPECT_EQ(str$equal(&first_a, &first_b), 0);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsHintFound), 0);
}

TEST(StringEqual, ShortTextsNeverUseTheCache) {
  Str a(std::string(32, 'a')), b(std::string(32, 'b'));
  string_counters_clear();
  EXPECT_EQ(str$equal(&a, &b), 0);
  EXPECT_EQ(str$equal(&a, &b), 0);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsHintFound), 0);
  EXPECT_EQ(string_counter(StringCounter::kCompareSidsHintFailed), 0);
}

TEST(StringCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int mode;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0, 0},  {"abc", "ABC", 1, 1},   {"abc", "abd", 1, -1},
      {"ab", "abc", 3, 0},   {"AB", "abc", 2, 0},    {"abc", "ab", 3, 1},   {"", "", 1, 0},
      {"\xe9", "\xc9", 0, 1},
      // Bytes order as signed values: 128..255 before 0..127, in every mode.
      {"a", "\xe9", 1, 1},  {"\xe9", "a", 1, -1},  {"A", "\xe9", 0, 1},
      {"\x7f", "\x80", 1, 1}, {"ab\xe9", "ab", 1, -1}, {"ab", "ab\xe9", 1, 1},
      {"ab\xe9", "AB", 0, -1}, {"\x80", "\x7f", 3, -1}, {"\xff", "\xffz", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ? " + c.b + " mode " + std::to_string(c.mode));
    Str a(c.a), b(c.b);
    int r = compare_by_dtype(&a, &b, c.mode);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  Str shorter("ab"), padded(std::string("ab\0", 3));  // the shorter counts as NUL-padded
  EXPECT_EQ(compare$strings(&shorter, &padded), 0);
  EXPECT_EQ(text_equal_nocase(3, "abc", 3, "ABC"), 1);
  EXPECT_EQ(text_equal_nocase(1, "\xe9", 1, "\xc9"), 0);
  EXPECT_EQ(mem_equal(0, nullptr, nullptr), 1);
}

TEST(StringConcat, Table) {
  struct Case {
    const char* left;
    const char* right;
  } cases[] = {{"", ""}, {"ab", "cd"}, {"short", "a text that makes it long enough"}, {"x", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + "+" + c.right);
    Str l(c.left), r(c.right), res("old result");
    ASSERT_EQ(str$concat(&l, &r, &res), 0);
    EXPECT_EQ(text_of(&res), std::string(c.left) + c.right);
    EXPECT_EQ(res->text[res->length], '\0');
  }
}

TEST(StringConcat, AppendInPlaceIsCountedAndLinear) {
  Str s(k40a), x("x");
  string_counters_clear();
  std::string want = k40a;
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(str$concat(&s, &x, &s), 0);
    want += "x";
  }
  EXPECT_EQ(text_of(&s), want);
  EXPECT_GT(string_counter(StringCounter::kQuickAppend), 90);
}

// X$ = X$ + Y$ into X$ itself, from every state X$ can be in.
TEST(StringConcat, AppendToItselfTable) {
  struct Case {
    const char* name;
    std::string start;
    bool share;       // X$ shares its buffer with a partner (referencing assignment)
    bool self;        // Y$ is X$ itself
    std::string add;
  } cases[] = {
      {"inline stays inline", "ab", false, false, "cd"},
      {"one byte, inline", "ab", false, false, "c"},
      {"one byte fills the inline room", std::string(22, 'i'), false, false, "c"},
      {"one byte spills onto the heap", std::string(23, 'i'), false, false, "c"},
      {"one byte onto empty", "", false, false, "c"},
      {"one byte, heap", k40a, false, false, "z"},
      {"one byte, shared buffer", k40a, true, false, "z"},
      {"inline grows onto the heap", std::string(20, 'i'), false, false, "0123456789"},
      {"heap text", k40a, false, false, "tail"},
      {"itself, inline", "abc", false, true, ""},
      {"itself, heap", k40a, false, true, ""},
      {"shared buffer", k40a, true, false, "more"},
      {"empty onto empty", "", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Str x(c.start), y(c.add), partner;
    if (c.share) str$share(&x, &partner);
    const int64_t sid = x->SID;
    ASSERT_EQ(str$concat(&x, c.self ? &x : &y, &x), 0);
    const std::string want = c.start + (c.self ? c.start : c.add);
    EXPECT_EQ(text_of(&x), want);
    EXPECT_EQ(x->text[x->length], '\0');
    if (want.empty()) {
      EXPECT_EQ(x->SID, 0);
    } else {
      EXPECT_NE(x->SID, sid);
    }
    EXPECT_EQ(x->dtype, kDtypeText);
    if (c.share) {
      EXPECT_EQ(text_of(&partner), c.start);  // the partner keeps its text
    }
  }
}

// n appends to one text reallocate O(log n) times: the buffer grows by half
// again each time it is full.
TEST(StringConcat, AppendsGrowTheBufferGeometrically) {
  Str s, x("x");
  int moves = 0;
  const char* buffer = nullptr;
  for (int i = 0; i < 100'000; i++) {
    ASSERT_EQ(str$concat(&s, &x, &s), 0);
    if (s->text != buffer) {
      ++moves;
      buffer = s->text;
    }
  }
  EXPECT_EQ(s->length, 100'000);
  EXPECT_LT(moves, 40);
}

TEST(StringConcat, ResultIsTheRightOperand) {
  Str l("left-"), r("right side of a long enough text");
  ASSERT_EQ(str$concat(&l, &r, &r), 0);
  EXPECT_EQ(text_of(&r), "left-right side of a long enough text");
  Str big(std::string(100, 'r')), l2("LL");
  // Enough room for the in-place path: the bytes move inside one buffer.
  ASSERT_EQ(str$copy_text(&big, 10, "0123456789"), 0);
  ASSERT_EQ(str$concat(&l2, &big, &big), 0);
  EXPECT_EQ(text_of(&big), "LL0123456789");
}

TEST(StringConcat, ShortResultBecomesAHeapText) {
  Str l("fifteen chars.."), r("fifteen more...");
  Str res("tiny");
  ASSERT_EQ(res->class_, kClassFixed);
  ASSERT_EQ(str$concat(&l, &r, &res), 0);
  EXPECT_EQ(res->class_, kClassDynamic);
  EXPECT_EQ(res->state, kStateAllocated);
}

TEST(StringSeg, Table) {
  struct Case {
    int32_t start, end;
    const char* want;
  } cases[] = {{0, 3, "abc"}, {5, 4, ""}, {2, 100, "bcdefgh"}, {9, 12, ""}, {-5, 1, "a"}, {8, 8, "h"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    Str src("abcdefgh"), dst("previous");
    ASSERT_EQ(str$seg(&src, c.start, c.end, &dst), 0);
    EXPECT_EQ(text_of(&dst), c.want);
  }
  Str self("0123456789abcdefghijklmnopqrstuvwxyz");
  ASSERT_EQ(str$seg(&self, 11, 36, &self), 0);
  EXPECT_EQ(text_of(&self), "abcdefghijklmnopqrstuvwxyz");
}

TEST(StringReplaceSeg, Table) {
  struct Case {
    int32_t start, end;
    const char* replacement;
    const char* want;
  } cases[] = {
      {2, 3, "XY", "aXYdef"}, {3, 2, "++", "ab++cdef"}, {10, 12, "!", "abcdef!"},
      {1, 6, "", ""},         {0, 1, "Z", "Zbcdef"},    {2, 3, "a long replacement text", "aa long replacement textdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    Str target("abcdef"), rep(c.replacement);
    ASSERT_EQ(str$replace_seg(&rep, c.start, c.end, &target), 0);
    EXPECT_EQ(text_of(&target), c.want);
  }
}

TEST(StringJustify, Table) {
  struct Case {
    const char* source;
    int32_t width;
    const char* fill;
    int kind;
    const char* want;
  } cases[] = {
      {"abcdef", 4, " ", 1, "bcde"}, {"abcdef", 4, " ", 2, "cdef"}, {"ab", 5, ".", 1, "..ab."},
      {"ab", 5, "-", 0, "ab---"},    {"ab", 5, "xy", 2, "xyxab"},   {"ab", 6, "xy", 0, "abxyxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " kind " + std::to_string(c.kind));
    Str src(c.source), fill(c.fill);
    std::string field(size_t(c.width), '?');
    str$justify(&src, c.width, field.data(), &fill, c.kind);
    EXPECT_EQ(field, c.want);
  }
}

// The field lies inside the source's (or the fill's) own text, as in
// LSET A$ = A$ or RSET A$(2:3) = A$: the result is as if read from a copy.
TEST(StringJustify, FieldInsideTheSourceText) {
  struct Case {
    int32_t offset;  // the field's start in the target's text
    int32_t width;
    bool fill_is_target;
    int kind;
    const char* want;  // the target's whole text afterwards
  } cases[] = {
      {0, 4, false, 0, "abcd"}, {1, 2, false, 0, "aabd"}, {1, 2, false, 2, "acdd"},
      {0, 3, false, 1, "abcd"}, {2, 2, false, 1, "abbc"}, {1, 3, true, 2, "aabd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " kind " + std::to_string(c.kind));
    Str target("abcd"), blank(" "), shorter("d");
    int32_t n = 0;
    char* text = nullptr;
    str$text(&target, &n, &text);
    if (c.fill_is_target) {
      str$justify(&shorter, c.width, text + c.offset, &target, c.kind);
    } else {
      str$justify(&target, c.width, text + c.offset, &blank, c.kind);
    }
    EXPECT_EQ(text_of(&target), c.want);
  }
}

TEST(StringTrim, TrimmedLengthAndFirstNonblank) {
  EXPECT_EQ(trimmed_length(6, std::string("ab \t\n\0", 6).data()), 2);
  EXPECT_EQ(trimmed_length(3, "ab\r"), 3);
  EXPECT_EQ(first_nonblank_pos(5, "  \tx "), 4);
  EXPECT_EQ(first_nonblank_pos(3, "   "), 4);
  EXPECT_EQ(first_nonblank_pos(3, " \nx"), 2);
}

TEST(StringInt, ParseTable) {
  struct Case {
    const char* text;
    int answer;
    int32_t value;
  } cases[] = {
      {"12-", 1, -12},   {" 1 2 ", 1, 12},  {"2147483648", 0, 0}, {"4294967296", 0, 0}, {"-", 1, 0},
      {"1.5", 0, 0},     {"", 1, 0},        {"+7", 1, 7},          {"2147483647", 1, 2147483647},
      {"-2147483648", 0, 0},  // the magnitude must stay within 0..2147483647
      // A sign counts only as the very first or the very last byte.
      {" -5", 0, 0},     {"-5 ", 1, -5},    {" 5 -", 1, -5},       {" +5", 0, 0},  {"5- ", 0, 0},
      {"+5-", 0, 0},     {"  ", 1, 0},      {"-2147483647", 1, -2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 99;
    EXPECT_EQ(parse_int32(&v, int32_t(std::strlen(c.text)), c.text), c.answer);
    EXPECT_EQ(v, c.value);
  }
}

TEST(StringInt, FormatTable) {
  struct Case {
    int32_t value, size;
    int flags;
    int answer;
    const char* want;
  } cases[] = {
      {-5, 6, 0x12 | 0x20, 1, "-00005"}, {7, 3, 0x08, 1, "+7"},          {123, 2, 0, 0, ""},
      {-5, 4, 0, 1, "5"},                {INT32_MIN, 11, 0x02, 1, "-2147483648"},
      {42, 6, 0x10, 1, "    42"},        {42, 4, 0x04 | 0x40, 1, " 42 "}, {0, 1, 0, 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char buffer[16] = {};
    int32_t size = c.size;
    EXPECT_EQ(int_to_text_flags(c.value, &size, buffer, c.flags), c.answer);
    if (c.answer) {
      EXPECT_EQ(std::string(buffer, size_t(size)), c.want);
    } else {
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST(StringFixed, ValuesIntoAFixedField) {
  Str field("abc");
  int32_t v = 12345;
  str$store_value_fixed(&field, kDtypeInteger, &v);
  EXPECT_EQ(text_of(&field), "123");
  Str wide("..........");
  int32_t neg = -42;
  str$store_value_fixed(&wide, kDtypeInteger, &neg);
  EXPECT_EQ(text_of(&wide), "-42");
  Str s("xxxxx"), src("hello world");
  str$store_value_fixed(&s, kDtypeString, &src);
  EXPECT_EQ(text_of(&s), "hello");
  char buffer[16];
  EXPECT_EQ(str$copy_out(buffer, &src), 11);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
}

TEST(StringFormat, FormatStaticIsPerThread) {
  const char* a = format_static("%d-%s", 7, "x");
  EXPECT_STREQ(a, "7-x");
  EXPECT_EQ(std::strlen(format_static("%600d", 1)), 511u);
}

TEST(StringDeath, BadModesEnd) {
  set_fail_pause_ms(0);
  Str a("a"), b("b");
  EXPECT_DEATH((void)compare_by_dtype(&a, &b, 4), "SYS\\$FAIL called");
  char field[4];
  EXPECT_DEATH(str$justify(&a, 4, field, &b, 3), "SYS\\$FAIL called");
}

}  // namespace
}  // namespace tv::runtime
