// The expression-code evaluator: operation decoding, INTEGER, REAL, STRING and
// dynamic operations, literal forms, dynamic fetches and the built-in call.
//
// Invariants:
//  (1) every operation leaves the position just after its last operand;
//  (2) an operation computes into locals before it stores, so a result
//      reference equal to an operand reference reads the old value;
//  (3) INTEGER +, -, * and unary - wrap (done on uint32_t); division and
//      power never execute a faulting instruction: 0 divisors, INT_MIN / -1
//      and out-of-range powers are tested first and raised as errors.
#include "interp/evaluator.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "compiler/symbol_table.h"
#include "interp/convert.h"
#include "interp/intrinsic_call.h"
#include "numeric/real_add.h"
#include "numeric/real_div.h"
#include "numeric/real_math.h"
#include "numeric/real_mul.h"
#include "runtime/dynamic_value.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"

namespace tv::interp {

using numeric::REAL;
using runtime::DESC_S;
using namespace eval_op;

int32_t eval$dynamic_type = 0;
void* eval$element_address = nullptr;

namespace {

EvaluatorHooks g_hooks;

// Operator kinds shared by the typed, literal and dynamic forms.
enum Kind : uint8_t { kAdd, kSub, kMul, kDiv, kDiv0, kExp, kEq, kLt, kGt, kLe, kGe, kNe,
                      kAnd, kOr, kXor, kEqv, kImp, kConcat };

bool is_comparison(Kind k) { return k >= kEq && k <= kNe; }

void raise_if(int status) {
  if (status != 0) runtime::signal_error(status);
}

int32_t get_int(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), 4);
  return v;
}
void put_int(int32_t ref, int32_t v) { std::memcpy(symbol_value(ref), &v, 4); }
REAL get_real(int32_t ref) {
  REAL v;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}
void put_real(int32_t ref, const REAL& v) { std::memcpy(symbol_value(ref), &v, sizeof v); }
DESC_S* desc_of(int32_t ref) { return static_cast<DESC_S*>(symbol_value(ref)); }

int32_t truth(bool b) { return b ? 1 : 0; }

int32_t compare_result(Kind k, int c) {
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
int32_t int_power(int32_t a, int32_t b) {
  const double r = std::trunc(std::pow(static_cast<double>(a), static_cast<double>(b)));
  if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX)))
    runtime::signal_error(status::INTERR);
  return static_cast<int32_t>(r);
}

