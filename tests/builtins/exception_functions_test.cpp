// Exception look-ups over the status table, and GETVALUE$.
#include <gtest/gtest.h>

#include <string>

#include "call_support.h"
#include "interp/status_table.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

class ExceptionFunctionTest : public testing::CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
    interp::init_status_table();
    install_intrinsics();
  }
  std::string text_call(int op, std::initializer_list<int32_t> args) {
    const int32_t r = string_operand("old");
    call(op, args, r);
    return string_at(r);
  }
  int int_call(int op, std::initializer_list<int32_t> args) {
    const int32_t r = integer_operand(-99);
    call(op, args, r);
    return integer_at(r);
  }
};

TEST_F(ExceptionFunctionTest, NamesNumbersAndTexts) {
  const interp::STATUS_ENTRY* row = interp::status$row_by_number(status::DIVBY0);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->exception, 0);
  EXPECT_EQ(int_call(176, {string_operand("divby0")}), row->exception);  // EXCEPTIONTYPE, any case
  EXPECT_EQ(int_call(181, {string_operand("DIVBY0")}), row->exception);  // EXTYPE(name)
  EXPECT_EQ(text_call(175, {integer_operand(row->exception)}), "DIVBY0");  // EXCEPTIONNAME$
  EXPECT_EQ(text_call(175, {integer_operand(0)}), "");
  EXPECT_EQ(text_call(180, {integer_operand(row->exception)}), "Division by zero");  // EXTEXT$
  EXPECT_EQ(text_call(180, {integer_operand(0)}), "");
  for (int op : {176, 181}) {
    SCOPED_TRACE(op);
    try {
      int_call(op, {string_operand("NO_SUCH_NAME")});
      ADD_FAILURE() << "no error";
    } catch (const runtime::RunError& e) {
      EXPECT_EQ(e.status(), status::BADEXNAME);
    }
  }
}

TEST_F(ExceptionFunctionTest, LastErrorDefaults) {
  interp::last$error_number() = status::DIVBY0;
  const interp::STATUS_ENTRY* row = interp::status$row_by_number(status::DIVBY0);
  EXPECT_EQ(int_call(181, {}), row->exception);
  EXPECT_EQ(text_call(180, {}), "Division by zero");
  interp::last$error_number() = 0;
}

TEST_F(ExceptionFunctionTest, GetValueIsGetWordWithItsDefaultSet) {
  word_table_reset();
  EXPECT_EQ(text_call(196, {string_operand("  one, two;three  "), integer_operand(3)}), "three");
  EXPECT_EQ(side_result(), 12);
}

}  // namespace
}  // namespace tv::builtins
