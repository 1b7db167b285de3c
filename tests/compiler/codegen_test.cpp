// The expression code generator, the checks that feed it and the assignment
// and PRINT parsers: statements compiled from text, their instructions read
// back as operation names, and the errors they report.
#include "compiler/codegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "compiler/assign_parser.h"
#include "compiler/expr_check.h"
#include "compiler/expr_code.h"
#include "compiler/pcode_operands.h"
#include "compiler/print_parser.h"
#include "runtime/signal_error.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class CodegenTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;  // a program line, not the prompt
    install_expression_compiler();
    install_assignment_parsers();
    install_print_parsers();
    set_fold_evaluator(nullptr);
  }
  void TearDown() override {
    set_expression_compiler(nullptr);
    CompilerTest::TearDown();
  }

  // Compiles one statement; the pending instructions as text: an expression
  // instruction as "[op,op,...]", any other instruction by its opcode.
  std::string compile(const std::string& text, int* result = nullptr) {
    start_line(text);
    const int r = compile$statement();
    if (result) *result = r;
    std::string out;
    for (PCODE_INSTR* i : pending_instructions()) {
      if (!out.empty()) out += ' ';
      if (i->opcode != 37) {
        out += std::to_string(i->opcode);
        continue;
      }
      out += '[';
      const unsigned char* p = i->operands;
      for (bool first = true;; first = false) {
        int16_t op;
        std::memcpy(&op, p, 2);
        if (op == EX_exprdone) break;
        if (!first) out += ',';
        out += op <= kExprLastInlineOp ? kExprOpNames[op] : "fn" + std::to_string(op - kExprFirstBuiltinOp);
        const size_t size = expr_op_size(p);
        EXPECT_GT(size, 0u) << "operation " << op;
        if (size == 0) break;
        p += size;
      }
      out += ']';
    }
    return out;
  }

  int32_t ref_of(const std::string& name) {
    int32_t index = 0;
    EXPECT_EQ(symtab$search(current_program().symbols, name, index), 1) << name;
    return current_program().symbols.index[static_cast<size_t>(index)];
  }
};

TEST_F(CodegenTest, OperationsChosenForExpressions) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"A% = B% + 1%", "[addliti] 201"},          // literal inline, no load
      {"A% = 1% - B%", "[subliti1] 201"},         // literal on the left
      {"A% = B% - 1%", "[subliti2] 201"},         // minus comes back from the negated literal
      {"A% = (-B%) * (-C%)", "[timesi] 201"},     // two negations cancel
      {"A% = X% + -Y%", "[minusi] 201"},          // x + (-y) is x - y
      {"A% = -X% + Y%", "[minusi] 201"},          // (-x) + y is y - x
      {"A% = -X%", "[uminusi] 201"},
      {"A% = B%", "201"},                          // a plain variable needs no code
      {"A = 1", "[getlitf] 201"},                  // REAL literal loaded for the store
      {"A% = 7% / 2%", "[getliti,divliti1] 201"},  // no folding without an evaluator
      {"A = I% + 1.5", "[itof,addlitf] 201"},
      {"A% = I% < R", "[itof,lssf] 201"},
      {"A% = X AND 1.5", "[getlitf,ftoi,ftoi,andi] 201"},  // constant first
      {"A% = NOT (B% < C%)", "[geqi] 201"},
      {"A% = NOT NOT B%", "[noti,noti] 201"},  // NOT NOT 5 is 1, not 5
      {"A% = NOT NOT NOT B%", "[noti] 201"},   // NOT NOT of a truth value drops
      {"A% = NOT NOT (B% < C%)", "[lssi] 201"},
      {"A$ = B$ + C$", "[concat] 201"},
      {"A$ = B$ + \"x\"", "[concatlits2] 201"},
      {"A% = B$ = \"x\"", "[eqllits] 201"},
      {"A$ = B$(2%:3%)", "[getliti,getliti,getsub] 201"},
      {"A$ = B$(2:3)", "[getlitf,ftoi,getlitf,ftoi,getsub] 201"},  // plain numbers are REAL
      {"A = LEN(B$)", "[fn76] 201"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    captured().clear();
    int r = 0;
    EXPECT_EQ(compile(c.text, &r), c.code);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(captured().empty());
  }
}

