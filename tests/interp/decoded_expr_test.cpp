// Pre-decoded expression instructions: every specialised operation gives what
// the byte-code evaluator gives, bit for bit and error for error (a seeded
// sweep); lists are built on the second run and reused; value addresses are
// dropped when a symbol's storage is given anew or the program is replaced;
// operations left to the general handling still run in order.
#include "interp/decoded_expr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "compiler/assign_parser.h"
#include "exec_fixture.h"
#include "numeric/real_add.h"
#include "interp/assign.h"
#include "interp/intrinsic_call.h"
#include "interp/run_state.h"
#include "runtime/fda.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using namespace eval_op;
using testing::Bytes;
using testing::ExecTest;
using testing::InstructionList;
using numeric::REAL;

constexpr REAL R(int64_t w, int64_t f = 0) { return REAL{w, f}; }

class DecodedExpr : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    decoded$clear();
  }
  void TearDown() override {
    decoded$clear();
    ExecTest::TearDown();
  }
  // Runs an instruction as the run loop does; the status raised, or 0.
  static int run_instr(compiler::PCODE_INSTR* instr) {
    try {
      eval$expr_code(instr);
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

// What one run leaves: the status and the result's bytes.
struct Outcome {
  int status;
  int32_t i;
  REAL r;
  bool operator==(const Outcome&) const = default;
};

// One operation over A, B into X, by form: the operand values are drawn per
// case; each case's code runs once through the bytes (eval$run_code) and then
// three times as an instruction (run once, decoded, decoded list reused), and
// all four outcomes must agree.
TEST_F(DecodedExpr, SpecialisedOperationsAgreeWithTheEvaluator) {
  enum Shape { kIntAB, kRealAB, kIntLitB, kIntLitA, kRealLitB, kRealLitA, kUnaryInt, kUnaryReal, kLitOnly };
  struct Op {
    int16_t op;
    Shape shape;
    int result_type;  // 1 INTEGER, 2 REAL
  } ops[] = {
      {plusi, kIntAB, 1},     {minusi, kIntAB, 1},     {timesi, kIntAB, 1},     {divi, kIntAB, 1},
      {div0i, kIntAB, 1},     {expi, kIntAB, 1},       {andi, kIntAB, 1},       {ori, kIntAB, 1},
      {xori, kIntAB, 1},      {eqvi, kIntAB, 1},       {impi, kIntAB, 1},       {eqli, kIntAB, 1},
      {lssi, kIntAB, 1},      {geqi, kIntAB, 1},       {neqi, kIntAB, 1},       {plusf, kRealAB, 2},
      {minusf, kRealAB, 2},   {timesf, kRealAB, 2},    {divf, kRealAB, 2},      {div0f, kRealAB, 2},
      {expf, kRealAB, 2},     {eqlf, kRealAB, 1},      {lssf, kRealAB, 1},      {gtrf, kRealAB, 1},
      {leqf, kRealAB, 1},     {neqf, kRealAB, 1},      {addliti, kIntLitB, 1},  {mulliti, kIntLitB, 1},
      {subliti1, kIntLitA, 1}, {subliti2, kIntLitB, 1}, {divliti1, kIntLitA, 1}, {divliti2, kIntLitB, 1},
      {expliti2, kIntLitB, 1}, {lssliti1, kIntLitA, 1}, {gtrliti2, kIntLitB, 1}, {addlitf, kRealLitB, 2},
      {mullitf, kRealLitB, 2}, {sublitf1, kRealLitA, 2}, {divlitf1, kRealLitA, 2}, {divlitf2, kRealLitB, 2},
      {lsslitf2, kRealLitB, 1}, {geqlitf1, kRealLitA, 1}, {uminusi, kUnaryInt, 1}, {uplusi, kUnaryInt, 1},
      {noti, kUnaryInt, 1},   {itof, kUnaryInt, 2},    {uminusf, kUnaryReal, 2}, {uplusf, kUnaryReal, 2},
      {ftoi, kUnaryReal, 1},  {getliti, kLitOnly, 1},  {getlitf, kLitOnly, 2},
  };
  const unsigned seed = std::getenv("TV_TEST_SEED") ? unsigned(std::atoi(std::getenv("TV_TEST_SEED"))) : 20261218u;
  std::printf("decoded expression sweep seed %u (TV_TEST_SEED replays it)\n", seed);
  std::mt19937_64 rng(seed);
  // Operands mix the edges (0, -1, the INTEGER ends, the REAL ends, products
  // just past 2^31) with random values.
  const int32_t int_edges[] = {0, 1, -1, 2, 7, -7, 31, INT_MAX, INT_MIN, 65536, 46341};
  const REAL real_edges[] = {R(0),         R(1),  R(-1), R(3),          R(0, 5000000000000000), R(-2, -5000000000000000),
                             R(INT64_MAX), R(INT64_MIN), R(2147483647), R(2147483648), R(-2147483647), R(0, 1)};
  auto draw_int = [&]() -> int32_t {
    if (rng() % 2) return int_edges[rng() % std::size(int_edges)];
    return static_cast<int32_t>(rng() % 2001) - 1000;
  };
  auto draw_real = [&]() -> REAL {
    if (rng() % 2) return real_edges[rng() % std::size(real_edges)];
    const int64_t w = static_cast<int64_t>(rng() % 2000001) - 1000000;
    int64_t f = static_cast<int64_t>(rng() % 10000000000000000ULL);
    if (rng() % 3 == 0) f = (f / 1000000000000) * 1000000000000;  // a few decimals
    if (w < 0 || (w == 0 && rng() % 2)) f = -f;
    return R(w, f);
  };
  for (const Op& o : ops) {
    for (int round = 0; round < 60; ++round) {
      const int32_t ia = draw_int(), ib = draw_int();
      const REAL ra = draw_real(), rb = draw_real();
      const bool int_operands = o.shape == kIntAB || o.shape == kIntLitA || o.shape == kIntLitB || o.shape == kUnaryInt;
      const int32_t a = int_operands ? int_var("A%", ia) : real_var("A", ra);
      const int32_t b = int_operands ? int_var("B%", ib) : real_var("B", rb);
      const int32_t x = o.result_type == 1 ? int_var("X%", -99) : real_var("X", R(-99));
      Bytes code;
      code.i16(o.op);
      switch (o.shape) {
        case kIntAB: case kRealAB: code.i32(a).i32(b).i32(x); break;
        case kIntLitB: code.i32(a).i32(ib).i32(x); break;
        case kIntLitA: code.i32(ia).i32(b).i32(x); break;
        case kRealLitB: code.i32(a).real(rb).i32(x); break;
        case kRealLitA: code.real(ra).i32(b).i32(x); break;
        case kUnaryInt: case kUnaryReal: code.i32(a).i32(x); break;
        case kLitOnly:
          code.i32(x);
          if (o.result_type == 1) code.i32(ia);
          else code.real(ra);
          break;
      }
      code.done();
      auto outcome = [&](int status) {
        Outcome out{status, 0, R(0)};
        if (o.result_type == 1) out.i = get_int(x);
        else out.r = get_real(x);
        if (o.result_type == 1) set_int(x, -99);
        else set_real(x, R(-99));
        return out;
      };
      const Outcome want = outcome(run(code));
      InstructionList list;
      compiler::PCODE_INSTR* instr = list.add(37, code.b);
      list.link();
      for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(::testing::Message() << compiler::kExprOpNames[o.op] << " round " << round << " pass " << pass
                                          << " ints " << ia << "," << ib << " reals " << ra.whole << "."
                                          << ra.fraction << "," << rb.whole << "." << rb.fraction);
        ASSERT_EQ(outcome(run_instr(instr)), want);
      }
      decoded$clear();
    }
  }
}

TEST_F(DecodedExpr, ListsAreBuiltOnTheSecondRunAndReused) {
  const int32_t a = int_var("A%", 40), x = int_var("X%", 0);
  InstructionList list;
  compiler::PCODE_INSTR* instr = list.add(37, Bytes().i16(addliti).i32(a).i32(2).i32(x).done().b);
  list.link();
  const std::vector<uint8_t> bytes(instr->operands, instr->operands + 16);
  EXPECT_EQ(run_instr(instr), 0);
  EXPECT_EQ(decoded$count(), 0u);  // an instruction run once is not decoded
  EXPECT_EQ(run_instr(instr), 0);
  EXPECT_EQ(decoded$count(), 1u);
  set_int(a, 7);
  EXPECT_EQ(run_instr(instr), 0);
  EXPECT_EQ(decoded$count(), 1u);
  EXPECT_EQ(get_int(x), 9);  // the list reads the variable's current value
  // The expression code itself is never touched.
  EXPECT_EQ(std::vector<uint8_t>(instr->operands, instr->operands + 16), bytes);
}

// A symbol given new storage (as when a name becomes an array) or a program
// replaced: a list made before must not write into the old storage.
TEST_F(DecodedExpr, NewStorageDropsTheKeptAddresses) {
  const int32_t a = int_var("A%", 1), x = int_var("X%", 0);
  InstructionList list;
  compiler::PCODE_INSTR* instr = list.add(37, Bytes().i16(addliti).i32(a).i32(100).i32(x).done().b);
  list.link();
  ASSERT_EQ(run_instr(instr), 0);
  ASSERT_EQ(run_instr(instr), 0);
  ASSERT_EQ(decoded$count(), 1u);
  compiler::SYMBOL_REC* sx = compiler::symbol$record(x);
  void* const old_storage = sx->value;
  sx->value = compiler::kNoStorage;
  compiler::alloc$variable(sx);  // a fresh block; the old one is still allocated
  ASSERT_NE(sx->value, old_storage);
  int32_t old_value;
  std::memcpy(&old_value, old_storage, 4);
  set_int(a, 5);
  ASSERT_EQ(run_instr(instr), 0);
  EXPECT_EQ(get_int(x), 105);
  int32_t after;
  std::memcpy(&after, old_storage, 4);
  EXPECT_EQ(after, old_value);  // nothing written through the dropped address
  // Hand the old block back so the program's release frees every block once.
  void* const fresh = sx->value;
  sx->value = old_storage;
  compiler::symbol$storage_changed();
  runtime::fda$deallocate(fresh);

  // The program replaced: a new context, the same code bytes in a new
  // instruction, variables declared in another order.
  compiler::program$ctx_table_free();
  compiler::program$ctx_table_new();
  const int32_t pad = int_var("PAD%", 0);
  const int32_t a2 = int_var("A%", 30), x2 = int_var("X%", 0);
  (void)pad;
  InstructionList list2;
  compiler::PCODE_INSTR* instr2 = list2.add(37, Bytes().i16(addliti).i32(a2).i32(100).i32(x2).done().b);
  list2.link();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(run_instr(instr2), 0);
    EXPECT_EQ(get_int(x2), 130);
  }
  EXPECT_EQ(decoded$count(), 1u);  // the first program's list was dropped
}

