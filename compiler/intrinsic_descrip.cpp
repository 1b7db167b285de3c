// ifunc$descrip from the one list of built-ins, its start-up order check, and
// the names of each row.
#include "compiler/intrinsic_descrip.h"

#include <cstdio>
#include <utility>

#include "compiler/compiler_host.h"

namespace tv::compiler {
namespace {

constexpr IFUNC_DESCRIP make_row(int op, const char* result, const char* args, int min, int max, int flag) {
  IFUNC_DESCRIP row{};
  row.result = intrinsic_result_code(result);
  row.min_args = static_cast<uint8_t>(min);
  row.max_args = static_cast<uint8_t>(max);
  const IntrinsicArgTypes types = intrinsic_arg_codes(args);
  for (int i = 0; i < kIntrinsicMaxArgs; ++i) row.arg_types[i] = types.types[i];
  row.flag = static_cast<uint8_t>(flag);
  row.op = op;
  return row;
}

constexpr std::string_view kNames[] = {
#define TV_INTRINSIC(op, names, handler, state, result, args, min, max, flag) names,
#include "compiler/intrinsic_list.inc"
#undef TV_INTRINSIC
};
static_assert(std::size(kNames) == kIntrinsicCount);

}  // namespace

constexpr IFUNC_DESCRIP ifunc$descrip[kIntrinsicCount] = {
#define TV_INTRINSIC(op, names, handler, state, result, args, min, max, flag) \
  make_row(op, result, args, min, max, flag),
#include "compiler/intrinsic_list.inc"
#undef TV_INTRINSIC
};

std::string_view intrinsic_names(int fn) { return kNames[fn]; }

std::string_view intrinsic_name(int fn) {
  std::string_view names = kNames[fn];
  return names.substr(0, names.find(','));
}

int intrinsic_first_gap(const IFUNC_DESCRIP* rows, int count) {
  for (int i = 0; i < count; ++i)
    if (rows[i].op != kIntrinsicFirstOp + i) return i;
  return -1;
}

void ifunc$check_descrip_rows(const IFUNC_DESCRIP* rows, int count) {
  const int gap = intrinsic_first_gap(rows, count);
  if (gap < 0) return;
  std::fprintf(stderr, "ifunc$descrip is missing some functions, look at got vs opnum\n"
                       "got %d opnum %d\n", rows[gap].op, kIntrinsicFirstOp + gap);
  compiler_sys_fail("ifunc$descrip is missing some functions, look at got vs opnum");
}

void ifunc$check_descrip() { ifunc$check_descrip_rows(ifunc$descrip, kIntrinsicCount); }

}  // namespace tv::compiler