TEST_F(CodegenTest, SimpleLetCarriesValueAndTarget) {
  EXPECT_EQ(compile("A% = B%"), "201");
  PCODE_INSTR* i = pending_instructions().back();
  SimpleLetOperands ops;
  std::memcpy(&ops, i->operands, sizeof ops);
  EXPECT_EQ(ops.value, ref_of("B%"));
  EXPECT_EQ(ops.target, ref_of("A%"));
  EXPECT_EQ(ops.constant_flag, 0);
  EXPECT_EQ(ops.store_constant, 0);
}

TEST_F(CodegenTest, TemporaryOfAnOperandReceivesTheResult) {
  // (B% + C%) * D%: the product goes into the sum's temporary.
  EXPECT_EQ(compile("A% = (B% + C%) * D%"), "[plusi,timesi] 201");
  const unsigned char* p = pending_instructions().front()->operands;
  int32_t sum_result, product_result;
  std::memcpy(&sum_result, p + 10, 4);
  std::memcpy(&product_result, p + 14 + 10, 4);
  EXPECT_EQ(sum_result, product_result);
}

TEST_F(CodegenTest, StringLiteralTemporaryHoldsItsTextAtOnce) {
  EXPECT_EQ(compile("A$ = \"hello\""), "[getlits] 201");
  const unsigned char* p = pending_instructions().front()->operands;
  int32_t r, n, mark;
  std::memcpy(&r, p + 2, 4);
  std::memcpy(&mark, p + 14, 4);
  std::memcpy(&n, p + 18, 4);
  EXPECT_EQ(mark, 12345);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 22), 5), "hello");
  auto* d = static_cast<runtime::DESC_S*>(symbol$record(r)->value);
  int32_t len = 0;
  char* text = nullptr;
  runtime::str$text(d, &len, &text);
  EXPECT_EQ(std::string(text, static_cast<size_t>(len)), "hello");
  int64_t sid;
  std::memcpy(&sid, p + 6, 8);
  EXPECT_EQ(sid, runtime::descriptor_serial(d));
}

TEST_F(CodegenTest, StatementErrors) {
  struct Case {
    const char* text;
    int status;
    const char* extra;
  } cases[] = {
      {"A% B%", tv::status::UNRECSTAT, ""},
      {"LSET I% = 1%", tv::status::NEEDSTRING, ""},
      {"A% = A$ + 1%", tv::status::DTPMISMATCH, "Cannot mix numbers and strings"},
      {"A$ = 1%", tv::status::DTPMISMATCH, ""},
      {"A% = Q(1)", tv::status::NODECLARE, "Q()"},
      {"A% = LEN(A$, B$)", tv::status::WRONGNUMARGS, "Expected 1 argument, but got 2"},
      {"RSET FILL \"*\" A$ = B$", tv::status::EXPCOLON, ""},
      {"I%+", tv::status::SYNERR, "variable++ is missing the second '+'"},
      {"I%++ 5", tv::status::SYNERR, "Variable++ badly formed"},
      {"PRINT 1 2", tv::status::EXPCOMMASEMI, ""},
      {"PRINT #1, #2, #3, #4: 1", tv::status::SYNERR, ""},
      {"MESSAGE ERROR 1", tv::status::EXPCOLON, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    captured().clear();
    int r = 1;
    compile(c.text, &r);
    EXPECT_EQ(r, 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured()[0].status, c.status);
    EXPECT_EQ(captured()[0].extra, c.extra);
    // Nothing of the statement is left but the compile-error instruction.
    auto list = pending_instructions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->opcode, OP_CMPERR);
  }
}

TEST_F(CodegenTest, IncrementOfAStringIsRefused) {
  // The dispatcher sends only plain names here; the parser itself refuses strings.
  start_line("S$++");
  EXPECT_EQ(compile$increment(), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::DTPMISMATCH);
  EXPECT_EQ(captured()[0].extra, "Expected a numeric variable");
}

TEST_F(CodegenTest, IncrementInstruction) {
  EXPECT_EQ(compile("I%++"), "143");
  const unsigned char* p = pending_instructions().back()->operands;
  EXPECT_EQ(p[0], 1);
  int32_t ref;
  std::memcpy(&ref, p + 4, 4);
  EXPECT_EQ(ref, ref_of("I%"));
}

