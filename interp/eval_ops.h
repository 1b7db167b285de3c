// The arithmetic of the expression-code operations, shared by the evaluator's
// byte-code loop (interp/evaluator.cpp) and its pre-decoded form
// (interp/decoded_expr.cpp) so that both compute bit for bit the same values
// and raise the same errors. Inside interp/ only; pure functions apart from
// the errors they raise.
//
// Invariant (3) of the evaluator lives here: INTEGER +, -, * and unary - wrap
// (done on uint32_t); division and power never execute a faulting
// instruction: 0 divisors, INT_MIN / -1 and out-of-range powers are tested
// first and raised as errors.
#pragma once

#include <cmath>
#include <cstdint>

#include "interp/evaluator.h"
#include "numeric/real.h"
#include "numeric/real_add.h"
#include "numeric/real_div.h"
#include "numeric/real_math.h"
#include "numeric/real_mul.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::interp::eval_ops {

// Operator kinds shared by the typed, literal and dynamic forms.
enum Kind : uint8_t { kAdd, kSub, kMul, kDiv, kDiv0, kExp, kEq, kLt, kGt, kLe, kGe, kNe,
                      kAnd, kOr, kXor, kEqv, kImp, kConcat };

inline bool is_comparison(Kind k) { return k >= kEq && k <= kNe; }

inline void raise_if(int status) {
  if (status != 0) runtime::signal_error(status);
}

inline int32_t truth(bool b) { return b ? 1 : 0; }

inline int32_t compare_result(Kind k, int c) {
  switch (k) {
    case kEq: return truth(c == 0);
    case kLt: return truth(c < 0);
    case kGt: return truth(c > 0);
    case kLe: return truth(c <= 0);
    case kGe: return truth(c >= 0);
    case kNe: return truth(c != 0);
    default: runtime::fail_with_message("evaluator: not a comparison");
  }
}

// INTEGER power: through double, truncated toward zero; a result the INTEGER
// cannot hold (or an infinite one, 0 ^ -1) is an overflow, invariant (3).
inline int32_t int_power(int32_t a, int32_t b) {
  const double r = std::trunc(std::pow(static_cast<double>(a), static_cast<double>(b)));
  if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX)))
    runtime::signal_error(status::INTERR);
  return static_cast<int32_t>(r);
}

inline int32_t int_op(Kind k, int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (k) {
    case kAdd: return static_cast<int32_t>(ua + ub);
    case kSub: return static_cast<int32_t>(ua - ub);
    case kMul: return static_cast<int32_t>(ua * ub);
    case kDiv:
      if (b == 0) runtime::signal_error(status::DIVBY0);
      if (a == INT32_MIN && b == -1) runtime::signal_error(status::INTERR);
      return a / b;
    case kDiv0:
      if (b == 0) return 0;
      if (a == INT32_MIN && b == -1) runtime::signal_error(status::INTERR);
      return a / b;
    case kExp: return int_power(a, b);
    case kAnd: return a & b;
    case kOr: return a | b;
    case kXor: return a ^ b;
    case kEqv: return truth(a == b);
    case kImp: return truth(!(a != 0 && b == 0));
    default: return compare_result(k, a < b ? -1 : (a > b ? 1 : 0));
  }
}

// After * and / the fraction carries the value's sign.
inline numeric::REAL sign_fix(numeric::REAL r) {
  if (r.whole < 0 && r.fraction > 0) r.fraction = -r.fraction;
  return r;
}

// numeric::real_mul's product with the sign fixed. Out of line, its operands
// taken as values (in registers), so that real_times's quick path need not
// store them to memory for it.
[[gnu::noinline]] inline numeric::REAL real_times_general(numeric::REAL a, numeric::REAL b) {
  numeric::REAL r{};
  numeric::real_mul(a, b, r);
  return sign_fix(r);
}

// REAL product. Whole numbers below 2^31 in magnitude multiply right here
// (the same exact product numeric::real_mul's first path gives); the rest
// goes to numeric::real_mul.
[[gnu::always_inline]] inline numeric::REAL real_times(const numeric::REAL& a, const numeric::REAL& b) {
  // -2^31 < w < 2^31 as one unsigned compare: w + 2^31 - 1 lands in
  // 0 .. 2^32 - 2 exactly then (modulo 2^64, every other w lands above).
  constexpr uint64_t kTwo31 = uint64_t{1} << 31;
  const auto small = [](int64_t w) { return static_cast<uint64_t>(w) + (kTwo31 - 1) < 2 * kTwo31 - 1; };
  if ((a.fraction | b.fraction) == 0 && small(a.whole) && small(b.whole)) return numeric::REAL{a.whole * b.whole, 0};
  return real_times_general(a, b);
}

