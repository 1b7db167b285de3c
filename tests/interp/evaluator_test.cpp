// The expression-code evaluator over hand-built code: INTEGER arithmetic with
// wrap-around and its errors, REAL exactness, literal forms, strings, dynamic
// operands, conversions and the built-in call.
#include "interp/evaluator.h"

#include <gtest/gtest.h>

#include <climits>

#include "exec_fixture.h"
#include "interp/intrinsic_call.h"
#include "runtime/shared_routines.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using namespace eval_op;
using testing::Bytes;
using testing::ExecTest;
using numeric::REAL;

class Evaluator : public ExecTest {};

constexpr REAL R(int64_t w, int64_t f = 0) { return REAL{w, f}; }

TEST_F(Evaluator, IntegerOperations) {
  struct Case {
    const char* what;
    int16_t op;
    int32_t a, b;
    int32_t want;   // when status is 0
    int status;
  } cases[] = {
      {"7 / 2", divi, 7, 2, 3, 0},
      {"-7 / 2 truncates toward zero", divi, -7, 2, -3, 0},
      {"max + 1 wraps", plusi, INT_MAX, 1, INT_MIN, 0},
      {"min - 1 wraps", minusi, INT_MIN, 1, INT_MAX, 0},
      {"product wraps", timesi, 65536, 65536, 0, 0},
      {"x / 0", divi, 5, 0, 0, status::DIVBY0},
      {"min / -1 overflows", divi, INT_MIN, -1, 0, status::INTERR},
      {"zero-safe 5 / 0", div0i, 5, 0, 0, 0},
      {"zero-safe 9 / 2", div0i, 9, 2, 4, 0},
      {"zero-safe min / -1 overflows", div0i, INT_MIN, -1, 0, status::INTERR},
      {"2 ^ -1", expi, 2, -1, 0, 0},
      {"2 ^ 10", expi, 2, 10, 1024, 0},
      {"-2 ^ 3", expi, -2, 3, -8, 0},
      {"2 ^ 31 overflows", expi, 2, 31, 0, status::INTERR},
      {"0 ^ -1 overflows", expi, 0, -1, 0, status::INTERR},
      {"6 AND 3", andi, 6, 3, 2, 0},
      {"6 OR 3", ori, 6, 3, 7, 0},
      {"6 XOR 3", xori, 6, 3, 5, 0},
      {"3 EQV 3", eqvi, 3, 3, 1, 0},
      {"3 EQV 4", eqvi, 3, 4, 0, 0},
      {"0 IMP 0", impi, 0, 0, 1, 0},
      {"1 IMP 0", impi, 1, 0, 0, 0},
      {"5 IMP 7", impi, 5, 7, 1, 0},
      {"1 < 2", lssi, 1, 2, 1, 0},
      {"2 <= 2", leqi, 2, 2, 1, 0},
      {"-1 > 0", gtri, -1, 0, 0, 0},
      {"3 >= 4", geqi, 3, 4, 0, 0},
      {"3 <> 4", neqi, 3, 4, 1, 0},
      {"3 = 3", eqli, 3, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t a = int_var("A%", c.a), b = int_var("B%", c.b), r = int_var("R%", -99);
    EXPECT_EQ(run(Bytes().op(c.op, {a, b, r}).done()), c.status);
    EXPECT_EQ(get_int(r), c.status == 0 ? c.want : -99);  // a raised error stores nothing
  }
}

TEST_F(Evaluator, IntegerUnaryOperations) {
  struct Case {
    int16_t op;
    int32_t a, want;
  } cases[] = {{uminusi, 5, -5}, {uminusi, INT_MIN, INT_MIN}, {uplusi, 7, 7}, {noti, 5, 0}, {noti, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t a = int_var("A%", c.a), r = int_var("R%", 0);
    EXPECT_EQ(run(Bytes().op(c.op, {a, r}).done()), 0);
    EXPECT_EQ(get_int(r), c.want);
  }
}

TEST_F(Evaluator, IntegerLiteralForms) {
  struct Case {
    int16_t op;
    int32_t first, second;  // literal where the form puts it
    bool literal_first;
    int32_t want;
  } cases[] = {
      {addliti, 40, 2, false, 42}, {mulliti, 6, 7, false, 42},   {subliti1, 10, 3, true, 7},
      {subliti2, 10, 3, false, 7}, {divliti1, 9, 2, true, 4},    {divliti2, 9, 2, false, 4},
      {lssliti1, 1, 2, true, 1},   {lssliti2, 1, 2, false, 1},   {gtrliti1, 1, 2, true, 0},
      {impliti1, 1, 0, true, 0},   {impliti2, 0, 1, false, 1},   {expliti2, 3, 2, false, 9},
      {eqlliti, 4, 4, false, 1},   {neqliti, 4, 4, false, 0},    {div0liti2, 4, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t v = int_var("V%", c.literal_first ? c.second : c.first), r = int_var("R%", 0);
    Bytes code;
    code.i16(c.op);
    if (c.literal_first) code.i32(c.first).i32(v);
    else code.i32(v).i32(c.second);
    code.i32(r).done();
    EXPECT_EQ(run(code), 0);
    EXPECT_EQ(get_int(r), c.want);
  }
  const int32_t v = int_var("Z%", 0), r = int_var("R%", 0);
  EXPECT_EQ(run(Bytes().i16(divliti1).i32(1).i32(v).i32(r).done()), status::DIVBY0);
}

TEST_F(Evaluator, RealArithmeticIsExact) {
  struct Case {
    const char* what;
    int16_t op;
    REAL a, b, want;
    int status;
  } cases[] = {
      {"0.1 + 0.2", plusf, R(0, 1000000000000000), R(0, 2000000000000000), R(0, 3000000000000000), 0},
      {"1 - 1.5", minusf, R(1), R(1, 5000000000000000), R(0, -5000000000000000), 0},
      {"2 / 3", divf, R(2), R(3), R(0, 6666666666666666), 0},
      {"-2 / 3", divf, R(-2), R(3), R(0, -6666666666666666), 0},
      {"-1.5 * 3", timesf, R(-1, -5000000000000000), R(3), R(-4, -5000000000000000), 0},
      {"x / 0", divf, R(1), R(0), R(0), status::DIVBY0},
      {"zero-safe x / 0", div0f, R(1), R(0), R(0), 0},
      {"2 ^ 3", expf, R(2), R(3), R(8), 0},
      {"0 ^ -1", expf, R(0), R(-1), R(0), status::EXPZERONEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t a = real_var("A", c.a), b = real_var("B", c.b), r = real_var("R", R(0));
    EXPECT_EQ(run(Bytes().op(c.op, {a, b, r}).done()), c.status);
    if (c.status == 0) {
      EXPECT_EQ(get_real(r), c.want);
    }
  }
}

TEST_F(Evaluator, RealComparisonsAndLiterals) {
  const int32_t a = real_var("A", R(2, 5000000000000000)), r = int_var("R%", -1);
  EXPECT_EQ(run(Bytes().i16(lsslitf2).i32(a).real(R(3)).i32(r).done()), 0);
  EXPECT_EQ(get_int(r), 1);  // 2.5 < 3
  EXPECT_EQ(run(Bytes().i16(gtrlitf1).real(R(3)).i32(a).i32(r).done()), 0);
  EXPECT_EQ(get_int(r), 1);  // 3 > 2.5
  const int32_t s = real_var("S", R(0));
  EXPECT_EQ(run(Bytes().i16(sublitf1).real(R(10)).i32(a).i32(s).done()), 0);
  EXPECT_EQ(get_real(s), R(7, 5000000000000000));
  EXPECT_EQ(run(Bytes().i16(uminusf).i32(a).i32(s).done()), 0);
  EXPECT_EQ(get_real(s), R(-2, -5000000000000000));
}

TEST_F(Evaluator, ConversionsBetweenIntegerAndReal) {
  struct Case {
    REAL from;
    int32_t want;
    int status;
  } cases[] = {{R(2, 5000000000000000), 3, 0},   {R(-2, -5000000000000000), -3, 0},
               {R(2, 4000000000000000), 2, 0},   {R(0, -7000000000000000), -1, 0},
               {R(0, -3000000000000000), 0, 0},  {R(2147483647), INT_MAX, 0},
               {R(2147483648LL), 0, status::INTERR}, {R(-4294967296LL), 0, status::INTERR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.whole);
    const int32_t f = real_var("F", c.from), r = int_var("R%", 0);
    EXPECT_EQ(run(Bytes().op(ftoi, {f, r}).done()), c.status);
    if (c.status == 0) {
      EXPECT_EQ(get_int(r), c.want);
    }
  }
  const int32_t i = int_var("I%", -42), f = real_var("G", R(9));
  EXPECT_EQ(run(Bytes().op(itof, {i, f}).done()), 0);
  EXPECT_EQ(get_real(f), R(-42));
}

TEST_F(Evaluator, LiteralLoads) {
  const int32_t i = int_var("I%", 0), f = real_var("F", R(0)), s = str_var("S$", "");
  Bytes code;
  code.op(getliti, {i}).i32(123).op(getlitf, {f}).real(R(1, 2500000000000000));
  code.op(getlits, {s}).i64(777777).i32(12345).text("hello").done();
  EXPECT_EQ(run(code), 0);
  EXPECT_EQ(get_int(i), 123);
  EXPECT_EQ(get_real(f), R(1, 2500000000000000));
  EXPECT_EQ(get_str(s), "hello");
  EXPECT_EQ(desc(s)->SID, 777777);
  // While the temporary carries the literal's SID it is not copied again.
  desc(s)->text[0] = 'j';
  EXPECT_EQ(run(Bytes().op(getlits, {s}).i64(777777).i32(12345).text("hello").done()), 0);
  EXPECT_EQ(get_str(s), "jello");
  runtime::desc$new_sid(desc(s));
  EXPECT_EQ(run(Bytes().op(getlits, {s}).i64(777777).i32(12345).text("hello").done()), 0);
  EXPECT_EQ(get_str(s), "hello");
}

TEST_F(Evaluator, StringConcatenationAndSubstring) {
  const int32_t a = str_var("A$", "abc"), b = str_var("B$", "de"), r = str_var("R$", "");
  EXPECT_EQ(run(Bytes().op(concat, {a, b, r}).done()), 0);
  EXPECT_EQ(get_str(r), "abcde");
  EXPECT_EQ(run(Bytes().op(concatlits1, {a, r}).text(">>").done()), 0);
  EXPECT_EQ(get_str(r), ">>abc");
  EXPECT_EQ(run(Bytes().op(concatlits2, {a, r}).text("!").done()), 0);
  EXPECT_EQ(get_str(r), "abc!");
  EXPECT_EQ(run(Bytes().op(concatlits2, {a, r}).text("").done()), 0);
  EXPECT_EQ(get_str(r), "abc");
  const int32_t s = int_var("S%", 2), e = int_var("E%", 3);
  EXPECT_EQ(run(Bytes().op(getsub, {a, s, e, r}).done()), 0);
  EXPECT_EQ(get_str(r), "bc");
}

TEST_F(Evaluator, StringComparisons) {
  struct Case {
    const char* what;
    int16_t op;
    std::string a, b;
    int32_t want;
  } cases[] = {
      {"abc = abc+blank is false (lengths differ)", eqls, "abc", "abc ", 0},
      {"abc < abc+blank (NUL before blank)", lsss, "abc", "abc ", 1},
      {"abc <> abd", neqs, "abc", "abd", 1},
      {"b > abc", gtrs, "b", "abc", 1},
      {"empty = empty", eqls, "", "", 1},
      {"byte 233 orders before a (signed)", lsss, "\xE9", "a", 1},
      {"abc <= abc", leqs, "abc", "abc", 1},
      {"ab >= abc", geqs, "ab", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t a = str_var("A$", c.a), b = str_var("B$", c.b), r = int_var("R%", -1);
    EXPECT_EQ(run(Bytes().op(c.op, {a, b, r}).done()), 0);
    EXPECT_EQ(get_int(r), c.want);
  }
}

TEST_F(Evaluator, StringLiteralComparisons) {
  struct Case {
    int16_t op;
    std::string var, lit;
    int32_t want;
  } cases[] = {{eqllits, "abc", "abc", 1}, {eqllits, "abc", "ab", 0}, {neqlits, "", "", 0},
               {lsslits1, "b", "a", 1},    {lsslits2, "b", "a", 0},   {gtrlits2, "b", "a", 1},
               {leqlits1, "a", "a", 1},    {geqlits2, "a", "b", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const int32_t v = str_var("V$", c.var), r = int_var("R%", -1);
    EXPECT_EQ(run(Bytes().op(c.op, {v, r}).text(c.lit).done()), 0);
    EXPECT_EQ(get_int(r), c.want);
  }
}

TEST_F(Evaluator, DynamicOperands) {
  // A holds the text 12.
  {
    SCOPED_TRACE("dyn text + dyn INTEGER concatenates");
    const int32_t a = dyn_str("A", "12"), b = dyn_int("B", 3), r = var("R", 0);
    EXPECT_EQ(run(Bytes().op(plusd, {a, b, r}).done()), 0);
    EXPECT_EQ(dyn_type(r), 3);
    EXPECT_EQ(get_str(r), "123");
    EXPECT_EQ(eval$dynamic_type, 3);
  }
  {
    SCOPED_TRACE("dyn text + declared INTEGER is REAL");
    const int32_t a = dyn_str("A", "12"), b = int_var("B%", 3), r = var("R", 0);
    EXPECT_EQ(run(Bytes().op(plusd, {a, b, r}).done()), 0);
    EXPECT_EQ(dyn_type(r), 2);
    EXPECT_EQ(get_real(r), R(15));
  }
  {
    SCOPED_TRACE("dyn text - dyn INTEGER");
    const int32_t a = dyn_str("A", "12"), b = dyn_int("B", 3), r = var("R", 0);
    EXPECT_EQ(run(Bytes().op(minusd, {a, b, r}).done()), status::DYNDTPMISMATCH);
  }
  {
    SCOPED_TRACE("dyn text 10 > dyn INTEGER 9 compares as REAL");
    const int32_t a = dyn_str("A", "10"), b = dyn_int("B", 9), r = int_var("R%", -1);
    EXPECT_EQ(run(Bytes().op(gtrd, {a, b, r}).done()), 0);
    EXPECT_EQ(get_int(r), 1);
  }
  {
    SCOPED_TRACE("a text that is not a number");
    const int32_t a = dyn_str("A", "xyz"), b = dyn_int("B", 9), r = int_var("R%", -1);
    EXPECT_EQ(run(Bytes().op(eqld, {a, b, r}).done()), status::CVTERROR);
  }
  {
    SCOPED_TRACE("dyn INTEGER / dyn INTEGER by zero");
    const int32_t a = dyn_int("A", 1), b = dyn_int("B", 0), r = var("R", 0);
    EXPECT_EQ(run(Bytes().op(divd, {a, b, r}).done()), status::DIVBY0);
  }
  {
    SCOPED_TRACE("dyn INTEGER * dyn REAL into a declared INTEGER rounds");
    const int32_t a = dyn_int("A", 3), b = dyn_real("B", R(0, 5000000000000000)), r = int_var("R%", 0);
    EXPECT_EQ(run(Bytes().op(timesd, {a, b, r}).done()), 0);
    EXPECT_EQ(get_int(r), 2);  // 1.5 rounds away from zero
  }
  {
    SCOPED_TRACE("unary minus");
    const int32_t a = dyn_real("A", R(2, 5000000000000000)), r = var("R", 0);
    EXPECT_EQ(run(Bytes().op(uminusd, {a, r}).done()), 0);
    EXPECT_EQ(get_real(r), R(-2, -5000000000000000));
    const int32_t s = dyn_str("S", "1");
    EXPECT_EQ(run(Bytes().op(uminusd, {s, r}).done()), status::DYNDTPMISMATCH);
  }
}

TEST_F(Evaluator, DynamicFetchesAndTypeChanges) {
  const int32_t src = dyn_str("D", "42"), r = int_var("R%", 0);
  EXPECT_EQ(run(Bytes().op(getdyn, {r, src}).u8(1).done()), 0);
  EXPECT_EQ(get_int(r), 42);
  EXPECT_EQ(eval$dynamic_type, 1);
  EXPECT_EQ(run(Bytes().op(getdyntyp, {src}).done()), 0);
  EXPECT_EQ(eval$dynamic_type, 3);
  EXPECT_EQ(run(Bytes().op(cvtdyn, {src}).u8(2).done()), 0);
  EXPECT_EQ(dyn_type(src), 2);
  EXPECT_EQ(get_real(src), R(0));
  // setsctadr + getudf copies by the current dynamic type.
  const int32_t from = str_var("F$", "text"), to = str_var("T$", "");
  eval$dynamic_type = 3;
  EXPECT_EQ(run(Bytes().op(setsctadr, {from}).op(getudf, {to}).done()), 0);
  EXPECT_EQ(get_str(to), "text");
}

TEST_F(Evaluator, UnbuiltOperationsRaise270) {
  const int32_t a = int_var("A%", 0);
  EXPECT_EQ(run(Bytes().op(setaryadr, {a}).u8(0).done()), status::NOTYETSUP);
  EXPECT_EQ(run(Bytes().op(ufunc, {a}).u8(0).i32(a).done()), status::NOTYETSUP);
}

TEST_F(Evaluator, GetsetHandsTheElementAddressOnInEightBytes) {
  const int32_t from = int_var("F%", 5), t = real_var("T", {});
  EXPECT_EQ(run(Bytes().op(setsctadr, {from}).op(getset, {t}).done()), 0);
  void* addr = nullptr;
  std::memcpy(&addr, symbol_value(t), sizeof addr);
  EXPECT_EQ(addr, symbol_value(from));
}

TEST_F(Evaluator, BuiltinsRunThroughTheHandlerTableWithTheCursorRestored) {
  static IntrinsicHandler table[kIntrinsicSlots] = {};
  // Operation 200: result = argument 1 + argument 2.
  table[200] = []() -> uint8_t* {
    uint8_t* entry = expr$cursor;
    const int n = *expr$cursor++;
    int32_t sum = 0;
    for (int i = 0; i < n; ++i, expr$cursor += 4) sum += *static_cast<int32_t*>(operand_value(operand_reference(expr$cursor)));
    *static_cast<int32_t*>(operand_value(operand_reference(expr$cursor))) = sum;
    expr$cursor += 4;
    return entry;
  };
  set_intrinsic_handlers(table);
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  runtime::SymbolAreaHooks sh;
  static compiler::PROGRAM_CTX* g_ctx;
  g_ctx = &ctx;
  sh.program_symbol_area = [] { return reinterpret_cast<char*>(g_ctx->symbols.area.data()); };
  runtime::set_symbol_area_hooks(sh);
  const int32_t a = int_var("A%", 40), b = int_var("B%", 2), r = int_var("R%", 0), s = int_var("S%", 0);
  uint8_t* const outer = reinterpret_cast<uint8_t*>(0x1234);
  expr$cursor = outer;
  EXPECT_EQ(run(Bytes().i16(200).u8(2).i32(a).i32(b).i32(r).op(addliti, {r}).i32(1).i32(s).done()), 0);
  EXPECT_EQ(get_int(r), 42);
  EXPECT_EQ(get_int(s), 43);  // the code went on after the handler's operands
  EXPECT_EQ(expr$cursor, outer);
  EXPECT_EQ(run(Bytes().i16(201).u8(0).i32(r).done()), status::NOTYETSUP);  // empty slot
  set_intrinsic_handlers(nullptr);
  runtime::set_symbol_area_hooks({});
}

TEST_F(Evaluator, OnlyExprdoneDoesNothing) {
  const Bytes code = Bytes().done();
  EXPECT_EQ(eval$run_code(code.b.data()), code.b.data() + 2);
  eval$expr_code(nullptr);  // a null instruction returns at once
}

TEST_F(Evaluator, ResultMayBeAnOperand) {
  const int32_t a = int_var("A%", 5);
  EXPECT_EQ(run(Bytes().op(timesi, {a, a, a}).done()), 0);
  EXPECT_EQ(get_int(a), 25);
  const int32_t s = str_var("S$", "ab");
  EXPECT_EQ(run(Bytes().op(concat, {s, s, s}).done()), 0);
  EXPECT_EQ(get_str(s), "abab");
}

}  // namespace
}  // namespace tv::interp
