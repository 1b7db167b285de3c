// Character names, visible control characters, word wrapping and quoting.
#include "builtins/text_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

TEST(TextForms, OrdFromName) {
  struct Case {
    std::string s;
    int expected;  // -1000: error 233
  };
  const Case cases[] = {
      {"A", 65},        {"\xc8", -56},   {"^C", 3},        {"^c", 3},      {"return", 13}, {"RETURN", 13},
      {"tab", 9},       {"TABS", -1000}, {"CTRL-A", -1000}, {"CTRL_A", 1},  {"CTRL/a", 1},  {"CTRLA", 1},
      {"CTRL", -1000},  {"VLN", 124},    {"VBR", -1000},   {"F12", 183},   {"LEFTARROW", 170},
      {"", -1000},      {"ESC", 27},     {"SP", 32},       {"DOWN", 169},  {"RIGHT", 171}, {"DELETE", 127},
      {"del", 127},     {"NULL", 0},     {"backspace", 139}, {"END", 199}, {"PF1", 150},   {"xyz", -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    int32_t code = -77;
    const int st = ord$from_name(code, c.s);
    if (c.expected == -1000) {
      EXPECT_EQ(st, status::ILLARGORD);
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(code, c.expected);
    }
  }
}

TEST(TextForms, OrdNames) {
  struct Case {
    int code;
    const char* name;  // null: error 234
  };
  const Case cases[] = {{0, "NUL"},   {32, "SP"},   {65, "A"},     {124, "VBR"}, {127, "DEL"}, {171, "RIGH"},
                        {150, "PF1"}, {199, "END"}, {140, nullptr}, {-1, nullptr}, {200, nullptr}, {128, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string name;
    const int st = ord$name_of(c.code, name);
    if (c.name == nullptr) {
      EXPECT_EQ(st, status::ILLARGORDNAME$);
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(TextForms, Pretty) {
  using S = std::string;
  struct Case {
    S in;
    S out;
  };
  const Case cases[] = {
      {"a\tb", "a{tab}b"},          {"a\r\nb", "a\nb"},        {"abc\rx", "x"},          {"ab\bc", "ac"},
      {"\x01", "{^A}"},             {"\xc8", "{C8}"},          {"\xff\xfd\x01x", "x"},   {"\xff\xfa\x01\x02x", "x"},
      {"\xff" "x", ""},             {S("a\0b", 3), "ab"},      {"\x07\x0c", "{bel}{ff}"}, {"\x1c", "{1C}"},
      {"\x1b[", "\x1b["},           {"a\x1b", "a{esc}"},       {"l1\nab\rx", "l1\nx"},   {"x\r", "x"},
      {"\x9b", "{csi}"},            {"{^A}\x7f", "{^A"},       {"\xff", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    ASSERT_EQ(str$pretty(c.in, out), 0);
    EXPECT_EQ(out, c.out);
  }
  std::string out;
  EXPECT_EQ(str$pretty(std::string(13107, 'a'), out), status::STROVF);
}

TEST(TextForms, Wrap) {
  struct Case {
    std::string in;
    int left, right;
    std::string out;
  };
  const Case cases[] = {
      {"the quick brown fox", 1, 10, "the quick \r\nbrown fox"},
      {"the quick brown fox", 3, 12, "  the quick \r\n  brown fox"},
      {"abcdefghijkl", 1, 5, "abcde\r\nfghij\r\nkl"},
      {"abcde fg", 1, 5, "\r\nabcde \r\nfg"},
      {"ab\ncd", 2, 10, " ab\r\n cd"},
      {"ab\n\ncd", 1, 10, "ab\r\n\r\ncd"},
      {"ab", 5, 1, "    a\r\n    b"},  // width 1
      {"", 1, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.left) + ".." + std::to_string(c.right));
    std::string out;
    ASSERT_EQ(str$wrap(c.in, c.left, c.right, out), 0);
    EXPECT_EQ(out, c.out);
  }
  std::string out;
  EXPECT_EQ(str$wrap("x", 1, 256, out), status::STROVF);
  EXPECT_EQ(str$wrap("x", 257, 300, out), 217);
  EXPECT_EQ(str$wrap(std::string(65536, 'a'), 1, 10, out), 217);
}

class TextFormFunctionTest : public testing::InstalledCallFixture {};

TEST_F(TextFormFunctionTest, QuoteAndUnquote) {
  struct Case {
    int op;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {235, "say \"hi\"", "\"say \"\"hi\"\"\""}, {235, "", "\"\""},     {324, "'it''s'", "it's"},
      {324, "\"abc", "abc"},                     {324, "\"\"", ""},      {324, "x", "x"},
      {324, "\"a\"\"b\"", "a\"b"},               {324, "'a\"\"b'", "a\"\"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text_call(c.op, {string_operand(c.in)}), c.out);
  }
  EXPECT_EQ(text_call(235, {string_operand("say \"hi\"")}).size(), 12u);
}

TEST_F(TextFormFunctionTest, HandlersRaiseTheirErrors) {
  const int32_t r = integer_operand(0);
  call(224, {string_operand("ESC")}, r);  // ORD
  EXPECT_EQ(integer_at(r), 27);
  EXPECT_EQ(text_call(225, {integer_operand(124)}), "VBR");  // ORDNAME$
  EXPECT_EQ(text_call(234, {string_operand("a\tb")}), "a{tab}b");  // PRETTY$
  EXPECT_EQ(text_call(337, {string_operand("the quick brown fox"), integer_operand(1), integer_operand(10)}),
            "the quick \r\nbrown fox");  // WRAP$
  struct Failing {
    int op;
    std::vector<int32_t> args;
    int status;
  };
  const Failing failing[] = {
      {224, {string_operand("")}, 233},
      {225, {integer_operand(140)}, 234},
      {234, {string_operand("x"), integer_operand(1)}, 270},
      {337, {string_operand("x"), integer_operand(1), integer_operand(300)}, 217},
  };
  for (const Failing& c : failing) {
    SCOPED_TRACE(c.op);
    try {
      std::vector<uint8_t> code;
      code.push_back(uint8_t(c.args.size()));
      auto put = [&code](int32_t v) {
        for (int i = 0; i < 4; ++i) code.push_back(uint8_t(uint32_t(v) >> (8 * i)));
      };
      for (int32_t a : c.args) put(a);
      put(string_operand(""));
      interp::intrinsic_call(c.op, code.data());
      ADD_FAILURE() << "no error";
    } catch (const runtime::RunError& e) {
      EXPECT_EQ(e.status(), c.status);
    }
  }
}

}  // namespace
}  // namespace tv::builtins