TEST_F(CodegenTest, JustifiedAssignmentWithFill) {
  EXPECT_EQ(compile("RSET FILL \"*\": A$ = B$"), "[getlits] 91");
  PCODE_INSTR* i = pending_instructions().back();
  const unsigned char* p = i->operands;
  int32_t value, fill, target;
  std::memcpy(&value, p, 4);
  EXPECT_EQ(value, ref_of("B$"));
  EXPECT_EQ(p[4], TC_FILL);
  std::memcpy(&fill, p + 5, 4);
  EXPECT_NE(fill, -1);
  EXPECT_EQ(p[9], TC_REF_RSET);
  std::memcpy(&target, p + 10, 4);
  EXPECT_EQ(target, ref_of("A$"));
  EXPECT_EQ(p[14], TC_END);
}

TEST_F(CodegenTest, LsetTargetCode) {
  EXPECT_EQ(compile("LSET A$ = B$"), "89");
  const unsigned char* p = pending_instructions().back()->operands;
  EXPECT_EQ(p[4], TC_REF_LSET);
  EXPECT_EQ(p[9], TC_END);
}

TEST_F(CodegenTest, SubstringTargetSelectsNarrowsAndStores) {
  EXPECT_EQ(compile("A$(2%:3%) = B$"), "[getliti,getliti] 34");
  const unsigned char* p = pending_instructions().back()->operands;
  EXPECT_EQ(p[4], TC_SELECT_STRING);
  EXPECT_EQ(p[9], TC_NARROW);
  EXPECT_EQ(p[18], TC_WINDOW_STORE);
  EXPECT_EQ(p[19], TC_END);
}

TEST_F(CodegenTest, PrintItemsAndSeparators) {
  struct Case {
    const char* text;
    const char* code;
    std::vector<int> separators;  // of the item instructions
  } cases[] = {
      {"PRINT", "32 33", {2}},
      {"PRINT A%; B%,", "32 33 33", {0, 1}},
      {"PRINT \"x\"", "32 [getlits] 33", {2}},
      {"PRINT , 1%", "32 33 [getliti] 33", {1, 2}},
      {"PRINT A% ELSE", "32 33", {2}},
      {"PRINT ; A%", "32 33 33", {0, 2}},  // a leading ";" is an empty item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    EXPECT_EQ(compile(c.text), c.code);
    std::vector<int> seps;
    for (PCODE_INSTR* i : pending_instructions())
      if (i->opcode == kOpPrintItem) seps.push_back(operands_of<PrintItemOperands>(i)->end_mode);
    EXPECT_EQ(seps, c.separators);
  }
}

TEST_F(CodegenTest, PrintSetUpCarriesChannelsAndCopies) {
  EXPECT_EQ(compile("PRINT #1%, #2%: A%"), "[getliti] [getliti] 32 33");
  auto list = pending_instructions();
  auto* s = operands_of<StartPrintOperands>(list[2]);
  auto* item = operands_of<PrintItemOperands>(list[3]);
  EXPECT_NE(s->channel[0], -1);
  EXPECT_NE(s->channel[1], -1);
  EXPECT_EQ(s->channel[2], -1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(item->channel[k], s->channel[k]);
  EXPECT_EQ(item->value, ref_of("A%"));
  EXPECT_EQ(item->dtype, 1);
}

TEST_F(CodegenTest, MessageInstructions) {
  EXPECT_EQ(compile("MESSAGE ERROR: \"a\"; 1%"), "137 [getlits] 138 [getliti] 138 139");
  EXPECT_EQ(pending_instructions().front()->operands[4], 1);  // ERROR bit
}

// The checks on hand-built trees: regrouping of commutative operators and
// the negation moving onto a literal.
TEST_F(CodegenTest, ChecksRegroupConstantsOfAProduct) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"2% * A% * 3%", "(* (* 2% 3%) A%)"},
      {"A% * 2% * B%", "(* 2% (* A% B%))"},
      {"-(2% * A%) * 3%", "(* (* 2%!u 3%) A%)"},
      {"A% - B%", "(+ A% B%!u)"},
      {"NOT (A% <= B%)", "(> A% B%)"},
      // INTEGER operands regrouped inside a REAL chain are multiplied as REAL;
      // a parenthesised INTEGER product stays one (converted) operand.
      {"X * 2147483647% * 3%", "(* (* (i2r 2147483647%) (i2r 3%)) X)"},
      {"2.5 * A% * B%", "(* 2.5 (* (i2r A%) (i2r B%)))"},
      {"(A% * B%) * X", "(* X (i2r (* B% A%)))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    start_line(c.text);
    expr$error_count() = 0;
    EXPR_NODE* tree = expr$parse(current_token(), 0);
    ASSERT_NE(tree, nullptr);
    verify$expression(tree);
    EXPECT_EQ(expr$error_count(), 0);
    EXPECT_EQ(expr_dump(tree), c.tree);
    expr$free_tree(tree);
  }
}

