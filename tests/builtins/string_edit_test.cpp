// EDIT$'s option passes and char$upcase.
#include "builtins/string_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "call_support.h"
#include "runtime/signal_error.h"

namespace tv::builtins {
namespace {

TEST(StringEdit, OptionPasses) {
  using S = std::string;
  struct Case {
    S in;
    int options;
    S out;
  };
  const Case cases[] = {
      {"a b\tc", 2, "abc"},
      {"a   b", 16, "a b"},
      {"  ab  ", 8 + 128, "ab"},
      {"say \"hi\" now", 32 + 256, "SAY \"hi\" NOW"},
      {"a b \"c d\" e", 2 + 256, "ab\"c d\"e"},
      {"l1\r\nl2", 4, "l1l2"},
      {S("a\0\x1b\x7f\fb", 6), 4, "ab"},
      {"a[1]", 64, "a(1)"},
      {"a[\"[\"]", 64 + 256, "a(\"[\")"},
      {"any text", 1, "any text"},
      {"", 255, ""},
      {"x \"open", 32 + 256, "X \"open"},  // an unpartnered quote protects the rest
      {"a\t \tb", 16, "a b"},
      {"  a  ", 16, " a "},
      {" x ", 2 + 8 + 128, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " / " + std::to_string(c.options));
    EXPECT_EQ(text_edit(c.in, c.options), c.out);
  }
}

TEST(StringEdit, CharUpcase) {
  EXPECT_EQ(char$upcase(233), 201);
  EXPECT_EQ(char$upcase(247), 247);
  EXPECT_EQ(char$upcase(250), 250);
  EXPECT_EQ(char$upcase('q'), 'Q');
  EXPECT_EQ(char$upcase('Q'), 'Q');
}

class EditFunctionTest : public testing::CallFixture {};

TEST_F(EditFunctionTest, HandlerAndItsThirdArgument) {
  install_intrinsics();
  const int32_t r = string_operand("old");
  call(166, {string_operand("  a   b  "), integer_operand(8 + 16 + 128)}, r);
  EXPECT_EQ(string_at(r), "a b");
  call(166, {string_operand("same"), integer_operand(0)}, r);
  EXPECT_EQ(string_at(r), "same");
  try {
    call(166, {string_operand("x"), integer_operand(0), string_operand("y")}, r);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 270);
  }
}

}  // namespace
}  // namespace tv::builtins