int32_t int_op(Kind k, int32_t a, int32_t b) {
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
REAL sign_fix(REAL r) {
  if (r.whole < 0 && r.fraction > 0) r.fraction = -r.fraction;
  return r;
}

// REAL arithmetic; comparisons are done by the callers.
[[gnu::always_inline]] inline REAL real_op(Kind k, const REAL& a, const REAL& b) {
  REAL r{};
  switch (k) {
    case kAdd: return numeric::real_plus(a, b);
    case kSub: return numeric::real_minus(a, b);
    case kMul: numeric::real_mul(a, b, r); return sign_fix(r);
    case kDiv: numeric::real_div(a, b, r); return sign_fix(r);
    case kDiv0:
      if (numeric::real_compare(b, REAL{0, 0}) == 0) return REAL{0, 0};
      numeric::real_div(a, b, r);
      return sign_fix(r);
    case kExp: raise_if(numeric::real_power(a, b, r)); return r;
    default: runtime::fail_with_message("evaluator: not a REAL operator");
  }
}

// Stores a REAL operation's result: REAL for arithmetic, INTEGER 1/0 for comparisons.
[[gnu::always_inline]] inline void real_store(Kind k, const REAL& a, const REAL& b, int32_t r) {
  if (is_comparison(k)) put_int(r, compare_result(k, numeric::real_compare(a, b)));
  else put_real(r, real_op(k, a, b));
}

// The typed REAL operations' store: + and - (the bulk of a business program's
// arithmetic) run the inline sums of numeric/real_add.h right here, with no call;
// the rest goes through real_store.
[[gnu::always_inline]] inline void real_arith_store(Kind k, const REAL& a, const REAL& b, int32_t r) {
  if (k == kAdd) {
    put_real(r, numeric::real_plus(a, b));
  } else if (k == kSub) {
    put_real(r, numeric::real_minus(a, b));
  } else {
    real_store(k, a, b, r);
  }
}

// String comparison: = and <> by length then bytes, the orderings by compare$bytes.
int32_t string_compare(Kind k, int32_t la, const char* pa, int32_t lb, const char* pb) {
  if (k == kEq || k == kNe) {
    const bool eq = la == lb && (la == 0 || std::memcmp(pa, pb, size_t(la)) == 0);
    return truth(k == kEq ? eq : !eq);
  }
  return compare_result(k, compare$bytes(la, pa, lb, pb));
}

int32_t string_compare_desc(Kind k, DESC_S* a, DESC_S* b) {
  if (k == kEq || k == kNe) {
    int32_t la = 0, lb = 0;
    char* pa = nullptr;
    char* pb = nullptr;
    runtime::str$text(a, &la, &pa);
    runtime::str$text(b, &lb, &pb);
    const bool eq = la == lb && (la == 0 || runtime::str$equal(a, b) != 0);
    return truth(k == kEq ? eq : !eq);
  }
  int32_t la = 0, lb = 0;
  char* pa = nullptr;
  char* pb = nullptr;
  runtime::str$text(a, &la, &pa);
  runtime::str$text(b, &lb, &pb);
  return compare_result(k, compare$bytes(la, pa, lb, pb));
}

// ---- dynamic operations ------------------------------------------------------

// Operand categories: 0..2 declared INTEGER, REAL, STRING; 3..5 dynamic.
int category(int32_t ref) {
  compiler::SYMBOL_REC* s = compiler::symbol_record_fast(ref);
  if (s->dtype != 0) return s->dtype - 1;
  return 3 + compiler::symbol$data_type(ref) - 1;
}

constexpr int8_t kCompareCommon[6][6] = {
    {-1, -1, -1, 1, 2, 2}, {-1, -1, -1, 2, 2, 2}, {-1, -1, -1, 2, 2, 3},
    {1, 2, 2, 1, 2, 2},    {2, 2, 2, 2, 2, 2},    {2, 2, 3, 2, 2, 3}};
constexpr int8_t kArithmeticCommon[6][6] = {
    {-1, -1, -1, 1, 2, 2}, {-1, -1, -1, 2, 2, 2}, {-1, -1, -1, 3, 3, 3},
    {1, 2, 3, 1, 2, 3},    {2, 2, 3, 2, 2, 3},    {2, 2, 3, 3, 3, 3}};

struct Scratch {
  ConvertScratch s[2];
  Scratch() {
    for (auto& x : s) runtime::descriptor_init(&x.text);
  }
};
Scratch& scratch() {
  static Scratch g;
  return g;
}

// The type a result reference stores: declared, or a dynamic value's current type.
int result_type(int32_t r) { return compiler::symbol$data_type(r); }

// Makes a dynamic result hold `type` and records it as the current dynamic type.
void prepare_dynamic_result(int32_t r, int type) {
  compiler::SYMBOL_REC* s = compiler::symbol_record_fast(r);
  if (s->dtype != 0) return;
  if (compiler::symbol$data_type(r) != type) runtime::CVTDYN(desc_of(r), type);
  eval$dynamic_type = type;
}

[[noreturn]] void numeric_expected() { runtime::signal_error_text(status::DYNDTPMISMATCH, "Numeric expected"); }

void dynamic_binary(Kind k, int32_t ra, int32_t rb, int32_t r) {
  const int ca = category(ra), cb = category(rb);
  const int common = is_comparison(k) ? kCompareCommon[ca][cb] : kArithmeticCommon[ca][cb];
  if (common < 0) runtime::fail_with_message("evaluator: dynamic operand pair without a common type");
  const void* a = symbol_value(ra);
  const void* b = symbol_value(rb);
  eval$convert_operand(a, ca % 3 + 1, scratch().s[0], common);
  eval$convert_operand(b, cb % 3 + 1, scratch().s[1], common);
  if (is_comparison(k)) {
    int32_t v;
    if (common == 1) {
      int32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      v = int_op(k, x, y);
    } else if (common == 2) {
      REAL x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      v = compare_result(k, numeric::real_compare(x, y));
    } else {
      auto* x = static_cast<DESC_S*>(const_cast<void*>(a));
      auto* y = static_cast<DESC_S*>(const_cast<void*>(b));
      v = (k == kEq || k == kNe) ? string_compare_desc(k, x, y)
                                 : compare_result(k, compare$strings(x, y));
    }
    put_int(r, v);
    return;
  }
  prepare_dynamic_result(r, common);
  const int rt = result_type(r);
  if (common == 1) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    const int32_t v = int_op(k, x, y);
    cvt$numeric(1, &v, rt, symbol_value(r));
  } else if (common == 2) {
    REAL x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    const REAL v = real_op(k, x, y);
    cvt$numeric(2, &v, rt, symbol_value(r));
  } else {
    if (k != kAdd) numeric_expected();
    auto* x = static_cast<DESC_S*>(const_cast<void*>(a));
    auto* y = static_cast<DESC_S*>(const_cast<void*>(b));
    if (rt == 3) {
      raise_if(runtime::str$concat(x, y, desc_of(r)));
    } else {
      DESC_S t;
      runtime::descriptor_init(&t);
      const int st = runtime::str$concat(x, y, &t);
      if (st != 0) {
        runtime::str$free(&t);
        runtime::signal_error(st);
      }
      try {
        cvt$numeric(3, &t, rt, symbol_value(r));
      } catch (...) {
        runtime::str$free(&t);
        throw;
      }
      runtime::str$free(&t);
    }
  }
}

