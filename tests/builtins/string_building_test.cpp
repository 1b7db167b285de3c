// Substring, measuring and string-building built-ins through the call
// convention: LEFT$, RIGHT$, MID$, SEG$, BETWEEN$, LEN, MAXLEN, ASCII, CHR$,
// SPACE$, REPEAT$, CPAD$/CRC, LPAD$, RPAD$.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

class StringBuildingTest : public testing::InstalledCallFixture {
 protected:
  // An argument: a text or an INTEGER.
  struct Arg {
    Arg(const char* t) : text(t), is_text(true) {}
    Arg(int v) : value(v) {}
    std::string text;
    int value = 0;
    bool is_text = false;
  };
  std::vector<int32_t> refs(const std::vector<Arg>& args) {
    std::vector<int32_t> out;
    for (const Arg& a : args) out.push_back(a.is_text ? string_operand(a.text) : integer_operand(a.value));
    return out;
  }
  void run(int op, const std::vector<int32_t>& args, int32_t result) {
    std::vector<uint8_t> code;
    code.push_back(uint8_t(args.size()));
    auto put = [&code](int32_t r) {
      for (int i = 0; i < 4; ++i) code.push_back(uint8_t(uint32_t(r) >> (8 * i)));
    };
    for (int32_t a : args) put(a);
    put(result);
    interp::intrinsic_call(op, code.data());
  }
  std::string text_call(int op, const std::vector<Arg>& args) {
    const int32_t r = string_operand("old");
    run(op, refs(args), r);
    return string_at(r);
  }
  int int_call(int op, const std::vector<Arg>& args) {
    const int32_t r = integer_operand(-99);
    run(op, refs(args), r);
    return integer_at(r);
  }
  int error_of(int op, const std::vector<Arg>& args) {
    try {
      text_call(op, args);
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

constexpr int kLeft = 209, kRight = 244, kMid = 222, kSeg = 254, kBetween = 334, kLen = 210, kMaxlen = 218,
              kAscii = 138, kChr = 145, kSpace = 263, kRepeat = 242, kCpad = 154, kCrc = 155, kLpad = 214,
              kRpad = 248;

TEST_F(StringBuildingTest, Substrings) {
  struct Case {
    int op;
    std::vector<Arg> args;
    const char* expected;
  };
  const Case cases[] = {
      {kLeft, {"abcdef", -2}, "abcd"}, {kLeft, {"abcdef", -6}, ""},     {kLeft, {"abcdef", 0}, ""},
      {kLeft, {"abcdef", 10}, "abcdef"}, {kLeft, {"abcdef", -9}, ""},   {kRight, {"abcdef", 2}, "ef"},
      {kRight, {"abcdef", -1}, ""},    {kRight, {"abcdef", 9}, "abcdef"}, {kMid, {"abcdef", 2, 3}, "bcd"},
      {kMid, {"abcdef", 2, 0}, "bcdef"}, {kMid, {"abcdef", 2, -1}, "bcdef"}, {kMid, {"abcdef", 2}, "bcdef"},
      {kMid, {"abcdef", 0, 2}, "ab"},  {kMid, {"abcdef", 7}, ""},       {kMid, {"abcdef", 5, 9}, "ef"},
      {kSeg, {"abcdef", 2, 4}, "bcd"}, {kSeg, {"abcdef", 4, 2}, ""},    {kSeg, {"abcdef", -3, 9}, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.args[0].text + " " + std::to_string(c.args[1].value));
    EXPECT_EQ(text_call(c.op, c.args), c.expected);
  }
}

TEST_F(StringBuildingTest, Between) {
  struct Case {
    std::vector<Arg> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"a[1]b[2]c", "[", "]"}, "1"},     {{"a[1]b[2]c", "[", "]", 2}, "2"}, {{"a[1]b[2]c", "[", "]", 3}, ""},
      {{"a[1]b[2]c", "[", "", 2}, "2]c"}, {{"a[]b", "[", "]"}, ""},          {{"a[1", "[", "]"}, ""},
      {{"a[1]", "[", "]", 0}, ""},        {{"ab", "", "b"}, "a"},            {{"a[", "[", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0].text + " n " + (c.args.size() > 3 ? std::to_string(c.args[3].value) : "1"));
    EXPECT_EQ(text_call(kBetween, c.args), c.expected);
  }
  // Counting on from the previous call over the same texts gives what a fresh
  // count gives.
  const int32_t s = string_operand("<1><2><3>");
  const int32_t open = string_operand("<");
  const int32_t close = string_operand(">");
  const int32_t r = string_operand("");
  const char* expected[] = {"", "1", "2", "3", ""};
  for (int n : {2, 3, 1, 4, 3}) {
    SCOPED_TRACE(n);
    run(kBetween, {s, open, close, integer_operand(n)}, r);
    EXPECT_EQ(string_at(r), expected[n]);
  }
}

TEST_F(StringBuildingTest, MeasuresAndCodes) {
  const int32_t r = real_operand(77);
  run(kLen, {string_operand("")}, r);
  int64_t v[2];
  std::memcpy(v, interp::operand_value(r), sizeof v);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  run(kLen, {string_operand("abcd")}, r);
  std::memcpy(v, interp::operand_value(r), sizeof v);
  EXPECT_EQ(v[0], 4);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(int_call(kMaxlen, {"x"}), 2147450880);
  EXPECT_EQ(int_call(kAscii, {"\xe9"}), 233);
  EXPECT_EQ(int_call(kAscii, {"abc", 4}), 0);
  EXPECT_EQ(int_call(kAscii, {"abc", 2}), 98);
  EXPECT_EQ(int_call(kAscii, {"abc", 0}), 0);
  EXPECT_EQ(int_call(kAscii, {""}), 0);
}

TEST_F(StringBuildingTest, BuildingAndPadding) {
  struct Case {
    int op;
    std::vector<Arg> args;
    const char* expected;
  };
  const Case cases[] = {
      {kChr, {65, 3}, "AAA"},           {kChr, {65, 0}, ""},            {kChr, {66}, "B"},
      {kSpace, {3}, "   "},           {kSpace, {-2}, ""},             {kRepeat, {"ab", 3}, "ababab"},
      {kRepeat, {"x", 4}, "xxxx"},     {kRepeat, {"ab", 0}, ""},       {kRepeat, {"", 5}, ""},
      {kCpad, {"ab", 5}, "  ab "},     {kCpad, {"ab", 6, "xy"}, "xyabxy"}, {kCpad, {"ab", 7, "xy"}, "xyxabxy"},
      {kRpad, {"ab", 6, "xy"}, "abxyxy"}, {kLpad, {"ab", 5, "xy"}, "xyxab"}, {kLpad, {"abc", 2}, "abc"},
      {kRpad, {"ab", 4, ""}, "ab  "},  {kCrc, {"ab", 4}, " ab "},      {kCrc, {"ab"}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.args[0].text + std::to_string(c.args[0].value));
    EXPECT_EQ(text_call(c.op, c.args), c.expected);
  }
}

TEST_F(StringBuildingTest, Errors) {
  EXPECT_EQ(error_of(kChr, {256}), status::ILLARGCHR);
  EXPECT_EQ(error_of(kChr, {-1}), 229);
  EXPECT_EQ(error_of(kRepeat, {"abc", 1000000000}), status::STROVF);  // checked before copying
  EXPECT_EQ(error_of(kRepeat, {"ab", 2147483647}), 217);
}

// Widths and counts past the string limit are refused before anything is
// built (a refusal is immediate even for INTEGER's largest value, whose
// half-width arithmetic once wrapped); the fill patterns repeat exactly.
TEST_F(StringBuildingTest, OversizeWidthsRefusedAndFillsRepeat) {
  constexpr int kRndbytes = 246, kConvert = 151;
  const int over = int(runtime::kMaxStringLength + 1);
  const int top = 2147483647;
  struct Refused {
    int op;
    std::vector<Arg> args;
    int status;
  };
  const Refused refused[] = {
      {kCpad, {"", top}, status::STROVF},          {kCpad, {"abc", over, "xy"}, status::STROVF},
      {kLpad, {"x", over}, status::STROVF},         {kLpad, {"", top, "ab"}, status::STROVF},
      {kRpad, {"x", top, "ab"}, status::STROVF},    {kCrc, {"", top}, status::STROVF},
      {kRndbytes, {over}, status::STROVF},          {kRndbytes, {top}, status::STROVF},
      {kConvert, {1, top, 17}, status::STROVF},     {kConvert, {1, top, 1}, status::ILLLENARG},
      {kConvert, {1, top, 7}, status::ILLLENARG},   {kConvert, {1, 5, 9}, status::ILLLENARG},
      {kSpace, {over}, status::STROVF},             {kRepeat, {"ab", over / 2 + 1}, status::STROVF},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.args[1 % c.args.size()].value));
    EXPECT_EQ(error_of(c.op, c.args), c.status);
  }
  struct Fill {
    int op;
    std::vector<Arg> args;
    const char* expected;
  };
  const Fill fills[] = {
      {kCpad, {"ab", 9, "xyz"}, "xyzxabxyz"}, {kLpad, {"a", 8, "xyz"}, "xyzxyzxa"},
      {kRpad, {"", 5, "abcdefgh"}, "abcde"},  {kRepeat, {"abc", 5}, "abcabcabcabcabc"},
      {kRpad, {"q", 2, "xyz"}, "qx"},
  };
  for (const Fill& c : fills) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.args[0].text);
    EXPECT_EQ(text_call(c.op, c.args), c.expected);
  }
  // A long fill keeps its phase to the end.
  const std::string long_pad = text_call(kLpad, {"!", 1 << 20, "abc"});
  ASSERT_EQ(long_pad.size(), size_t(1) << 20);
  for (size_t i = 0; i + 1 < long_pad.size(); ++i) ASSERT_EQ(long_pad[i], "abc"[i % 3]) << i;
  EXPECT_EQ(long_pad.back(), '!');
}