// REAL arithmetic; comparisons are done by the callers.
[[gnu::always_inline]] inline numeric::REAL real_op(Kind k, const numeric::REAL& a, const numeric::REAL& b) {
  numeric::REAL r{};
  switch (k) {
    case kAdd: return numeric::real_plus(a, b);
    case kSub: return numeric::real_minus(a, b);
    case kMul: numeric::real_mul(a, b, r); return sign_fix(r);
    case kDiv: numeric::real_div(a, b, r); return sign_fix(r);
    case kDiv0:
      if (numeric::real_compare(b, numeric::REAL{0, 0}) == 0) return numeric::REAL{0, 0};
      numeric::real_div(a, b, r);
      return sign_fix(r);
    case kExp: raise_if(numeric::real_power(a, b, r)); return r;
    default: runtime::fail_with_message("evaluator: not a REAL operator");
  }
}

// ---- operation families ------------------------------------------------------

enum Form : uint8_t {
  kNone, kIntBin, kRealBin, kDynBin, kStrBin,   // a, b, r
  kIntLitC, kIntLitL, kIntLitR,                 // integer literal forms
  kRealLitC, kRealLitL, kRealLitR,              // REAL literal forms
  kStrLit1, kStrLit2,                           // string literal left / right
};
struct OpInfo {
  Form form;
  Kind kind;
};

constexpr OpInfo op_info(int op) {
  using namespace eval_op;
  switch (op) {
    case plusi: return {kIntBin, kAdd};
    case plusf: return {kRealBin, kAdd};
    case plusd: return {kDynBin, kAdd};
    case concat: return {kStrBin, kConcat};
    case minusi: return {kIntBin, kSub};
    case minusf: return {kRealBin, kSub};
    case minusd: return {kDynBin, kSub};
    case timesi: return {kIntBin, kMul};
    case timesf: return {kRealBin, kMul};
    case timesd: return {kDynBin, kMul};
    case divi: return {kIntBin, kDiv};
    case divf: return {kRealBin, kDiv};
    case divd: return {kDynBin, kDiv};
    case div0i: return {kIntBin, kDiv0};
    case div0f: return {kRealBin, kDiv0};
    case div0d: return {kDynBin, kDiv0};
    case expi: return {kIntBin, kExp};
    case expf: return {kRealBin, kExp};
    case expd: return {kDynBin, kExp};
    case andi: return {kIntBin, kAnd};
    case ori: return {kIntBin, kOr};
    case xori: return {kIntBin, kXor};
    case eqvi: return {kIntBin, kEqv};
    case impi: return {kIntBin, kImp};
    case addliti: return {kIntLitC, kAdd};
    case addlitf: return {kRealLitC, kAdd};
    case mulliti: return {kIntLitC, kMul};
    case mullitf: return {kRealLitC, kMul};
    case eqlliti: return {kIntLitC, kEq};
    case eqllitf: return {kRealLitC, kEq};
    case eqllits: return {kStrLit2, kEq};
    case neqliti: return {kIntLitC, kNe};
    case neqlitf: return {kRealLitC, kNe};
    case neqlits: return {kStrLit2, kNe};
    case eqvliti: return {kIntLitC, kEqv};
    case andliti: return {kIntLitC, kAnd};
    case orliti: return {kIntLitC, kOr};
    case xorliti: return {kIntLitC, kXor};
    case concatlits1: return {kStrLit1, kConcat};
    case concatlits2: return {kStrLit2, kConcat};
    case impliti1: return {kIntLitL, kImp};
    case impliti2: return {kIntLitR, kImp};
    default: break;
  }
  // The comparison blocks: i, f, s, d in that order from eqli (29).
  if (op >= eqli && op <= neqd) {
    constexpr Kind kinds[6] = {kEq, kLt, kGt, kLe, kGe, kNe};
    constexpr Form forms[4] = {kIntBin, kRealBin, kStrBin, kDynBin};
    return {forms[(op - eqli) % 4], kinds[(op - eqli) / 4]};
  }
  // The literal blocks of six: liti1, liti2, litf1, litf2, lits1, lits2.
  struct Block {
    int first;
    Kind kind;
    int width;  // 6 with string forms, 4 without
  };
  constexpr Block blocks[] = {{lssliti1, kLt, 6}, {gtrliti1, kGt, 6}, {divliti1, kDiv, 4},
                              {div0liti1, kDiv0, 4}, {expliti1, kExp, 4}, {leqliti1, kLe, 6},
                              {geqliti1, kGe, 6}, {subliti1, kSub, 4}};
  for (const Block& b : blocks) {
    if (op >= b.first && op < b.first + b.width) {
      constexpr Form forms[6] = {kIntLitL, kIntLitR, kRealLitL, kRealLitR, kStrLit1, kStrLit2};
      return {forms[op - b.first], b.kind};
    }
  }
  return {kNone, kAdd};
}

struct OpTable {
  OpInfo info[eval_op::kLastInlineOp + 1];
  constexpr OpTable() : info() {
    for (int i = 0; i <= eval_op::kLastInlineOp; ++i) info[i] = op_info(i);
  }
};
inline constexpr OpTable kOps;

}  // namespace tv::interp::eval_ops