void dynamic_unary(bool negate, int32_t ra, int32_t r) {
  const int ta = compiler::symbol$data_type(ra);
  const void* a = symbol_value(ra);
  int32_t iv;
  REAL rv;
  if (negate) {
    if (ta == 1) {
      std::memcpy(&iv, a, 4);
      iv = static_cast<int32_t>(0u - static_cast<uint32_t>(iv));
      a = &iv;
    } else if (ta == 2) {
      std::memcpy(&rv, a, sizeof rv);
      rv = numeric::real_minus(REAL{0, 0}, rv);  // raises 205 for the most negative REAL
      a = &rv;
    } else {
      numeric_expected();
    }
  }
  prepare_dynamic_result(r, ta);
  cvt$numeric(ta, a, result_type(r), symbol_value(r));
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
  OpInfo info[kLastInlineOp + 1];
  constexpr OpTable() : info() {
    for (int i = 0; i <= kLastInlineOp; ++i) info[i] = op_info(i);
  }
};
constexpr OpTable kOps;

// A string operation with one literal: layout variable, r, length, bytes.
const uint8_t* string_literal_op(const OpInfo& info, const uint8_t* p) {
  const int32_t rv = read_i32(p), r = read_i32(p + 4), n = read_i32(p + 8);
  const char* lit = reinterpret_cast<const char*>(p + 12);
  if (n < 0) runtime::fail_with_message("evaluator: negative string literal length");
  DESC_S* v = desc_of(rv);
  if (info.kind == kConcat) {
    DESC_S l;
    runtime::descriptor_init(&l);
    runtime::str$set_text(&l, n, lit);  // a fresh SID; 0 for an empty literal
    raise_if(info.form == kStrLit1 ? runtime::str$concat(&l, v, desc_of(r))
                                   : runtime::str$concat(v, &l, desc_of(r)));
  } else {
    int32_t lv = 0;
    char* pv = nullptr;
    runtime::str$text(v, &lv, &pv);
    put_int(r, info.form == kStrLit1 ? string_compare(info.kind, n, lit, lv, pv)
                                     : string_compare(info.kind, lv, pv, n, lit));
  }
  return p + 12 + n;
}

const uint8_t* field_fetch(const uint8_t* op_start, size_t total) {
  if (g_hooks.field_request == nullptr) runtime::signal_error(status::NOTYETSUP);
  int32_t type = 0;
  raise_if(g_hooks.field_request(const_cast<uint8_t*>(op_start), &type));
  eval$dynamic_type = type;
  return op_start + total;
}

}  // namespace

