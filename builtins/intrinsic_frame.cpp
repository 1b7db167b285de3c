// ifunc$handlers from the one list of built-ins, the not-yet handler, the
// start-up comparison with ifunc$descrip and the installation.
#include "builtins/intrinsic_frame.h"

#include <array>
#include <cstdio>

#include "builtins/array_sort.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::builtins {
namespace {

#define TV_INTRINSIC_SLOT_BUILT(handler) &handler
#define TV_INTRINSIC_SLOT_LATER(handler) &intrinsic_not_yet
constexpr IntrinsicHandler kRowHandlers[] = {
#define TV_INTRINSIC(op, names, handler, state, result, args, min, max, flag) \
  TV_INTRINSIC_SLOT_##state(handler),
#include "compiler/intrinsic_list.inc"
#undef TV_INTRINSIC
};
#undef TV_INTRINSIC_SLOT_BUILT
#undef TV_INTRINSIC_SLOT_LATER
static_assert(std::size(kRowHandlers) == compiler::kIntrinsicCount);

constexpr std::array<IntrinsicHandler, kIntrinsicSlots> make_table() {
  std::array<IntrinsicHandler, kIntrinsicSlots> table{};
  for (int i = 0; i < compiler::kIntrinsicCount; ++i) table[compiler::kIntrinsicFirstOp + i] = kRowHandlers[i];
  return table;
}

bool known_result(int8_t code) { return code >= -3 && code <= 3 && code != -2; }
bool known_arg(int8_t code) { return code == compiler::kArgArray || (code >= 0 && code <= 3); }

}  // namespace

constexpr std::array<IntrinsicHandler, kIntrinsicSlots> ifunc$handlers = make_table();

uint8_t* intrinsic_not_yet() { runtime::signal_error(status::NOTYETSUP); }

int intrinsic_tables_mismatch(const IntrinsicHandler* handlers, const compiler::IFUNC_DESCRIP* rows,
                              int count) {
  for (int op = 0; op < compiler::kIntrinsicFirstOp; ++op)
    if (handlers[op] != nullptr) return op;
  if (count != compiler::kIntrinsicCount) return compiler::kIntrinsicFirstOp + count;
  for (int i = 0; i < count; ++i) {
    const compiler::IFUNC_DESCRIP& row = rows[i];
    const int op = compiler::kIntrinsicFirstOp + i;
    if (row.op != op || handlers[op] == nullptr) return op;
    if (row.min_args > row.max_args || row.max_args > compiler::kIntrinsicMaxArgs) return op;
    if (!known_result(row.result)) return op;
    for (int a = 0; a < row.max_args; ++a)
      if (!known_arg(row.arg_types[a])) return op;
  }
  return 0;
}

void install_intrinsics() {
  compiler::ifunc$check_descrip();
  const int bad = intrinsic_tables_mismatch(ifunc$handlers.data(), compiler::ifunc$descrip, compiler::kIntrinsicCount);
  if (bad != 0) {
    std::fprintf(stderr, "ifunc$handlers disagrees with ifunc$descrip at operation %d\n", bad);
    runtime::fail_with_message("ifunc$handlers disagrees with ifunc$descrip");
  }
  interp::set_intrinsic_handlers(ifunc$handlers.data());
  install_numeric_value_functions();
  install_format_print_hooks();
  install_array_sorts();
}

}  // namespace tv::builtins