TEST_F(CodegenTest, ConstantProductFoldedThroughTheEvaluator) {
  // A stand-in evaluator that knows the one operation the folded subtree needs.
  set_fold_evaluator([](PCODE_INSTR* instr) {
    const unsigned char* p = instr->operands;
    int16_t op;
    std::memcpy(&op, p, 2);
    ASSERT_EQ(op, EX_getliti);
    int32_t r, lit, r2;
    std::memcpy(&r, p + 2, 4);
    std::memcpy(&lit, p + 6, 4);
    std::memcpy(&op, p + 10, 2);
    ASSERT_EQ(op, EX_mulliti);
    int32_t a, b;
    std::memcpy(&a, p + 12, 4);
    std::memcpy(&b, p + 16, 4);
    std::memcpy(&r2, p + 20, 4);
    EXPECT_EQ(a, r);
    const int32_t v = lit * b;
    std::memcpy(symbol$record(r2)->value, &v, 4);
  });
  EXPECT_EQ(compile("A% = B% * 2% * 3%"), "[mulliti] 201");
  const unsigned char* p = pending_instructions().front()->operands;
  int32_t lit;
  std::memcpy(&lit, p + 6, 4);
  EXPECT_EQ(lit, 6);
}

TEST_F(CodegenTest, FoldingErrorIsACompileErrorOfTheLine) {
  set_fold_evaluator([](PCODE_INSTR*) { throw runtime::RunError(tv::status::DIVBY0, ""); });
  int r = 1;
  compile("A% = 1% / 0%", &r);
  EXPECT_EQ(r, 0);
  ASSERT_FALSE(captured().empty());
  EXPECT_EQ(captured()[0].status, tv::status::DIVBY0);
}

TEST_F(CodegenTest, OperationSizesCoverEveryInlineOperation) {
  for (int op = 0; op <= kExprLastInlineOp; ++op) {
    SCOPED_TRACE(kExprOpNames[op]);
    unsigned char code[64] = {};
    int16_t v = static_cast<int16_t>(op);
    std::memcpy(code, &v, 2);
    EXPECT_GE(expr_op_size(code), 2u);
  }
  unsigned char call[16] = {};
  int16_t v = 200;
  std::memcpy(call, &v, 2);
  call[2] = 2;
  EXPECT_EQ(expr_op_size(call), 2u + 1 + 4 * 3);
}

}  // namespace
}  // namespace tv::compiler