EvaluatorHooks& evaluator_hooks() { return g_hooks; }

REAL read_real(const uint8_t* p) {
  REAL v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void eval$expr_code(compiler::PCODE_INSTR* instr) {
  if (instr == nullptr) return;
  (void)eval$run_code(instr->operands);
}

const uint8_t* eval$run_code(const uint8_t* p) {
  for (;;) {
    const int op = read_i16(p);
    const uint8_t* const op_start = p;
    p += 2;
    if (op >= 0 && op <= kLastInlineOp) {
      const OpInfo& info = kOps.info[op];
      switch (info.form) {
        case kIntBin:
          put_int(read_i32(p + 8), int_op(info.kind, get_int(read_i32(p)), get_int(read_i32(p + 4))));
          p += 12;
          continue;
        case kRealBin:
          real_arith_store(info.kind, get_real(read_i32(p)), get_real(read_i32(p + 4)), read_i32(p + 8));
          p += 12;
          continue;
        case kDynBin:
          dynamic_binary(info.kind, read_i32(p), read_i32(p + 4), read_i32(p + 8));
          p += 12;
          continue;
        case kStrBin:
          if (info.kind == kConcat)
            raise_if(runtime::str$concat(desc_of(read_i32(p)), desc_of(read_i32(p + 4)),
                                         desc_of(read_i32(p + 8))));
          else
            put_int(read_i32(p + 8),
                    string_compare_desc(info.kind, desc_of(read_i32(p)), desc_of(read_i32(p + 4))));
          p += 12;
          continue;
        case kIntLitC:
        case kIntLitR:
          put_int(read_i32(p + 8), int_op(info.kind, get_int(read_i32(p)), read_i32(p + 4)));
          p += 12;
          continue;
        case kIntLitL:
          put_int(read_i32(p + 8), int_op(info.kind, read_i32(p), get_int(read_i32(p + 4))));
          p += 12;
          continue;
        case kRealLitC:
        case kRealLitR:
          real_arith_store(info.kind, get_real(read_i32(p)), read_real(p + 4), read_i32(p + 20));
          p += 24;
          continue;
        case kRealLitL:
          real_arith_store(info.kind, read_real(p), get_real(read_i32(p + 16)), read_i32(p + 20));
          p += 24;
          continue;
        case kStrLit1:
        case kStrLit2:
          p = string_literal_op(info, p);
          continue;
        case kNone:
          break;
      }
      switch (op) {
        case getliti:
          put_int(read_i32(p), read_i32(p + 4));
          p += 8;
          continue;
        case getlitf:
          put_real(read_i32(p), read_real(p + 4));
          p += 20;
          continue;
        case getlits: {
          DESC_S* r = desc_of(read_i32(p));
          int64_t sid;
          std::memcpy(&sid, p + 4, 8);
          const int32_t n = read_i32(p + 16);
          if (n < 0) runtime::fail_with_message("evaluator: negative string literal length");
          // The temporary keeps the literal while it carries the literal's SID.
          if (runtime::descriptor_serial(r) != sid) {
            raise_if(runtime::str$copy_text(r, n, reinterpret_cast<const char*>(p + 20)));
            r->SID = sid;
          }
          p += 20 + n;
          continue;
        }
        case getsub:
          raise_if(runtime::str$seg(desc_of(read_i32(p)), get_int(read_i32(p + 4)),
                                    get_int(read_i32(p + 8)), desc_of(read_i32(p + 12))));
          p += 16;
          continue;
        case uplusi:
          put_int(read_i32(p + 4), get_int(read_i32(p)));
          p += 8;
          continue;
        case uplusf:
          put_real(read_i32(p + 4), get_real(read_i32(p)));
          p += 8;
          continue;
        case uminusi:
          put_int(read_i32(p + 4), static_cast<int32_t>(0u - static_cast<uint32_t>(get_int(read_i32(p)))));
          p += 8;
          continue;
        case uminusf:
          put_real(read_i32(p + 4), numeric::real_minus(REAL{0, 0}, get_real(read_i32(p))));
          p += 8;
          continue;
        case uplusd:
        case uminusd:
          dynamic_unary(op == uminusd, read_i32(p), read_i32(p + 4));
          p += 8;
          continue;
        case noti:
          put_int(read_i32(p + 4), truth(get_int(read_i32(p)) == 0));
          p += 8;
          continue;
        case itof:
          put_real(read_i32(p + 4), numeric::real_from_integer(get_int(read_i32(p))));
          p += 8;
          continue;
        case ftoi:
          put_int(read_i32(p + 4), real_to_int32_checked(get_real(read_i32(p))));
          p += 8;
          continue;
        case exprdone:
          return p;
        case getdyn: {
          const int32_t r = read_i32(p), src = read_i32(p + 4);
          const int type = static_cast<int8_t>(p[8]);
          eval$dynamic_type = type;
          cvt$numeric(compiler::symbol$data_type(src), symbol_value(src), type, symbol_value(r));
          p += 9;
          continue;
        }
        case getdyntyp:
          eval$dynamic_type = compiler::symbol$data_type(read_i32(p));
          p += 4;
          continue;
        case setaryadr: {
          const int32_t array = read_i32(p);
          const int n = static_cast<int8_t>(p[4]);
          if (n < 0) runtime::fail_with_message("evaluator: negative subscript count");
          if (g_hooks.array_element_address == nullptr) runtime::signal_error(status::NOTYETSUP);
          int32_t subs[255];
          for (int i = 0; i < n; ++i) subs[i] = read_i32(p + 5 + 4 * i);
          void* addr = nullptr;
          raise_if(g_hooks.array_element_address(array, n, subs, false, &addr));
          eval$element_address = addr;
          p += 5 + 4 * n;
          continue;
        }
        case getint:
          std::memcpy(symbol_value(read_i32(p)), eval$element_address, 4);
          p += 4;
          continue;
        case getflt:
          std::memmove(symbol_value(read_i32(p)), eval$element_address, 16);
          p += 4;
          continue;
        case getstr:
          raise_if(runtime::str$copy(desc_of(read_i32(p)), static_cast<DESC_S*>(eval$element_address), 0));
          p += 4;
          continue;
        case getstruct:
        case getstructlitn:
          p = field_fetch(op_start, 51);
          continue;
        case getstructlits:
          p = field_fetch(op_start, 48 + size_t(op_start[47]));
          continue;
        case ufunc:
          // No run-time mechanism calls a user function from expression code
          // yet; refuse rather than leave the result unwritten.
          runtime::signal_error(status::NOTYETSUP);
        case getset: {
          // The address travels in the first 8 bytes of a REAL-sized
          // temporary (compiler/expr_code.h).
          void* const addr = eval$element_address;
          std::memcpy(symbol_value(read_i32(p)), &addr, compiler::kAddressBytes);
          p += 4;
          continue;
        }
        case cvtdyn: {
          int type = static_cast<int8_t>(p[4]);
          if (type == 0) type = eval$dynamic_type != 0 ? eval$dynamic_type : 3;
          runtime::CVTDYN(desc_of(read_i32(p)), type);
          p += 5;
          continue;
        }
        case getudf: {
          void* r = symbol_value(read_i32(p));
          switch (eval$dynamic_type) {
            case 1: std::memcpy(r, eval$element_address, 4); break;
            case 2: std::memmove(r, eval$element_address, 16); break;
            case 3:
              raise_if(runtime::str$copy(static_cast<DESC_S*>(r), static_cast<DESC_S*>(eval$element_address), 0));
              break;
            default: runtime::let_by_dtype(eval$dynamic_type, eval$element_address, r);
          }
          p += 4;
          continue;
        }
        case setsctadr:
          eval$element_address = symbol_value(read_i32(p));
          p += 4;
          continue;
        default:
          runtime::fail_with_message("evaluator: operation without a handler");
      }
    }
    if (op > kLastInlineOp && op <= kLastBuiltinOp) {
      p = intrinsic_call(op, const_cast<uint8_t*>(p));
      continue;
    }
    runtime::fail_with_message("expression code holds an operation number above 360");
  }
}

}  // namespace tv::interp
