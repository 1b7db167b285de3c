// The intrinsic descriptor table ifunc$descrip: for each built-in function its
// result type, argument counts and argument types, its fold flag and its
// operation number, built from compiler/intrinsic_list.inc. The expression
// checks read it; the built-in library builds its handler table from the same
// list. Constant for the life of the process; safe to read from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::compiler {

inline constexpr int kIntrinsicCount = 227;     // function numbers 0..226
inline constexpr int kIntrinsicFirstOp = 134;   // operation of function 0
inline constexpr int kIntrinsicLastOp = 360;    // operation of function 226
inline constexpr int kIntrinsicMaxArgs = 16;

// Argument-type codes of a descriptor row.
inline constexpr int8_t kArgDynamic = 0;
inline constexpr int8_t kArgInteger = 1;
inline constexpr int8_t kArgReal = 2;
inline constexpr int8_t kArgString = 3;
inline constexpr int8_t kArgArray = -2;   // a whole array or cluster name
inline constexpr int8_t kArgNone = -1;

// Flag bit 0: the call is never folded at compile time.
inline constexpr uint8_t kIntrinsicNoFold = 0x01;

// One row. result: 0 dynamic, 1 INTEGER, 2 REAL, 3 STRING; negative for an
// array function (its magnitude is the result type).
struct IFUNC_DESCRIP {
  int8_t result;                          // -3..3
  uint8_t min_args;                       // 0..16
  uint8_t max_args;                       // min_args..16
  int8_t arg_types[kIntrinsicMaxArgs];    // kArg* per position; kArgNone beyond max
  uint8_t flag;                           // kIntrinsicNoFold
  int32_t op;                             // 134 + row index
};
static_assert(sizeof(IFUNC_DESCRIP) == 24);

// The table, row i describing function number i.
extern const IFUNC_DESCRIP ifunc$descrip[kIntrinsicCount];

// The names bound to function number fn, comma-separated ("LEFT,LEFT$").
// REQUIRES: 0 <= fn < kIntrinsicCount.
std::string_view intrinsic_names(int fn);
// The first of those names.
std::string_view intrinsic_name(int fn);

// The row index of the first row whose op is not 134 + its index, or -1 when
// all `count` rows are in order.
int intrinsic_first_gap(const IFUNC_DESCRIP* rows, int count);

// ifunc$check_descrip: the start-up check run once before anything is
// compiled. A table out of order prints "ifunc$descrip is missing some
// functions, look at got vs opnum" with the row's got and opnum and stops the
// process through SYS$FAIL (an internal failure, not a language error).
void ifunc$check_descrip();
// The same check over a given table (tests).
void ifunc$check_descrip_rows(const IFUNC_DESCRIP* rows, int count);

// ---- building rows from the list's texts ----------------------------------

// "I" 1, "R" 2, "S" 3, "D" 0; a trailing "*" negates.
constexpr int8_t intrinsic_result_code(const char* text) {
  int8_t code = 0;
  switch (text[0]) {
    case 'I': code = 1; break;
    case 'R': code = 2; break;
    case 'S': code = 3; break;
    default: code = 0; break;
  }
  return text[0] != 0 && text[1] == '*' ? int8_t(-code) : code;
}

struct IntrinsicArgTypes {
  int8_t types[kIntrinsicMaxArgs];
};

// Blank-separated letters I, R, S, D, A; positions without a letter are kArgNone.
constexpr IntrinsicArgTypes intrinsic_arg_codes(const char* text) {
  IntrinsicArgTypes out{};
  for (int i = 0; i < kIntrinsicMaxArgs; ++i) out.types[i] = kArgNone;
  int n = 0;
  for (const char* p = text; *p != 0 && n < kIntrinsicMaxArgs; ++p) {
    switch (*p) {
      case 'I': out.types[n++] = kArgInteger; break;
      case 'R': out.types[n++] = kArgReal; break;
      case 'S': out.types[n++] = kArgString; break;
      case 'D': out.types[n++] = kArgDynamic; break;
      case 'A': out.types[n++] = kArgArray; break;
      default: break;
    }
  }
  return out;
}

}  // namespace tv::compiler