TEST_F(StringBuildingTest, OverlayAndJoinChangeTheirTarget) {
  const int32_t target = string_operand("abcde");
  const int32_t r = integer_operand(0);
  const int64_t sid_before = static_cast<runtime::DESC_S*>(interp::operand_value(target))->SID;
  run(226, {target, string_operand("XY"), integer_operand(4)}, r);  // OVERLAY
  EXPECT_EQ(integer_at(r), 6);
  EXPECT_EQ(string_at(target), "abcXY");
  EXPECT_NE(static_cast<runtime::DESC_S*>(interp::operand_value(target))->SID, sid_before);
  try {
    run(226, {target, string_operand("XY"), integer_operand(5)}, r);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 217);
    EXPECT_EQ(e.text(), "Target string is too small for the substring");
  }
  EXPECT_EQ(string_at(target), "abcXY");
  run(226, {target, string_operand("Q")}, r);
  EXPECT_EQ(string_at(target), "QbcXY");
  const int32_t j = string_operand("ab");
  run(203, {j, string_operand("cd"), string_operand("ef")}, r);  // JOIN
  EXPECT_EQ(integer_at(r), 6);
  EXPECT_EQ(string_at(j), "abcdef");
  run(203, {j, j, string_operand("!")}, r);
  EXPECT_EQ(string_at(j), "abcdefabcdef!");
  EXPECT_EQ(integer_at(r), 13);
  run(203, {j, string_operand("-"), j, j}, r);  // the target twice: its text from before
  EXPECT_EQ(string_at(j), "abcdefabcdef!-abcdefabcdef!abcdefabcdef!");
  const int64_t sid = static_cast<runtime::DESC_S*>(interp::operand_value(j))->SID;
  run(203, {j, string_operand("")}, r);  // nothing added: the text and its SID stay
  EXPECT_EQ(static_cast<runtime::DESC_S*>(interp::operand_value(j))->SID, sid);
  EXPECT_EQ(integer_at(r), 40);
}

// Many JOINs onto one target build the text a piece at a time.
TEST_F(StringBuildingTest, RepeatedJoinBuildsTheWholeText) {
  const int32_t j = string_operand("");
  const int32_t piece = string_operand("0123456789");
  const int32_t r = integer_operand(0);
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    run(203, {j, piece}, r);
    want += "0123456789";
  }
  EXPECT_EQ(string_at(j), want);
  EXPECT_EQ(integer_at(r), 20000);
}

// A result stored into the source itself reads the source first.
TEST_F(StringBuildingTest, ResultMayBeTheSource) {
  struct Case {
    int op;
    int n;
    const char* expected;
  };
  const Case cases[] = {{kLeft, 3, "abc"}, {kRight, 2, "ef"}, {kMid, 3, "cdef"}, {kRepeat, 2, "abcdefabcdef"},
                        {kLpad, 8, "  abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t s = string_operand("abcdef");
    run(c.op, {s, integer_operand(c.n)}, s);
    EXPECT_EQ(string_at(s), c.expected);
  }
}

}  // namespace
}  // namespace tv::builtins