// Strings and built-ins without a value function stay with the evaluator,
// between specialised operations, in order; a value-style built-in (MOD)
// raises its own error with its own status.
TEST_F(DecodedExpr, GeneralOperationsRunInPlaceAndErrorsMatch) {
  const int32_t s = str_var("S$", "ab"), t = str_var("T$", ""), n = int_var("N%", 3), m = real_var("M", R(0));
  const int32_t y = real_var("Y", R(7)), z = real_var("Z", R(0));
  std::vector<int> calls;
  static std::vector<int>* g_calls = nullptr;
  g_calls = &calls;
  IntrinsicHandler table[kIntrinsicSlots] = {};
  table[200] = []() -> uint8_t* {  // LEN-like: INTEGER length of operand 1
    g_calls->push_back(200);
    uint8_t* const at = expr$cursor;
    expr$cursor = at + 1;  // ifunc$arg_value reads past the count byte
    int32_t len = 0;
    char* p = nullptr;
    runtime::str$text(static_cast<runtime::DESC_S*>(ifunc$arg_value(1)), &len, &p);
    std::memcpy(ifunc$arg_value(2), &len, 4);
    expr$cursor = at + 1 + 8;
    return at;
  };
  table[223] = []() -> uint8_t* {  // MOD's handler computes through its value function
    uint8_t* const at = expr$cursor;
    expr$cursor = at + 1;
    REAL a, b;
    std::memcpy(&a, ifunc$arg_value(1), 16);
    std::memcpy(&b, ifunc$arg_value(2), 16);
    const REAL r = intrinsic_value_functions()->real2[223](a, b);
    std::memcpy(ifunc$arg_value(3), &r, 16);
    expr$cursor = at + 1 + 12;
    return at;
  };
  IntrinsicValueFunctions values;
  values.real2[223] = [](const REAL& a, const REAL& b) -> REAL {
    if (b.whole == 0 && b.fraction == 0) runtime::signal_error(status::ZEROMOD);
    return R(a.whole % b.whole);
  };
  const IntrinsicHandler* saved = intrinsic_handlers();
  const IntrinsicValueFunctions* saved_values = intrinsic_value_functions();
  set_intrinsic_handlers(table);
  set_intrinsic_value_functions(&values);
  // T$ = S$ + S$; N% = LEN(T$) + N%; M = MOD(Y, Z) done by the value function.
  Bytes code;
  code.op(concat, {s, s, t});
  code.i16(200).u8(1).i32(t).i32(n);
  code.op(addliti, {n}).i32(0).i32(n);  // operands: n, literal 0, n
  code.done();
  InstructionList list;
  compiler::PCODE_INSTR* instr = list.add(37, code.b);
  compiler::PCODE_INSTR* mod = list.add(37, Bytes().i16(223).u8(2).i32(y).i32(z).i32(m).done().b);
  list.link();
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    set_str(s, pass == 2 ? "xyz" : "ab");
    EXPECT_EQ(run_instr(instr), 0);
    EXPECT_EQ(get_str(t), pass == 2 ? "xyzxyz" : "abab");
    EXPECT_EQ(get_int(n), pass == 2 ? 6 : 4);
    set_real(z, R(0));
    EXPECT_EQ(run_instr(mod), status::ZEROMOD);
    EXPECT_EQ(get_real(m), R(0));  // a raised error stores nothing
    set_real(z, R(4));
    EXPECT_EQ(run_instr(mod), 0);
    EXPECT_EQ(get_real(m), R(3));
    set_real(m, R(0));
  }
  EXPECT_EQ(calls.size(), 3u);
  set_intrinsic_handlers(saved);
  set_intrinsic_value_functions(saved_values);
  g_calls = nullptr;
}

