// Value conversion (cvt$numeric, the dynamic operand conversion), the signed
// byte comparison kernels and the descriptor comparisons, random bytes.
#include "interp/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "exec_fixture.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using numeric::REAL;
using runtime::DESC_S;
using testing::ExecTest;

class Convert : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    runtime::descriptor_init(&text_);
  }
  void TearDown() override {
    runtime::str$free(&text_);
    ExecTest::TearDown();
  }
  std::string text() {
    int32_t n = 0;
    char* p = nullptr;
    runtime::str$text(&text_, &n, &p);
    return std::string(p != nullptr ? p : "", size_t(n));
  }
  void set_text(const std::string& s) { ASSERT_EQ(runtime::str$copy_text(&text_, int32_t(s.size()), s.data()), 0); }
  template <class F>
  static int status_of(F f) {
    try {
      f();
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
  DESC_S text_;
};

TEST_F(Convert, IntegerToText) {
  struct Case {
    int32_t v;
    const char* want;
  } cases[] = {{-42, "-42"}, {0, "0"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}, {7, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    cvt$numeric(1, &c.v, 3, &text_);
    EXPECT_EQ(text(), c.want);
  }
}

TEST_F(Convert, RealToInteger) {
  struct Case {
    REAL r;
    int32_t want;
    int status;
  } cases[] = {{{2, 5000000000000000}, 3, 0},     {{-2, -5000000000000000}, -3, 0},
               {{2, 4000000000000000}, 2, 0},     {{0, -7000000000000000}, -1, 0},
               {{0, -3000000000000000}, 0, 0},    {{-2147483648LL, 0}, INT_MIN, 0},
               {{2147483647, 6000000000000000}, 0, status::INTERR},
               {{5000000000LL, 0}, 0, status::INTERR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.whole);
    int32_t out = -99;
    EXPECT_EQ(status_of([&] { cvt$numeric(2, &c.r, 1, &out); }), c.status);
    EXPECT_EQ(out, c.status == 0 ? c.want : -99);
  }
}

TEST_F(Convert, TextToNumbersAndBack) {
  set_text("-17 ");
  int32_t i = 0;
  cvt$numeric(3, &text_, 1, &i);
  EXPECT_EQ(i, -17);
  set_text("2.25");
  REAL r{};
  cvt$numeric(3, &text_, 2, &r);
  EXPECT_EQ(r, (REAL{2, 2500000000000000}));
  cvt$numeric(2, &r, 3, &text_);
  EXPECT_EQ(text(), "2.25");
  const REAL third{0, 3333333333333333};
  cvt$numeric(2, &third, 3, &text_);
  EXPECT_EQ(text(), ".3333333333333333");
  cvt$numeric(1, &i, 2, &r);
  EXPECT_EQ(r, (REAL{-17, 0}));
}

TEST_F(Convert, FailuresRaiseTheirStatus) {
  set_text("abc");
  int32_t i = 0;
  REAL r{};
  EXPECT_EQ(status_of([&] { cvt$numeric(3, &text_, 1, &i); }), status::DYNDTPMISMATCH);
  EXPECT_EQ(status_of([&] { cvt$numeric(3, &text_, 2, &r); }), status::DYNDTPMISMATCH);
  EXPECT_EQ(status_of([&] { cvt$numeric(1, &i, 0, &r); }), status::DYNVARUNDEF);
  try {
    cvt$numeric(3, &text_, 1, &i);
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.text(), "Numeric expected, got string \"abc\"");
  }
}

TEST_F(Convert, OperandConversionForDynamicOperations) {
  ConvertScratch s;
  runtime::descriptor_init(&s.text);
  const int32_t iv = 12;
  const void* v = &iv;
  eval$convert_operand(v, 1, s, 2);
  EXPECT_EQ(*static_cast<const REAL*>(v), (REAL{12, 0}));
  v = &iv;
  eval$convert_operand(v, 1, s, 3);
  EXPECT_EQ(v, &s.text);
  EXPECT_EQ(std::string(s.text.text, size_t(s.text.length)), "12");
  const int64_t sid = s.text.SID;
  v = &iv;
  eval$convert_operand(v, 1, s, 3);  // the same text again still takes a fresh SID
  EXPECT_NE(s.text.SID, sid);
  v = &iv;
  eval$convert_operand(v, 1, s, 1);
  EXPECT_EQ(v, &iv);  // unchanged
  set_text("nope");
  v = &text_;
  try {
    eval$convert_operand(v, 3, s, 1);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::CVTERROR);
    EXPECT_EQ(e.text(), "nope");
  }
  runtime::str$free(&s.text);
}

TEST(CompareBytes, SignedKernel) {
  struct Case {
    const char* what;
    std::string a, b;
    int sign;  // -1, 0, 1
    bool nocase;
  } cases[] = {
      {"equal", "abc", "abc", 0, false},
      {"a trailing NUL is padding", "abc", std::string("abc\0", 4), 0, false},
      {"prefix orders first", "abc", "abcd", -1, false},
      {"longer orders last", "abcd", "abc", 1, false},
      {"a byte of 233 is negative", "ab\xE9", "ab", -1, false},
      {"b holds the 233", "ab", "ab\xE9", 1, false},
      {"233 before a", "\xE9", "a", -1, false},
      {"case differs", "Hello", "hELLO", -1, false},
      {"case folded", "Hello", "hELLO", 0, true},
      {"accents not folded", "\xE9", "\xC9", 1, true},
      {"empty texts", "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int r = c.nocase ? compare$bytes_nocase(int32_t(c.a.size()), c.a.data(), int32_t(c.b.size()), c.b.data())
                           : compare$bytes(int32_t(c.a.size()), c.a.data(), int32_t(c.b.size()), c.b.data());
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(CompareDescriptors, StringsAndPrefixes) {
  DESC_S a, b;
  runtime::descriptor_init(&a);
  runtime::descriptor_init(&b);
  auto set = [](DESC_S& d, const char* s) { ASSERT_EQ(runtime::str$copy_text(&d, int32_t(std::strlen(s)), s), 0); };
  set(a, "ab");
  set(b, "abc");
  EXPECT_EQ(compare$prefix(&a, &b), 0);
  EXPECT_NE(compare$prefix(&b, &a), 0);
  EXPECT_LT(compare$strings(&a, &b), 0);
  set(a, "ABC");
  EXPECT_EQ(compare$strings_nocase(&a, &b), 0);
  EXPECT_EQ(compare$prefix_nocase(&a, &b), 0);
  EXPECT_EQ(compare$strings(&b, &b), 0);
  DESC_S none;
  runtime::descriptor_init(&none);
  EXPECT_LT(compare$strings(&none, &b), 0);  // no text is length 0
  runtime::str$free(&a);
  runtime::str$free(&b);
}

TEST(RandomBytes, FillsAndRefusesBadArguments) {
  unsigned char buf[64] = {};
  EXPECT_TRUE(random$crypto_bytes(buf, sizeof buf));
  int nonzero = 0;
  for (unsigned char c : buf) nonzero += c != 0;
  EXPECT_GT(nonzero, 0);
  EXPECT_FALSE(random$crypto_bytes(nullptr, 4));
  EXPECT_FALSE(random$crypto_bytes(buf, 0));
  EXPECT_FALSE(random$crypto_bytes(buf, -1));
}

}  // namespace
}  // namespace tv::interp