namespace tv::compiler {
namespace {

// Random expressions of every operator, literal kind and variable type:
// each statement either compiles into expression code that walks cleanly to
// exprdone, or reports a compile error; nothing else (no crash, no leak under
// the sanitizers). The seed is printed; TV_SEED replays one.
class CodegenRandomTest : public CodegenTest {
 protected:
  std::mt19937 rng;
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool numeric_only = false;  // no string leaves: most statements then compile
  std::string operand() {
    static const char* const kLeaves[] = {"1%", "7%", "0%", "2.5", "10", ".1", "I%", "J%",
                                          "X",  "Y",  "-3%", "1E2", "\"ab\"", "\"\"", "S$", "T$"};
    return kLeaves[pick(numeric_only ? 12 : 16)];
  }
  std::string expr(int depth) {
    if (depth == 0 || pick(3) == 0) return operand();
    static const char* const kBinary[] = {"+", "-", "*", "/", "^", "&", "=", "<", ">", "<=", ">=", "<>",
                                          " AND ", " OR ", " XOR ", " EQV ", " IMP "};
    switch (pick(5)) {
      case 0: return "-" + expr(depth - 1);
      case 1: return "NOT " + expr(depth - 1);
      case 2: return "(" + expr(depth - 1) + ")";
      default: return expr(depth - 1) + kBinary[pick(17)] + expr(depth - 1);
    }
  }
};

TEST_F(CodegenRandomTest, StatementsCompileOrReport) {
  const char* env = std::getenv("TV_SEED");
  const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("CodegenRandomTest seed %u (replay with TV_SEED=%u)\n", seed, seed);
  rng.seed(seed);
  static const char* const kForms[] = {"I% = ", "X = ", "S$ = ", "PRINT ", "LSET S$ = "};
  for (int i = 0; i < 400; ++i) {
    numeric_only = i % 2 == 0;
    const std::string text = std::string(kForms[pick(numeric_only ? 2 : 5)]) + expr(4);
    SCOPED_TRACE(text);
    compile$discard_line();
    captured().clear();
    temp$start_statement(true);
    int r = -1;
    start_line(text);
    try {
      r = compile$statement();
    } catch (const std::exception& e) {
      FAIL() << "internal failure \"" << e.what() << "\" compiling " << text;
    }
    ASSERT_TRUE(r == 0 || r == 1);
    if (r == 0) {
      EXPECT_FALSE(captured().empty());
      continue;
    }
    for (PCODE_INSTR* instr : pending_instructions()) {
      if (instr->opcode != 37) continue;
      const unsigned char* p = instr->operands;
      for (int n = 0; n < 10000; ++n) {
        int16_t op;
        std::memcpy(&op, p, 2);
        if (op == EX_exprdone) break;
        const size_t size = expr_op_size(p);
        ASSERT_GT(size, 0u);
        p += size;
      }
    }
  }
}

}  // namespace
}  // namespace tv::compiler

namespace tv::compiler {
namespace {

// A dynamic variable: no literal forms beside it, and stores through the
// dynamic target code.
TEST_F(CodegenTest, DynamicOperandsUsePlainForms) {
  int32_t ref = 0;
  SYMBOL_REC* d = symbol$find_or_add("D", kDynamic, ref, false, false, kModeSource);
  d->storage_kind = kStorageScalar;
  alloc$variable(symbol$record(ref));
  EXPECT_EQ(compile("A% = D = \"x\""), "[getlits,eqld] 201");
  compile$discard_line();
  EXPECT_EQ(compile("D = 1%"), "[getliti] 34");
  const unsigned char* p = pending_instructions().back()->operands;
  EXPECT_EQ(p[4], TC_REF_DYNAMIC);
  int32_t target;
  std::memcpy(&target, p + 5, 4);
  EXPECT_EQ(target, ref);
  EXPECT_EQ(p[9], TC_END);
}

}  // namespace
}  // namespace tv::compiler

namespace tv::compiler {
namespace {

TEST_F(CodegenTest, ArrayElementsFetchAndStore) {
  int32_t ref = 0;
  SYMBOL_REC* z = symbol$find_or_add("Z%", kInteger, ref, false, false, kModeSource);
  z->storage_kind = kStorageArray;
  z->dimensions = 1;
  EXPECT_EQ(compile("A% = Z%(I%)"), "[setaryadr,getint] 201");
  compile$discard_line();
  // The value first, then the subscripts of the target, then the store.
  EXPECT_EQ(compile("Z%(I%) = 5%"), "[getliti] 34");
  const unsigned char* p = pending_instructions().back()->operands;
  EXPECT_EQ(p[4], TC_SELECT_ELEMENT);
  int32_t array, subscript;
  std::memcpy(&array, p + 5, 4);
  EXPECT_EQ(array, ref);
  EXPECT_EQ(p[9], 1);
  std::memcpy(&subscript, p + 10, 4);
  EXPECT_EQ(subscript, ref_of("I%"));
  EXPECT_EQ(p[14], TC_STORE_INTEGER);
  EXPECT_EQ(p[15], TC_END);
  compile$discard_line();
  captured().clear();
  int r = 1;
  compile("A% = Z%(1%, 2%)", &r);
  EXPECT_EQ(r, 0);
  ASSERT_FALSE(captured().empty());
  EXPECT_EQ(captured()[0].status, tv::status::WRONGNUMDIMS);
  compile$discard_line();
  captured().clear();
  compile("A% = Z%", &r);
  ASSERT_FALSE(captured().empty());
  EXPECT_EQ(captured()[0].status, tv::status::CANTBESCALAR);
}

}  // namespace
}  // namespace tv::compiler