// MOD of whole numbers of 32 bits by a positive divisor is computed in the
// list itself (by multiplications when the divisor is a literal loaded just
// before); every other case calls MOD's value function. The sweep runs
// each pair through the bytes (the handler, through the function) and then
// decoded: the values and errors agree, at and past the 32-bit ends, for
// negative values and divisors, exact multiples and fractions.
TEST_F(DecodedExpr, ModInPlaceAgreesWithItsValueFunction) {
  IntrinsicHandler table[kIntrinsicSlots] = {};
  table[223] = []() -> uint8_t* {
    uint8_t* const at = expr$cursor;
    expr$cursor = at + 1;
    REAL a, b;
    std::memcpy(&a, ifunc$arg_value(1), 16);
    std::memcpy(&b, ifunc$arg_value(2), 16);
    const REAL r = intrinsic_value_functions()->real2[223](a, b);
    std::memcpy(ifunc$arg_value(3), &r, 16);
    expr$cursor = at + 1 + 12;
    return at;
  };
  // The floored remainder of whole numbers; a fraction gives a marker, which
  // both ways must then show (the in-place path never takes a fraction).
  IntrinsicValueFunctions values;
  values.real2[223] = [](const REAL& a, const REAL& b) -> REAL {
    if (b.whole == 0 && b.fraction == 0) runtime::signal_error(status::ZEROMOD);
    if (a.fraction != 0 || b.fraction != 0) return R(-12345, -6789);
    if (b.whole == -1) return R(0);
    int64_t r = a.whole % b.whole;
    if (r != 0 && (r < 0) != (b.whole < 0)) r += b.whole;
    return R(r);
  };
  values.mod = values.real2[223];
  const IntrinsicHandler* saved = intrinsic_handlers();
  const IntrinsicValueFunctions* saved_values = intrinsic_value_functions();
  set_intrinsic_handlers(table);
  set_intrinsic_value_functions(&values);
  const int64_t edges[] = {0, 1, -1, 2, 7, -7, 17, -17, INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1,
                           int64_t{INT32_MIN} - 1, INT64_MAX, INT64_MIN + 1, 1000000007};
  const unsigned seed = std::getenv("TV_TEST_SEED") ? unsigned(std::atoi(std::getenv("TV_TEST_SEED"))) : 20261218u;
  std::mt19937_64 rng(seed);
  const int32_t y = real_var("Y", R(0)), z = real_var("Z", R(0)), m = real_var("M", R(0));
  for (int round = 0; round < 800; ++round) {
    const int64_t a = round % 2 ? edges[rng() % std::size(edges)] : static_cast<int64_t>(rng() % 20001) - 10000;
    const int64_t b = round % 3 ? edges[rng() % std::size(edges)] : static_cast<int64_t>(rng() % 201) - 100;
    const REAL ra = R(a, round % 17 == 0 ? (a < 0 ? -5 : 5) : 0);
    const REAL rb = R(b, round % 23 == 0 ? 5 : 0);
    // Even rounds: MOD(Y, Z). Odd rounds: Z loaded with the divisor as a
    // literal first, as MOD(I%, 7%) compiles (the divisor kept in the list).
    Bytes code;
    if (round % 2) code.i16(getlitf).i32(z).real(rb);
    code.i16(223).u8(2).i32(y).i32(z).i32(m).done();
    InstructionList list;
    compiler::PCODE_INSTR* mod = list.add(37, code.b);
    list.link();
    set_real(y, ra);
    set_real(z, rb);
    set_real(m, R(-99));
    const int want_status = [&] {
      try {
        (void)eval$run_code(mod->operands);
      } catch (const runtime::RunError& e) {
        return e.status();
      }
      return 0;
    }();
    const REAL want = get_real(m);
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(::testing::Message() << "MOD(" << a << "." << ra.fraction << ", " << b << "." << rb.fraction
                                        << ") pass " << pass << (round % 2 ? " literal divisor" : ""));
      set_real(m, R(-99));
      ASSERT_EQ(run_instr(mod), want_status);
      ASSERT_EQ(get_real(m), want);
    }
    decoded$clear();
  }
  set_intrinsic_handlers(saved);
  set_intrinsic_value_functions(saved_values);
}

