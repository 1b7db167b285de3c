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
#include "interp/decoded_expr.h"
#include "interp/eval_ops.h"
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
using namespace eval_ops;

int32_t eval$dynamic_type = 0;
void* eval$element_address = nullptr;

namespace {

EvaluatorHooks g_hooks;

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
  decoded$run(instr);
}

// Runs the operation at p: the position after it, or null after exprdone.
[[gnu::always_inline]] inline const uint8_t* run_op(const uint8_t* p) {
  {
    const int op = read_i16(p);
    const uint8_t* const op_start = p;
    p += 2;
    if (op >= 0 && op <= kLastInlineOp) {
      const OpInfo& info = kOps.info[op];
      switch (info.form) {
        case kIntBin:
          put_int(read_i32(p + 8), int_op(info.kind, get_int(read_i32(p)), get_int(read_i32(p + 4))));
          p += 12;
          return p;
        case kRealBin:
          real_arith_store(info.kind, get_real(read_i32(p)), get_real(read_i32(p + 4)), read_i32(p + 8));
          p += 12;
          return p;
        case kDynBin:
          dynamic_binary(info.kind, read_i32(p), read_i32(p + 4), read_i32(p + 8));
          p += 12;
          return p;
        case kStrBin:
          if (info.kind == kConcat)
            raise_if(runtime::str$concat(desc_of(read_i32(p)), desc_of(read_i32(p + 4)),
                                         desc_of(read_i32(p + 8))));
          else
            put_int(read_i32(p + 8),
                    string_compare_desc(info.kind, desc_of(read_i32(p)), desc_of(read_i32(p + 4))));
          p += 12;
          return p;
        case kIntLitC:
        case kIntLitR:
          put_int(read_i32(p + 8), int_op(info.kind, get_int(read_i32(p)), read_i32(p + 4)));
          p += 12;
          return p;
        case kIntLitL:
          put_int(read_i32(p + 8), int_op(info.kind, read_i32(p), get_int(read_i32(p + 4))));
          p += 12;
          return p;
        case kRealLitC:
        case kRealLitR:
          real_arith_store(info.kind, get_real(read_i32(p)), read_real(p + 4), read_i32(p + 20));
          p += 24;
          return p;
        case kRealLitL:
          real_arith_store(info.kind, read_real(p), get_real(read_i32(p + 16)), read_i32(p + 20));
          p += 24;
          return p;
        case kStrLit1:
        case kStrLit2:
          p = string_literal_op(info, p);
          return p;
        case kNone:
          break;
      }
      switch (op) {
        case getliti:
          put_int(read_i32(p), read_i32(p + 4));
          p += 8;
          return p;
        case getlitf:
          put_real(read_i32(p), read_real(p + 4));
          p += 20;
          return p;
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
          return p;
        }
        case getsub:
          raise_if(runtime::str$seg(desc_of(read_i32(p)), get_int(read_i32(p + 4)),
                                    get_int(read_i32(p + 8)), desc_of(read_i32(p + 12))));
          p += 16;
          return p;
        case uplusi:
          put_int(read_i32(p + 4), get_int(read_i32(p)));
          p += 8;
          return p;
        case uplusf:
          put_real(read_i32(p + 4), get_real(read_i32(p)));
          p += 8;
          return p;
        case uminusi:
          put_int(read_i32(p + 4), static_cast<int32_t>(0u - static_cast<uint32_t>(get_int(read_i32(p)))));
          p += 8;
          return p;
        case uminusf:
          put_real(read_i32(p + 4), numeric::real_minus(REAL{0, 0}, get_real(read_i32(p))));
          p += 8;
          return p;
        case uplusd:
        case uminusd:
          dynamic_unary(op == uminusd, read_i32(p), read_i32(p + 4));
          p += 8;
          return p;
        case noti:
          put_int(read_i32(p + 4), truth(get_int(read_i32(p)) == 0));
          p += 8;
          return p;
        case itof:
          put_real(read_i32(p + 4), numeric::real_from_integer(get_int(read_i32(p))));
          p += 8;
          return p;
        case ftoi:
          put_int(read_i32(p + 4), real_to_int32_checked(get_real(read_i32(p))));
          p += 8;
          return p;
        case exprdone:
          return nullptr;
        case getdyn: {
          const int32_t r = read_i32(p), src = read_i32(p + 4);
          const int type = static_cast<int8_t>(p[8]);
          eval$dynamic_type = type;
          cvt$numeric(compiler::symbol$data_type(src), symbol_value(src), type, symbol_value(r));
          p += 9;
          return p;
        }
        case getdyntyp:
          eval$dynamic_type = compiler::symbol$data_type(read_i32(p));
          p += 4;
          return p;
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
          return p;
        }
        case getint:
          std::memcpy(symbol_value(read_i32(p)), eval$element_address, 4);
          p += 4;
          return p;
        case getflt:
          std::memmove(symbol_value(read_i32(p)), eval$element_address, 16);
          p += 4;
          return p;
        case getstr:
          raise_if(runtime::str$copy(desc_of(read_i32(p)), static_cast<DESC_S*>(eval$element_address), 0));
          p += 4;
          return p;
        case getstruct:
        case getstructlitn:
          p = field_fetch(op_start, 51);
          return p;
        case getstructlits:
          p = field_fetch(op_start, 48 + size_t(op_start[47]));
          return p;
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
          return p;
        }
        case cvtdyn: {
          int type = static_cast<int8_t>(p[4]);
          if (type == 0) type = eval$dynamic_type != 0 ? eval$dynamic_type : 3;
          runtime::CVTDYN(desc_of(read_i32(p)), type);
          p += 5;
          return p;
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
          return p;
        }
        case setsctadr:
          eval$element_address = symbol_value(read_i32(p));
          p += 4;
          return p;
        default:
          runtime::fail_with_message("evaluator: operation without a handler");
      }
    }
    if (op > kLastInlineOp && op <= kLastBuiltinOp) {
      p = intrinsic_call(op, const_cast<uint8_t*>(p));
      return p;
    }
    runtime::fail_with_message("expression code holds an operation number above 360");
  }
}

const uint8_t* eval$run_code(const uint8_t* p) {
  for (;;) {
    const uint8_t* const next = run_op(p);
    if (next == nullptr) return p + 2;
    p = next;
  }
}

const uint8_t* eval$run_op(const uint8_t* p) { return run_op(p); }

}  // namespace tv::interp
