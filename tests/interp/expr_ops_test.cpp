// The evaluator's operation numbers and the code generator's come from the
// same list (compiler/expr_ops.inc): every name must carry the same number on
// both sides, or compiled code would run the wrong operation.
#include <gtest/gtest.h>

#include "compiler/expr_code.h"
#include "interp/evaluator.h"

namespace tv::interp {
namespace {

#define TV_EXPR_OP(number, name, layout) \
  static_assert(int{eval_op::name} == int{compiler::EX_##name} && int{eval_op::name} == (number), #name);
#include "compiler/expr_ops.inc"
#undef TV_EXPR_OP

TEST(ExprOps, EvaluatorAndGeneratorAgreeOnEveryOperation) {
  EXPECT_EQ(int{eval_op::kLastInlineOp}, compiler::kExprLastInlineOp);
  EXPECT_EQ(int{eval_op::kLastBuiltinOp}, compiler::kExprLastBuiltinOp);
}

}  // namespace
}  // namespace tv::interp