// An expression followed by a simple_let copying its INTEGER or REAL result
// into a variable of its type: decoded$run_and_let makes the copy too and
// moves past the simple_let, unless a watch is set or a stop is pending
// (then the simple_let is left to run, the target untouched).
TEST_F(DecodedExpr, RunAndLetMakesTheSimpleLetsCopy) {
  const int32_t a = real_var("A", R(1, 5000000000000000)), t = real_var("T", R(0)), s = real_var("S", R(10));
  InstructionList list;
  compiler::PCODE_INSTR* expr = list.add(37, Bytes().i16(plusf).i32(s).i32(a).i32(t).done().b);
  compiler::SimpleLetOperands lo{};
  lo.value = t;
  lo.target = s;
  std::vector<uint8_t> let_bytes(sizeof lo);
  std::memcpy(let_bytes.data(), &lo, sizeof lo);
  compiler::PCODE_INSTR* let = list.add(int16_t{compiler::kOpSimpleLet}, let_bytes);
  compiler::PCODE_INSTR* after = list.add(12, {});
  list.link();
  REAL want = R(10);
  auto step = [&] {
    pcode$current = expr;
    return decoded$run_and_let(expr, let);
  };
  EXPECT_FALSE(step());  // the first run: the bytes, the simple_let still to run
  EXPECT_FALSE(step());  // the second: the list is made
  EXPECT_EQ(get_real(s), R(10));
  want = R(11, 5000000000000000);
  for (int i = 0; i < 3; ++i) {
    set_real(t, R(0));
    EXPECT_TRUE(step());
    EXPECT_EQ(pcode$current, after);
    EXPECT_EQ(get_real(t), want);  // the temporary holds the result as before
    EXPECT_EQ(get_real(s), want);
    want = numeric::real_plus(want, R(1, 5000000000000000));
  }
  g_assign_hooks.watch_report = [](int32_t, int32_t) {};
  const REAL before = get_real(s);
  EXPECT_FALSE(step());
  EXPECT_EQ(get_real(s), before);
  EXPECT_EQ(get_real(t), want);
  g_assign_hooks.watch_report = nullptr;
  run$stop.store(1);
  EXPECT_FALSE(step());
  EXPECT_EQ(get_real(s), before);
  run$stop.store(0);
}

}  // namespace
}  // namespace tv::interp
